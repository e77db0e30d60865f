/*
 * Computes optimal string alignment distances for a pair and for one query against many targets. A
 * pair goes through run_metric_pair. Byte-compatible inputs use the byte osa_distance, and
 * anything else is tokenised and reaches OsaMetric::run for its token width. Many-target scoring
 * picks a path: the vector kernel for a 1 to 64 byte query when every target is byte-compatible, a
 * paired sweep for a longer byte query, otherwise one pair per target. The normalised forms then
 * divide each distance by the longer of the Python lengths.
 */
#include "metrics/osa_dispatch.hpp"

#include "metrics/diagonal_sweep.hpp"
#include "metrics/many_target.hpp"
#include "metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "metrics/osa_kernels.hpp"
#include "metrics/osa_simd.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

// The vector kernel keeps one 64-bit word per lane.
constexpr size_t vector_query_limit = 64;

struct OsaMetric {
    using result_type = uint64_t;
    using context_type = NoContext;
    static constexpr const char* mismatch_text =
        "damerau_levenshtein: mismatched token widths from preprocess";
    // The token-path body: every token width runs the matching osa_distance overload, and no
    // context is used.
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return osa_distance(q, n, t, m);
    }
};

// When `lengths` is not null, it receives the sizes from the path actually taken: byte sizes or
// token counts.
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
    // The normaliser uses the lengths of that same path, so d = 2 on tokenised inputs of 4 and 5
    // tokens gives 0.6.
    return normalize_by_max(d, lengths.query, lengths.target);
}

std::vector<int64_t> osa_scores_simd(PyObject* query_object, const nb::tuple& targets) {
    nb::object query = stable_input(query_object);
    std::vector<int64_t> out;
    ByteView q;
    // The cutoff -1 means no cutoff for any target. An empty query skips the kernel. A false
    // result leaves `out` unwritten and falls through to the paths below.
    if (try_view(query.ptr(), &q) && q.size >= 1 && q.size <= vector_query_limit &&
        run_byte_targets_kernel(osa_simd_kernel, q, targets, -1, out))
        return out;
    const auto pair = [&](PyObject* target) { return osa_pair_distance(query.ptr(), target); };
    // For a byte query over 64 bytes, byte targets are swept two per call, a lone last byte target
    // uses osa_distance, an empty one gives q.size, and non-byte targets take the pair path.
    if (try_view(query.ptr(), &q) && q.size > vector_query_limit) {
        return score_long_byte_query(
            q, targets, pair,
            [&q](const ByteView& t) { return osa_distance(q.data, q.size, t.data, t.size); },
            [&q](const ByteView& t0, const ByteView& t1, uint64_t& r0, uint64_t& r1) {
                sweep_byte_tables<SweepRule::osa>(q.data, q.size, t0.data, t0.size, t1.data,
                                                  t1.size, r0, r1);
            });
    }
    // Reached for a non-byte query, or for a short byte query with some non-byte target.
    return pair_scores_per_target<int64_t>(targets, pair);
}

std::vector<double> osa_normalized_scores_simd(PyObject* query_object, const nb::tuple& targets) {
    nb::object query = stable_input(query_object);
    // The distances come from the same dispatch; the lengths are then read back from the Python
    // objects.
    std::vector<int64_t> d = osa_scores_simd(query.ptr(), targets);
    return normalize_by_max_lengths(query.ptr(), targets, d);
}

// Converts `targets` with target_sequence, then runs the tuple overload.
std::vector<int64_t> osa_scores_simd(PyObject* query, PyObject* targets) {
    return osa_scores_simd(query, target_sequence(targets));
}

std::vector<double> osa_normalized_scores_simd(PyObject* query, PyObject* targets) {
    return osa_normalized_scores_simd(query, target_sequence(targets));
}

}  // namespace morvane
