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
    unsigned next = 1;
    bool fits = true;
    const auto add = [&](size_t, uint32_t cp) {
        if (!fits) return;
        if (cp < direct_entries) {
            if (table_[cp]) return;
            if (next == 256) {
                fits = false;
                return;
            }
            table_[cp] = uint8_t(next++);
            touched_->push_back(uint16_t(cp));
            return;
        }
        auto it = std::find_if(astral_.begin(), astral_.end(),
                               [cp](const auto& e) { return e.first == cp; });
        if (it != astral_.end()) return;
        if (next == 256) {
            fits = false;
            return;
        }
        astral_.emplace_back(cp, uint8_t(next++));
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
    std::sort(astral_.begin(), astral_.end());
    query_.resize(coded_length(query));
    code(query, query_.data());
    return true;
}

uint8_t MetricCoder::lookup(uint32_t cp) const {
    if (cp < direct_entries) return table_[cp];
    auto it = std::lower_bound(astral_.begin(), astral_.end(), std::make_pair(cp, uint8_t(0)));
    return it != astral_.end() && it->first == cp ? it->second : 0;
}

void MetricCoder::code(PyObject* s, uint8_t* out) const {
    if (PyBytes_Check(s)) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(s));
        const size_t n = size_t(PyBytes_GET_SIZE(s));
        for (size_t i = 0; i < n; ++i) out[i] = table_[data[i]];
        return;
    }
    const size_t n = size_t(PyUnicode_GET_LENGTH(s));
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: {
            const Py_UCS1* units = PyUnicode_1BYTE_DATA(s);
            for (size_t i = 0; i < n; ++i) out[i] = table_[units[i]];
            break;
        }
        case PyUnicode_2BYTE_KIND: {
            const Py_UCS2* units = PyUnicode_2BYTE_DATA(s);
            for (size_t i = 0; i < n; ++i) out[i] = table_[units[i]];
            break;
        }
        default: {
            const Py_UCS4* units = PyUnicode_4BYTE_DATA(s);
            if (astral_.empty()) {
                for (size_t i = 0; i < n; ++i)
                    out[i] = units[i] < direct_entries ? table_[units[i]] : 0;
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
