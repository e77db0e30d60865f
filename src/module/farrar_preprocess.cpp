/*
 * Converts alignment inputs into one-byte symbol codes for the Farrar kernels, then picks the
 * kernel lane width. bytes keep their own byte values. str inputs are renumbered in first-seen
 * order, through a per-thread direct table for one- and two-byte storage or a hash map for
 * four-byte storage. Other sequences are renumbered through a Python dict keyed by their items.
 * All sides of a call share one numbering, so equal symbols get equal codes, and coding more than
 * 256 distinct symbols raises ValueError.
 */
#include "module/farrar_preprocess.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "module/errors.hpp"
#include "module/preprocess.hpp"

namespace morvane {

namespace {

constexpr const char* too_many_symbols = "Farrar token channel supports at most 256 distinct symbols";
constexpr const char* bytes_and_str =
    "bytes and str inputs cannot be aligned directly against each other";

// Per-thread symbol tables for one- and two-byte strings; each use resets only
// the entries the previous use touched.
struct RemapTable {
    // codes maps a symbol to its code, with -1 meaning unassigned. touched lists each symbol set
    // since the last reset, so a reset costs the symbols used rather than the table size.
    std::vector<int16_t> codes;
    std::vector<uint32_t> touched;
    explicit RemapTable(size_t size) : codes(size, int16_t(-1)) {}
};

// code_table and touched_symbols point either into the thread's shared table or into the owned
// vectors. distinct_count is the next code to hand out.
struct SymbolRemapScratch {
    uint64_t distinct_count = 0;
    int16_t* code_table = nullptr;
    std::vector<uint32_t>* touched_symbols = nullptr;
    std::vector<int16_t> owned_code_table;
    std::vector<uint32_t> owned_touched_symbols;
};

// Each thread keeps two tables: one of 256 entries and one for any other size. Callers only pass
// 256 or 65536, and a table keeps the size of its first request.
RemapTable& thread_table(size_t size) {
    thread_local std::unique_ptr<RemapTable> small, large;
    auto& slot = size == 256 ? small : large;
    if (!slot) slot = std::make_unique<RemapTable>(size);
    return *slot;
}

void acquire_remap_scratch(SymbolRemapScratch& scratch, size_t size) {
    scratch.distinct_count = 0;
    scratch.code_table = nullptr;
    scratch.touched_symbols = nullptr;
    scratch.owned_code_table.clear();
    scratch.owned_touched_symbols.clear();
    // Other sizes get a fresh owned table. The shared tables are first cleared of the previous
    // call's entries.
    if (size == 256 || size == 65536) {
        RemapTable& table = thread_table(size);
        // Resetting only touched entries returns the whole table to -1. For example, a call that
        // used 'a' and 'c' resets 2 of 65536 entries.
        for (uint32_t symbol : table.touched) table.codes[symbol] = -1;
        table.touched.clear();
        scratch.code_table = table.codes.data();
        scratch.touched_symbols = &table.touched;
    } else {
        scratch.owned_code_table.assign(size, int16_t(-1));
        scratch.code_table = scratch.owned_code_table.data();
        scratch.touched_symbols = &scratch.owned_touched_symbols;
    }
}

// On older Python versions a str may lack compact storage until made ready. A failure propagates
// as the pending Python error.
void ensure_ready(PyObject* string) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(string) != 0) raise_pending();
#else
    (void)string;
#endif
}

// One-byte storage needs 256 entries; two-byte storage needs one per 16-bit unit.
size_t direct_unicode_lookup_size(PyObject* string) {
    return PyUnicode_KIND(string) == PyUnicode_1BYTE_KIND ? 256 : 65536;
}

// Codes are handed out in first-seen order. For example, "gattaca" gives g=0, a=1, t=2, c=3 and
// the codes 0 1 2 2 1 3 1.
template <typename Unit>
std::vector<uint8_t> encode_units(const Unit* units, size_t n, SymbolRemapScratch& scratch) {
    std::vector<uint8_t> codes(n);
    uint8_t* out = codes.data();
    int16_t* table = scratch.code_table;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = units[i];
        int16_t entry = table[u];
        if (entry < 0) {
            // distinct_count carries on across every string coded with this scratch, so the 256
            // limit applies to the whole call, not to one string.
            if (scratch.distinct_count == 256) raise_value_error(too_many_symbols);
            entry = int16_t(scratch.distinct_count++);
            table[u] = entry;
            scratch.touched_symbols->push_back(u);
        }
        out[i] = uint8_t(entry);
    }
    return codes;
}

