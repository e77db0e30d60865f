// Global (Needleman-Wunsch) striped scoring: the entries that baseline code
// calls. Declarations only; defined in kernel units.
#pragma once
#include <cstdint>
#include <vector>

#include "module/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

// Global linear-gap score of one encoded pair (closed form first, then the
// striped kernel); RuntimeError "unsupported global Farrar score width".
int64_t dispatch_global_linear_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                     int64_t gap);

// Global affine-gap score of one encoded pair, on a context made by the local
// affine builder; RuntimeError "unsupported global affine Farrar score width".
int64_t dispatch_global_affine_encoded_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend);

// Global builders: the local builders' fields plus the cached start column.
#define MORVANE_GLOBAL_BUILDERS(T)                                                          \
    StripedAffineContext<T> build_global_affine_context(lane_tag<T>, const EncodedPair& pair, \
                                                        int64_t match, int64_t mismatch,     \
                                                        int64_t gap_open, int64_t gap_extend); \
    StripedAffineBatchContext<T> build_global_affine_batch_context(                         \
        lane_tag<T>, const EncodedBatch& batch, int64_t match, int64_t mismatch,            \
        int64_t gap_open, int64_t gap_extend);                                              \
    StripedLinearBatchContext<T> build_global_linear_batch_context(                         \
        lane_tag<T>, const EncodedBatch& batch, int64_t match, int64_t mismatch, int64_t gap, \
        int32_t mode, uint64_t chunk, uint32_t kernel_variant);                             \
    int64_t global_affine_score(StripedAffineContext<T>& context);                          \
    std::vector<int64_t> run_global_affine_batch(StripedAffineBatchContext<T>& context);    \
    std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<T>& context,     \
                                                 bool use_shortcuts);
MORVANE_GLOBAL_BUILDERS(int8_t)
MORVANE_GLOBAL_BUILDERS(int16_t)
MORVANE_GLOBAL_BUILDERS(int32_t)
MORVANE_GLOBAL_BUILDERS(int64_t)
#undef MORVANE_GLOBAL_BUILDERS

// One-shot batches (first module only): build, score, free.
std::vector<int64_t> global_affine_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap_open,
                                                int64_t gap_extend);
std::vector<int64_t> global_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap);

}  // namespace morvane::farrar_fixed_kernel
