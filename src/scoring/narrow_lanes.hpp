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

// Whether a global kernel may run on trial in lanes of T. The trial sums
// saturate (8- and 16-bit lanes only): a sum that would fall below the lane
// minimum stays there, which the kernels read as minus infinity, so a value
// computed on trial is the exact one clamped at the minimum, as long as no
// clamped H is added to (a positive substitution score could lift it) and
// no sum passes the maximum. Both show in the H values taken as diagonal
// predecessors, which the trial gathers: a score is proven when all of them
// lie above the minimum and at most T_max - (the largest positive
// substitution score), and the score itself lies above the minimum. That
// needs gap scores of 0 or less (no other positive sums) and lane constants
// that are exact: the boundary row and column, and the lane steps of the
// carried vertical gaps (up to `longest` + L extensions and two openings).
template <typename T>
bool global_lanes_hold(int64_t match, int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                       uint64_t longest) {
    if (sizeof(T) > 2) return false;
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (match < lo || match > hi || mismatch < lo || mismatch > hi) return false;
    if (gap_open > 0 || gap_extend > 0 || gap_open < lo || gap_extend < lo) return false;
    const unsigned __int128 reach =
        (unsigned __int128)(longest + 32 / sizeof(T)) * uint64_t(-gap_extend) +
        2 * uint64_t(-gap_open);
    return reach <= (unsigned __int128)hi;
}

template <typename T>
bool global_trial_proven(int64_t low, int64_t high, int64_t score, int64_t match,
                         int64_t mismatch) {
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return low > lo && score > lo && high <= hi - std::max<int64_t>({0, match, mismatch});
}

// The global linear trial goes further: it lets H reach the lane minimum
// (long pairs have boundary rows far below it), and bounds what that costs.
// With saturating sums and every added constant exact (or, for the boundary
// cells, themselves saturated path sums), each computed H lies between the
// exact one clamped at the minimum and the larger of that and
// min + (the best gain of a path from a "restart" cell to it), a restart
// being a diagonal predecessor computed as the minimum (only a positive
// substitution score lifts a value off the minimum; gap scores are 0 or
// less). By induction over the cells: a gap step or a diagonal step from a
// cell above the minimum keeps both bounds, and a diagonal step from the
// minimum is the first step of such a path. So a final score above
// min + (the largest such gain), and above the minimum, is exact; the gain
// from DP cell (i, j) to (m, n) is at most
// max(best substitution, 2 gap, 0) * min(m - i, n - j) + gap * |(m - i) - (n - j)|,
// bounded over each block of cells the kernel saw restarts in.

// Upper bound on the gain of any path from a DP cell of rows i0..i1 and
// columns j0..j1 to (m, n), with `best` the largest substitution score and
// `gap` <= 0 the linear gap score.
inline int64_t restart_gain_bound(uint64_t m, uint64_t n, uint64_t i0, uint64_t i1, uint64_t j0,
                                  uint64_t j1, int64_t best, int64_t gap) {
    const int64_t per_diagonal = std::max<int64_t>({best, 2 * gap, 0});
    const int64_t longest = int64_t(std::min(m - i0, n - j0));
    // (m - i) - (n - j) over the block: closest to 0.
    const int64_t low = int64_t(m - i1) - int64_t(n - j0), high = int64_t(m - i0) - int64_t(n - j1);
    const int64_t off = low > 0 ? low : high < 0 ? -high : 0;
    return per_diagonal * longest + gap * off;
}

// Upper bound on the global linear score of an m x n pair.
inline int64_t global_linear_score_bound(uint64_t m, uint64_t n, int64_t best, int64_t gap) {
    return restart_gain_bound(m, n, 0, 0, 0, 0, best, gap);
}

// Whether the global linear kernel may run on trial in lanes of T for an
// m-position query: 8- or 16-bit lanes, parameters that fit, a gap score of
// 0 or less, and the one lane step the kernel adds whole, (S - 1) * gap.
template <typename T>
bool global_linear_lanes_hold(int64_t match, int64_t mismatch, int64_t gap, uint64_t m) {
    if (sizeof(T) > 2) return false;
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (match < lo || match > hi || mismatch < lo || mismatch > hi) return false;
    if (gap > 0 || gap < -hi) return false;
    const uint64_t segments = (m + 32 / sizeof(T) - 1) / (32 / sizeof(T));
    return (unsigned __int128)(segments == 0 ? 0 : segments - 1) * uint64_t(-gap) <=
           (unsigned __int128)hi;
}

template <typename T>
bool global_restart_trial_proven(int64_t high, int64_t restart_gain, int64_t score,
                                 int64_t match, int64_t mismatch) {
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (score <= lo || high > hi - std::max<int64_t>({0, match, mismatch})) return false;
    return restart_gain == detail::ObservedRange::no_restart || score > lo + restart_gain;
}

// The marker of a trial score that was not proven.
inline constexpr int64_t unproven = std::numeric_limits<int64_t>::min();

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