// Callers only pass one- or two-byte strings here; four-byte strings go to compact_unicode_tokens.
std::vector<uint8_t> encode(PyObject* string, SymbolRemapScratch& scratch) {
    const size_t n = size_t(PyUnicode_GET_LENGTH(string));
    const void* data = PyUnicode_DATA(string);
    if (PyUnicode_KIND(string) == PyUnicode_1BYTE_KIND)
        return encode_units(static_cast<const uint8_t*>(data), n, scratch);
    return encode_units(static_cast<const uint16_t*>(data), n, scratch);
}

using CodePointMap = std::unordered_map<uint32_t, uint8_t>;

// Same first-seen numbering as encode_units, kept in a hash map so code points above 0xFFFF need
// no table.
template <typename Unit>
std::vector<uint8_t> compact_units(const Unit* units, size_t n, CodePointMap& map) {
    std::vector<uint8_t> codes;
    codes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto it = map.find(units[i]);
        if (it == map.end()) {
            if (map.size() == 256) raise_value_error(too_many_symbols);
            it = map.emplace(uint32_t(units[i]), uint8_t(map.size())).first;
        }
        codes.push_back(it->second);
    }
    return codes;
}

std::vector<uint8_t> compact_unicode_tokens(PyObject* string, CodePointMap& map) {
    const size_t n = size_t(PyUnicode_GET_LENGTH(string));
    const void* data = PyUnicode_DATA(string);
    switch (PyUnicode_KIND(string)) {
        case PyUnicode_1BYTE_KIND: return compact_units(static_cast<const uint8_t*>(data), n, map);
        case PyUnicode_2BYTE_KIND: return compact_units(static_cast<const uint16_t*>(data), n, map);
        default: return compact_units(static_cast<const uint32_t*>(data), n, map);
    }
}

// Items are numbered by Python equality and hashing, so 1 and 1.0 share a code. counter carries on
// across calls that share the dictionary.
std::vector<uint8_t> encode_hashable_items(const std::vector<nb::object>& items,
                                           PyObject* dictionary, uint64_t& counter) {
    std::vector<uint8_t> codes;
    codes.reserve(items.size());
    for (const nb::object& item : items) {
        // NULL means either an absent key or a lookup error, such as an unhashable item;
        // PyErr_Occurred below tells them apart.
        PyObject* found = PyDict_GetItemWithError(dictionary, item.ptr());
        if (found) {
            const unsigned long long code = PyLong_AsUnsignedLongLong(found);
            if (code == (unsigned long long)-1 && PyErr_Occurred()) raise_pending();
            // Only counter values up to 255 are ever inserted into this dictionary, so the cast
            // keeps the stored code.
            codes.push_back(uint8_t(code));
            continue;
        }
        if (PyErr_Occurred()) raise_pending();
        // counter is the next code, so a value of 256 means all 256 codes are taken.
        if (counter > 255) raise_value_error(too_many_symbols);
        nb::object id = nb::steal(PyLong_FromUnsignedLongLong(counter));
        if (!id.is_valid() || PyDict_SetItem(dictionary, item.ptr(), id.ptr()) != 0)
            raise_pending();
        codes.push_back(uint8_t(counter));
        counter += 1;
    }
    return codes;
}

// Counts distinct values across all sides together. For example, b"ab" and b"bc" give 3.
uint64_t count_distinct_bytes(const std::vector<const std::vector<uint8_t>*>& sides) {
    std::array<bool, 256> seen{};
    uint64_t distinct = 0;
    for (const auto* side : sides) {
        for (uint8_t byte : *side) {
            if (!seen[byte]) {
                seen[byte] = true;
                ++distinct;
            }
        }
    }
    return distinct;
}

// Both sides of one call coded as strings: the shared table (one- and
// two-byte storage) or the code-point map (any four-byte string).
struct StringCoder {
    bool use_map = false;
    CodePointMap map;
    SymbolRemapScratch scratch;

