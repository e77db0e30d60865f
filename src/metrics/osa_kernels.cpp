/*
 * Computes optimal string alignment distance for each token width. osa_tokens first answers an
 * empty side with the other side's length. Byte queries over 64 symbols go to osa_blocked on a
 * BlockedPattern, shorter ones to osa_bitparallel64. Wider tokens over 64 use the anti-diagonal
 * sweep, shorter ones the one-word kernel with a hash-map match table. osa_one_word is shared by
 * the short paths: per target symbol it derives a transposition word from the previous step's D0
 * and match word, runs the edit step, and tracks the score through the last query bit.
 */
#include "metrics/osa_kernels.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "metrics/bit_steps.hpp"
#include "metrics/blocked_pattern.hpp"
#include "metrics/diagonal_sweep.hpp"

namespace morvane {

namespace {

// One word of state; `match(c)` gives the match word of target symbol c.
template <typename T, typename MatchWord>
uint64_t osa_one_word(size_t n, const T* t, size_t m, MatchWord&& match) {
    // Sets the low n bits; n == 64 is taken apart because shifting by 64 is undefined. For
    // example, n = 3 gives 0b111.
    uint64_t vp = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    uint64_t vn = 0, d0_prev = 0, pm_prev = 0;
    // Needs n from 1 to 64, which every caller guarantees by answering empty sides first.
    const uint64_t last_bit = uint64_t(1) << (n - 1);
    // Starts at n, the distance to an empty target prefix; each column moves it by at most one.
    uint64_t score = n;
    using bit_steps::OneWord;
    for (size_t j = 0; j < m; ++j) {
        const uint64_t x = match(t[j]);
        bit_steps::Carries<OneWord> carry;
        // Must run before edit_step: it reads the previous column's D0 and match word, and the
        // same carry object then goes to edit_step.
        const uint64_t tr = bit_steps::transposition<OneWord>(x, d0_prev, pm_prev, carry);
        uint64_t hp, hn;
        d0_prev = bit_steps::edit_step<OneWord>(x, tr, vp, vn, carry, hp, hn);
        if (hp & last_bit) score += 1;
        else if (hn & last_bit) score -= 1;
        // Saved after the step so the next column's transposition sees this column's matches.
        pm_prev = x;
    }
    return score;
}

// Long queries: the table swept by anti-diagonals; memory proportional to n.
template <typename T>
uint64_t osa_five_diagonals(const T* a, size_t n, const T* b, size_t m) {
    return sweep_edit_table<SweepRule::osa>(a, n, b, m);
}

template <typename T>
uint64_t osa_tokens(const T* q, size_t n, const T* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    if constexpr (sizeof(T) == 1) {
        if (n > 64) {
            BlockedPattern pattern(q, n);
            return osa_blocked(pattern, t, m);
        }
        return osa_bitparallel64(q, n, t, m);
    } else {
        if (n > 64) return osa_five_diagonals(q, n, t, m);
        // Only query symbols get entries, and a target symbol not in the map yields a zero match
        // word. For q = [7, 9, 7], table[7] = 0b101 and table[9] = 0b010.
        std::unordered_map<T, uint64_t> table;
        for (size_t i = 0; i < n; ++i) table[q[i]] |= uint64_t(1) << i;
        return osa_one_word(n, t, m, [&](T c) {
            auto it = table.find(c);
            return it == table.end() ? uint64_t(0) : it->second;
        });
    }
}

}  // namespace

// n must be 1 to 64; the zeroed 256-entry table gives bytes absent from the query a zero match
// word.
uint64_t osa_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    uint64_t pm[256] = {};
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return osa_one_word(n, t, m, [&pm](uint8_t c) { return pm[c]; });
}

uint64_t osa_distance(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    return osa_tokens(q, n, t, m);
}
uint64_t osa_distance(const uint16_t* q, size_t n, const uint16_t* t, size_t m) {
    return osa_tokens(q, n, t, m);
}
uint64_t osa_distance(const uint32_t* q, size_t n, const uint32_t* t, size_t m) {
    return osa_tokens(q, n, t, m);
}
uint64_t osa_distance(const uint64_t* q, size_t n, const uint64_t* t, size_t m) {
    return osa_tokens(q, n, t, m);
}

}  // namespace morvane
