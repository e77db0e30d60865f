/*
 * Computes linear-gap alignment scores in closed form for parameters or inputs where the kernel's
 * answer follows directly, and returns no value otherwise so the caller runs the kernel. The local
 * and global shortcut templates test cases in a fixed order: empty sides, uniform substitution,
 * identical sequences, free gaps with non-positive mismatch, and, for local only, inputs sharing
 * no symbol. The free-gap case scales a longest-common-subsequence length found by a bit-parallel
 * pass over masks of the first sequence. A macro stamps out the public overloads for each symbol
 * width.
 */
#include "scoring/closed_forms.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace morvane {

namespace {

// Scores are formed modulo 2^64 and read back as signed: the width rule keeps
// every true value in range, and no step is undefined on the way.
inline int64_t mul(int64_t a, uint64_t b) { return int64_t(uint64_t(a) * b); }
inline int64_t add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

template <typename Sym>
bool equal_sequences(const Sym* a, const Sym* b, uint64_t n) {
    return std::equal(a, a + n, b);
}

// 0 when the sides share no symbol (decidable only for symbols below 256).
template <typename Sym>
OptionalScore no_common_symbol(const Sym* q, uint64_t n, const Sym* t, uint64_t m) {
    std::array<bool, 256> present{};
    // The shorter side fills the table and the longer is scanned. Either way, any symbol above 255
    // gives no answer, because the table cannot record it.
    const Sym* marks = m < n ? t : q;
    const uint64_t marks_n = m < n ? m : n;
    const Sym* scan = m < n ? q : t;
    const uint64_t scan_n = m < n ? n : m;
    for (uint64_t i = 0; i < marks_n; ++i) {
        if (uint64_t(marks[i]) > 255) return std::nullopt;
        present[size_t(marks[i])] = true;
    }
    for (uint64_t i = 0; i < scan_n; ++i) {
        if (uint64_t(scan[i]) > 255 || present[size_t(scan[i])]) return std::nullopt;
    }
    return int64_t(0);
}

// Each 64-bit word of `state` holds one bit per position of the first sequence. Each symbol of `b`
// updates it with a word-by-word subtraction, and the number of set bits at the end is the LCS
// length.
template <typename Sym, typename MatchWords>
uint64_t lcs_words(uint64_t n, const Sym* b, uint64_t m, MatchWords&& match) {
    const uint64_t words = (n + 63) / 64;
    std::vector<uint64_t> state(words, 0);
    for (uint64_t j = 0; j < m; ++j) {
        const uint64_t* mv = match(b[j]);
        // shift_carry starts at 1 to supply the low bit that the shift brings into word 0.
        // Afterwards, it and `borrow` carry the shift and subtraction across word boundaries.
        uint64_t shift_carry = 1, borrow = 0;
        for (uint64_t w = 0; w < words; ++w) {
            const uint64_t s = state[w];
            // A null mask means the symbol never occurs in the first sequence, so every match bit
            // is 0.
            const uint64_t x = (mv ? mv[w] : 0) | s;
            const uint64_t shifted = (s << 1) | shift_carry;
            shift_carry = s >> 63;
            const uint64_t diff = x - shifted - borrow;
            borrow = (x < shifted) || (x - shifted < borrow) ? 1 : 0;
            state[w] = x & ~diff;
        }
    }
    uint64_t count = 0;
    for (uint64_t w : state) count += uint64_t(__builtin_popcountll(w));
    return count;
}

template <typename Sym>
uint64_t lcs_length(const Sym* a, uint64_t n, const Sym* b, uint64_t m) {
    if (n == 0 || m == 0) return 0;
    const uint64_t words = (n + 63) / 64;
    std::unordered_map<Sym, std::vector<uint64_t>> vectors;
    vectors.max_load_factor(1.0f);
    // There are at most n distinct symbols.
    vectors.reserve(std::min<uint64_t>(n, 256));
    for (uint64_t i = 0; i < n; ++i) {
        // Each distinct symbol gets one mask with bit i set where a[i] equals it. For example,
        // "aba" gives 101 for 'a' and 010 for 'b', with bit 0 lowest.
        auto& v = vectors[a[i]];
        if (v.empty()) v.assign(words, 0);
        v[i / 64] |= uint64_t(1) << (i % 64);
    }
    return lcs_words(n, b, m, [&](Sym c) -> const uint64_t* {
        auto it = vectors.find(c);
        return it == vectors.end() ? nullptr : it->second.data();
    });
}

template <typename Sym, typename P>
OptionalScore local_shortcut(const Sym* q, uint64_t n, const Sym* t, uint64_t m, P a, P b, P g) {
    if (n == 0 || m == 0) return int64_t(0);
    // With no positive parameter, no alignment beats the empty one's 0.
    if (a <= 0 && b <= 0 && g <= 0) return int64_t(0);
    if (a == b) return uniform_substitution_local_score(n, m, a, g);
    if (a > 0 && a >= std::max<P>(b, 0) && g <= 0 && n == m && equal_sequences(q, t, n))
        return mul(a, n);
    // Gaps are free and mismatches never help, so the score is the match score times the LCS
    // length. For example, a = 2 with LCS 3 gives 6.
    if (g == 0 && a > 0 && b <= 0) return mul(a, lcs_length(q, n, t, m));
    // With costly gaps, the answer is only known when every pair mismatches, which makes it 0.
    if (g < 0 && a > 0 && b <= 0) return no_common_symbol(q, n, t, m);
    return std::nullopt;
}

template <typename Sym, typename P>
OptionalScore global_shortcut(const Sym* q, uint64_t n, const Sym* t, uint64_t m, P a, P b,
                              P g) {
    const int64_t a64 = a, g64 = g;
    // One side is empty, so every symbol of the other side is a gap.
    if (n == 0 || m == 0) return mul(g64, n + m);
    if (a == b) {
        // Pairing min(n, m) positions beats two gaps unless a < 2g. For example, n = 5, m = 3, a =
        // 1, g = -1 gives k = 3 and a score of 3 - 2 = 1.
        const uint64_t k = a64 < 2 * g64 ? 0 : std::min(n, m);
        return add(mul(a64, k), mul(g64, n + m - 2 * k));
    }
    if (a >= std::max<P>(b, 0)) {
        if (g > 0) return std::nullopt;
        if (n == m && equal_sequences(q, t, n)) return mul(a64, n);
    }
    if (g == 0 && a > 0 && b <= 0) return mul(a64, lcs_length(q, n, t, m));
    return std::nullopt;
}

}  // namespace

