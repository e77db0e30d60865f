// Row-by-row scalar Gotoh recurrence for local affine scores, in the cell type
// of the pair's kernel width (the route of positive gap scores).
#pragma once
#include <cstdint>

#include "simd/simd_ops.hpp"

namespace morvane {

template <typename T>
int64_t scalar_local_affine_score(lane_tag<T>, const uint8_t* query, uint64_t n,
                                  const uint8_t* target, uint64_t m, int64_t match,
                                  int64_t mismatch, int64_t gap_open, int64_t gap_extend);

extern template int64_t scalar_local_affine_score(lane_tag<int8_t>, const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t, int64_t);
extern template int64_t scalar_local_affine_score(lane_tag<int16_t>, const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t, int64_t);
extern template int64_t scalar_local_affine_score(lane_tag<int32_t>, const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t, int64_t);
extern template int64_t scalar_local_affine_score(lane_tag<int64_t>, const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t, int64_t);

}  // namespace morvane
