#include "module/metrics/many_target.hpp"

#include <algorithm>
#include <optional>

#include "metrics/normalize.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"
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

enum class Storage : uint8_t { other, bytes, latin1, ascii, wide };

// The storage of a target met by a str query; a legacy string is made ready
// first.
inline Storage storage_of(PyObject* t) {
    if (PyUnicode_Check(t)) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(t) != 0) raise_pending();
#endif
        if (PyUnicode_KIND(t) != PyUnicode_1BYTE_KIND) return Storage::wide;
        return PyUnicode_IS_ASCII(t) ? Storage::ascii : Storage::latin1;
    }
    return PyBytes_Check(t) ? Storage::bytes : Storage::other;
}

// A str query. One-byte str targets (and bytes ones, when the query is
// one-byte too) are read in place wherever the codes keep their values; wide
// str targets, and one-byte ones the codes do not keep, get codes, all in one
// buffer sized by the first pass. A wide query is coded first, so that pass
// knows which targets keep their values; a one-byte query keeps every
// one-byte value.
void gather_for_str_query(PyObject* query, const nb::tuple& targets, ByteTargets& out) {
    const size_t count = targets.size();
    const bool wide_query = is_wide_str(query);
    std::optional<MetricCoder> coder;
    const auto leave_all = [&] {
        out = ByteTargets();
        for (size_t i = 0; i < count; ++i) out.others.push_back(i);
    };
    if (wide_query && !coder.emplace().set_query(query)) return leave_all();
    const bool ascii_kept = !wide_query || coder->keeps_ascii();
    std::vector<size_t> coded;  // indices k of data[k] that get codes
    uint64_t total = 0;
    out.data.reserve(count);
    out.lengths.reserve(count);
    out.places.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        PyObject* t = target_at(targets, i);
        const Storage kind = storage_of(t);
        if (kind == Storage::other || (kind == Storage::bytes && wide_query)) {
            out.others.push_back(i);
            continue;
        }
        uint64_t n;
        const uint8_t* data = nullptr;
        if (kind == Storage::bytes) {
            data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(t));
            n = uint64_t(PyBytes_GET_SIZE(t));
        } else {
            n = uint64_t(PyUnicode_GET_LENGTH(t));
            if (kind == Storage::ascii ? ascii_kept : kind == Storage::latin1 && !wide_query) {
                data = PyUnicode_1BYTE_DATA(t);
            } else {
                coded.push_back(out.data.size());
                total = checked_size_sum(total, n);
            }
        }
        out.data.push_back(data);
        out.lengths.push_back(n);
        out.places.push_back(i);
        if (n > out.longest) out.longest = n;
    }
    out.usable = true;
    if (!wide_query) {
        out.query = {PyUnicode_1BYTE_DATA(query), size_t(PyUnicode_GET_LENGTH(query))};
        if (coded.empty()) return;
        if (!coder.emplace().set_query(query)) return leave_all();
    } else {
        out.query_codes = coder->query_codes();
        out.query = {out.query_codes.data(), out.query_codes.size()};
    }
    out.target_codes.resize(size_t(checked_buffer_elements(total, 1)));
    uint8_t* next = out.target_codes.data();
    for (size_t k : coded) {
        coder->code(target_at(targets, out.places[k]), next);
        out.data[k] = next;
        next += out.lengths[k];
    }
}

}  // namespace

