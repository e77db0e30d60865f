#include "cdist/cdist_simd.hpp"

#include <immintrin.h>

#include <cstring>

#include "metrics/jaro_kernels.hpp"

namespace morvane::cdist_simd {

namespace {

using vec = __m256i;

// Unsigned lanes of T bits: the bit-parallel steps need only wrapping adds,
// compares and bitwise operations; a shift left by one is x + x.
template <typename T>
struct WordLanes;

struct LanesBase {
    static vec load(const void* p) { return _mm256_load_si256(static_cast<const vec*>(p)); }
    static void store(void* p, vec v) { _mm256_store_si256(static_cast<vec*>(p), v); }
    static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
    static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    static vec ones() { return _mm256_set1_epi32(-1); }
};

template <>
struct WordLanes<uint8_t> : LanesBase {
    static vec add(vec a, vec b) { return _mm256_add_epi8(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi8(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi8(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi8(a, b); }  // signed
    static vec broadcast(uint64_t x) { return _mm256_set1_epi8(char(x)); }
    static vec one() { return _mm256_set1_epi8(1); }
};

template <>
struct WordLanes<uint16_t> : LanesBase {
    static vec add(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi16(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi16(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi16(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi16(short(x)); }
    static vec one() { return _mm256_set1_epi16(1); }
};

template <>
struct WordLanes<uint32_t> : LanesBase {
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi32(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi32(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi32(int(x)); }
    static vec one() { return _mm256_set1_epi32(1); }
};

template <>
struct WordLanes<uint64_t> : LanesBase {
    static vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
    static vec eq(vec a, vec b) { return _mm256_cmpeq_epi64(a, b); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi64(a, b); }
    static vec broadcast(uint64_t x) { return _mm256_set1_epi64x(int64_t(x)); }
    static vec one() { return _mm256_set1_epi64x(1); }
};

template <typename T>
constexpr size_t lanes_of = 32 / sizeof(T);

// Per-block tables: the match words of every byte value, one lane per query,
// and the lanes' last query bit and length.
template <typename T>
struct Block {
    alignas(32) T match[256][lanes_of<T>];
    alignas(32) T last[lanes_of<T>];
    alignas(32) T length[lanes_of<T>];
};

template <typename T>
void build_block(Block<T>& b, const uint8_t* const* queries, const uint64_t* lengths,
                 size_t count) {
    std::memset(&b, 0, sizeof b);
    for (size_t i = 0; i < count; ++i) {
        for (uint64_t k = 0; k < lengths[i]; ++k) b.match[queries[i][k]][i] |= T(T(1) << k);
        b.last[i] = T(T(1) << (lengths[i] - 1));
        b.length[i] = T(lengths[i]);
    }
}

// Levenshtein (Myers / Hyyrö): the score moves with the last row bit.
template <typename T>
vec levenshtein_target(const Block<T>& b, const uint8_t* target, uint64_t length) {
    using L = WordLanes<T>;
    const vec last = L::load(b.last);
    const vec one = L::one();
    vec vp = L::ones(), vn = _mm256_setzero_si256();
    vec score = L::load(b.length);
    for (uint64_t j = 0; j < length; ++j) {
        const vec x = L::or_(L::load(b.match[target[j]]), vn);
        const vec d0 = L::or_(L::xor_(L::add(L::and_(x, vp), vp), vp), x);
        const vec hp = L::or_(vn, L::andnot(L::or_(d0, vp), L::ones()));
        const vec hn = L::and_(vp, d0);
        // All-ones lanes are -1: subtracting adds one, adding subtracts one.
        score = L::sub(score, L::eq(L::and_(hp, last), last));
        score = L::add(score, L::eq(L::and_(hn, last), last));
        const vec hps = L::or_(L::add(hp, hp), one);
        vn = L::and_(hps, d0);
        vp = L::or_(L::add(hn, hn), L::andnot(L::or_(d0, hps), L::ones()));
    }
    return score;
}

// Optimal string alignment: the Levenshtein step plus adjacent transpositions.
template <typename T>
vec osa_target(const Block<T>& b, const uint8_t* target, uint64_t length) {
    using L = WordLanes<T>;
    const vec last = L::load(b.last);
    const vec one = L::one();
    vec vp = L::ones(), vn = _mm256_setzero_si256();
    vec d0_prev = _mm256_setzero_si256(), pm_prev = _mm256_setzero_si256();
    vec score = L::load(b.length);
    for (uint64_t j = 0; j < length; ++j) {
        const vec x = L::load(b.match[target[j]]);
        const vec shifted = L::andnot(d0_prev, x);
        const vec tr = L::and_(L::add(shifted, shifted), pm_prev);
        const vec sum = L::add(L::and_(x, vp), vp);
        const vec d0 = L::or_(L::or_(L::xor_(sum, vp), x), L::or_(vn, tr));
        const vec hp = L::or_(vn, L::andnot(L::or_(d0, vp), L::ones()));
        const vec hn = L::and_(vp, d0);
        score = L::sub(score, L::eq(L::and_(hp, last), last));
        score = L::add(score, L::eq(L::and_(hn, last), last));
        const vec hps = L::or_(L::add(hp, hp), one);
        vp = L::or_(L::add(hn, hn), L::andnot(L::or_(d0, hps), L::ones()));
        vn = L::and_(d0, hps);
        d0_prev = d0;
        pm_prev = x;
    }
    return score;
}

// Longest common subsequence (Hyyrö): V keeps a zero per matched position.
template <typename T>
vec lcs_target(const Block<T>& b, const uint8_t* target, uint64_t length) {
    using L = WordLanes<T>;
    vec v = L::ones();
    for (uint64_t j = 0; j < length; ++j) {
        const vec u = L::and_(v, L::load(b.match[target[j]]));
        v = L::or_(L::add(v, u), L::sub(v, u));
    }
    return v;
}

// Jaro (the query as the pattern): each target symbol takes the first
// unmatched query position with its symbol inside the match window. The
// window slides one bit per symbol once the target position passes the
// window radius, and grows from bit 0 before that. `taken` receives each
// step's matched query bit per lane, for the transposition count.
template <typename T>
vec jaro_flags(const Block<T>& b, const T* first_window, const T* radius, const uint8_t* target,
               uint64_t length, vec* taken) {
    using L = WordLanes<T>;
    const vec zero = _mm256_setzero_si256();
    const vec one = L::one();
    const vec w = L::load(radius);
    vec window = L::load(first_window);
    vec matched = zero;
    for (uint64_t j = 0; j < length; ++j) {
        const vec candidates = L::andnot(matched, L::and_(L::load(b.match[target[j]]), window));
        const vec lowest = L::and_(candidates, L::sub(zero, candidates));
        matched = L::or_(matched, lowest);
        taken[j] = lowest;
        // Radii are at most 127, so the position is compared capped there.
        const vec growing = L::gt(w, L::broadcast(j < 127 ? j : 127));
        window = L::or_(L::add(window, window), L::and_(growing, one));
    }
    return matched;
}

// Transpositions: the k-th matched query position (in query order) against
// the k-th matched target position (in target order), for every lane at once:
// at each matched target position the lowest remaining query flag is
// consumed, and its symbol differs from the target's when the target
// symbol's match word lacks that bit.
template <typename T>
vec jaro_transpositions(const Block<T>& b, vec matched, const uint8_t* target, uint64_t length,
                        const vec* taken) {
    using L = WordLanes<T>;
    const vec zero = _mm256_setzero_si256();
    vec flags = matched, count = zero;
    for (uint64_t j = 0; j < length; ++j) {
        const vec idle = L::eq(taken[j], zero);
        const vec low = L::and_(flags, L::sub(zero, flags));
        const vec differs = L::eq(L::and_(L::load(b.match[target[j]]), low), zero);
        count = L::sub(count, L::andnot(idle, differs));
        flags = L::xor_(flags, L::andnot(idle, low));
    }
    return count;
}

template <typename T>
unsigned popcount(T x) {
    return unsigned(__builtin_popcountll(uint64_t(x)));
}

}  // namespace

template <typename T>
void packed_distances(PackedMetric metric, const uint8_t* const* queries,
                      const uint64_t* query_lengths, size_t count,
                      const uint8_t* const* targets, const uint64_t* target_lengths,
                      size_t target_count, uint16_t* distances) {
    constexpr size_t lanes = lanes_of<T>;
    Block<T> block;
    build_block(block, queries, query_lengths, count);
    alignas(32) T raw[lanes];
    for (size_t t = 0; t < target_count; ++t) {
        const uint8_t* target = targets[t];
        const uint64_t tlen = target_lengths[t];
        uint16_t* out = distances + t * lanes;
        if (metric == PackedMetric::indel) {
            WordLanes<T>::store(raw, lcs_target(block, target, tlen));
            for (size_t i = 0; i < count; ++i) {
                const uint64_t q = query_lengths[i];
                const T mask = q == 8 * sizeof(T) ? T(~T(0)) : T((uint64_t(1) << q) - 1);
                const uint64_t lcs = popcount(T(~raw[i] & mask));
                out[i] = uint16_t(q + tlen - 2 * lcs);
            }
            continue;
        }
        WordLanes<T>::store(raw, metric == PackedMetric::osa ? osa_target(block, target, tlen)
                                                               : levenshtein_target(block, target,
                                                                                    tlen));
        // The lane kept the distance modulo 2^bits; it lies within
        // min(q, t) <= bits of |q - t|, which recovers it.
        for (size_t i = 0; i < count; ++i) {
            const uint64_t q = query_lengths[i];
            const uint64_t low = q > tlen ? q - tlen : tlen - q;
            out[i] = uint16_t(low + T(raw[i] - T(low)));
        }
    }
}

template <typename T>
void packed_jaro(const uint8_t* const* queries, const uint64_t* query_lengths, size_t count,
                 const uint8_t* const* targets, const uint64_t* target_lengths,
                 size_t target_count, double* jaro) {
    constexpr size_t lanes = lanes_of<T>;
    constexpr uint64_t bits = 8 * sizeof(T);
    Block<T> block;
    build_block(block, queries, query_lengths, count);
    alignas(32) T first_window[lanes] = {};
    alignas(32) T radius[lanes] = {};
    alignas(32) T matched[lanes];
    alignas(32) T transposed[lanes];
    vec taken[256];
    for (size_t t = 0; t < target_count; ++t) {
        const uint8_t* target = targets[t];
        const uint64_t m = target_lengths[t] < 256 ? target_lengths[t] : 256;
        double* out = jaro + t * lanes;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t w = jaro_window(query_lengths[i], m);
            radius[i] = T(w);
            first_window[i] = w + 1 >= bits ? T(~T(0)) : T((uint64_t(1) << (w + 1)) - 1);
        }
        const vec flags = jaro_flags(block, first_window, radius, target, m, taken);
        WordLanes<T>::store(matched, flags);
        WordLanes<T>::store(transposed, jaro_transpositions(block, flags, target, m, taken));
        for (size_t i = 0; i < count; ++i) {
            const uint64_t c = popcount(matched[i]);
            out[i] = c == 0 ? 0.0 : jaro_from_counts(c, transposed[i], query_lengths[i], m);
        }
    }
}

template void packed_jaro<uint8_t>(const uint8_t* const*, const uint64_t*, size_t,
                                   const uint8_t* const*, const uint64_t*, size_t, double*);
template void packed_jaro<uint16_t>(const uint8_t* const*, const uint64_t*, size_t,
                                    const uint8_t* const*, const uint64_t*, size_t, double*);
template void packed_jaro<uint32_t>(const uint8_t* const*, const uint64_t*, size_t,
                                    const uint8_t* const*, const uint64_t*, size_t, double*);
template void packed_jaro<uint64_t>(const uint8_t* const*, const uint64_t*, size_t,
                                    const uint8_t* const*, const uint64_t*, size_t, double*);

template void packed_distances<uint8_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                        size_t, const uint8_t* const*, const uint64_t*, size_t,
                                        uint16_t*);
template void packed_distances<uint16_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                         size_t, const uint8_t* const*, const uint64_t*, size_t,
                                         uint16_t*);
template void packed_distances<uint32_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                         size_t, const uint8_t* const*, const uint64_t*, size_t,
                                         uint16_t*);
template void packed_distances<uint64_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                         size_t, const uint8_t* const*, const uint64_t*, size_t,
                                         uint16_t*);

}  // namespace morvane::cdist_simd
