// Scalar global affine (Gotoh) score of one encoded pair, two rows at a time:
// the expected score of a global affine traceback whose caller has none.
#pragma once
#include <cstdint>

namespace morvane::profile_traceback {

// H(n, m) of the global affine recurrence, sign-extended from T.
template <typename T>
int64_t global_affine_score_scalar(const uint8_t* query, uint64_t n, const uint8_t* target,
                                   uint64_t m, T match, T mismatch, T gap_open, T gap_extend);

extern template int64_t global_affine_score_scalar<int8_t>(const uint8_t*, uint64_t,
                                                           const uint8_t*, uint64_t, int8_t,
                                                           int8_t, int8_t, int8_t);
extern template int64_t global_affine_score_scalar<int16_t>(const uint8_t*, uint64_t,
                                                            const uint8_t*, uint64_t, int16_t,
                                                            int16_t, int16_t, int16_t);
extern template int64_t global_affine_score_scalar<int32_t>(const uint8_t*, uint64_t,
                                                            const uint8_t*, uint64_t, int32_t,
                                                            int32_t, int32_t, int32_t);
extern template int64_t global_affine_score_scalar<int64_t>(const uint8_t*, uint64_t,
                                                            const uint8_t*, uint64_t, int64_t,
                                                            int64_t, int64_t, int64_t);

}  // namespace morvane::profile_traceback
