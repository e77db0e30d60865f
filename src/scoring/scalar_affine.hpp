// Row-by-row scalar Gotoh recurrence for local affine scores, in the cell type
// of the pair's kernel width (the route of positive gap scores).
#pragma once
#include <cstdint>

#include "simd/simd_ops.hpp"

namespace morvane {

#define MORVANE_SCALAR_AFFINE(T)                                                              \
    int64_t scalar_local_affine_score(lane_tag<T>, const uint8_t* query, uint64_t n,           \
                                      const uint8_t* target, uint64_t m, int64_t match,        \
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend);
MORVANE_SCALAR_AFFINE(int8_t)
MORVANE_SCALAR_AFFINE(int16_t)
MORVANE_SCALAR_AFFINE(int32_t)
MORVANE_SCALAR_AFFINE(int64_t)
#undef MORVANE_SCALAR_AFFINE

}  // namespace morvane
