#include "traceback/profile_traceback.hpp"

#include <algorithm>
#include <vector>

#include "traceback/linear_fill.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

namespace {

using detail::FilledMatrix;

template <typename T, bool local>
AlignmentPath path(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, T match,
                   T mismatch, T gap) {
    const FilledMatrix f = detail::fill_linear<local>(q, m, t, n, match, mismatch, gap);
    std::string operations;
    operations.reserve(checked_size_sum(m, n));
    const auto start = detail::walk_linear(f, q, t, [&](char op) { operations.push_back(op); });
    std::reverse(operations.begin(), operations.end());
    return make_alignment_path(f.score, start.first, f.end_i, start.second, f.end_j,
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
    const FilledMatrix f = detail::fill_linear<true>(query, query_length, target, target_length,
                                                     match, mismatch, gap);
    OpRuns runs;
    reserve_op_runs(runs);
    detail::walk_linear(f, query, target, [&](char op) { push_op_run(runs, op); });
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
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