int64_t uniform_substitution_local_score(uint64_t n, uint64_t m, int64_t s, int64_t g) {
    const uint64_t k = std::min(n, m);
    if (n == 0 || m == 0) return 0;
    if (g <= 0) return s > 0 ? mul(s, k) : 0;
    if (s <= 0) return mul(g, n + m - 1);
    // Here a pair is worth at least two gaps, so all min(n, m) pairs are taken and the rest are
    // gaps.
    if (s >= 2 * g) return add(mul(s, k), mul(g, n + m - 2 * k));
    // This takes the larger of one pair plus n + m - 2 gaps and n + m - 1 gaps. For example, n =
    // 3, m = 2, s = 3, g = 2 gives max(9, 8) = 9.
    return std::max(add(s, mul(g, n + m - 2)), mul(g, n + m - 1));
}

// The overloads for each symbol width (8-bit symbols take 64-bit scores).
#define MORVANE_WIDTH_OVERLOADS(Sym, Score)                                                       \
    OptionalScore smith_waterman_shortcut(const Sym* q, uint64_t n, const Sym* t, uint64_t m,      \
                                          Score a, Score b, Score g) {                            \
        return local_shortcut(q, n, t, m, a, b, g);                                               \
    }                                                                                             \
    OptionalScore needleman_wunsch_shortcut(const Sym* q, uint64_t n, const Sym* t, uint64_t m,    \
                                            Score a, Score b, Score g) {                          \
        return global_shortcut(q, n, t, m, a, b, g);                                              \
    }                                                                                             \
    uint64_t bit_parallel_lcs_length(const Sym* a, uint64_t n, const Sym* b, uint64_t m) {        \
        return lcs_length(a, n, b, m);                                                            \
    }
MORVANE_WIDTH_OVERLOADS(uint8_t, int64_t)
MORVANE_WIDTH_OVERLOADS(uint16_t, int16_t)
MORVANE_WIDTH_OVERLOADS(uint32_t, int32_t)
MORVANE_WIDTH_OVERLOADS(uint64_t, int64_t)
#undef MORVANE_WIDTH_OVERLOADS

}  // namespace morvane
