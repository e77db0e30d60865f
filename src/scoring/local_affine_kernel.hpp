// Striped local (Smith-Waterman, Gotoh) affine-gap score kernels: templates
// over the lane type, instantiated for int8, int16, int32 and int64 in
// local_affine_kernel.cpp (a kernel unit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

// Best local score of the context's query against the target whose profile
// rows start at `offsets` (one per target position, in target order);
// rewrites the work rows.
template <typename T>
int64_t farrar_local_affine_kernel(StripedAffineContext<T>& context, const uint64_t* offsets,
                                   size_t offset_count);

// One score per target, in input order.
template <typename T>
std::vector<int64_t> run_local_affine_batch(StripedAffineBatchContext<T>& context);

// Build, score the context's own target once, release.
template <typename T>
int64_t one_shot_local_affine_score(lane_tag<T>, const EncodedPair& pair, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t farrar_local_affine_kernel(StripedAffineContext<T>&,                   \
        const uint64_t*, size_t);                                                                  \
    extern template std::vector<int64_t> run_local_affine_batch(StripedAffineBatchContext<T>&);    \
    extern template int64_t one_shot_local_affine_score(lane_tag<T>, const EncodedPair&,           \
        int64_t, int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// Width switches; any other width: std::runtime_error "unsupported affine Farrar
// score width" / "unsupported batch affine Farrar score width".
int64_t dispatch_one_shot_local_affine_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend);
std::vector<int64_t> local_affine_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend);

// The same scores with an automatic width: narrow lanes first, each pair or
// target rerun one width up until its score is proven (narrow_lanes.hpp).
int64_t local_affine_score_narrow_first(const EncodedPair& pair, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend);
std::vector<int64_t> local_affine_batch_scores_narrow_first(const EncodedBatch& batch,
                                                            int64_t match, int64_t mismatch,
                                                            int64_t gap_open,
                                                            int64_t gap_extend);

}  // namespace morvane::farrar_fixed_kernel
