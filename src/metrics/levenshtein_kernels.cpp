#include "metrics/levenshtein_kernels.hpp"

#include <x86intrin.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "metrics/bit_steps.hpp"
#include "metrics/blocked_pattern.hpp"
#include "metrics/levenshtein_band.hpp"
#include "scoring/stop_poll.hpp"

namespace morvane {

namespace {

using bit_steps::LinkedWords;
using bit_steps::OneWord;
using WordCarry = bit_steps::Carries<LinkedWords>;

// One 64-row word of a target step; HP and HN of the word for the score row.
inline void myers_word(uint64_t pm, uint64_t* vp_word, uint64_t* vn_word, WordCarry& carry,
                       uint64_t& hp, uint64_t& hn) {
    bit_steps::edit_step<LinkedWords>(pm, 0, *vp_word, *vn_word, carry, hp, hn);
}

// Score change at one row: HP and HN never share a bit, and random text
// makes a branch here mispredict often.
inline uint64_t score_step(uint64_t hp, uint64_t hn, unsigned row) {
    return ((hp >> row) & 1) - ((hn >> row) & 1);
}

// Multi-word step shared by the blocked and hashed kernels. `match(c)` gives
// the W match words of target symbol c.
template <typename T, typename MatchWords>
uint64_t levenshtein_multiword(size_t n, const T* t, size_t m, int64_t cutoff, StopPoll& poll,
                               MatchWords&& match) {
    const size_t words = (n + 63) / 64;
    const unsigned r = unsigned(n - 64 * (words - 1));
    std::vector<uint64_t> vp(words, ~uint64_t(0)), vn(words, 0);
    if (r < 64) vp[words - 1] = (uint64_t(1) << r) - 1;
    const unsigned last_row = unsigned((n - 1) % 64);
    uint64_t score = n;
    for (size_t j = 0; j < m; ++j) {
        const uint64_t* pm = match(t[j]);
        WordCarry carry;
        uint64_t hp = 0, hn = 0;
        for (size_t k = 0; k < words; ++k) myers_word(pm[k], &vp[k], &vn[k], carry, hp, hn);
        score += score_step(hp, hn, last_row);
        poll.cells(n);
        if (cutoff != -1 && score > uint64_t(cutoff) + (m - 1 - j)) return uint64_t(cutoff) + 1;
    }
    return score;
}

template <bool WithCutoff>
uint64_t levenshtein_one_word(const uint64_t* pm, size_t n, const uint8_t* t, size_t m,
                              int64_t cutoff) {
    uint64_t vp = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    uint64_t vn = 0;
    const unsigned last_row = unsigned(n - 1);
    uint64_t score = n;
    for (size_t j = 0; j < m; ++j) {
        bit_steps::Carries<OneWord> carry;
        uint64_t hp, hn;
        bit_steps::edit_step<OneWord>(pm[t[j]], 0, vp, vn, carry, hp, hn);
        score += score_step(hp, hn, last_row);
        if (WithCutoff && score > uint64_t(cutoff) + (m - 1 - j)) return uint64_t(cutoff) + 1;
    }
    return score;
}

// Multi-word kernel over the band only. Words above the band are dropped
// (their bottom row feeds the next word an increase of 1 per column) and
// words below join with VP all ones, so every value computed is an upper
// bound of the true one and the cells of an optimal path are exact: the
// result is the distance when that is <= k and some value > k otherwise.
uint64_t levenshtein_banded(size_t n, const uint8_t* t, size_t m, const Band& band,
                            const std::vector<uint64_t>& table, StopPoll& poll) {
    const size_t words = (n + 63) / 64;
    const unsigned r = unsigned(n - 64 * (words - 1));
    std::vector<uint64_t> vp(words, ~uint64_t(0)), vn(words, 0);
    if (r < 64) vp[words - 1] = (uint64_t(1) << r) - 1;
    auto rows_in = [&](int64_t w) { return band.rows_in(w); };
    int64_t last = band.last(1);
    // Score follows the bottom row of the last active word.
    uint64_t score = 0;
    for (int64_t w = 0; w <= last; ++w) score += rows_in(w);
    for (size_t j = 0; j < m; ++j) {
        const int64_t first = band.first(int64_t(j) + 1);
        for (const int64_t new_last = band.last(int64_t(j) + 1); last < new_last;)
            score += rows_in(++last);
        const uint64_t* pm = table.data() + size_t(t[j]) * words;
        WordCarry carry;
        uint64_t hp = 0, hn = 0;
        for (size_t k = size_t(first); k <= size_t(last); ++k)
            myers_word(pm[k], &vp[k], &vn[k], carry, hp, hn);
        score += score_step(hp, hn, unsigned(rows_in(last) - 1));
        poll.cells(64 * uint64_t(last - first + 1));
    }
    return score;
}

}  // namespace

uint64_t levenshtein_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m,
                                   int64_t cutoff) {
    if (n == 0) return m;
    if (m == 0) return n;
    uint64_t pm[256];
    if (n + m < 128) {
        // Short pairs: clear only the entries the kernel reads, not all 2 KiB.
        for (size_t i = 0; i < n; ++i) pm[q[i]] = 0;
        for (size_t j = 0; j < m; ++j) pm[t[j]] = 0;
    } else {
        std::fill(pm, pm + 256, uint64_t(0));
    }
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return cutoff == -1 ? levenshtein_one_word<false>(pm, n, t, m, cutoff)
                        : levenshtein_one_word<true>(pm, n, t, m, cutoff);
}

