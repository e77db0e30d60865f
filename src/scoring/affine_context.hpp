// Builders of the prepared affine-gap striped contexts (always the alphabet
// profile): templates over the lane type, instantiated for int8 .. int64 in
// affine_context.cpp (a kernel unit).
#pragma once
#include <cstdint>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

// The context of one pair; the global builders add the start column.
template <typename T>
StripedAffineContext<T> build_local_affine_context(lane_tag<T>, const EncodedPair& pair,
                                                   int64_t match, int64_t mismatch,
                                                   int64_t gap_open, int64_t gap_extend);

// One query and many targets over one profile.
template <typename T>
StripedAffineBatchContext<T> build_local_affine_batch_context(lane_tag<T>,
                                                              const EncodedBatch& batch,
                                                              int64_t match, int64_t mismatch,
                                                              int64_t gap_open,
                                                              int64_t gap_extend);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template StripedAffineContext<T> build_local_affine_context(lane_tag<T>,                \
        const EncodedPair&, int64_t, int64_t, int64_t, int64_t);                                   \
    extern template StripedAffineBatchContext<T> build_local_affine_batch_context(lane_tag<T>,     \
        const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::farrar_fixed_kernel
