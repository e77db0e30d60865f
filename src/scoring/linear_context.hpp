// Builders of the prepared linear-gap striped contexts: templates over the
// lane type (selected by a lane_tag), instantiated for int8 .. int64 in
// linear_context.cpp (a kernel unit).
#pragma once
#include <cstdint>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

// Above this size a per-position or chunked profile gives way to the
// alphabet profile (the scores are identical).
inline constexpr uint64_t profile_byte_limit = uint64_t(256) << 20;

// The context of one pair for either kind of scoring: closed forms of that
// kind, and no horizontal-gap row for global scoring. `prefer_position_profile`
// counts for int16 and int32 only (automatic mode).
template <typename T>
StripedLinearContext<T> build_linear_context(lane_tag<T>, const EncodedPair& pair,
                                             int64_t match, int64_t mismatch, int64_t gap,
                                             int32_t mode, uint64_t chunk,
                                             uint32_t kernel_variant,
                                             bool prefer_position_profile, ScoreKind kind);

// One query and many targets over one profile, for either kind of scoring.
template <typename T>
StripedLinearBatchContext<T> build_linear_batch_context(lane_tag<T>, const EncodedBatch& batch,
                                                        int64_t match, int64_t mismatch,
                                                        int64_t gap, int32_t mode, uint64_t chunk,
                                                        uint32_t kernel_variant, ScoreKind kind);

// The builders above for local scoring.
template <typename T>
StripedLinearContext<T> build_local_linear_context(lane_tag<T>, const EncodedPair& pair,
                                                   int64_t match, int64_t mismatch, int64_t gap,
                                                   int32_t mode, uint64_t chunk,
                                                   uint32_t kernel_variant,
                                                   bool prefer_position_profile = false);
template <typename T>
StripedLinearBatchContext<T> build_local_linear_batch_context(lane_tag<T>,
                                                              const EncodedBatch& batch,
                                                              int64_t match, int64_t mismatch,
                                                              int64_t gap, int32_t mode,
                                                              uint64_t chunk,
                                                              uint32_t kernel_variant);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template StripedLinearContext<T> build_linear_context(lane_tag<T>,                      \
        const EncodedPair&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t, bool,          \
        ScoreKind);                                                                                \
    extern template StripedLinearBatchContext<T> build_linear_batch_context(lane_tag<T>,           \
        const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t, ScoreKind);   \
    extern template StripedLinearContext<T> build_local_linear_context(lane_tag<T>,                \
        const EncodedPair&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t, bool);         \
    extern template StripedLinearBatchContext<T> build_local_linear_batch_context(lane_tag<T>,     \
        const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

// The profile layout a single-target build uses (mode 0 resolved, size limit
// applied): profile_alphabet, profile_per_position or profile_chunked.
int32_t resolve_linear_profile_mode(unsigned lane_bytes, int32_t mode, uint64_t query_length,
                                    uint64_t target_length, uint64_t symbol_count,
                                    uint64_t chunk, bool prefer_position_profile);

}  // namespace morvane::farrar_fixed_kernel
