// Global (Needleman-Wunsch) striped scoring: templates over the lane type,
// instantiated for int8 .. int64 in global_affine.cpp and global_linear.cpp
// (kernel units), and their width switches.
#pragma once
#include <cstdint>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

// Global linear-gap score of one encoded pair (closed form first, then the
// striped kernel); RuntimeError "unsupported global Farrar score width".
int64_t dispatch_global_linear_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                     int64_t gap);

// The same with an automatic width: narrow lanes first (narrow_lanes.hpp).
int64_t global_linear_score_narrow_first(const EncodedPair& pair, int64_t match,
                                         int64_t mismatch, int64_t gap);

// The global linear score of one pair on trial in lanes of T (8 or 16
// bits, narrow_lanes.hpp): the score where proven, else the minimum of
// int64_t. Without `early_stops` nothing is skipped or given up early and the
// proof alone decides.
template <typename T>
int64_t global_linear_trial_score(lane_tag<T>, const EncodedPair& pair, int64_t match,
                                  int64_t mismatch, int64_t gap, bool early_stops);
#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t global_linear_trial_score(lane_tag<T>, const EncodedPair&, int64_t,    \
        int64_t, int64_t, bool);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// Global affine-gap score of one encoded pair, on a context made by the local
// affine builder; RuntimeError "unsupported global affine Farrar score width".
int64_t dispatch_global_affine_encoded_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend);

// The global affine score of one pair on trial in lanes of T, as
// global_linear_trial_score.
template <typename T>
int64_t global_affine_trial_score(lane_tag<T>, const EncodedPair& pair, int64_t match,
                                  int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                  bool early_stops);
#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t global_affine_trial_score(lane_tag<T>, const EncodedPair&, int64_t,    \
        int64_t, int64_t, int64_t, bool);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// dispatch_global_affine_encoded_score with an automatic width: narrow
// lanes first (narrow_lanes.hpp).
int64_t global_affine_score_narrow_first(const EncodedPair& pair, int64_t match,
                                         int64_t mismatch, int64_t gap_open,
                                         int64_t gap_extend);

// The local builder's context plus the cached start column.
template <typename T>
StripedAffineContext<T> build_global_affine_context(lane_tag<T>, const EncodedPair& pair,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap_open, int64_t gap_extend);
// Global affine score of the context's query against its target, whichever
// builder made it (the start column is computed when not cached).
template <typename T>
int64_t global_affine_score(StripedAffineContext<T>& context);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template StripedAffineContext<T> build_global_affine_context(lane_tag<T>,               \
        const EncodedPair&, int64_t, int64_t, int64_t, int64_t);                                   \
    extern template int64_t global_affine_score(StripedAffineContext<T>&);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// Batches (first module only): the global builders over one shared profile
// and their runners, one score per target in input order.
template <typename T>
StripedAffineBatchContext<T> build_global_affine_batch_context(lane_tag<T>,
                                                               const EncodedBatch& batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend);
template <typename T>
StripedLinearBatchContext<T> build_global_linear_batch_context(lane_tag<T>,
                                                               const EncodedBatch& batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap, int32_t mode,
                                                               uint64_t chunk,
                                                               uint32_t kernel_variant);
template <typename T>
std::vector<int64_t> run_global_affine_batch(StripedAffineBatchContext<T>& context);
// `use_shortcuts` false for an object made for local scoring (local closed forms).
template <typename T>
std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<T>& context,
                                             bool use_shortcuts);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template StripedAffineBatchContext<T> build_global_affine_batch_context(lane_tag<T>,    \
        const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);                                  \
    extern template StripedLinearBatchContext<T> build_global_linear_batch_context(lane_tag<T>,    \
        const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);              \
    extern template std::vector<int64_t> run_global_affine_batch(StripedAffineBatchContext<T>&);   \
    extern template std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<T>&,    \
        bool);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// One-shot batches: build, score, free.
std::vector<int64_t> global_affine_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap_open,
                                                int64_t gap_extend);
std::vector<int64_t> global_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap);
// The batches with an automatic width: narrow lanes first.
std::vector<int64_t> global_linear_batch_scores_narrow_first(const EncodedBatch& batch,
                                                             int64_t match, int64_t mismatch,
                                                             int64_t gap);
std::vector<int64_t> global_affine_batch_scores_narrow_first(const EncodedBatch& batch,
                                                             int64_t match, int64_t mismatch,
                                                             int64_t gap_open,
                                                             int64_t gap_extend);

}  // namespace morvane::farrar_fixed_kernel
