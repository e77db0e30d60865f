// Striped local (Smith-Waterman) linear-gap score kernels: templates over the
// lane type, instantiated for int8, int16, int32 and int64 in
// local_linear_kernel.cpp (a kernel unit).
#pragma once
#include <cstdint>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

// Best local score of the context's query against its target (its closed
// form when it has one); rewrites the work rows.
template <typename T>
int64_t farrar_local_linear_kernel(StripedLinearContext<T>& context);

// One score per target, in input order. An object built for global scoring
// holds global closed forms: its caller passes `use_closed_forms` false.
template <typename T>
std::vector<int64_t> run_local_score_batch(StripedLinearBatchContext<T>& context,
                                           bool use_closed_forms = true);

// Build with the default profile knobs, score once, release.
template <typename T>
int64_t one_shot_local_linear_score(lane_tag<T>, const EncodedPair& pair, int64_t match,
                                    int64_t mismatch, int64_t gap);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t farrar_local_linear_kernel(StripedLinearContext<T>&);                  \
    extern template std::vector<int64_t> run_local_score_batch(StripedLinearBatchContext<T>&,      \
        bool);                                                                                     \
    extern template int64_t one_shot_local_linear_score(lane_tag<T>, const EncodedPair&,           \
        int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// Width switches; any other width: std::runtime_error "unsupported Farrar score
// width" / "unsupported batch Farrar score width".
int64_t dispatch_one_shot_local_linear_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap);
std::vector<int64_t> local_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap);

// The same scores with an automatic width: narrow lanes first, each pair or
// target rerun one width up until its score is proven (narrow_lanes.hpp).
int64_t local_linear_score_narrow_first(const EncodedPair& pair, int64_t match,
                                        int64_t mismatch, int64_t gap);
std::vector<int64_t> local_linear_batch_scores_narrow_first(const EncodedBatch& batch,
                                                            int64_t match, int64_t mismatch,
                                                            int64_t gap);

}  // namespace morvane::farrar_fixed_kernel
