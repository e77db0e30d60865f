/*
 * Instantiates the scalar full-matrix linear tracebacks for every lane type. All three entry
 * points run linear_fill_and_walk, which hands each operation to a callback from the alignment's
 * end back to its start. The path forms collect the operations into a string and reverse it, while
 * the CIGAR form folds them straight into runs.
 */
#include "traceback/profile_traceback.hpp"

#include <algorithm>
#include <vector>

#include "simd/instances.hpp"
#include "traceback/linear_diagonal_fill.hpp"

namespace morvane::profile_traceback {

namespace {

template <typename T, bool local>
AlignmentPath path(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, T match,
                   T mismatch, T gap) {
    std::string operations;
    // The walk record carries the score and both ranges; only the operations come through the
    // callback.
    const detail::LinearWalk w = detail::linear_fill_and_walk<local>(
        q, m, t, n, match, mismatch, gap, [&](char op) { operations.push_back(op); });
    // Reversing turns the end-to-start order into front-to-back operations.
    std::reverse(operations.begin(), operations.end());
    return make_alignment_path(w.score, w.start_i, w.end_i, w.start_j, w.end_j,
                               std::move(operations));
}

}  // namespace

template <typename T>
AlignmentPath linear_traceback_local_path(const uint8_t* query, uint64_t query_length,
                                          const uint8_t* target, uint64_t target_length,
                                          T match, T mismatch, T gap) {
    return path<T, true>(query, query_length, target, target_length, match, mismatch, gap);
}

template <typename T>
std::string linear_traceback_local_cigar(const uint8_t* query, uint64_t query_length,
                                         const uint8_t* target, uint64_t target_length,
                                         T match, T mismatch, T gap) {
    OpRuns runs;
    // Runs merge as they arrive back to front, and cigar_from_runs prints them reversed, so no
    // operation string is built.
    reserve_op_runs(runs);
    detail::linear_fill_and_walk<true>(query, query_length, target, target_length, match,
                                       mismatch, gap, [&](char op) { push_op_run(runs, op); });
    return cigar_from_runs(runs);
}

template <typename T>
AlignmentPath linear_traceback_global_path(const uint8_t* query, uint64_t query_length,
                                           const uint8_t* target, uint64_t target_length,
                                           T match, T mismatch, T gap) {
    return path<T, false>(query, query_length, target, target_length, match, mismatch, gap);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template AlignmentPath linear_traceback_local_path<T>( const uint8_t*, uint64_t,               \
        const uint8_t*, uint64_t, T, T, T);                                                        \
    template std::string linear_traceback_local_cigar<T>( const uint8_t*, uint64_t,                \
        const uint8_t*, uint64_t, T, T, T);                                                        \
    template AlignmentPath linear_traceback_global_path<T>( const uint8_t*, uint64_t,              \
        const uint8_t*, uint64_t, T, T, T);
// Emits the explicit instances that the header's extern declarations refer to, one per lane type.
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