    // Four-byte storage in any string sends every string of the call through the map, so all sides
    // share one numbering. Otherwise the table is as large as the widest string needs.
    explicit StringCoder(const std::vector<PyObject*>& strings) {
        size_t size = 256;
        for (PyObject* s : strings) {
            ensure_ready(s);
            if (PyUnicode_KIND(s) == PyUnicode_4BYTE_KIND) use_map = true;
            else size = std::max(size, direct_unicode_lookup_size(s));
        }
        // The map path needs no scratch, so the thread table is left untouched.
        if (!use_map) acquire_remap_scratch(scratch, size);
    }
    std::vector<uint8_t> code(PyObject* s) {
        return use_map ? compact_unicode_tokens(s, map) : encode(s, scratch);
    }
    // Either counter equals the number of distinct symbols coded so far.
    uint64_t alphabet_size() const { return use_map ? map.size() : scratch.distinct_count; }
};

// The query and `count` bytes targets with their own byte values.
void code_bytes_together(EncodedBatch& batch, PyObject* query, PyObject* const* items,
                         size_t count) {
    batch.query_codes = bytes_to_tokens(query);
    std::vector<const std::vector<uint8_t>*> sides{&batch.query_codes};
    for (size_t i = 0; i < count; ++i) batch.target_codes.push_back(bytes_to_tokens(items[i]));
    for (const auto& codes : batch.target_codes) sides.push_back(&codes);
    batch.alphabet_size = count_distinct_bytes(sides);
}

// The query and `count` str targets over one alphabet (at most 256 symbols,
// or the encoding's ValueError).
void code_strings_together(EncodedBatch& batch, PyObject* query, PyObject* const* items,
                           size_t count) {
    // The query comes first, so its symbols take the lowest codes.
    std::vector<PyObject*> strings{query};
    strings.insert(strings.end(), items, items + count);
    StringCoder coder(strings);
    batch.query_codes = coder.code(query);
    for (size_t i = 0; i < count; ++i) batch.target_codes.push_back(coder.code(items[i]));
    batch.alphabet_size = coder.alphabet_size();
}

// Whether the strings together hold more than 256 distinct characters.
bool over_256_characters(const std::vector<PyObject*>& strings) {
    // The bit table covers every code point the widest storage kind can hold.
    int widest = PyUnicode_1BYTE_KIND;
    for (PyObject* s : strings) {
        ensure_ready(s);
        widest = std::max<int>(widest, PyUnicode_KIND(s));
    }
    const size_t characters = widest == PyUnicode_1BYTE_KIND   ? 0x100
                              : widest == PyUnicode_2BYTE_KIND ? 0x10000
                                                               : 0x110000;
    // One bit per code point. Four-byte strings, for example, take 0x110000 / 64 = 17408 words.
    std::vector<uint64_t> seen(characters / 64, 0);
    uint64_t distinct = 0;
    for (PyObject* s : strings) {
        const int kind = PyUnicode_KIND(s);
        const void* data = PyUnicode_DATA(s);
        const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_UCS4 c = PyUnicode_READ(kind, data, i);
            uint64_t& word = seen[c / 64];
            const uint64_t bit = uint64_t(1) << (c % 64);
            if (word & bit) continue;
            word |= bit;
            // Returns at the 257th distinct character without scanning the rest.
            if (++distinct > 256) return true;
        }
    }
    return false;
}

}  // namespace

EncodedPair encode_alignment_pair(PyObject* query, PyObject* target, int64_t match,
                                  int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                  uint32_t requested_width) {
    const bool qb = PyBytes_Check(query), tb = PyBytes_Check(target);
    const bool qs = PyUnicode_Check(query), ts = PyUnicode_Check(target);
    // Only bytes against str raises TypeError. Any other pair that is not both bytes or both str
    // takes the item path.
    if ((qb && ts) || (qs && tb)) raise_type_error(bytes_and_str);

    EncodedPair pair;
    if (qb && tb) {
        pair.query_codes = bytes_to_tokens(query);
        pair.target_codes = bytes_to_tokens(target);
        pair.alphabet_size = count_distinct_bytes({&pair.query_codes, &pair.target_codes});
    } else if (qs && ts) {
        StringCoder coder({query, target});
        pair.query_codes = coder.code(query);
        pair.target_codes = coder.code(target);
        pair.alphabet_size = coder.alphabet_size();
    } else {
        // Both sides share one dictionary and one counter, so equal items on either side get one
        // code.
        std::vector<nb::object> query_items = materialize_sequence_items(query, "query");
        std::vector<nb::object> target_items = materialize_sequence_items(target, "target");
        nb::object dictionary = nb::steal(PyDict_New());
        if (!dictionary.is_valid()) raise_pending();
        uint64_t counter = 0;
        pair.query_codes = encode_hashable_items(query_items, dictionary.ptr(), counter);
        pair.target_codes = encode_hashable_items(target_items, dictionary.ptr(), counter);
        pair.alphabet_size = counter;
    }
    // Width selection sees the summed lengths, for example 100 + 250 = 350, together with the four
    // scores.
    const uint64_t summed = uint64_t(pair.query_codes.size()) + uint64_t(pair.target_codes.size());
    const KernelWidth kw = select_kernel_width(summed, match, mismatch, gap_open, gap_extend,
                                               false, 0, requested_width);
    pair.score_bound = kw.score_bound;
    pair.width = kw.width;
    return pair;
}

