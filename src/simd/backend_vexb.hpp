// AVX10.1/256 vector backend (`_vexb`): the AVX-512VL/BW forms at 256 bits,
// with mask-register compares and blends and a native 64-bit maximum.
// Kernel units only.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "simd/avx2_common.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::backend_vexb {

namespace detail {

using vec = __m256i;

using simd_detail::shift_bytes_up;

}  // namespace detail

template <typename T>
struct Lanes;

struct SimdOps {
    template <typename T>
    using lanes = Lanes<T>;
};

template <typename T, typename Mask>
struct LanesCommon {
    using vec = __m256i;
    using mask = Mask;
    static constexpr int count = int(32 / sizeof(T));

    static vec zero() { return _mm256_setzero_si256(); }
    static vec load(const T* p) { return _mm256_load_si256(reinterpret_cast<const vec*>(p)); }
    static void store(T* p, vec v) { _mm256_store_si256(reinterpret_cast<vec*>(p), v); }
    static vec load_unaligned(const T* p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
    }
    static void store_unaligned(T* p, vec v) {
        _mm256_storeu_si256(reinterpret_cast<vec*>(p), v);
    }
    static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
    static mask mask_or(mask a, mask b) { return mask(a | b); }
    static bool any(mask m) { return m != 0; }
    static uint32_t lane_bits(mask m) { return uint32_t(m); }
    static uint64_t lane_bits_pair(mask a, mask b) {
        return uint64_t(uint32_t(a)) | (uint64_t(uint32_t(b)) << count);
    }
    static mask lanes_below(int k) {
        const uint32_t all = count == 32 ? ~uint32_t(0) : (uint32_t(1) << count) - 1;
        return k >= count ? mask(all) : mask((uint32_t(1) << k) - 1);
    }
};

template <>
struct Lanes<int8_t> : LanesCommon<int8_t, __mmask32> {
    static vec broadcast(int8_t x) { return _mm256_set1_epi8(x); }
    static vec add(vec a, vec b) { return _mm256_add_epi8(a, b); }
    static vec max(vec a, vec b) { return _mm256_max_epi8(a, b); }
    static vec min(vec a, vec b) { return _mm256_min_epi8(a, b); }
    static vec add_saturated(vec a, vec b) { return _mm256_adds_epi8(a, b); }
    static vec max_masked(vec acc, vec v, mask m) { return _mm256_mask_max_epi8(acc, m, acc, v); }
    static mask greater(vec a, vec b) { return _mm256_cmpgt_epi8_mask(a, b); }
    static mask equal(vec a, vec b) { return _mm256_cmpeq_epi8_mask(a, b); }
    static vec blend(mask m, vec a, vec b) { return _mm256_mask_blend_epi8(m, a, b); }
    template <int K>
    static vec shift_up(vec a) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return detail::shift_bytes_up<K>(a);
    }
    template <int K>
    static vec shift_up_fill(vec a, int8_t x) {
        return _mm256_mask_set1_epi8(shift_up<K>(a), lanes_below(K), x);
    }
    static int64_t hmax(vec a) { return simd_detail::hmax_epi8(a); }
};

template <>
struct Lanes<int16_t> : LanesCommon<int16_t, __mmask16> {
    static vec broadcast(int16_t x) { return _mm256_set1_epi16(x); }
    static vec add(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec max(vec a, vec b) { return _mm256_max_epi16(a, b); }
    static vec min(vec a, vec b) { return _mm256_min_epi16(a, b); }
    static vec add_saturated(vec a, vec b) { return _mm256_adds_epi16(a, b); }
    static vec max_masked(vec acc, vec v, mask m) { return _mm256_mask_max_epi16(acc, m, acc, v); }
    static mask greater(vec a, vec b) { return _mm256_cmpgt_epi16_mask(a, b); }
    static mask equal(vec a, vec b) { return _mm256_cmpeq_epi16_mask(a, b); }
    static vec blend(mask m, vec a, vec b) { return _mm256_mask_blend_epi16(m, a, b); }
    template <int K>
    static vec shift_up(vec a) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return detail::shift_bytes_up<2 * K>(a);
    }
    template <int K>
    static vec shift_up_fill(vec a, int16_t x) {
        return _mm256_mask_set1_epi16(shift_up<K>(a), lanes_below(K), x);
    }
    static int64_t hmax(vec a) { return simd_detail::hmax_epi16(a); }
};

template <>
struct Lanes<int32_t> : LanesCommon<int32_t, __mmask8> {
    static vec broadcast(int32_t x) { return _mm256_set1_epi32(x); }
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec max(vec a, vec b) { return _mm256_max_epi32(a, b); }
    static vec min(vec a, vec b) { return _mm256_min_epi32(a, b); }
    static vec max_masked(vec acc, vec v, mask m) { return _mm256_mask_max_epi32(acc, m, acc, v); }
    static mask greater(vec a, vec b) { return _mm256_cmpgt_epi32_mask(a, b); }
    static mask equal(vec a, vec b) { return _mm256_cmpeq_epi32_mask(a, b); }
    static vec blend(mask m, vec a, vec b) { return _mm256_mask_blend_epi32(m, a, b); }
    // valignd concatenates across the whole register: one instruction per shift.
    template <int K>
    static vec shift_up(vec a) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return _mm256_alignr_epi32(a, _mm256_setzero_si256(), 8 - K);
    }
    template <int K>
    static vec shift_up_fill(vec a, int32_t x) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return _mm256_alignr_epi32(a, _mm256_set1_epi32(x), 8 - K);
    }
    static int64_t hmax(vec a) { return simd_detail::hmax_epi32(a); }
};

template <>
struct Lanes<int64_t> : LanesCommon<int64_t, __mmask8> {
    static vec broadcast(int64_t x) { return _mm256_set1_epi64x(x); }
    static vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
    static vec max(vec a, vec b) { return _mm256_max_epi64(a, b); }
    static vec min(vec a, vec b) { return _mm256_min_epi64(a, b); }
    static vec max_masked(vec acc, vec v, mask m) { return _mm256_mask_max_epi64(acc, m, acc, v); }
    static mask greater(vec a, vec b) { return _mm256_cmpgt_epi64_mask(a, b); }
    static mask equal(vec a, vec b) { return _mm256_cmpeq_epi64_mask(a, b); }
    static vec blend(mask m, vec a, vec b) { return _mm256_mask_blend_epi64(m, a, b); }
    template <int K>
    static vec shift_up(vec a) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return _mm256_alignr_epi64(a, _mm256_setzero_si256(), 4 - K);
    }
    template <int K>
    static vec shift_up_fill(vec a, int64_t x) {
        static_assert(K > 0 && K < count, "lane shift out of range");
        return _mm256_alignr_epi64(a, _mm256_set1_epi64x(x), 4 - K);
    }
    static int64_t hmax(vec a) {
        __m128i m = _mm_max_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        m = _mm_max_epi64(m, _mm_unpackhi_epi64(m, m));
        return _mm_cvtsi128_si64(m);
    }
};

}  // namespace morvane::backend_vexb
