// Whole-register byte shift shared by both vector backends. Kernel units only.
#pragma once
#include <immintrin.h>

namespace morvane::simd_detail {

// The 256-bit register moved up by B bytes (0 < B <= 16), zeros entering below.
template <int B>
inline __m256i shift_bytes_up(__m256i a) {
    const __m256i low_in_high = _mm256_permute2x128_si256(a, a, 0x08);  // [0, a.low]
    if constexpr (B == 16) {
        return low_in_high;
    } else {
        return _mm256_alignr_epi8(a, low_in_high, 16 - B);
    }
}

}  // namespace morvane::simd_detail
