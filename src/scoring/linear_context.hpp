// Builders of the prepared linear-gap striped contexts. Declared for every
// unit, defined in a kernel unit: one overload per lane type, selected by a
// lane_tag.
#pragma once
#include <cstdint>

#include "module/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

// Above this size a per-position or chunked profile gives way to the
// alphabet profile (the scores are identical).
inline constexpr uint64_t profile_byte_limit = uint64_t(256) << 20;

// `prefer_position_profile` counts for int16 and int32 only (mode 0).
#define MORVANE_LINEAR_BUILDERS(T)                                                           \
    StripedLinearContext<T> build_local_linear_context(                                      \
        lane_tag<T>, const EncodedPair& pair, int64_t match, int64_t mismatch, int64_t gap,  \
        int32_t mode, uint64_t chunk, uint32_t kernel_variant,                               \
        bool prefer_position_profile = false);                                               \
    StripedLinearBatchContext<T> build_local_linear_batch_context(                           \
        lane_tag<T>, const EncodedBatch& batch, int64_t match, int64_t mismatch, int64_t gap, \
        int32_t mode, uint64_t chunk, uint32_t kernel_variant);
MORVANE_LINEAR_BUILDERS(int8_t)
MORVANE_LINEAR_BUILDERS(int16_t)
MORVANE_LINEAR_BUILDERS(int32_t)
MORVANE_LINEAR_BUILDERS(int64_t)
#undef MORVANE_LINEAR_BUILDERS

// The builders above for either kind of scoring (closed forms of that kind;
// no horizontal-gap row for global scoring); the pair builder uses chunk 64,
// kernel variant 0 and no position-profile preference.
#define MORVANE_LINEAR_BUILDERS_OF_KIND(T)                                                   \
    StripedLinearContext<T> build_linear_context(lane_tag<T>, const EncodedPair& pair,       \
                                                 int64_t match, int64_t mismatch, int64_t gap, \
                                                 int32_t mode, ScoreKind kind);              \
    StripedLinearBatchContext<T> build_linear_batch_context(                                 \
        lane_tag<T>, const EncodedBatch& batch, int64_t match, int64_t mismatch, int64_t gap, \
        int32_t mode, uint64_t chunk, uint32_t kernel_variant, ScoreKind kind);
MORVANE_LINEAR_BUILDERS_OF_KIND(int8_t)
MORVANE_LINEAR_BUILDERS_OF_KIND(int16_t)
MORVANE_LINEAR_BUILDERS_OF_KIND(int32_t)
MORVANE_LINEAR_BUILDERS_OF_KIND(int64_t)
#undef MORVANE_LINEAR_BUILDERS_OF_KIND

// The profile layout a single-target build uses (mode 0 resolved, size limit
// applied): profile_alphabet, profile_per_position or profile_chunked.
int32_t resolve_linear_profile_mode(unsigned lane_bytes, int32_t mode, uint64_t query_length,
                                    uint64_t target_length, uint64_t symbol_count,
                                    uint64_t chunk, bool prefer_position_profile);

}  // namespace morvane::farrar_fixed_kernel
