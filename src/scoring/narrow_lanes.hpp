// Narrow lanes first. The kernel-width rule bounds the score by the sequence
// lengths times the largest score parameter; the scores actually reached are
// usually far smaller, so an automatic width first runs the kernel in
// narrower lanes, checks that nothing can have overflowed, and reruns only
// the pairs or targets that might have, one width up. A width the caller
// asked for runs as it is.
//
// Why the check is exact for the local kernels. Every lane value they add to
// is an H of a real query position, or an E or F no larger than such an H
// (a gap value enters the H of its cell before it is extended), and every H
// enters the running maximum. The first sum to overflow, a + b with b a
// score parameter, therefore leaves a maximum of at least a > T_max - b,
// whatever the lanes hold afterwards. So a reported maximum of at most
// T_max - (the largest positive parameter) proves that no sum overflowed.
// Below, every local value is at least min(open, 0) + min(extend, 0) or the
// smallest substitution score (H is floored at 0, and the carried vertical
// gaps are floored or reopened from H), which `local_lanes_hold` checks.
//
// Plain scalar code; kernel units only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/striped_kernel_support.hpp"

namespace morvane::farrar_fixed_kernel::narrow {

// Widths at or above this are never tried narrow: they already are the rule's.
inline constexpr uint8_t first_trial_width = 8;

// Whether lanes of T hold every score parameter and every sum of two gap
// scores the local kernels form.
template <typename T>
bool local_lanes_hold(int64_t match, int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    for (int64_t v : {match, mismatch, gap_open, gap_extend})
        if (v < lo || v > hi) return false;
    return std::min<int64_t>(gap_open, 0) + std::min<int64_t>(gap_extend, 0) >= lo;
}

// The largest maximum a trial in lanes of T may report and be exact: no
// sum can have passed T_max when every H stayed at or below it.
template <typename T>
int64_t local_trial_limit(int64_t match, int64_t mismatch, int64_t gap_open,
                          int64_t gap_extend) {
    const int64_t largest = std::max({int64_t(0), match, mismatch, gap_open, gap_extend});
    return int64_t(std::numeric_limits<T>::max()) - largest;
}

// The batch of only the listed targets (same query, alphabet and width).
inline EncodedBatch batch_subset(const EncodedBatch& batch, const std::vector<size_t>& indices) {
    EncodedBatch part;
    part.width = batch.width;
    part.alphabet_size = batch.alphabet_size;
    part.score_bound = batch.score_bound;
    part.query_codes = batch.query_codes;
    part.target_codes.reserve(indices.size());
    for (size_t i : indices) part.target_codes.push_back(batch.target_codes[i]);
    return part;
}

// The global kernels on trial run with saturating sums (8- and 16-bit lanes
// only): a sum that would fall below the lane minimum stays there, which the
// kernels read as minus infinity. That lets H reach the minimum (long pairs
// have boundary rows far below it), and the trial bounds what that costs.
// With every added constant exact (or, for the boundary cells, themselves
// saturated path sums) and gap scores of 0 or less, each computed H, E or F
// lies between the exact one clamped at the minimum and the larger of that
// and min + (the best gain of a path from a "restart" cell to it), a restart
// being a diagonal predecessor computed as the minimum (only a positive
// substitution score lifts a value off the minimum). By induction over the
// cells: a gap step (opening or extending) or a diagonal step from a value
// above the minimum keeps both bounds, a gap step from the minimum stays
// there, and a diagonal step from the minimum is the first step of such a
// path. So a final score above min + (the largest such gain), and above the
// minimum, is exact, as long as no sum passed the maximum: the largest
// diagonal predecessor must leave room for the largest substitution score.
// A gap of k positions costs at most k * g, g = max(open, extend) (k * gap
// when linear), so the gain from DP cell (i, j) to (m, n), over d diagonal
// steps, is at most d * best + ((m - i) + (n - j) - 2d) * g <=
// max(best, 2g, 0) * min(m - i, n - j) + g * |(m - i) - (n - j)|,
// bounded over each block of cells the kernel saw restarts in.

// Upper bound on the gain of any path from a DP cell of rows i0..i1 and
// columns j0..j1 to (m, n), with `best` the largest substitution score and
// `gap` <= 0 the linear gap score or the larger affine one.
inline int64_t restart_gain_bound(uint64_t m, uint64_t n, uint64_t i0, uint64_t i1, uint64_t j0,
                                  uint64_t j1, int64_t best, int64_t gap) {
    const int64_t per_diagonal = std::max<int64_t>({best, 2 * gap, 0});
    const int64_t longest = int64_t(std::min(m - i0, n - j0));
    // (m - i) - (n - j) over the block: closest to 0.
    const int64_t low = int64_t(m - i1) - int64_t(n - j0), high = int64_t(m - i0) - int64_t(n - j1);
    const int64_t off = low > 0 ? low : high < 0 ? -high : 0;
    return per_diagonal * longest + gap * off;
}

// Upper bound on the global score of an m x n pair (`gap` as above).
inline int64_t global_score_bound(uint64_t m, uint64_t n, int64_t best, int64_t gap) {
    return restart_gain_bound(m, n, 0, 0, 0, 0, best, gap);
}

// Whether a global kernel may run on trial in lanes of T for an m-position
// query: 8- or 16-bit lanes, parameters that fit, gap scores of 0 or less,
// and the one lane step the kernels add whole, (S - 1) * extend (a linear
// gap is both `open` and `extend`).
template <typename T>
bool global_lanes_hold(int64_t match, int64_t mismatch, int64_t open, int64_t extend,
                       uint64_t m) {
    if (sizeof(T) > 2) return false;
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (match < lo || match > hi || mismatch < lo || mismatch > hi) return false;
    if (open > 0 || extend > 0 || open < -hi || extend < -hi) return false;
    const uint64_t segments = (m + 32 / sizeof(T) - 1) / (32 / sizeof(T));
    return (unsigned __int128)(segments == 0 ? 0 : segments - 1) * uint64_t(-extend) <=
           (unsigned __int128)hi;
}

// The least count c with a boundary cell open + (c - 1) * extend at the
// minimum of T once saturated (H(0, c) or H(c, 0)); none when extend is 0.
template <typename T>
uint64_t boundary_at_minimum(int64_t open, int64_t extend) {
    constexpr int64_t lo = std::numeric_limits<T>::min();
    if (extend == 0) return std::numeric_limits<uint64_t>::max();
    return 1 + (uint64_t(open - lo) + uint64_t(-extend) - 1) / uint64_t(-extend);
}

// Whether an m x n pair may be proven in lanes of T: the least score that
// the first column's and top row's cells at the lane minimum leave provable
// (the kernels find at least these) stays below the largest score there can
// be and the lane maximum. Nothing is built for a pair that may not.
template <typename T>
bool global_worth_trying(uint64_t m, uint64_t n, int64_t match, int64_t mismatch, int64_t open,
                         int64_t extend) {
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const int64_t best = std::max(match, mismatch), gap = std::max(open, extend);
    int64_t needed = lo;
    const uint64_t first = boundary_at_minimum<T>(open, extend);
    if (m > 0 && n > 0) {
        if (first < n)
            needed = std::max(needed, lo + restart_gain_bound(m, n, 0, 0, first, n - 1, best, gap));
        if (first <= m)
            needed = std::max(needed, lo + restart_gain_bound(m, n, first, m, 0, 0, best, gap));
    }
    return needed < std::min(global_score_bound(m, n, best, gap), hi);
}

template <typename T>
bool global_restart_trial_proven(int64_t high, int64_t restart_gain, int64_t score,
                                 int64_t match, int64_t mismatch) {
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (score <= lo || high > hi - std::max<int64_t>({0, match, mismatch})) return false;
    return restart_gain == detail::ObservedRange::no_restart || score > lo + restart_gain;
}

// The restart bookkeeping of a global kernel on trial in lanes of T over an
// m x n pair, S segments, `gap` as above: the top row's restarts go into
// `range->restart_gain` at once; after every 32nd and the last column, those
// of the lanes whose diagonal predecessors reached the minimum since the
// last look.
template <typename V, typename T>
struct RestartWatch {
    uint64_t m, n, S, columns;
    int64_t best, gap;
    detail::ObservedRange* range;
    uint64_t block = 0;  // first column since the last look at the minima

