#include "metrics/many_target.hpp"

#include <algorithm>

#include "metrics/normalize.hpp"
#include "module/arguments.hpp"
#include "scoring/checked_size.hpp"

namespace morvane {

namespace {

void gather_views(const nb::tuple& targets, ByteTargets& out) {
    const size_t count = targets.size();
    out.data.reserve(count);
    out.lengths.reserve(count);
    out.places.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ByteView t;
        if (!try_view(target_at(targets, i), &t)) {
            out.others.push_back(i);
            continue;
        }
        out.data.push_back(t.data);
        out.lengths.push_back(t.size);
        out.places.push_back(i);
        if (t.size > out.longest) out.longest = t.size;
    }
}

// A str query against targets of which some are wide str: every str target
// (and every bytes target when the query itself is one-byte) gets codes.
void gather_codes(PyObject* query, const nb::tuple& targets, ByteTargets& out) {
    const size_t count = targets.size();
    MetricCoder coder;
    if (!coder.set_query(query)) {
        for (size_t i = 0; i < count; ++i) out.others.push_back(i);
        return;
    }
    const bool bytes_allowed = !is_wide_str(query);
    out.places.reserve(count);
    out.lengths.reserve(count);
    // One pass over the targets, each object read once: codes are appended
    // to one buffer and the views made once it has stopped growing.
    std::vector<size_t> offsets;
    offsets.reserve(count);
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        PyObject* t = target_at(targets, i);
        bool coded = bytes_allowed && PyBytes_Check(t);
        if (PyUnicode_Check(t)) {
            is_wide_str(t);  // makes a legacy string ready before its codes are read
            coded = true;
        }
        if (!coded) {
            out.others.push_back(i);
            continue;
        }
        const uint64_t n = coded_length(t);
        offsets.push_back(size_t(total));
        total = checked_size_sum(total, n);
        out.target_codes.resize(size_t(checked_buffer_elements(total, 1)));
        coder.code(t, out.target_codes.data() + offsets.back());
        out.places.push_back(i);
        out.lengths.push_back(n);
        if (n > out.longest) out.longest = n;
    }
    out.data.resize(out.places.size());
    for (size_t k = 0; k < out.places.size(); ++k) out.data[k] = out.target_codes.data() + offsets[k];
    out.query_codes = coder.query_codes();
    out.query = {out.query_codes.data(), out.query_codes.size()};
    out.usable = true;
}

}  // namespace

void gather_byte_targets(PyObject* query, const nb::tuple& targets, ByteTargets& out) {
    const size_t count = targets.size();
    ByteView q;
    const bool query_bytes = try_view(query, &q);
    bool wide_targets = false;
    if (PyUnicode_Check(query)) {
        for (size_t i = 0; i < count && !wide_targets; ++i)
            wide_targets = is_wide_str(target_at(targets, i));
    }
    if (query_bytes && !wide_targets) {
        out.usable = true;
        out.query = q;
        gather_views(targets, out);
        return;
    }
    if (PyUnicode_Check(query)) {
        gather_codes(query, targets, out);
        return;
    }
    for (size_t i = 0; i < count; ++i) out.others.push_back(i);
}

void ByteTargets::order_by_length() {
    const size_t n = size();
    constexpr size_t keys = 257;  // lengths 0 .. 255, and 256 or more
    if (n < 8) return;
    std::vector<size_t> start(keys + 1, 0);
    for (uint64_t length : lengths) ++start[size_t(length < keys - 1 ? length : keys - 1) + 1];
    for (size_t k = 1; k <= keys; ++k) start[k] += start[k - 1];
    std::vector<const uint8_t*> by_data(n);
    std::vector<uint64_t> by_length(n);
    std::vector<size_t> by_place(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t at = start[size_t(lengths[k] < keys - 1 ? lengths[k] : keys - 1)]++;
        by_data[at] = data[k];
        by_length[at] = lengths[k];
        by_place[at] = places[k];
    }
    // Targets of 256 or more share the last key (those now from `tail` on):
    // a comparison sort orders them, at little cost next to their scores.
    // The old arrays, no longer needed, hold the sorted run on its way back.
    const size_t tail = start[keys - 2];
    if (n - tail > 1) {
        std::vector<size_t> order(n - tail);
        for (size_t k = 0; k < order.size(); ++k) order[k] = tail + k;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t x, size_t y) { return by_length[x] < by_length[y]; });
        for (size_t k = 0; k < order.size(); ++k) {
            data[k] = by_data[order[k]];
            lengths[k] = by_length[order[k]];
            places[k] = by_place[order[k]];
        }
        std::copy(data.begin(), data.begin() + order.size(), by_data.begin() + tail);
        std::copy(lengths.begin(), lengths.begin() + order.size(), by_length.begin() + tail);
        std::copy(places.begin(), places.begin() + order.size(), by_place.begin() + tail);
    }
    data.swap(by_data);
    lengths.swap(by_length);
    places.swap(by_place);
    in_order = false;
}

void run_byte_targets_kernel(ByteTargetsKernel kernel, const ByteTargets& b, int64_t cutoff,
                             int64_t* packed) {
    const size_t n = b.size();
    std::vector<int64_t> cutoffs;
    if (cutoff != -1) cutoffs.assign(n, cutoff);
    kernel(b.query.data, b.query.size, b.data.data(), b.lengths.data(), n,
           cutoff != -1 ? cutoffs.data() : nullptr, packed);
}

std::vector<double> normalize_by_max_lengths(PyObject* query, const nb::tuple& targets,
                                             const std::vector<int64_t>& distances) {
    return normalize_with_lengths(query, targets, distances, normalize_by_max);
}

}  // namespace morvane