void gather_byte_targets(PyObject* query, const nb::tuple& targets, ByteTargets& out) {
    if (PyUnicode_Check(query)) {
        gather_for_str_query(query, targets, out);
        return;
    }
    ByteView q;
    if (try_view(query, &q)) {
        out.usable = true;
        out.query = q;
        gather_views(targets, out);
        return;
    }
    for (size_t i = 0; i < targets.size(); ++i) out.others.push_back(i);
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

namespace {

void pattern_distances(unsigned bits, cdist_simd::PackedMetric metric,
                       const uint8_t* const* patterns, const uint64_t* lengths, size_t count,
                       const uint8_t* text, uint64_t text_length, uint64_t* distances) {
    using cdist_simd::packed_pattern_distances;
    switch (bits) {
        case 8:
            return packed_pattern_distances<uint8_t>(metric, patterns, lengths, count, text,
                                                     text_length, distances);
        case 16:
            return packed_pattern_distances<uint16_t>(metric, patterns, lengths, count, text,
                                                      text_length, distances);
        case 32:
            return packed_pattern_distances<uint32_t>(metric, patterns, lengths, count, text,
                                                      text_length, distances);
        default:
            return packed_pattern_distances<uint64_t>(metric, patterns, lengths, count, text,
                                                      text_length, distances);
    }
}

// Lane width class of a target: 0-3 for 8, 16, 32 and 64-bit lanes, 4 for
// none (empty, or longer than 64).
unsigned width_class(uint64_t length) {
    const unsigned bits = cdist_simd::packed_lane_bits(length);
    return bits == 0 ? 4 : bits == 8 ? 0 : bits == 16 ? 1 : bits == 32 ? 2 : 3;
}

}  // namespace

bool score_short_targets_swapped(cdist_simd::PackedMetric metric, const ByteTargets& b,
                                 int64_t cutoff, int64_t* out, std::vector<size_t>& rest) {
    constexpr unsigned widths[4] = {8, 16, 32, 64};
    const size_t n = b.size();
    const uint64_t q = b.query.size;
    const uint64_t query_words = (q + 63) / 64;
    // Estimated costs in hundredths of a word step of the query-as-pattern
    // kernels (one per target symbol and query word): filling the pattern
    // table, per target symbol, and a pass, per vector of patterns and
    // query symbol (measured on 4-64-symbol targets).
    const double fill = metric == cdist_simd::PackedMetric::indel ? 500
                        : metric == cdist_simd::PackedMetric::osa ? 143 : 180;
    const double pass = metric == cdist_simd::PackedMetric::indel ? 66
                        : metric == cdist_simd::PackedMetric::osa ? 225 : 205;
    // A vector holds at most 256 pattern symbols: when even full vectors
    // cost more, no target needs looking at.
    if (fill + pass * double(q) / 256.0 > 100.0 * double(query_words)) return false;
    uint64_t count[5] = {}, symbols[5] = {};
    for (size_t k = 0; k < n; ++k) {
        const unsigned w = width_class(b.lengths[k]);
        ++count[w];
        symbols[w] += b.lengths[k];
    }
    bool swapped[5] = {};
    bool any = false;
    for (unsigned w = 0; w < 4; ++w) {
        const uint64_t lanes = cdist_simd::packed_lane_count(widths[w]);
        const double vectors = double((count[w] + lanes - 1) / lanes);
        const double s = double(symbols[w]);
        swapped[w] = count[w] != 0 &&
                     fill * s + pass * vectors * double(q) <= 100.0 * s * double(query_words);
        any = any || swapped[w];
    }
    if (!any) return false;
    std::vector<const uint8_t*> patterns;
    std::vector<uint64_t> lengths, distances;
    std::vector<size_t> places;
    for (unsigned w = 0; w < 4; ++w) {
        if (!swapped[w]) continue;
        patterns.clear();
        lengths.clear();
        places.clear();
        for (size_t k = 0; k < n; ++k) {
            if (width_class(b.lengths[k]) != w) continue;
            patterns.push_back(b.data[k]);
            lengths.push_back(b.lengths[k]);
            places.push_back(k);
        }
        distances.resize(patterns.size());
        pattern_distances(widths[w], metric, patterns.data(), lengths.data(), patterns.size(),
                          b.query.data, q, distances.data());
        for (size_t i = 0; i < places.size(); ++i) {
            const uint64_t d = distances[i];
            out[places[i]] = cutoff >= 0 && d > uint64_t(cutoff) ? cutoff + 1 : int64_t(d);
        }
    }
    for (size_t k = 0; k < n; ++k)
        if (!swapped[width_class(b.lengths[k])]) rest.push_back(k);
    return true;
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