    RestartWatch(uint64_t m_, uint64_t n_, uint64_t S_, uint64_t columns_, int64_t open,
                 int64_t extend, detail::ObservedRange* range_)
        : m(m_), n(n_), S(S_), columns(columns_),
          // The limit leaves room for the largest positive substitution score.
          best(int64_t(std::numeric_limits<T>::max()) - range_->limit),
          gap(std::max(open, extend)), range(range_) {
        // H(0, j), lane 0's diagonal predecessor in column j.
        const uint64_t first = boundary_at_minimum<T>(open, extend);
        if (first < columns)
            range->restart_gain = restart_gain_bound(m, n, 0, 0, first, columns - 1, best, gap);
    }

    // After column j, whose H row (before its carries, so at most its final
    // values) is `h` and top cell `top`: whether the trial can still prove
    // its score.
    bool hopeless(detail::SplitRange<V, T>& seen, const detail::RealLanes<V>& real, uint64_t j,
                  const T* h, int64_t top) {
        constexpr uint64_t L = V::count;
        constexpr int64_t lo = std::numeric_limits<T>::min();
        if ((j & 31) != 31 && j + 1 != columns) return false;
        const uint32_t lanes = seen.take_lanes_at_minimum(real);
        for (uint64_t k = 0; k < L; ++k) {
            if (!((lanes >> k) & 1)) continue;
            const uint64_t first_row = k * S + 1, last_row = std::min(k * S + S, m);
            range->restart_gain = std::max(
                range->restart_gain,
                restart_gain_bound(m, n, first_row, last_row, block, j, best, gap));
        }
        block = j + 1;
        if (!range->early_stops) return false;
        // The least score the run could prove: none once it passes the
        // largest score there can be. Against the score guessed from the cell
        // on the straight line to (m, n) in the column just filled, on long
        // runs from a sixteenth of the columns on: a wrong guess, as with the
        // maximum's pace, costs only time.
        int64_t needed = lo;
        if (range->restart_gain != detail::ObservedRange::no_restart)
            needed = std::max(needed, lo + range->restart_gain);
        if (needed >= global_score_bound(m, n, best, gap)) return true;
        if (columns < 4096 || j + 1 >= columns / 16) {
            const uint64_t row = uint64_t((unsigned __int128)(j + 1) * m / n);
            const int64_t guess = row == 0 ? top : int64_t(h[((row - 1) % S) * L + (row - 1) / S]);
            if ((__int128)guess * n / (j + 1) <= needed) return true;
        }
        return seen.hopeless(real, j, columns, range->limit);
    }
};

// The targets of a batch on trial at one width: once 32 of them have been
// tried and fewer than one in eight proven (long unrelated targets, say), the
// rest go one width up untried: their trials would cost more than they save.
struct TrialOdds {
    uint64_t tried = 0;
    uint64_t proven = 0;
    bool worth_trying() const { return tried < 32 || proven * 8 >= tried; }
    void record(bool was_proven) {
        ++tried;
        proven += was_proven;
    }
};

// The marker of a trial score that was not proven.
inline constexpr int64_t unproven = std::numeric_limits<int64_t>::min();

// One saturating global trial in lanes of T: run(&range) runs the kernel
// and returns its score, kept only when the restart proof holds.
template <typename T, typename Run>
int64_t restart_trial(int64_t match, int64_t mismatch, bool early_stops, Run&& run) {
    detail::ObservedRange range;
    range.early_stops = early_stops;
    range.limit = int64_t(std::numeric_limits<T>::max()) - std::max<int64_t>({0, match, mismatch});
    const int64_t s = run(&range);
    return global_restart_trial_proven<T>(range.high, range.restart_gain, s, match, mismatch)
               ? s
               : unproven;
}

// Indices of the batch's targets that a global trial in lanes of T may prove.
template <typename T>
std::vector<size_t> global_targets_worth_trying(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t open, int64_t extend) {
    const uint64_t m = batch.query_codes.size();
    std::vector<size_t> chosen;
    for (size_t i = 0; i < batch.target_codes.size(); ++i)
        if (global_worth_trying<T>(m, batch.target_codes[i].size(), match, mismatch, open, extend))
            chosen.push_back(i);
    return chosen;
}

// Narrow-first scoring of one pair: `trial(tag)` for each width below the
// rule's, narrowest first, until one proves its score (`unproven` or nullopt
// otherwise: nullopt when the lanes cannot even hold the parameters); then
// `full()`, the kernel at the rule's width.
// Below this many cells a pair runs at the rule's width: building a trial
// context and the columns a failing trial runs before it gives up cost a
// tenth or more of such a pair, and save at most a few tens of microseconds.
inline constexpr uint64_t pair_trial_cells = uint64_t(1) << 20;

template <typename Trial, typename Full>
int64_t pair_narrow_first(const EncodedPair& pair, Trial&& trial, Full&& full) {
    const uint8_t rule_width = pair.width;
    if ((unsigned __int128)pair.query_codes.size() * pair.target_codes.size() <
        pair_trial_cells)
        return full();
    for (uint8_t w = first_trial_width; w < rule_width && w < 64; w = uint8_t(w * 2)) {
        const int64_t s = by_lane_width(w, "unsupported kernel width", trial);
        if (s != unproven) return s;
    }
    return full();
}

// Narrow-first scoring of a batch: `trial(tag, part)` scores every target of
// `part` in lanes of that tag's type (`unproven` where not proven, all of
// them when the lanes cannot hold the parameters); the targets left go one
// width up as a batch of their own, and those still left at the rule's width
// to `full(part)`.
template <typename Trial, typename Full>
std::vector<int64_t> batch_narrow_first(const EncodedBatch& batch, Trial&& trial, Full&& full) {
    const size_t count = batch.target_codes.size();
    std::vector<int64_t> scores(count, unproven);
    std::vector<size_t> pending(count);
    for (size_t i = 0; i < count; ++i) pending[i] = i;
    EncodedBatch part;
    const EncodedBatch* current = &batch;
    for (uint8_t w = first_trial_width; w < batch.width && w < 64 && !pending.empty();
         w = uint8_t(w * 2)) {
        const std::vector<int64_t> got = by_lane_width(
            w, "unsupported kernel width", [&](auto tag) { return trial(tag, *current); });
        std::vector<size_t> left;
        std::vector<size_t> left_in_part;
        for (size_t k = 0; k < pending.size(); ++k) {
            if (got[k] != unproven) {
                scores[pending[k]] = got[k];
            } else {
                left.push_back(pending[k]);
                left_in_part.push_back(k);
            }
        }
        if (left.size() != pending.size()) {
            part = batch_subset(*current, left_in_part);
            current = &part;
        }
        pending = std::move(left);
    }
    if (!pending.empty()) {
        const std::vector<int64_t> got = full(*current);
        for (size_t k = 0; k < pending.size(); ++k) scores[pending[k]] = got[k];
    }
    return scores;
}

}  // namespace morvane::farrar_fixed_kernel::narrow
