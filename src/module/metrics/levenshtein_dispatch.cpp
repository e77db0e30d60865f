/*
 * Computes the Levenshtein distance with an optional cutoff, for one pair or for a query against
 * many targets. A pair of bytes or one-byte tokens uses levenshtein_blocked, and wider tokens use
 * levenshtein_hashed. For many targets, the query is held in an nb::object and the byte-compatible
 * targets are gathered. Scoring tries the swapped short-target kernels first, then the vector
 * kernel or a blocked pattern, while ungathered targets go through the pair call. Normalised
 * scores divide by the larger of each pair's lengths.
 */
#include "module/metrics/levenshtein_dispatch.hpp"

#include "metrics/blocked_pattern.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/levenshtein_simd.hpp"
#include "module/metrics/many_target.hpp"
#include "module/metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

constexpr size_t vector_query_limit = levenshtein_simd_max_query;

struct LevenshteinMetric {
    using result_type = uint64_t;
    using context_type = int64_t;  // the cutoff
    static constexpr bool lock_free = true;
    static constexpr const char* mismatch_text =
        "levenshtein: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const int64_t& cutoff, const T* q, size_t n, const T* t, size_t m) {
        // One-byte tokens share the byte kernel, and wider widths take the hashed kernel at width
        // T.
        if constexpr (sizeof(T) == 1) return levenshtein_blocked(q, n, t, m, cutoff);
        else return levenshtein_hashed<T>(q, n, t, m, cutoff);
    }
};

uint64_t levenshtein_pair(PyObject* query, PyObject* target, int64_t cutoff,
                          PairLengths* lengths) {
    return run_metric_pair<LevenshteinMetric>(
        query, target, cutoff,
        [cutoff](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            return levenshtein_blocked(q, n, t, m, cutoff);
        },
        lengths);
}

}  // namespace

uint64_t levenshtein_pair_distance(PyObject* query, PyObject* target, int64_t cutoff) {
    return levenshtein_pair(query, target, cutoff, nullptr);
}

double levenshtein_pair_normalized(PyObject* query, PyObject* target, int64_t cutoff) {
    PairLengths lengths;
    // The divisor uses the lengths the pair run itself measured.
    uint64_t d = levenshtein_pair(query, target, cutoff, &lengths);
    return normalize_by_max(d, lengths.query, lengths.target);
}

std::vector<int64_t> levenshtein_scores_simd(PyObject* query_object, const nb::tuple& targets,
                                             int64_t cutoff) {
    // The query lives in this nb::object for the whole call, and every later use reads
    // query.ptr().
    nb::object query = stable_input(query_object);
    ByteTargets b;
    gather_byte_targets(query.ptr(), targets, b);
    // Ordering by length is done only when the query fits the vector kernel limit.
    if (b.query.size <= vector_query_limit) b.order_by_length();
    return score_gathered<int64_t>(
        b, targets,
        [cutoff](const ByteTargets& b, int64_t* out) {
            score_byte_targets_swapped_first(
                cdist_simd::PackedMetric::levenshtein, b, cutoff, out,
                [cutoff](const ByteTargets& b, int64_t* out) {
                    if (word_lanes_route(b, vector_query_limit, 3)) {
                        // run_byte_targets_kernel passes a per-target cutoff array only when the
                        // cutoff is not -1.
                        run_byte_targets_kernel(levenshtein_simd_kernel, b, cutoff, out);
                    } else {
                        // The pattern is built once from the query and reused for every target.
                        const BlockedPattern pattern(b.query.data, b.query.size);
                        for (size_t k = 0; k < b.size(); ++k)
                            out[k] = int64_t(
                                levenshtein_blocked(pattern, b.data[k], b.lengths[k], cutoff));
                    }
                });
        },
        [&](PyObject* target) { return levenshtein_pair_distance(query.ptr(), target, cutoff); });
}

std::vector<double> levenshtein_normalized_scores_simd(PyObject* query_object,
                                                       const nb::tuple& targets, int64_t cutoff) {
    nb::object query = stable_input(query_object);
    // The held query is passed to the inner call, and the distances are then divided by the
    // maximum lengths through normalize_with_lengths.
    std::vector<int64_t> d = levenshtein_scores_simd(query.ptr(), targets, cutoff);
    return normalize_by_max_lengths(query.ptr(), targets, d);
}

std::vector<int64_t> levenshtein_scores_simd(PyObject* query, PyObject* targets, int64_t cutoff) {
    // target_sequence converts the iterable once into the tuple whose references keep every target
    // alive.
    return levenshtein_scores_simd(query, target_sequence(targets), cutoff);
}

std::vector<double> levenshtein_normalized_scores_simd(PyObject* query, PyObject* targets,
                                                       int64_t cutoff) {
    return levenshtein_normalized_scores_simd(query, target_sequence(targets), cutoff);
}

}  // namespace morvane
