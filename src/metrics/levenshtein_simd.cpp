#include "metrics/levenshtein_simd.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "metrics/bit_steps.hpp"
#include "metrics/levenshtein_band.hpp"
#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

// W words per lane (0: a run-time count); the step runs over the words in
// ascending order, passing the carries of the addition and of the HP and HN
// shifts from each word to the next.
template <typename Ops, int W>
struct LevenshteinLanes {
    using vec = typename Ops::vec;
    static constexpr int state_per_word = 2;  // VP, VN
    const uint64_t* rows;
    uint64_t q;
    WordState<Ops, W, state_per_word> state;

    LevenshteinLanes(const uint64_t* rows_, uint64_t q_, vec* buffer)
        : rows(rows_), q(q_), state(buffer, size_t((q_ + 63) / 64)) {}

    void reset() { state.reset_ones_then_zeros(q); }

    void step(const uint64_t* sym, vec& hp_last, vec& hn_last) {
        step_words(sym, 0, state.words(), hp_last, hn_last);
    }

    // The step over words begin .. end - 1 only; HP and HN of word end - 1.
    void step_words(const uint64_t* sym, size_t begin, size_t end, vec& hp_last, vec& hn_last) {
        using Words = bit_steps::LinkedLanes<Ops>;
        vec* s = state.data();
        bit_steps::Carries<Words> carry;
        vec hp = Ops::zero(), hn = Ops::zero();
        for_each_word<Ops>(rows, state.words(), begin, end, sym, [&](size_t k, vec match) {
            bit_steps::edit_step<Words>(match, Ops::zero(), s[2 * k], s[2 * k + 1], carry, hp, hn);
        });
        hp_last = hp;
        hn_last = hn;
    }
};

// Targets of one pass over queries of more than four words, in the order
// given (by length), each with its distance bound.
struct LongPass {
    std::vector<size_t> index;
    std::vector<const uint8_t*> data;
    std::vector<uint64_t> lengths;
    std::vector<int64_t> bounds;

    explicit LongPass(uint64_t count) {
        const size_t n = size_t(checked_buffer_elements(count, sizeof(uint64_t)));
        index.reserve(n);
        data.reserve(n);
        lengths.reserve(n);
        bounds.reserve(n);
    }
    void add(size_t i, const uint8_t* t, uint64_t m, int64_t bound) {
        index.push_back(i);
        data.push_back(t);
        lengths.push_back(m);
        bounds.push_back(bound);
    }
    uint64_t size() const { return index.size(); }
};

// Banded groups: each group of four lanes steps only the words of the union
// of its lanes' bands (Band, as in the scalar banded kernel): words above it
// are dropped, words below join with VP all ones. Every value is then an
// upper bound of the true one and the cells of an optimal path within a
// lane's own band are exact, so out[k] is the distance when that is at most
// bounds[k], and some larger value otherwise. The union's top word only moves
// down; its bottom word keeps the deepest one reached, since a lane that ends
// may narrow the union but a word once joined stays.
template <typename Ops>
void run_banded_groups(LevenshteinLanes<Ops, 0>& lanes, uint64_t n, const LongPass& pass,
                       uint64_t begin, uint64_t end, int64_t* out) {
    using vec = typename Ops::vec;
    auto rows_in = [&](int64_t w) { return Band::rows_in(int64_t(n), w); };
    auto word_of = [&](int64_t row) { return Band::word_of(int64_t(n), row); };
    for_each_lane_group(pass.data.data() + begin, pass.lengths.data() + begin, end - begin,
                        [&](uint64_t base, const LaneGroup& group) {
        const unsigned present = group.present;
        const uint64_t* len = group.len;
        // Band edges of lane l at column j: rows j + low[l] and j + high[l].
        int64_t low[4] = {0, 0, 0, 0}, high[4] = {0, 0, 0, 0};
        for (unsigned l = 0; l < present; ++l) {
            const Band band(n, len[l], uint64_t(pass.bounds[begin + base + l]));
            low[l] = std::min<int64_t>(0, band.shift) - band.s;
            high[l] = std::max<int64_t>(0, band.shift) + band.s;
        }
        const vec length_v = Ops::load(len);
        lanes.reset();
        int64_t last = -1;
        vec score = Ops::zero();
        for (uint64_t j = 0; j < group.steps; ++j) {
            const int64_t col = int64_t(j) + 1;
            int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (unsigned l = 0; l < present; ++l) {
                if (j >= len[l]) continue;
                lo = std::min(lo, col + low[l]);
                hi = std::max(hi, col + high[l]);
            }
            const vec active = Ops::gt_unsigned(length_v, Ops::broadcast(j));
            const int64_t first = word_of(lo);
            for (const int64_t new_last = word_of(hi); last < new_last;)
                score = Ops::add(score, Ops::and_(active, Ops::broadcast(rows_in(++last))));
            uint64_t sym[4];
            group.symbols(j, sym);
            vec hp, hn;
            lanes.step_words(sym, size_t(first), size_t(last) + 1, hp, hn);
            const vec bit = Ops::broadcast(uint64_t(1) << (rows_in(last) - 1));
            const vec up = Ops::eq(Ops::and_(hp, bit), bit);
            const vec down = Ops::andnot(up, Ops::eq(Ops::and_(hn, bit), bit));
            // All-ones lanes are -1: subtracting adds one, adding subtracts one.
            score = Ops::sub(score, Ops::and_(up, active));
            score = Ops::add(score, Ops::and_(down, active));
        }
        uint64_t score_out[4];
        Ops::store(score_out, score);
        for (unsigned l = 0; l < present; ++l) out[base + l] = int64_t(score_out[l]);
    });
}

