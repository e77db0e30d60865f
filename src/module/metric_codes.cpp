#include "module/metric_codes.hpp"

#include <algorithm>
#include <memory>

#include "module/errors.hpp"

namespace morvane {

namespace {

constexpr size_t direct_entries = 65536;

// One table per thread; a coder that finds it taken uses a table of its own.
struct ThreadTable {
    std::vector<uint8_t> codes = std::vector<uint8_t>(direct_entries, 0);
    std::vector<uint16_t> touched;
    bool in_use = false;
};

ThreadTable& thread_table() {
    thread_local std::unique_ptr<ThreadTable> table;
    if (!table) table = std::make_unique<ThreadTable>();
    return *table;
}

template <typename Unit, typename Fn>
void for_each_unit(PyObject* s, Fn&& fn) {
    const Unit* units = static_cast<const Unit*>(PyUnicode_DATA(s));
    const size_t n = size_t(PyUnicode_GET_LENGTH(s));
    for (size_t i = 0; i < n; ++i) fn(i, uint32_t(units[i]));
}

}  // namespace

MetricCoder::MetricCoder() {
    ThreadTable& shared = thread_table();
    leased_ = !shared.in_use;
    if (leased_) {
        shared.in_use = true;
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
    if (leased_) thread_table().in_use = false;
}

bool MetricCoder::set_query(PyObject* query) {
    // The distinct symbols first: those below 256 in a bit set, the others
    // in order of first appearance (marked 1 in table_ while they wait for
    // their codes), so that a high symbol never takes the value of a low one
    // met later.
    uint64_t low[4] = {};
    unsigned distinct = 0;
    std::vector<uint32_t> high;
    bool fits = true;
    const auto add = [&](size_t, uint32_t cp) {
        if (!fits) return;
        if (cp < 256) {
            if (low[cp >> 6] >> (cp & 63) & 1) return;
            if (distinct == 255) {
                fits = false;
                return;
            }
            low[cp >> 6] |= uint64_t(1) << (cp & 63);
            ++distinct;
            return;
        }
        if (cp < direct_entries) {
            if (table_[cp]) return;
        } else if (std::find(high.begin(), high.end(), cp) != high.end()) {
            return;
        }
        if (distinct == 255) {
            fits = false;
            return;
        }
        if (cp < direct_entries) {
            table_[cp] = 1;
            touched_->push_back(uint16_t(cp));
        }
        high.push_back(cp);
        ++distinct;
    };
    if (PyBytes_Check(query)) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(query));
        const size_t n = size_t(PyBytes_GET_SIZE(query));
        for (size_t i = 0; i < n && fits; ++i) add(i, data[i]);
    } else {
        switch (PyUnicode_KIND(query)) {
            case PyUnicode_1BYTE_KIND: for_each_unit<Py_UCS1>(query, add); break;
            case PyUnicode_2BYTE_KIND: for_each_unit<Py_UCS2>(query, add); break;
            default: for_each_unit<Py_UCS4>(query, add); break;
        }
    }
    if (!fits) return false;

    // High symbols take free values from 128 up, then from 0 up; the absent
    // code is the lowest value left (there is one: at most 255 are taken).
    uint64_t taken[4] = {low[0], low[1], low[2], low[3]};
    const auto is_taken = [&](unsigned v) { return taken[v >> 6] >> (v & 63) & 1; };
    const auto take = [&](unsigned v) { taken[v >> 6] |= uint64_t(1) << (v & 63); };
    std::vector<uint8_t> high_codes(high.size());
    unsigned step = 0;
    keeps_ascii_ = true;
    for (size_t k = 0; k < high.size(); ++k) {
        while (is_taken((step + 128) & 255)) ++step;
        const unsigned v = (step + 128) & 255;
        take(v);
        high_codes[k] = uint8_t(v);
        if (v < 128) keeps_ascii_ = false;
    }
    unsigned absent = 0;
    while (is_taken(absent)) ++absent;
    absent_ = uint8_t(absent);
    keeps_latin1_ = high.empty();

    for (unsigned v = 0; v < 256; ++v) {
        if (!(low[v >> 6] >> (v & 63) & 1)) continue;
        table_[v] = uint8_t(v ^ absent);
        touched_->push_back(uint16_t(v));
    }
    for (size_t k = 0; k < high.size(); ++k) {
        if (high[k] < direct_entries)
            table_[high[k]] = uint8_t(high_codes[k] ^ absent);
        else
            astral_.emplace_back(high[k], high_codes[k]);
    }
    std::sort(astral_.begin(), astral_.end());
    query_.resize(coded_length(query));
    code(query, query_.data());
    return true;
}

uint8_t MetricCoder::lookup(uint32_t cp) const {
    if (cp < direct_entries) return uint8_t(table_[cp] ^ absent_);
    auto it = std::lower_bound(astral_.begin(), astral_.end(), std::make_pair(cp, uint8_t(0)));
    return it != astral_.end() && it->first == cp ? it->second : absent_;
}

namespace {

template <typename Unit>
void code_units(const Unit* units, size_t n, const uint8_t* table, uint8_t absent, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(table[units[i]] ^ absent);
}

}  // namespace

void MetricCoder::code(PyObject* s, uint8_t* out) const {
    if (PyBytes_Check(s)) {
        code_units(reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(s)),
                   size_t(PyBytes_GET_SIZE(s)), table_, absent_, out);
        return;
    }
    const size_t n = size_t(PyUnicode_GET_LENGTH(s));
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: code_units(PyUnicode_1BYTE_DATA(s), n, table_, absent_, out); break;
        case PyUnicode_2BYTE_KIND: code_units(PyUnicode_2BYTE_DATA(s), n, table_, absent_, out); break;
        default: {
            const Py_UCS4* units = PyUnicode_4BYTE_DATA(s);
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

size_t coded_length(PyObject* s) {
    return PyBytes_Check(s) ? size_t(PyBytes_GET_SIZE(s)) : size_t(PyUnicode_GET_LENGTH(s));
}

bool is_wide_str(PyObject* s) {
    if (!PyUnicode_Check(s)) return false;
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) != 0) raise_pending();
#endif
    return PyUnicode_KIND(s) != PyUnicode_1BYTE_KIND;
}

}  // namespace morvane
