/*
 * Computes the Hamming distance, which is the number of positions where two inputs of equal length
 * differ, for one pair or for one query against many targets. A pair goes through run_metric_pair:
 * token inputs use HammingMetric, and byte inputs use a lambda. Both raise ValueError when the
 * lengths differ. For many targets, hamming_scores_simd first views the query and every target as
 * bytes and counts them together. When it returns empty, dispatch_scores falls back to one pair
 * call per target. Normalised scores divide each count by a length.
 */
#include "module/metrics/hamming_dispatch.hpp"

#include "metrics/hamming_kernels.hpp"
#include "metrics/hamming_simd.hpp"
#include "module/metrics/many_target.hpp"
#include "module/metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"

namespace morvane {

namespace {

// The ValueError is formatted here and thrown through raise_pending, so no count is ever returned
// for inputs of unequal length.
[[noreturn]] void raise_pair_length_error(size_t n, size_t m) {
    PyErr_Format(PyExc_ValueError,
                 "Hamming requires equal-length inputs (query has length %zu, target has "
                 "length %zu)",
                 n, m);
    raise_pending();
}

// The same count on 256-bit vectors where the processor has them; without
// them the baseline loop (this family runs no processor check).
template <typename T>
uint64_t count_differing(const T* a, const T* b, size_t len) {
    return backend_cpu_usable() ? hamming_count_simd(a, b, len) : count_mismatches(a, b, len);
}

// This is the token-path body. n and m are the token counts, and they are checked equal first
// because count_differing reads n elements from both arrays.
struct HammingMetric {
    using result_type = uint64_t;
    using context_type = NoContext;
    static constexpr const char* mismatch_text = "hamming: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        if (n != m) raise_pair_length_error(n, m);
        return count_differing(q, t, n);
    }
};

uint64_t hamming_pair(PyObject* query, PyObject* target, PairLengths* lengths) {
    return run_metric_pair<HammingMetric>(
        query, target, NoContext{},
        [](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            // The byte path runs this lambda instead of HammingMetric::run, so it repeats the
            // length check.
            if (n != m) raise_pair_length_error(n, m);
            return hamming_distance_bytes(q, t, n);
        },
        lengths);
}

}  // namespace

uint64_t hamming_distance_bytes(const uint8_t* a, const uint8_t* b, size_t len) {
    return count_differing(a, b, len);
}

int64_t hamming_pair_distance(PyObject* query, PyObject* target) {
    // nullptr means the caller wants no lengths back.
    return int64_t(hamming_pair(query, target, nullptr));
}

double hamming_pair_normalized(PyObject* query, PyObject* target) {
    PairLengths lengths;
    uint64_t d = hamming_pair(query, target, &lengths);
    // The byte path divides by the common byte length; the token path by
    // len(query), as the many-target function does.
    ByteView q, t;
    // By this point the pair has passed the equal-length check, so on the byte path lengths.query
    // is also the target's length.
    const bool byte_path = try_view(query, &q) && try_view(target, &t);
    return normalize_by_length(d, byte_path ? lengths.query : python_length(query));
}

std::vector<int64_t> hamming_scores_simd(PyObject* query, const nb::tuple& targets) {
    const size_t count = targets.size();
    if (count == 0) return {};
    ByteView q;
    if (!try_view(query, &q)) return {};
    // data[i] holds the buffer of targets[i], so result[i] lines up with the target at the same
    // index.
    std::vector<const uint8_t*> data(count);
    for (size_t i = 0; i < count; ++i) {
        ByteView t;
        if (!try_view(target_at(targets, i), &t)) return {};
        // A byte target of the wrong length raises at once, naming its index, rather than sending
        // the call to the fallback.
        if (t.size != q.size) {
            PyErr_Format(PyExc_ValueError,
                         "Hamming requires equal-length inputs (target index %zu has length "
                         "%zu, query has length %zu)",
                         i, t.size, q.size);
            raise_pending();
        }
        data[i] = t.data;
    }
    std::vector<int64_t> result(count, 0);
    if (backend_cpu_usable()) {
        // `targets` holds every target, so their buffers outlive the kernel.
        run_unlocked_if(uint64_t(q.size) * count > release_threshold, [&] {
            hamming_bytes_simd_kernel(q.data, q.size, data.data(), count, result.data());
        });
    } else {
        // Same counts without the build's vector instructions.
        for (size_t i = 0; i < count; ++i)
            result[i] = int64_t(count_mismatches(q.data, data[i], q.size));
    }
    return result;
}

namespace hamming_dispatch {

std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets) {
    std::vector<int64_t> result = hamming_scores_simd(query, targets);
    // An empty result means the byte route declined or there were no targets. Every target then
    // goes through the pair call, which raises on any length mismatch.
    if (!result.empty()) return result;
    return pair_scores_per_target<int64_t>(
        targets, [query](PyObject* target) { return hamming_pair_distance(query, target); });
}

std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets) {
    std::vector<int64_t> d = dispatch_scores(query, targets);
    const uint64_t len = python_length(query);
    std::vector<double> result(d.size());
    // Every count is divided by the same query length. Since lengths are equal, for example, 2
    // differing positions out of 8 gives 2 over 8.
    for (size_t i = 0; i < d.size(); ++i) result[i] = normalize_by_length(uint64_t(d[i]), len);
    return result;
}

}  // namespace hamming_dispatch

}  // namespace morvane
