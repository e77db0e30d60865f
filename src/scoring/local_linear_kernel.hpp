// Striped local (Smith-Waterman) linear-gap score kernels. Declared for every
// unit, defined in a kernel unit.
#pragma once
#include <cstdint>
#include <vector>

#include "module/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

#define MORVANE_LOCAL_LINEAR_KERNELS(T)                                                        \
    int64_t farrar_local_linear_kernel(StripedLinearContext<T>& context);                      \
    std::vector<int64_t> run_local_score_batch(StripedLinearBatchContext<T>& context);         \
    int64_t one_shot_local_linear_score(lane_tag<T>, const EncodedPair& pair, int64_t match,   \
                                        int64_t mismatch, int64_t gap);
MORVANE_LOCAL_LINEAR_KERNELS(int8_t)
MORVANE_LOCAL_LINEAR_KERNELS(int16_t)
MORVANE_LOCAL_LINEAR_KERNELS(int32_t)
MORVANE_LOCAL_LINEAR_KERNELS(int64_t)
#undef MORVANE_LOCAL_LINEAR_KERNELS

// Width switches; any other width: std::runtime_error "unsupported Farrar score
// width" / "unsupported batch Farrar score width".
int64_t dispatch_one_shot_local_linear_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap);
std::vector<int64_t> local_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap);

}  // namespace morvane::farrar_fixed_kernel