EncodedBatch prepare_farrar_batch_alignment(PyObject* query, PyObject* targets, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend, uint32_t requested_width) {
    // The fast sequence exposes its item array directly. owner releases it on every exit,
    // including the raises below.
    PyObject* fast = PySequence_Fast(targets, "targets must be a sequence of target sequences");
    if (!fast) raise_pending();
    nb::object owner = nb::steal(fast);
    const size_t count = size_t(PySequence_Fast_GET_SIZE(fast));
    PyObject** items = PySequence_Fast_ITEMS(fast);

    // An empty target list is neither all-bytes nor all-str, so it takes the item path.
    bool all_bytes = count > 0, all_str = count > 0;
    for (size_t i = 0; i < count; ++i) {
        all_bytes = all_bytes && PyBytes_Check(items[i]);
        all_str = all_str && PyUnicode_Check(items[i]);
    }
    // Raises only when every target is of the other kind. A mix of bytes and str targets falls
    // through to the item path.
    if ((PyBytes_Check(query) && all_str) || (PyUnicode_Check(query) && all_bytes))
        raise_type_error(bytes_and_str);

    EncodedBatch batch;
    batch.target_codes.reserve(count);
    if (PyBytes_Check(query) && all_bytes) {
        code_bytes_together(batch, query, items, count);
    } else if (PyUnicode_Check(query) && all_str) {
        code_strings_together(batch, query, items, count);
    } else {
        nb::object dictionary = nb::steal(PyDict_New());
        if (!dictionary.is_valid()) raise_pending();
        uint64_t counter = 0;
        {
            // Each item list lives only inside its block, so only one side's items are held at a
            // time.
            std::vector<nb::object> query_items = materialize_sequence_items(query, "query");
            batch.query_codes = encode_hashable_items(query_items, dictionary.ptr(), counter);
        }
        for (size_t i = 0; i < count; ++i) {
            std::vector<nb::object> target_items = materialize_sequence_items(items[i], "target");
            batch.target_codes.push_back(
                encode_hashable_items(target_items, dictionary.ptr(), counter));
        }
        batch.alphabet_size = counter;
    }
    uint64_t longest = 0;
    // The width must cover the query paired with the longest target. For example, a 50-long query
    // with targets of 10 and 300 uses 350.
    for (const auto& codes : batch.target_codes) longest = std::max<uint64_t>(longest, codes.size());
    const uint64_t summed = uint64_t(batch.query_codes.size()) + longest;
    const KernelWidth kw = select_kernel_width(summed, match, mismatch, gap_open, gap_extend,
                                               false, 0, requested_width);
    batch.score_bound = kw.score_bound;
    batch.width = kw.width;
    return batch;
}

// Returns nullopt when the sides cannot share a one-byte coding: mixed kinds, or str inputs with
// more than 256 distinct characters. That count is checked before coding, so those inputs raise no
// ValueError here. The batch's width and score bound are not set here.
std::optional<EncodedBatch> encode_targets_together(PyObject* query, PyObject* const* items,
                                                    size_t count) {
    bool all_bytes = PyBytes_Check(query), all_str = PyUnicode_Check(query);
    for (size_t i = 0; i < count; ++i) {
        all_bytes = all_bytes && PyBytes_Check(items[i]);
        all_str = all_str && PyUnicode_Check(items[i]);
    }
    EncodedBatch batch;
    batch.target_codes.reserve(count);
    // Byte values cannot exceed 256 symbols, so bytes never need the pre-check.
    if (all_bytes) {
        code_bytes_together(batch, query, items, count);
        return batch;
    }
    if (!all_str) return std::nullopt;
    std::vector<PyObject*> strings{query};
    strings.insert(strings.end(), items, items + count);
    if (over_256_characters(strings)) return std::nullopt;
    code_strings_together(batch, query, items, count);
    return batch;
}

}  // namespace morvane
