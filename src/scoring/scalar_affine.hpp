// Row-by-row scalar Gotoh recurrence for local affine scores, in the cell type
// of the pair's kernel width (the route of positive gap scores).
#pragma once
#include <cstdint>

#include "simd/simd_ops.hpp"
#include "simd/instances.hpp"

namespace morvane {

template <typename T>
int64_t scalar_local_affine_score(lane_tag<T>, const uint8_t* query, uint64_t n,
                                  const uint8_t* target, uint64_t m, int64_t match,
                                  int64_t mismatch, int64_t gap_open, int64_t gap_extend);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t scalar_local_affine_score(lane_tag<T>, const uint8_t*, uint64_t,       \
        const uint8_t*, uint64_t, int64_t, int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
