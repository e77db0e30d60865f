/*
 * Gives every symbol of a query, bytes or str, a one-byte code so that other strings can be coded
 * against it byte for byte. Symbols below 256 keep their own value, higher ones take free values,
 * and one value left over marks any symbol the query lacks. MetricCoder::set_query collects the
 * query's distinct symbols and fills a 65536-entry direct table, plus a sorted list for code
 * points beyond it. code then translates any bytes or str through that state, copying ASCII runs
 * with SSE2 when no code below 128 was handed to a high symbol. code relies on the state that a
 * successful set_query leaves.
 */
#include "module/metric_codes.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <memory>

#include "metrics/bit_count.hpp"
#include "module/errors.hpp"

namespace morvane {

namespace {

// Every code point below this value has a direct slot. Code points of 4-byte str above it go to
// astral_.
constexpr size_t direct_entries = 65536;

// One table per thread; a coder that finds it taken uses a table of its own.
struct ThreadTable {
    std::vector<uint8_t> codes = std::vector<uint8_t>(direct_entries, 0);
    std::vector<uint16_t> touched;
    bool in_use = false;
};

ThreadTable& thread_table() {
    // The table is allocated on the first coder of each thread, so a thread that never codes
    // allocates nothing.
    thread_local std::unique_ptr<ThreadTable> table;
    if (!table) table = std::make_unique<ThreadTable>();
    return *table;
}

template <typename Unit, typename Fn>
void for_each_unit(PyObject* s, Fn&& fn) {
    const Unit* units = static_cast<const Unit*>(PyUnicode_DATA(s));
    const size_t n = size_t(PyUnicode_GET_LENGTH(s));
    // Code units are widened to uint32_t so that one callback serves all three str kinds.
    for (size_t i = 0; i < n; ++i) fn(i, uint32_t(units[i]));
}

}  // namespace

MetricCoder::MetricCoder() {
    ThreadTable& shared = thread_table();
    // A second coder alive on the same thread at the same time finds the lease taken.
    leased_ = !shared.in_use;
    if (leased_) {
        shared.in_use = true;
        // The previous lease's slots are zeroed here rather than on release, so each lease starts
        // from an all-zero table at a cost of one store per touched slot.
        for (uint16_t u : shared.touched) shared.codes[u] = 0;
        shared.touched.clear();
        table_ = shared.codes.data();
        touched_ = &shared.touched;
    } else {
        owned_table_.assign(direct_entries, 0);
        table_ = owned_table_.data();
        touched_ = &owned_touched_;
    }
}

MetricCoder::~MetricCoder() {
    // Only the lease is given back. The slots it set stay set until the next lease clears them.
    if (leased_) thread_table().in_use = false;
}

bool MetricCoder::set_query(PyObject* query) {
    // The distinct symbols first: those below 256 marked in `seen` (a store
    // per symbol, no test), the others in order of first appearance (marked
    // 1 in table_ while they wait for their codes), so that a high symbol
    // never takes the value of a low one met later.
    alignas(16) uint8_t seen[256] = {};
    // There are 255 slots because one byte value must stay free for the absent code, so even with
    // no low symbols at most 255 high ones can fit.
    uint32_t high[255];
    size_t high_count = 0;
    bool fits = true;
    const auto add = [&](size_t, uint32_t cp) {
        if (cp < 256) {
            seen[cp] = 1;
            return;
        }
        if (!fits) return;
        if (cp < direct_entries) {
            // A slot already at 1 marks a repeat. Low symbols never mark slots during the scan, so
            // a 1 here can only come from this loop.
            if (table_[cp]) return;
        } else if (std::find(high, high + high_count, cp) != high + high_count) {
            return;
        }
        // The 256th distinct high symbol ends collection, and every symbol after it is skipped
        // once fits is false.
        if (high_count == 255) {
            fits = false;
            return;
        }
        if (cp < direct_entries) {
            table_[cp] = 1;
            touched_->push_back(uint16_t(cp));
        }
        high[high_count++] = cp;
    };
    if (PyBytes_Check(query)) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(query));
        const size_t n = size_t(PyBytes_GET_SIZE(query));
        // Bytes have no high symbols, so only seen is filled.
        for (size_t i = 0; i < n; ++i) seen[data[i]] = 1;
    } else {
        switch (PyUnicode_KIND(query)) {
            case PyUnicode_1BYTE_KIND: for_each_unit<Py_UCS1>(query, add); break;
            case PyUnicode_2BYTE_KIND: for_each_unit<Py_UCS2>(query, add); break;
            default: for_each_unit<Py_UCS4>(query, add); break;
        }
    }
    if (!fits) return false;
    uint64_t low[4] = {};
    // Each SSE2 compare turns 16 marks into 16 bits, and four such groups fill one 64-bit word, so
    // bit v of low is set exactly when symbol v occurs.
    for (unsigned k = 0; k < 16; ++k) {
        const __m128i marks = _mm_load_si128(reinterpret_cast<const __m128i*>(seen + 16 * k));
        const unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(marks, _mm_setzero_si128())));
        low[k / 4] |= uint64_t(bits) << (16 * (k % 4));
    }
    // More than 255 symbols in total leave no value for the absent code. For example, a str
    // holding all 256 Latin-1 values fails here.
    if (count_bits(low[0]) + count_bits(low[1]) + count_bits(low[2]) + count_bits(low[3]) +
            high_count > 255)
        return false;

    // High symbols take free values from 128 up, then from 0 up; the absent
    // code is the lowest value left (there is one: at most 255 are taken).
    uint64_t taken[4] = {low[0], low[1], low[2], low[3]};
    const auto is_taken = [&](unsigned v) { return taken[v >> 6] >> (v & 63) & 1; };
    const auto take = [&](unsigned v) { taken[v >> 6] |= uint64_t(1) << (v & 63); };
    uint8_t high_codes[255];
    unsigned step = 0;
    keeps_ascii_ = true;
    for (size_t k = 0; k < high_count; ++k) {
        while (is_taken((step + 128) & 255)) ++step;
        const unsigned v = (step + 128) & 255;
        take(v);
        high_codes[k] = uint8_t(v);
        if (v < 128) keeps_ascii_ = false;
    }
    // For example, a query that holds 0 but not 1 gets absent code 1.
    unsigned absent = 0;
    while (is_taken(absent)) ++absent;
    absent_ = uint8_t(absent);
    keeps_latin1_ = high_count == 0;

    // Slots store code ^ absent so that an untouched zero slot reads back as absent. With absent
    // 1, 'a' (97) is stored as 96, and 96 ^ 1 gives back 97.
    for (unsigned w = 0; w < 4; ++w) {
        for (uint64_t bits = low[w]; bits; bits &= bits - 1) {
            const unsigned v = 64 * w + unsigned(__builtin_ctzll(bits));
            table_[v] = uint8_t(v ^ absent);
            touched_->push_back(uint16_t(v));
        }
    }
    // Each marked slot of a high symbol below 65536 is overwritten with its real code. Astral
    // symbols keep plain, unmasked codes in a list sorted for lower_bound.
    for (size_t k = 0; k < high_count; ++k) {
        if (high[k] < direct_entries)
            table_[high[k]] = uint8_t(high_codes[k] ^ absent);
        else
            astral_.emplace_back(high[k], high_codes[k]);
    }
    std::sort(astral_.begin(), astral_.end());
    // The query itself is coded once and kept in query_.
    query_.resize(coded_length(query));
    code(query, query_.data());
    return true;
}

