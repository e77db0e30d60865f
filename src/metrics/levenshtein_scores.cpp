/*
 * Scores one query against many targets by Levenshtein distance, either as raw distances or
 * normalized by the longer length. Targets gathered as byte views or codes are scored together: by
 * the vector kernel when the query has at most 256 symbols, otherwise by the blocked kernel one
 * target at a time. Each target left ungathered is scored by the pair function. The overloads
 * taking a plain object pass it through target_sequence to the tuple overloads.
 */
#include "metrics/levenshtein_scores.hpp"

#include "metrics/levenshtein.hpp"
#include "metrics/levenshtein_simd.hpp"
#include "metrics/many_target.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

// Longest gathered query sent to the vector kernel; longer queries, which that kernel would accept
// up to 4096 bytes, go to the blocked kernel instead.
constexpr size_t vector_query_limit = 256;

}  // namespace

std::vector<int64_t> levenshtein_scores_simd(PyObject* query_object, const nb::tuple& targets,
                                             int64_t cutoff) {
    nb::object query = stable_input(query_object);
    ByteTargets b;
    gather_byte_targets(query.ptr(), targets, b);
    return score_gathered<int64_t>(
        b, targets,
        [cutoff](const ByteTargets& b, int64_t* out) {
            // The size counts gathered bytes or codes, so a 300-code str query takes the blocked
            // path.
            if (b.query.size <= vector_query_limit) {
                run_byte_targets_kernel(levenshtein_simd_kernel, b, cutoff, out);
            } else {
                each_byte_target(b, out, [cutoff](auto q, auto n, auto t, auto m) {
                    // Same cutoff rule as the vector kernel: -1 means none, and a distance above c
                    // comes back as c + 1.
                    return levenshtein_blocked(q, n, t, m, cutoff);
                });
            }
        },
        [&](PyObject* target) { return levenshtein_pair_distance(query.ptr(), target, cutoff); });
}

std::vector<double> levenshtein_normalized_scores_simd(PyObject* query_object,
                                                       const nb::tuple& targets, int64_t cutoff) {
    nb::object query = stable_input(query_object);
    // Distances carry the cutoff, so a capped c + 1 is what gets normalized.
    std::vector<int64_t> d = levenshtein_scores_simd(query.ptr(), targets, cutoff);
    return normalize_by_max_lengths(query.ptr(), targets, d);
}

std::vector<int64_t> levenshtein_scores_simd(PyObject* query, PyObject* targets, int64_t cutoff) {
    return levenshtein_scores_simd(query, target_sequence(targets), cutoff);
}

std::vector<double> levenshtein_normalized_scores_simd(PyObject* query, PyObject* targets,
                                                       int64_t cutoff) {
    return levenshtein_normalized_scores_simd(query, target_sequence(targets), cutoff);
}

}  // namespace morvane
