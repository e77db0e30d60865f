// The vector operations of the bit-parallel metric kernels: unsigned lanes of
// 8, 16, 32 or 64 bits in a 256-bit vector, one pattern or one target per
// lane. The steps need only wrapping adds, compares into all-ones lanes and
// bitwise operations (a shift left by one is x + x). Both modules build their
// metric kernels on these, so `_vexb`'s metric kernels are AVX2 code as well.
// Kernel units only.
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace morvane {

namespace avx2_word_detail {

using vec = __m256i;

// What every lane width shares.
struct Common {
    using vec = __m256i;

    static vec zero() { return _mm256_setzero_si256(); }
    static vec ones() { return _mm256_set1_epi32(-1); }
    static vec load(const void* p) { return _mm256_loadu_si256(static_cast<const vec*>(p)); }
    static void store(void* p, vec v) { _mm256_storeu_si256(static_cast<vec*>(p), v); }

    static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
    // ~a & b
    static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
    static vec not_(vec a) { return _mm256_xor_si256(a, ones()); }

    // True when every lane set in `mask` is also set in `v`.
    static bool all_set(vec v, vec mask) { return _mm256_testc_si256(v, mask) != 0; }
    static bool none(vec v) { return _mm256_testz_si256(v, v) != 0; }
};

}  // namespace avx2_word_detail

// Unsigned lanes of T bits. eq and gt (a signed compare) give all-ones lanes.
template <typename T>
struct Avx2WordLanes;

template <>
struct Avx2WordLanes<uint8_t> : avx2_word_detail::Common {
    static constexpr int lanes = 32;
    static vec add(vec a, vec b) { return _mm256_add_epi8(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi8(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi8(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi8(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi8(char(x)); }
};

template <>
struct Avx2WordLanes<uint16_t> : avx2_word_detail::Common {
    static constexpr int lanes = 16;
    static vec add(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi16(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi16(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi16(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi16(short(x)); }
};

template <>
struct Avx2WordLanes<uint32_t> : avx2_word_detail::Common {
    static constexpr int lanes = 8;
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi32(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi32(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi32(int(x)); }
};

template <>
struct Avx2WordLanes<uint64_t> : avx2_word_detail::Common {
    static constexpr int lanes = 4;
    static vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi64(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi64(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi64x(int64_t(x)); }
};

// 64-bit words, one target per lane, with what the many-target word kernels
// need beyond the common steps.
struct Avx2WordOps : Avx2WordLanes<uint64_t> {
    static vec set(uint64_t l0, uint64_t l1, uint64_t l2, uint64_t l3) {
        return _mm256_setr_epi64x(int64_t(l0), int64_t(l1), int64_t(l2), int64_t(l3));
    }

    static vec shl1(vec a) { return _mm256_slli_epi64(a, 1); }
    static vec shr63(vec a) { return _mm256_srli_epi64(a, 63); }
    // Per-lane variable logical shifts (counts 0..63).
    static vec shlv(vec a, vec counts) { return _mm256_sllv_epi64(a, counts); }
    static vec shrv(vec a, vec counts) { return _mm256_srlv_epi64(a, counts); }

    // out[j] = {r0[j], r1[j], r2[j], r3[j]} for j < 4: four words of four rows.
    static void load_transposed(const uint64_t* r0, const uint64_t* r1, const uint64_t* r2,
                                const uint64_t* r3, vec out[4]) {
        const vec a = load(r0), b = load(r1), c = load(r2), d = load(r3);
        const vec ab_lo = _mm256_unpacklo_epi64(a, b), ab_hi = _mm256_unpackhi_epi64(a, b);
        const vec cd_lo = _mm256_unpacklo_epi64(c, d), cd_hi = _mm256_unpackhi_epi64(c, d);
        out[0] = _mm256_permute2x128_si256(ab_lo, cd_lo, 0x20);
        out[1] = _mm256_permute2x128_si256(ab_hi, cd_hi, 0x20);
        out[2] = _mm256_permute2x128_si256(ab_lo, cd_lo, 0x31);
        out[3] = _mm256_permute2x128_si256(ab_hi, cd_hi, 0x31);
    }

    // All-ones lanes where a > b as unsigned values.
    static vec gt_unsigned(vec a, vec b) {
        const vec flip = _mm256_set1_epi64x(INT64_MIN);
        return _mm256_cmpgt_epi64(_mm256_xor_si256(a, flip), _mm256_xor_si256(b, flip));
    }
};

}  // namespace morvane