uint8_t MetricCoder::lookup(uint32_t cp) const {
    // A symbol below 65536 goes through the masked table. Above that, a binary search runs, and a
    // code point not in the list gives absent_.
    if (cp < direct_entries) return uint8_t(table_[cp] ^ absent_);
    auto it = std::lower_bound(astral_.begin(), astral_.end(), std::make_pair(cp, uint8_t(0)));
    return it != astral_.end() && it->first == cp ? it->second : absent_;
}

namespace {

template <typename Unit>
void code_units(const Unit* units, size_t n, const uint8_t* table, uint8_t absent, uint8_t* out) {
    // Indexing the table directly holds for bytes, 1-byte and 2-byte units, since all of them are
    // below 65536.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(table[units[i]] ^ absent);
}

// With ASCII kept, an all-ASCII group of symbols is copied as it is (SSE2,
// part of the baseline); other groups are looked up. Either way is exact:
// an ASCII code point the query lacks may keep its own value, which is no
// query symbol's code, or take the absent code.
void code_units_ascii_kept(const Py_UCS1* units, size_t n, const uint8_t* table, uint8_t absent,
                           uint8_t* out) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // No byte with its top bit set means all 16 are ASCII, whose codes equal their own values
        // while ASCII is kept.
        if (_mm_movemask_epi8(v) == 0)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        else
            code_units(units + i, 16, table, absent, out + i);
    }
    code_units(units + i, n - i, table, absent, out + i);
}

