// Builders of the prepared affine-gap striped contexts (always the alphabet
// profile). Declared for every unit, defined in a kernel unit.
#pragma once
#include <cstdint>

#include "module/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

#define MORVANE_AFFINE_BUILDERS(T)                                                          \
    StripedAffineContext<T> build_local_affine_context(lane_tag<T>, const EncodedPair& pair, \
                                                       int64_t match, int64_t mismatch,      \
                                                       int64_t gap_open, int64_t gap_extend); \
    StripedAffineBatchContext<T> build_local_affine_batch_context(                          \
        lane_tag<T>, const EncodedBatch& batch, int64_t match, int64_t mismatch,            \
        int64_t gap_open, int64_t gap_extend);
MORVANE_AFFINE_BUILDERS(int8_t)
MORVANE_AFFINE_BUILDERS(int16_t)
MORVANE_AFFINE_BUILDERS(int32_t)
MORVANE_AFFINE_BUILDERS(int64_t)
#undef MORVANE_AFFINE_BUILDERS

}  // namespace morvane::farrar_fixed_kernel
