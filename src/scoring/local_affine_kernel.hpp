// Striped local (Smith-Waterman, Gotoh) affine-gap score kernels. Declared for
// every unit, defined in a kernel unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

// `offsets`: the profile row of each target position, in target order.
#define MORVANE_LOCAL_AFFINE_KERNELS(T)                                                        \
    int64_t farrar_local_affine_kernel(StripedAffineContext<T>& context, const uint64_t* offsets, \
                                       size_t offset_count);                                   \
    std::vector<int64_t> run_local_affine_batch(StripedAffineBatchContext<T>& context);        \
    int64_t one_shot_local_affine_score(lane_tag<T>, const EncodedPair& pair, int64_t match,   \
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend);
MORVANE_LOCAL_AFFINE_KERNELS(int8_t)
MORVANE_LOCAL_AFFINE_KERNELS(int16_t)
MORVANE_LOCAL_AFFINE_KERNELS(int32_t)
MORVANE_LOCAL_AFFINE_KERNELS(int64_t)
#undef MORVANE_LOCAL_AFFINE_KERNELS

// Width switches; any other width: std::runtime_error "unsupported affine Farrar
// score width" / "unsupported batch affine Farrar score width".
int64_t dispatch_one_shot_local_affine_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend);
std::vector<int64_t> local_affine_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend);

}  // namespace morvane::farrar_fixed_kernel