void code_units_ascii_kept(const Py_UCS2* units, size_t n, const uint8_t* table, uint8_t absent,
                           uint8_t* out) {
    const __m128i high = _mm_set1_epi16(int16_t(0xff80));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // A unit with no bit above 0x7f compares equal to zero, so a full 16-bit mask means all 8
        // units are ASCII.
        const __m128i over = _mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128());
        if (_mm_movemask_epi8(over) == 0xffff)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        else
            code_units(units + i, 8, table, absent, out + i);
    }
    code_units(units + i, n - i, table, absent, out + i);
}

template <typename Unit>
void code_str_units(const Unit* units, size_t n, const uint8_t* table, uint8_t absent,
                    bool ascii_kept, uint8_t* out) {
    if (ascii_kept)
        code_units_ascii_kept(units, n, table, absent, out);
    else
        code_units(units, n, table, absent, out);
}

}  // namespace

void MetricCoder::code(PyObject* s, uint8_t* out) const {
    // Bytes take the same path as a 1-byte str, including the ASCII copy.
    if (PyBytes_Check(s)) {
        code_str_units(reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(s)),
                       size_t(PyBytes_GET_SIZE(s)), table_, absent_, keeps_ascii_, out);
        return;
    }
    const size_t n = size_t(PyUnicode_GET_LENGTH(s));
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND:
            code_str_units(PyUnicode_1BYTE_DATA(s), n, table_, absent_, keeps_ascii_, out);
            break;
        case PyUnicode_2BYTE_KIND:
            code_str_units(PyUnicode_2BYTE_DATA(s), n, table_, absent_, keeps_ascii_, out);
            break;
        default: {
            const Py_UCS4* units = PyUnicode_4BYTE_DATA(s);
            // With no astral symbols, every code point above the table is absent, so a 0 in place
            // of a slot XOR absent gives absent_. Otherwise each unit goes through lookup.
            if (astral_.empty()) {
                for (size_t i = 0; i < n; ++i)
                    out[i] = uint8_t((units[i] < direct_entries ? table_[units[i]] : 0) ^ absent_);
            } else {
                for (size_t i = 0; i < n; ++i) out[i] = lookup(units[i]);
            }
            break;
        }
    }
}

// The length in symbols, which equals the number of code bytes that code writes.
size_t coded_length(PyObject* s) {
    return PyBytes_Check(s) ? size_t(PyBytes_GET_SIZE(s)) : size_t(PyUnicode_GET_LENGTH(s));
}

bool is_wide_str(PyObject* s) {
    if (!PyUnicode_Check(s)) return false;
#if PY_VERSION_HEX < 0x030C0000
    // Before Python 3.12 a str may need readying before its kind is read, and a failure goes to
    // raise_pending.
    if (PyUnicode_READY(s) != 0) raise_pending();
#endif
    // Only 2-byte and 4-byte str count as wide. Bytes and other non-str objects never do.
    return PyUnicode_KIND(s) != PyUnicode_1BYTE_KIND;
}

}  // namespace morvane
