// Scalar global affine (Gotoh) score of one encoded pair, two rows at a time:
// the expected score of a global affine traceback whose caller has none.
#pragma once
#include <cstdint>
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

// H(n, m) of the global affine recurrence, sign-extended from T.
template <typename T>
int64_t global_affine_score_scalar(const uint8_t* query, uint64_t n, const uint8_t* target,
                                   uint64_t m, T match, T mismatch, T gap_open, T gap_extend);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t global_affine_score_scalar<T>(const uint8_t*, uint64_t,                \
        const uint8_t*, uint64_t, T, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
