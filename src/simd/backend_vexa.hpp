// AVX2 vector backend (`_vexa`). Kernel units only.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "simd/avx2_common.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::backend_vexa {

namespace detail {

using vec = __m256i;

using simd_detail::shift_bytes_up;

// Mask of the lowest B bytes.
template <int B>
inline vec low_bytes_mask() {
    // Shifting all-ones up B bytes leaves zeros only in the low B bytes; andnot keeps just those,
    // so B = 4 gives ones in bytes 0 to 3.
    const vec ones = _mm256_set1_epi8(-1);
    return _mm256_andnot_si256(shift_bytes_up<B>(ones), ones);
}

inline bool any_bit(vec m) { return _mm256_testz_si256(m, m) == 0; }

}  // namespace detail

template <typename T>
struct Lanes;

struct SimdOps : simd_detail::LanesByWidth<Lanes> {};

// Operations whose form does not depend on the lane width, or only on its
// instruction suffix.
template <typename T>
struct LanesCommon : simd_detail::LaneBase<T> {
    using vec = __m256i;
    using mask = __m256i;
    using Base = simd_detail::LaneBase<T>;
    using Base::broadcast;
    using Base::count;
    using Base::or_;

    // blendv_epi8 picks by each byte's top bit; compare masks fill whole lanes, so this is b in
    // m's lanes and a elsewhere.
    static vec blend(mask m, vec a, vec b) { return _mm256_blendv_epi8(a, b, m); }
    static mask mask_or(mask a, mask b) { return _mm256_or_si256(a, b); }
    static bool any(mask m) { return detail::any_bit(m); }

    // Goes through Lanes<T>::max, not the base one, so 64-bit lanes use the compare-and-pick
    // maximum below.
    static vec max_masked(vec acc, vec v, mask m) { return blend(m, acc, Lanes<T>::max(acc, v)); }
    static uint64_t lane_bits_pair(mask a, mask b) {
        // b's bits start at bit count: bit 32 for 8-bit lanes, bit 8 for 32-bit lanes.
        return uint64_t(Lanes<T>::lane_bits(a)) | (uint64_t(Lanes<T>::lane_bits(b)) << count);
    }

    template <int K>
    static vec shift_up(vec a) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return detail::shift_bytes_up<K * int(sizeof(T))>(a);
    }
    template <int K>
    static vec shift_up_fill(vec a, T x) {
        // Lanes below K are zero after the shift; x masked to those low bytes fills them, e.g.
        // lanes 0 and 1 for 32-bit lanes with K = 2.
        return or_(shift_up<K>(a),
                   _mm256_and_si256(detail::low_bytes_mask<K * int(sizeof(T))>(), broadcast(x)));
    }
};

template <>
struct Lanes<int8_t> : LanesCommon<int8_t> {
    static uint32_t lane_bits(mask m) { return uint32_t(_mm256_movemask_epi8(m)); }
    static mask lanes_below(int k) {
        const vec iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                          29, 30, 31);
        // Set where k > i: k = 3 gives lanes 0 to 2, k = 0 none.
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(int8_t(k)), iota);
    }
};

template <>
struct Lanes<int16_t> : LanesCommon<int16_t> {
    // Saturating packs keep each all-ones or zero lane as one byte; no bit
    // extract instruction, which some processors run in microcode.
    static uint32_t lane_bits(mask m) {
        // Packing works per 128-bit half: bits 0-7 are lanes 0-7, bits 16-23 lanes 8-15, the rest
        // copies.
        const uint32_t bytes = uint32_t(_mm256_movemask_epi8(_mm256_packs_epi16(m, m)));
        // Drops the copies and moves lanes 8-15 down to bits 8-15.
        return (bytes & 0xFFu) | ((bytes >> 8) & 0xFF00u);
    }
    // Both masks in one pack: a's lanes, then b's.
    static uint64_t lane_bits_pair(mask a, mask b) {
        // The pack gives quadwords a0-7, b0-7, a8-15, b8-15; 0xD8 reorders them to a0-7, a8-15,
        // b0-7, b8-15, so a's 16 bits come first.
        const vec packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
        return uint64_t(uint32_t(_mm256_movemask_epi8(packed)));
    }
    static mask lanes_below(int k) {
        const vec iota = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        return _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(k)), iota);
    }
};

template <>
struct Lanes<int32_t> : LanesCommon<int32_t> {
    static uint32_t lane_bits(mask m) {
        return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
    }
    static mask lanes_below(int k) {
        const vec iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), iota);
    }
};

template <>
struct Lanes<int64_t> : LanesCommon<int64_t> {
    // AVX2 has no 64-bit maximum: compare, then pick.
    static vec max(vec a, vec b) { return blend(_mm256_cmpgt_epi64(a, b), b, a); }
    // Takes b where a > b, else a.
    static vec min(vec a, vec b) { return blend(_mm256_cmpgt_epi64(a, b), a, b); }
    static uint32_t lane_bits(mask m) {
        return uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
    }
    static mask lanes_below(int k) {
        const vec iota = _mm256_setr_epi64x(0, 1, 2, 3);
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(k), iota);
    }
    static int64_t hmax(vec a) {
        __m128i lo = _mm256_castsi256_si128(a), hi = _mm256_extracti128_si256(a, 1);
        // Each 64-bit lane keeps the larger of lanes i and i + 2: {3, 9, -1, 4} gives {3, 9}.
        __m128i m = _mm_blendv_epi8(hi, lo, _mm_cmpgt_epi64(lo, hi));
        __m128i s = _mm_unpackhi_epi64(m, m);
        // s repeats the upper element, so lane 0 ends with 9 in that example.
        m = _mm_blendv_epi8(s, m, _mm_cmpgt_epi64(m, s));
        return _mm_cvtsi128_si64(m);
    }
};

}  // namespace morvane::backend_vexa
