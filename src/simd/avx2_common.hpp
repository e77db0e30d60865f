// Operations written the same way in both vector backends. Kernel units only.
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace morvane::simd_detail {

// The 256-bit register moved up by B bytes (0 < B <= 16), zeros entering below.
template <int B>
inline __m256i shift_bytes_up(__m256i a) {
    // Selector 0x08 zeroes the low half and copies a's low half into the high half. alignr works
    // inside each 128-bit half, so bytes crossing from the low half into the high half must come
    // from this copy.
    const __m256i low_in_high = _mm256_permute2x128_si256(a, a, 0x08);  // [0, a.low]
    if constexpr (B == 16) {
        return low_in_high;
    } else {
        // In each half, alignr joins a's half above the matching half of low_in_high and takes 16
        // bytes starting at offset 16 - B. The low half receives B zero bytes, and the high half
        // receives the top B bytes of a's low half. Example: B = 2 moves 16-bit lanes up by one.
        return _mm256_alignr_epi8(a, low_in_high, 16 - B);
    }
}

// Horizontal maxima of 8-, 16- and 32-bit signed lanes.
inline int64_t hmax_epi8(__m256i a) {
    // Folding the two halves, then shifting by 8, 4, 2 and 1 bytes, leaves the maximum of all 32
    // bytes in byte 0. The zeros that srli shifts in reach only upper bytes, which are never read.
    __m128i m = _mm_max_epi8(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epi8(m, _mm_srli_si128(m, 1));
    // _mm_extract_epi8 zero-extends the byte, so the cast brings back the sign.
    return int8_t(_mm_extract_epi8(m, 0));
}

inline int64_t hmax_epi16(__m256i a) {
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 2));
    // _mm_extract_epi16 zero-extends as well, so the sign is brought back by the cast.
    return int16_t(_mm_extract_epi16(m, 0));
}

inline int64_t hmax_epi32(__m256i a) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi32(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi32(m, _mm_srli_si128(m, 4));
    // _mm_cvtsi128_si32 already returns the signed low 32 bits.
    return _mm_cvtsi128_si32(m);
}

// A backend's SimdOps: its lane type for each lane width.
template <template <typename> class Lanes>
struct LanesByWidth {
    // Lets code pick a backend's lane type by width as Ops::lanes<T>.
    template <typename T>
    using lanes = Lanes<T>;
};

// The lane operations both backends issue as the same AVX2 instructions.
// Maximum, minimum and horizontal maximum stop at 32-bit lanes: the 64-bit
// forms differ between the backends, which define them themselves.
template <typename T>
struct LaneBase {
    using vec = __m256i;
    // 32 lanes for 8-bit T, down to 4 lanes for 64-bit T.
    static constexpr int count = int(32 / sizeof(T));

    static vec zero() { return _mm256_setzero_si256(); }
    // The aligned load and store need p to be 32-byte aligned; the _unaligned forms do not.
    static vec load(const T* p) { return _mm256_load_si256(reinterpret_cast<const vec*>(p)); }
    static void store(T* p, vec v) { _mm256_store_si256(reinterpret_cast<vec*>(p), v); }
    static vec load_unaligned(const T* p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
    }
    static void store_unaligned(T* p, vec v) {
        _mm256_storeu_si256(reinterpret_cast<vec*>(p), v);
    }
    static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    // Computes (~a) & b, so the order of the operands matters.
    static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }

    static __m256i broadcast(T x) {
        if constexpr (sizeof(T) == 1) return _mm256_set1_epi8(x);
        else if constexpr (sizeof(T) == 2) return _mm256_set1_epi16(x);
        else if constexpr (sizeof(T) == 4) return _mm256_set1_epi32(x);
        else return _mm256_set1_epi64x(x);
    }
    static __m256i add(__m256i a, __m256i b) {
        if constexpr (sizeof(T) == 1) return _mm256_add_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_add_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_add_epi32(a, b);
        else return _mm256_add_epi64(a, b);
    }
    static __m256i sub(__m256i a, __m256i b) {
        if constexpr (sizeof(T) == 1) return _mm256_sub_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_sub_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_sub_epi32(a, b);
        else return _mm256_sub_epi64(a, b);
    }
    // All-ones lanes where the compare holds (signed greater).
    static __m256i greater(__m256i a, __m256i b) {
        // The compare is signed, so lanes that hold unsigned values with the top bit set compare
        // as negative.
        if constexpr (sizeof(T) == 1) return _mm256_cmpgt_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_cmpgt_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_cmpgt_epi32(a, b);
        else return _mm256_cmpgt_epi64(a, b);
    }
    static __m256i equal(__m256i a, __m256i b) {
        if constexpr (sizeof(T) == 1) return _mm256_cmpeq_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_cmpeq_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_cmpeq_epi32(a, b);
        else return _mm256_cmpeq_epi64(a, b);
    }
    static __m256i max(__m256i a, __m256i b) {
        static_assert(sizeof(T) < 8, "64-bit maximum is backend-specific");
        if constexpr (sizeof(T) == 1) return _mm256_max_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_max_epi16(a, b);
        else return _mm256_max_epi32(a, b);
    }
    static __m256i min(__m256i a, __m256i b) {
        static_assert(sizeof(T) < 8, "64-bit minimum is backend-specific");
        if constexpr (sizeof(T) == 1) return _mm256_min_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_min_epi16(a, b);
        else return _mm256_min_epi32(a, b);
    }
    // Sums clamp at the signed limits, so for 8-bit lanes 100 + 100 gives 127.
    static __m256i add_saturated(__m256i a, __m256i b) {
        static_assert(sizeof(T) <= 2, "saturating add exists for 8- and 16-bit lanes");
        if constexpr (sizeof(T) == 1) return _mm256_adds_epi8(a, b);
        else return _mm256_adds_epi16(a, b);
    }
    static int64_t hmax(__m256i a) {
        static_assert(sizeof(T) < 8, "64-bit horizontal maximum is backend-specific");
        if constexpr (sizeof(T) == 1) return hmax_epi8(a);
        else if constexpr (sizeof(T) == 2) return hmax_epi16(a);
        else return hmax_epi32(a);
    }
};

}  // namespace morvane::simd_detail
