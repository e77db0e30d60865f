/*
 * Computes optimal string alignment distances for Python inputs. A single pair goes through
 * run_metric_pair, which picks the byte kernel on the objects' own buffers, on one-byte codes, or
 * the tokenised width table. For many targets, the byte-compatible ones are gathered and scored as
 * a batch, with the swapped packed route tried first for long queries, then the one-word vector
 * kernel, the multi-word kernel or one blocked pattern per target. The remaining targets go
 * through the pair body one at a time, in target order.
 */
#include "module/metrics/osa_dispatch.hpp"

#include "metrics/blocked_pattern.hpp"
#include "module/metrics/many_target.hpp"
#include "module/metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "metrics/osa_kernels.hpp"
#include "metrics/osa_simd.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

// The vector kernel keeps one 64-bit word per lane.
constexpr size_t vector_query_limit = 64;
// Longer queries run the multi-word vector kernel.
constexpr size_t words_query_limit = osa_words_simd_max_query;

// Token-path metric: each diagonal cell of the width table calls osa_distance on that token type,
// and lock_free lets long pairs run with the interpreter lock released.
struct OsaMetric : LockFreeMetric<uint64_t> {
    static constexpr const char* mismatch_text =
        "damerau_levenshtein: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return osa_distance(q, n, t, m);
    }
};

// When given, lengths receives the symbol counts of the path actually taken, so normalization
// divides by what was compared.
uint64_t osa_pair(PyObject* query, PyObject* target, PairLengths* lengths) {
    return run_metric_pair<OsaMetric>(
        query, target, NoContext{},
        [](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            return osa_distance(q, n, t, m);
        },
        lengths);
}

}  // namespace

uint64_t osa_pair_distance(PyObject* query, PyObject* target) {
    return osa_pair(query, target, nullptr);
}

double osa_pair_normalized(PyObject* query, PyObject* target) {
    PairLengths lengths;
    uint64_t d = osa_pair(query, target, &lengths);
    return normalize_by_max(d, lengths.query, lengths.target);
}

std::vector<int64_t> osa_scores_simd(PyObject* query_object, const nb::tuple& targets) {
    nb::object query = stable_input(query_object);
    ByteTargets b;
    gather_byte_targets(query.ptr(), targets, b);
    // Only queries that can reach a vector route are reordered by length; score_gathered still
    // writes each result at its target's place.
    if (b.query.size <= words_query_limit) b.order_by_length();
    return score_gathered<int64_t>(
        b, targets,
        [](const ByteTargets& b, int64_t* out) {
            score_byte_targets_swapped_first(
                cdist_simd::PackedMetric::osa, b, -1, out, [](const ByteTargets& b, int64_t* out) {
                    if (b.query.size <= vector_query_limit) {
                        run_byte_targets_kernel(osa_simd_kernel, b, -1, out);
                    } else if (word_lanes_route(b, words_query_limit, 2)) {
                        run_byte_targets_kernel(osa_words_simd_kernel, b, -1, out);
                    } else {
                        // Otherwise one blocked pattern of the query is built once and reused for
                        // every target.
                        each_blocked_target(b, out, [](BlockedPattern& p, const uint8_t* t,
                                                       size_t m) { return osa_blocked(p, t, m); });
                    }
                });
        },
        [&](PyObject* target) { return osa_pair_distance(query.ptr(), target); });
}

std::vector<double> osa_normalized_scores_simd(PyObject* query_object, const nb::tuple& targets) {
    nb::object query = stable_input(query_object);
    std::vector<int64_t> d = osa_scores_simd(query.ptr(), targets);
    // Here the divisor comes from the Python lengths of the query and of each target.
    return normalize_by_max_lengths(query.ptr(), targets, d);
}

std::vector<int64_t> osa_scores_simd(PyObject* query, PyObject* targets) {
    return osa_scores_simd(query, target_sequence(targets));
}

std::vector<double> osa_normalized_scores_simd(PyObject* query, PyObject* targets) {
    return osa_normalized_scores_simd(query, target_sequence(targets));
}

}  // namespace morvane
