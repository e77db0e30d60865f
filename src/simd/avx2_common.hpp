// Operations written the same way in both vector backends. Kernel units only.
#pragma once
#include <immintrin.h>

#include <cstdint>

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

// Horizontal maxima of 8-, 16- and 32-bit signed lanes.
inline int64_t hmax_epi8(__m256i a) {
    __m128i m = _mm_max_epi8(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 1));
    return int8_t(_mm_extract_epi8(m, 0));
}

inline int64_t hmax_epi16(__m256i a) {
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 2));
    return int16_t(_mm_extract_epi16(m, 0));
}

inline int64_t hmax_epi32(__m256i a) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi32(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi32(m, _mm_srli_si128(m, 4));
    return _mm_cvtsi128_si32(m);
}

}  // namespace morvane::simd_detail
