// AVX10.1/256 vector backend (`_vexb`): the AVX-512VL/BW forms at 256 bits,
// with mask-register compares and blends and a native 64-bit maximum.
// Kernel units only.
#pragma once
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "simd/avx2_common.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::backend_vexb {

template <typename T>
struct Lanes;

struct SimdOps : simd_detail::LanesByWidth<Lanes> {};

// One mask bit per lane.
template <typename T>
using lane_mask = std::conditional_t<
    sizeof(T) == 1, __mmask32, std::conditional_t<sizeof(T) == 2, __mmask16, __mmask8>>;

// Every lane width takes the same forms, with the instruction's width suffix.
template <typename T>
struct Lanes : simd_detail::LaneBase<T> {
    using vec = __m256i;
    using mask = lane_mask<T>;
    using Base = simd_detail::LaneBase<T>;
    using Base::count;
    using Base::zero;

    // Masks are integers, so | promotes to int and the cast returns the lane mask type.
    static mask mask_or(mask a, mask b) { return mask(a | b); }
    static bool any(mask m) { return m != 0; }
    // Bit k of a mask register is already lane k.
    static uint32_t lane_bits(mask m) { return uint32_t(m); }
    static uint64_t lane_bits_pair(mask a, mask b) {
        // Widening each mask to 32 bits first puts b's bits from bit count on: bit 32 for 8-bit
        // lanes, bit 4 for 64-bit lanes.
        return uint64_t(uint32_t(a)) | (uint64_t(uint32_t(b)) << count);
    }
    static mask lanes_below(int k) {
        // A 32-bit shift by 32 is undefined, so 8-bit lanes (count 32) take all ones directly.
        const uint32_t all = count == 32 ? ~uint32_t(0) : (uint32_t(1) << count) - 1;
        // k = 5 gives 0x1F; k at or past count gives every lane, k = 0 none.
        return k >= count ? mask(all) : mask((uint32_t(1) << k) - 1);
    }

    // 64-bit lanes have a native maximum and minimum here.
    static vec max(vec a, vec b) {
        if constexpr (sizeof(T) == 8) return _mm256_max_epi64(a, b);
        else return Base::max(a, b);
    }
    static vec min(vec a, vec b) {
        if constexpr (sizeof(T) == 8) return _mm256_min_epi64(a, b);
        else return Base::min(a, b);
    }
    static int64_t hmax(vec a) {
        if constexpr (sizeof(T) == 8) {
            // Maximum of the two 128-bit halves, then of the two remaining elements; lane 0 holds
            // the result, e.g. {3, 9, -1, 4} gives {3, 9}, then 9.
            __m128i m = _mm_max_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
            m = _mm_max_epi64(m, _mm_unpackhi_epi64(m, m));
            return _mm_cvtsi128_si64(m);
        } else {
            return Base::hmax(a);
        }
    }
    static vec max_masked(vec acc, vec v, mask m) {
        // Lanes outside m keep acc, the merge source; lanes in m get max(acc, v).
        if constexpr (sizeof(T) == 1) return _mm256_mask_max_epi8(acc, m, acc, v);
        else if constexpr (sizeof(T) == 2) return _mm256_mask_max_epi16(acc, m, acc, v);
        else if constexpr (sizeof(T) == 4) return _mm256_mask_max_epi32(acc, m, acc, v);
        else return _mm256_mask_max_epi64(acc, m, acc, v);
    }
    static mask greater(vec a, vec b) {
        // Signed compares straight into a mask register, one bit per lane.
        if constexpr (sizeof(T) == 1) return _mm256_cmpgt_epi8_mask(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_cmpgt_epi16_mask(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_cmpgt_epi32_mask(a, b);
        else return _mm256_cmpgt_epi64_mask(a, b);
    }
    static mask equal(vec a, vec b) {
        if constexpr (sizeof(T) == 1) return _mm256_cmpeq_epi8_mask(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_cmpeq_epi16_mask(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_cmpeq_epi32_mask(a, b);
        else return _mm256_cmpeq_epi64_mask(a, b);
    }
    static vec blend(mask m, vec a, vec b) {
        // mask_blend takes b where the mask bit is set and a elsewhere, the contract's order.
        if constexpr (sizeof(T) == 1) return _mm256_mask_blend_epi8(m, a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_mask_blend_epi16(m, a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_mask_blend_epi32(m, a, b);
        else return _mm256_mask_blend_epi64(m, a, b);
    }
    // 32- and 64-bit lanes: valignd/valignq concatenate across the whole
    // register, one instruction per shift.
    template <int K>
    static vec shift_up(vec a) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        // alignr joins a above zero and takes the window starting 8 - K lanes up: lane i is a[i -
        // K] for i >= K and zero below, so K = 2 puts a[0] in lane 2.
        if constexpr (sizeof(T) == 4) return _mm256_alignr_epi32(a, zero(), 8 - K);
        else if constexpr (sizeof(T) == 8) return _mm256_alignr_epi64(a, zero(), 4 - K);
        else return simd_detail::shift_bytes_up<K * int(sizeof(T))>(a);
    }
    template <int K>
    static vec shift_up_fill(vec a, T x) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        // 8- and 16-bit lanes write x into lanes_below(K) over the byte shift; 32- and 64-bit
        // lanes give alignr a broadcast x as its lower source, so lanes below K come from it
        // instead of zero.
        if constexpr (sizeof(T) == 1) return _mm256_mask_set1_epi8(shift_up<K>(a), lanes_below(K), x);
        else if constexpr (sizeof(T) == 2) return _mm256_mask_set1_epi16(shift_up<K>(a), lanes_below(K), x);
        else if constexpr (sizeof(T) == 4) return _mm256_alignr_epi32(a, _mm256_set1_epi32(x), 8 - K);
        else return _mm256_alignr_epi64(a, _mm256_set1_epi64x(x), 4 - K);
    }
};

}  // namespace morvane::backend_vexb