uint64_t levenshtein_blocked(const uint8_t* q, size_t n, const uint8_t* t, size_t m,
                             int64_t cutoff) {
    if (n == 0) return m;
    if (m == 0) return n;
    if (n <= 64) return levenshtein_bitparallel64(q, n, t, m, cutoff);
    const BlockedPattern pattern(q, n);
    return levenshtein_blocked(pattern, t, m, cutoff);
}

uint64_t levenshtein_blocked(const BlockedPattern& pattern, const uint8_t* t, size_t m,
                             int64_t cutoff) {
    const size_t n = pattern.n, words = pattern.words;
    if (m == 0) return n;
    const std::vector<uint64_t>& table = pattern.table;
    auto full = [&](int64_t c) {
        return levenshtein_multiword(n, t, m, c, pattern.poll, [&](uint8_t ch) {
            return table.data() + size_t(ch) * words;
        });
    };
    const uint64_t length_gap = n > m ? n - m : m - n;
    const uint64_t full_steps = uint64_t(words) * m;
    if (cutoff != -1) {
        const uint64_t c = uint64_t(cutoff);
        if (length_gap > c) return c + 1;
        const Band band(n, m, c);
        if (band.steps(m) > full_steps / 10 * 9) return full(cutoff);
        const uint64_t d = levenshtein_banded(n, t, m, band, table, pattern.poll);
        return d <= c ? d : c + 1;
    }
    // A narrow first pass; its result bounds the distance from above, so a
    // second pass with that bound is exact.
    const Band narrow(n, m, length_gap + 128);
    if (narrow.steps(m) > full_steps / 2) return full(-1);
    const uint64_t bound = levenshtein_banded(n, t, m, narrow, table, pattern.poll);
    if (bound <= length_gap + 128) return bound;
    const Band wide(n, m, bound);
    if (wide.steps(m) > full_steps / 10 * 9) return full(-1);
    return levenshtein_banded(n, t, m, wide, table, pattern.poll);
}

template <typename T>
uint64_t levenshtein_hashed(const T* q, size_t n, const T* t, size_t m, int64_t cutoff) {
    if (n == 0) return m;
    if (m == 0) return n;
    const size_t words = (n + 63) / 64;
    std::unordered_map<T, std::vector<uint64_t>> table;
    for (size_t i = 0; i < n; ++i) {
        auto& entry = table[q[i]];
        if (entry.empty()) entry.assign(words, 0);
        entry[i / 64] |= uint64_t(1) << (i % 64);
    }
    const std::vector<uint64_t> zero(words, 0);
    StopPoll poll;
    return levenshtein_multiword(n, t, m, cutoff, poll, [&](T c) {
        auto it = table.find(c);
        return it == table.end() ? zero.data() : it->second.data();
    });
}

template uint64_t levenshtein_hashed<uint16_t>(const uint16_t*, size_t, const uint16_t*, size_t,
                                               int64_t);
template uint64_t levenshtein_hashed<uint32_t>(const uint32_t*, size_t, const uint32_t*, size_t,
                                               int64_t);
template uint64_t levenshtein_hashed<uint64_t>(const uint64_t*, size_t, const uint64_t*, size_t,
                                               int64_t);

}  // namespace morvane
