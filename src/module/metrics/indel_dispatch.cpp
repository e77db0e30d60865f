/*
 * Computes the indel distance for a pair or for a query against many targets. A pair uses
 * run_metric_pair: IndelMetric handles tokens and indel_distance_bytes handles bytes. For many
 * targets, gather_byte_targets collects the byte-compatible targets. They may be reordered by
 * length, then scored by a kernel chosen by query size, and targets left out of gathering take the
 * pair call. Normalised scores divide by the sum of the two Python lengths.
 */
#include "module/metrics/indel_dispatch.hpp"

#include "metrics/blocked_pattern.hpp"
#include "metrics/indel_kernels.hpp"
#include "metrics/indel_simd.hpp"
#include "module/metrics/many_target.hpp"
#include "module/metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"

namespace morvane {

namespace {

struct IndelMetric : LockFreeMetric<uint64_t> {
    static constexpr const char* mismatch_text = "indel: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        // Each pair is handed to indel_distance at the token width T.
        return indel_distance<T>(q, n, t, m);
    }
};

}  // namespace

int64_t indel_pair_distance(PyObject* query, PyObject* target) {
    return int64_t(run_metric_pair<IndelMetric>(query, target, NoContext{}, indel_distance_bytes));
}

double indel_pair_normalized(PyObject* query, PyObject* target) {
    const uint64_t d = uint64_t(indel_pair_distance(query, target));
    // The divisor comes from the Python lengths, not byte counts. For example, distance 3 with
    // lengths 4 and 6 gives normalize_by_sum(3, 4, 6).
    return normalize_by_sum(d, python_length(query), python_length(target));
}

namespace indel_dispatch {

std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets) {
    ByteTargets b;
    gather_byte_targets(query, targets, b);
    // Short queries step four targets together: ordered by length, the four
    // end at about the same step, which pays once targets are long enough.
    if (b.query.size > 64 ? b.query.size <= indel_words_simd_max_query : b.longest > 32)
        b.order_by_length();
    // score_gathered runs the first lambda on the gathered targets and the second on each target
    // that gathering left out.
    return score_gathered<int64_t>(
        b, targets,
        [](const ByteTargets& b, int64_t* out) {
            const ByteView q = b.query;
            // With an empty query, every target symbol must be inserted, so each distance equals
            // the target's length.
            if (q.size == 0) {
                for (size_t k = 0; k < b.size(); ++k) out[k] = int64_t(b.lengths[k]);
                return;
            }
            if (q.size > 64) {
                // This family runs no processor check: the vector kernels
                // only where the processor has their instruction set.
                score_byte_targets_swapped_first(
                    cdist_simd::PackedMetric::indel, b, -1, out,
                    [](const ByteTargets& b, int64_t* out) {
                        const ByteView q = b.query;
                        if (word_lanes_route(b, indel_words_simd_max_query, 3) &&
                            backend_cpu_usable()) {
                            indel_words_simd_kernel(q.data, q.size, b.data.data(),
                                                    b.lengths.data(), b.size(), out);
                            return;
                        }
                        // This runs when the word kernel is not taken. Each target is scored
                        // against a blocked pattern of the query.
                        each_blocked_target(b, out, [](BlockedPattern& p, const uint8_t* t,
                                                       size_t m) { return indel_blocked(p, t, m); });
                    });
                return;
            }
            // A query of 1 to 64 bytes fits in one word, so one call scores every gathered target.
            indel_one_word_many(q.data, q.size, b.data.data(), b.lengths.data(), b.size(), out);
        },
        [query](PyObject* target) { return indel_pair_distance(query, target); });
}

std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets) {
    // The distances use the same sum-of-lengths divisor as the pair form, applied per target.
    return normalize_with_lengths(query, targets, dispatch_scores(query, targets),
                                  normalize_by_sum);
}

}  // namespace indel_dispatch

}  // namespace morvane
