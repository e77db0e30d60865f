// Builders of the prepared affine-gap striped contexts (always the alphabet
// profile): templates over the lane type, instantiated for int8 .. int64 in
// affine_context.cpp (a kernel unit).
#pragma once
#include <cstdint>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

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

extern template StripedAffineContext<int8_t> build_local_affine_context(lane_tag<int8_t>, const EncodedPair&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineContext<int16_t> build_local_affine_context(lane_tag<int16_t>, const EncodedPair&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineContext<int32_t> build_local_affine_context(lane_tag<int32_t>, const EncodedPair&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineContext<int64_t> build_local_affine_context(lane_tag<int64_t>, const EncodedPair&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineBatchContext<int8_t> build_local_affine_batch_context(lane_tag<int8_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineBatchContext<int16_t> build_local_affine_batch_context(lane_tag<int16_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineBatchContext<int32_t> build_local_affine_batch_context(lane_tag<int32_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);
extern template StripedAffineBatchContext<int64_t> build_local_affine_batch_context(lane_tag<int64_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);

}  // namespace morvane::farrar_fixed_kernel