// Queries of more than four words. As in the scalar blocked kernel, a target
// whose bound leaves a narrow band runs banded: with a cutoff the cutoff is
// the bound; without one a first pass guesses the bound |n - m| + 128, and a
// result above it (an upper bound of the distance) is the bound of a second
// banded pass, or sends the target to a full pass when that band is wide.
// Guesses run in chunks: once fewer than a quarter of those tried have held,
// the call's remaining targets go straight to the full pass. The other
// targets run full groups, with the cutoffs' early end.
template <typename Ops>
void long_query(const uint8_t* query, uint64_t n, const uint8_t* const* targets,
                const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    using vec = typename Ops::vec;
    constexpr uint64_t guess_chunk = 32;
    const uint64_t words = (n + 63) / 64;
    auto narrow = [&](uint64_t m, uint64_t bound) {
        return Band(n, m, bound).steps(m) <= words * m / 10 * 9;
    };
    LongPass bounded(count), guessed(count), second(count), full(count);
    std::vector<uint8_t> to_full(size_t(checked_buffer_elements(count, 1)), 0);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t m = lengths[i];
        const int64_t c = cutoffs && cutoffs[i] >= 0 ? cutoffs[i] : -1;
        if (m == 0) {
            out[i] = int64_t(n);
            continue;
        }
        const uint64_t gap = n > m ? n - m : m - n;
        if (c >= 0 && gap > uint64_t(c)) {
            out[i] = c + 1;
        } else if (c >= 0 && narrow(m, uint64_t(c))) {
            bounded.add(i, targets[i], m, c);
        } else if (c < 0 && Band(n, m, gap + 128).steps(m) <= words * m / 2) {
            guessed.add(i, targets[i], m, int64_t(gap + 128));
        } else {
            to_full[i] = 1;
        }
    }
    with_match_rows<Ops, 0, 2>(query, n, [&](const uint64_t* rows, vec* buffer) {
        LevenshteinLanes<Ops, 0> lanes(rows, n, buffer);
        std::vector<int64_t> d(size_t(checked_buffer_elements(count, sizeof(int64_t))));
        run_banded_groups<Ops>(lanes, n, bounded, 0, bounded.size(), d.data());
        for (uint64_t k = 0; k < bounded.size(); ++k)
            out[bounded.index[k]] = d[k] <= bounded.bounds[k] ? d[k] : bounded.bounds[k] + 1;

        uint64_t tried = 0, held = 0;
        for (uint64_t begin = 0; begin < guessed.size(); begin += guess_chunk) {
            const uint64_t end = std::min(guessed.size(), begin + guess_chunk);
            if (tried >= guess_chunk && held * 4 < tried) {
                for (uint64_t k = begin; k < guessed.size(); ++k) to_full[guessed.index[k]] = 1;
                break;
            }
            run_banded_groups<Ops>(lanes, n, guessed, begin, end, d.data());
            for (uint64_t k = begin; k < end; ++k) {
                const size_t i = guessed.index[k];
                const int64_t bound = d[k - begin];
                ++tried;
                if (bound <= guessed.bounds[k]) {
                    out[i] = bound;
                    ++held;
                } else if (narrow(lengths[i], uint64_t(bound))) {
                    second.add(i, targets[i], lengths[i], bound);
                } else {
                    to_full[i] = 1;
                }
            }
        }
        // The second band holds the distance: its bound is an upper bound.
        run_banded_groups<Ops>(lanes, n, second, 0, second.size(), d.data());
        for (uint64_t k = 0; k < second.size(); ++k) out[second.index[k]] = d[k];

        for (uint64_t i = 0; i < count; ++i)
            if (to_full[i]) full.add(i, targets[i], lengths[i], cutoffs ? cutoffs[i] : -1);
        run_groups<Ops>(lanes, n, full.data.data(), full.lengths.data(), full.size(),
                        cutoffs ? full.bounds.data() : nullptr, d.data());
        for (uint64_t k = 0; k < full.size(); ++k) out[full.index[k]] = d[k];
    });
}

template <typename Ops>
void kernel(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
            const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    const char* too_long = "levenshtein_simd_kernel: query longer than 4096 bytes";
    const uint64_t words = (q + 63) / 64;
    if (words <= 4)
        return run_word_lanes<LevenshteinLanes, Ops>(too_long, query, q, targets, lengths, count,
                                                     cutoffs, out);
    if (count == 0) return;
    if (words > word_lanes_max_words) throw std::invalid_argument(too_long);
    long_query<Ops>(query, q, targets, lengths, count, cutoffs, out);
}

}  // namespace

void levenshtein_simd_kernel(const uint8_t* query, uint64_t query_length,
                             const uint8_t* const* targets, const uint64_t* target_lengths,
                             uint64_t count, const int64_t* cutoffs, int64_t* out) {
    kernel<Avx2WordOps>(query, query_length, targets, target_lengths, count, cutoffs, out);
}

}  // namespace morvane
