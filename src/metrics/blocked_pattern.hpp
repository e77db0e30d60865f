// Bit-parallel kernels for byte queries longer than one machine word: the
// query is cut into words of 64 positions, and each target step runs over the
// words in ascending order, passing the carries of the addition and of the
// shifts from one word to the next. Baseline units only.
#pragma once
#include <x86intrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metrics/bit_count.hpp"
#include "metrics/bit_steps.hpp"
#include "metrics/jaro_kernels.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"

namespace morvane {

// Match words of a byte query: W = ceil(n / 64) words per byte value,
// symbol-major (the W words of one byte are adjacent). Built once per query
// and shared by every target; `scratch` holds a kernel's per-word state.
struct BlockedPattern {
    size_t n = 0;
    size_t words = 0;
    std::vector<uint64_t> table;
    std::vector<uint64_t> scratch;
    // Shared by every target of the query: many short targets poll as often
    // as one long one.
    mutable StopPoll poll;

    BlockedPattern(const uint8_t* q, size_t n_) : n(n_), words((n_ + 63) / 64) {
        table.assign(size_t(checked_buffer_cells(256, words, sizeof(uint64_t))), 0);
        for (size_t i = 0; i < n; ++i) table[size_t(q[i]) * words + i / 64] |= uint64_t(1) << (i % 64);
    }
    const uint64_t* of(uint8_t c) const { return table.data() + size_t(c) * words; }
    // Bits of the last word that hold query positions.
    uint64_t last_mask() const {
        const unsigned r = unsigned(n - 64 * (words - 1));
        return r == 64 ? ~uint64_t(0) : (uint64_t(1) << r) - 1;
    }
};

// Indel distance (n + m - 2 LCS) of the pattern's query and t[0 .. m), n >= 1.
// Bits above the query only ever receive carries, so they start as ones and
// are masked off once at the end.
inline uint64_t indel_blocked(BlockedPattern& p, const uint8_t* t, size_t m) {
    const size_t words = p.words;
    p.scratch.assign(words, ~uint64_t(0));
    uint64_t* v = p.scratch.data();
    for (size_t j = 0; j < m; ++j) {
        const uint64_t* pm = p.of(t[j]);
        unsigned char carry = 0;
        for (size_t k = 0; k < words; ++k)
            v[k] = bit_steps::lcs_step<bit_steps::LinkedWords>(v[k], pm[k], carry);
        p.poll.cells(p.n);
    }
    uint64_t zeros = 0;  // unmatched query positions
    for (size_t k = 0; k + 1 < words; ++k) zeros += count_bits(v[k]);
    zeros += count_bits(v[words - 1] & p.last_mask());
    return m + 2 * zeros - p.n;
}

// Optimal string alignment distance of the pattern's query and t[0 .. m),
// n >= 1: Hyyro's step with the transposition term, word by word. The
// transposition term shifts (~D0prev & PM) left by one, so its top bit moves
// into the next word like the HP and HN shifts.
inline uint64_t osa_blocked(BlockedPattern& p, const uint8_t* t, size_t m) {
    const size_t words = p.words;
    p.scratch.assign(3 * words, 0);
    uint64_t* vp = p.scratch.data();
    uint64_t* vn = vp + words;
    uint64_t* d0_prev = vn + words;
    for (size_t k = 0; k < words; ++k) vp[k] = ~uint64_t(0);
    vp[words - 1] = p.last_mask();
    static const uint64_t none[1] = {0};
    const uint64_t* pm_prev = nullptr;
    size_t prev_stride = 0;  // 0: the previous step matched nothing (first step)
    const unsigned last_row = unsigned((p.n - 1) % 64);
    uint64_t score = p.n;
    for (size_t j = 0; j < m; ++j) {
        const uint64_t* pm = p.of(t[j]);
        const uint64_t* prev = prev_stride ? pm_prev : none;
        using bit_steps::LinkedWords;
        bit_steps::Carries<LinkedWords> carry;
        uint64_t hp = 0, hn = 0;
        for (size_t k = 0; k < words; ++k) {
            const uint64_t x = pm[k];
            const uint64_t tr =
                bit_steps::transposition<LinkedWords>(x, d0_prev[k], prev[k * prev_stride], carry);
            d0_prev[k] = bit_steps::edit_step<LinkedWords>(x, tr, vp[k], vn[k], carry, hp, hn);
        }
        score += ((hp >> last_row) & 1) - ((hn >> last_row) & 1);
        pm_prev = pm;
        prev_stride = 1;
        p.poll.cells(p.n);
    }
    return score;
}


// Jaro similarity of the pattern's query a[0 .. n) and b[0 .. m), any lengths
// (both non-empty): target-driven matching as in the one-word kernel, each
// target position taking the smallest unmatched query position of its window
// that holds its symbol, found word by word from the window's first word.
inline double jaro_blocked(BlockedPattern& p, const uint8_t* a, const uint8_t* b, size_t m) {
    const size_t n = p.n, words = p.words;
    const size_t target_words = (m + 63) / 64;
    p.scratch.assign(words + target_words, 0);
    uint64_t* matched = p.scratch.data();
    uint64_t* flags = matched + words;
    const uint64_t w = jaro_window(n, m);
    for (size_t j = 0; j < m; ++j) {
        const uint64_t lo = j > w ? j - w : 0;
        const uint64_t hi = std::min<uint64_t>(j + w + 1, n);  // exclusive
        if (lo >= hi) continue;
        const uint64_t* pm = p.of(b[j]);
        const size_t first = size_t(lo / 64), last = size_t((hi - 1) / 64);
        for (size_t k = first; k <= last; ++k) {
            uint64_t cand = pm[k] & ~matched[k];
            if (!cand) continue;
            if (k == first) cand &= ~uint64_t(0) << (lo % 64);
            if (k == last && hi % 64) cand &= (uint64_t(1) << (hi % 64)) - 1;
            if (cand) {
                matched[k] |= cand & (0 - cand);
                flags[j / 64] |= uint64_t(1) << (j % 64);
                break;
            }
        }
    }
    // Per target: a call in the column loop costs the loop measurably, and the
    // matching takes its first candidate word, so a long pair ends soon.
    p.poll.cells(m * std::min<uint64_t>(n, 2 * w + 1));
    uint64_t c = 0;
    for (size_t k = 0; k < words; ++k) c += count_bits(matched[k]);
    if (c == 0) return 0.0;
    // Pair the matched query and target positions in ascending order.
    uint64_t t = 0;
    size_t r = 0;
    uint64_t f = flags[0];
    for (size_t k = 0; k < words; ++k) {
        for (uint64_t mq = matched[k]; mq != 0; mq &= mq - 1) {
            while (f == 0) f = flags[++r];
            const size_t qpos = 64 * k + size_t(__builtin_ctzll(mq));
            const size_t tpos = 64 * r + size_t(__builtin_ctzll(f));
            f &= f - 1;
            t += uint64_t(a[qpos] != b[tpos]);
        }
    }
    return jaro_from_counts(c, t, n, m);
}

}  // namespace morvane
