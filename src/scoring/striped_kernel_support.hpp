// Pieces shared by the striped kernels: masks of the real lanes of a segment,
// the column sweeps, the lane prefix maximum that carries vertical gaps across
// lanes, and the per-target batch driver. Kernel units only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "scoring/stop_poll.hpp"
#include "scoring/striped_context.hpp"
#include "scoring/wrapping.hpp"
#include "simd/backend.hpp"

namespace morvane::farrar_fixed_kernel::detail {

// Query position k*S + s is real when below n. With n = q*S + r, lanes 0..q-1
// are real in every segment and lane q in segments s < r only.
template <typename V>
struct RealLanes {
    typename V::mask long_mask;
    typename V::mask short_mask;
    uint64_t split;

    RealLanes(uint64_t n, uint64_t segment_count) {
        const uint64_t q = n / segment_count;
        split = n % segment_count;
        long_mask = V::lanes_below(int(std::min<uint64_t>(q + 1, V::count)));
        short_mask = V::lanes_below(int(q));
    }
    typename V::mask at(uint64_t s) const { return s < split ? long_mask : short_mask; }
};

// The column sweeps below are unrolled by two segments (a few per cent on
// long and batch columns) and always inlined: a short query's column is a
// handful of segments, and a call per column spilled the kernel's registers.

// The running maximum of H over real positions, kept in two accumulators so
// that the column loops take a plain maximum per cell: `long_part` gathers
// the segments below `real.split`, `short_part` the rest; `merged` masks each
// with its real lanes once, at the end of a target.
template <typename V>
struct SplitMaximum {
    typename V::vec long_part = V::zero();
    typename V::vec short_part = V::zero();

    typename V::vec merged(const RealLanes<V>& real, typename V::vec hmax) const {
        hmax = V::max_masked(hmax, long_part, real.long_mask);
        return V::max_masked(hmax, short_part, real.short_mask);
    }

    // Runs `cell(s, accumulator)` over segments 0..segments-1, the ones below
    // `split` into `long_part`. The maxima stay in registers through the
    // loops: read through `this`, which the compiler cannot prove apart from
    // the rows, each cell would store and reload them.
    template <typename Cell>
    [[gnu::always_inline]] void sweep(uint64_t segments, uint64_t split, Cell& cell) {
        typename V::vec long_acc = long_part, short_acc = short_part;
        uint64_t s = 0;
#pragma GCC unroll 2
        for (; s < split; ++s) cell(s, long_acc);
#pragma GCC unroll 2
        for (; s < segments; ++s) cell(s, short_acc);
        long_part = long_acc;
        short_part = short_acc;
    }
};

// First sweep of one target column with a linear gap, in place: `h_row`
// holds the previous column's H and receives this column's (each segment is
// read before it is written; the diagonal predecessor stays in a register).
// H never falls below F or E, so F leaving a cell is H + gap and E entering
// it is the previous column's H + gap: no horizontal-gap row is kept. F
// enters H last, so the carried dependency is one maximum and one add per
// segment. Returns the F leaving the last segment of every lane.
template <typename V, typename T>
[[gnu::always_inline]] inline typename V::vec linear_column_sweep(const T* profile_row, T* h_row, uint64_t segments,
                                    uint64_t split, typename V::vec gap, SplitMaximum<V>& best) {
    constexpr uint64_t L = V::count;
    const typename V::vec zero = V::zero();
    typename V::vec vh = V::template shift_up<1>(V::load(h_row + (segments - 1) * L));
    typename V::vec f = gap;
    auto cell = [&](uint64_t s, typename V::vec& acc) {
        const typename V::vec left = V::load(h_row + s * L);
        typename V::vec h = V::max(V::add(vh, V::load(profile_row + s * L)), V::add(left, gap));
        h = V::max(V::max(h, zero), f);
        V::store(h_row + s * L, h);
        f = V::add(h, gap);
        acc = V::max(acc, h);
        vh = left;
    };
    best.sweep(segments, split, cell);
    return f;
}

// First sweep of one target column with affine gaps (opening `open`, each
// further position `extend`), in place like the linear sweep:
// H = max(vH + P, E, 0, F), then E and F each take
// max(self + extend, H + open). Returns the F leaving the last segment.
template <typename V, typename T>
[[gnu::always_inline]] inline typename V::vec affine_column_sweep(const T* profile_row, T* h_row, T* e_column,
                                    uint64_t segments, uint64_t split,
                                    typename V::vec open, typename V::vec extend,
                                    SplitMaximum<V>& best) {
    constexpr uint64_t L = V::count;
    const typename V::vec zero = V::zero();
    typename V::vec vh = V::template shift_up<1>(V::load(h_row + (segments - 1) * L));
    typename V::vec f = open;
    auto cell = [&](uint64_t s, typename V::vec& acc) {
        const typename V::vec left = V::load(h_row + s * L);
        const typename V::vec e = V::load(e_column + s * L);
        typename V::vec h = V::max(V::add(vh, V::load(profile_row + s * L)), e);
        h = V::max(V::max(h, zero), f);
        V::store(h_row + s * L, h);
        const typename V::vec h_open = V::add(h, open);
        V::store(e_column + s * L, V::max(V::add(e, extend), h_open));
        f = V::max(V::add(f, extend), h_open);
        acc = V::max(acc, h);
        vh = left;
    };
    best.sweep(segments, split, cell);
    return f;
}

// x + g in every lane, except that minus infinity (the minimum of T) stays
// minus infinity; anything else wraps.
template <typename V>
typename V::vec guarded_add(typename V::vec x, typename V::vec g, typename V::vec v_min) {
    return V::blend(V::equal(x, v_min), V::add(x, g), v_min);
}

// The build's lanes with saturating sums, for the global kernels on trial
// in 8- and 16-bit lanes: a sum below the lane minimum stays at the minimum
// (minus infinity to the kernels) instead of wrapping (see narrow_lanes.hpp).
template <typename Base>
struct SaturatingOps {
    template <typename T>
    struct lanes : Base::template lanes<T> {
        using B = typename Base::template lanes<T>;
        static typename B::vec add(typename B::vec a, typename B::vec b) {
            return B::add_saturated(a, b);
        }
    };
};

// Smallest and largest H a global kernel on trial used as a diagonal
// predecessor, over real query positions.
// `limit`, set by the caller, is the largest `high` that proves a score: a
// run that cannot prove it may stop early (see SplitRange::hopeless).
struct ObservedRange {
    int64_t low = 0;
    int64_t high = 0;
    int64_t limit = 0;
    // Kernels that let H reach the minimum (see narrow_lanes.hpp): the
    // largest score any path could gain from a cell at the minimum taken as
    // a diagonal predecessor to the last cell; `no_restart` when none was.
    int64_t restart_gain = no_restart;
    static constexpr int64_t no_restart = std::numeric_limits<int64_t>::min();
    // Off, a run gives up nowhere: every column runs and only the proof at
    // the end decides (tests of that proof).
    bool early_stops = true;
};

// Running minimum and maximum of the H values of real positions, split like
// SplitMaximum: `long_*` for segments below `real.split`, `short_*` for the
// rest; `result` masks each with its real lanes once, at the end.
template <typename V, typename T>
struct SplitRange {
    typename V::vec long_low = V::broadcast(std::numeric_limits<T>::max());
    typename V::vec long_high = V::broadcast(std::numeric_limits<T>::min());
    typename V::vec short_low = long_low;
    typename V::vec short_high = long_high;

    // After column j of `columns`, every 32 columns: whether the run can no
    // longer prove its score (an H at the lane minimum or above `limit`), or,
    // being long, would not at the pace its maximum grew so far (as with
    // TrialStop, a wrong guess costs only time).
    bool hopeless(const RealLanes<V>& real, uint64_t j, uint64_t columns, int64_t limit) const {
        if ((j & 31) != 31) return false;
        const typename V::vec top = V::broadcast(std::numeric_limits<T>::max());
        const typename V::vec bottom = V::broadcast(std::numeric_limits<T>::min());
        const typename V::vec low = V::min(V::blend(real.long_mask, top, long_low),
                                           V::blend(real.short_mask, top, short_low));
        const typename V::vec high = V::max(V::blend(real.long_mask, bottom, long_high),
                                            V::blend(real.short_mask, bottom, short_high));
        if (V::any(V::equal(low, bottom))) return true;
        if (V::any(V::greater(high, V::broadcast(T(limit))))) return true;
        if (columns < 4096 || j + 1 < columns / 16) return false;
        const int64_t m = V::hmax(high);
        return m > 0 && (unsigned __int128)m * columns > (unsigned __int128)limit * (j + 1);
    }

    // The lanes (bit k for lane k) where an H of a real position stood at
    // the minimum since the last call; the minima start again.
    uint32_t take_lanes_at_minimum(const RealLanes<V>& real) {
        const typename V::vec bottom = V::broadcast(std::numeric_limits<T>::min());
        uint32_t lanes = V::lane_bits(V::equal(short_low, bottom)) & V::lane_bits(real.short_mask);
        if (real.split > 0)
            lanes |= V::lane_bits(V::equal(long_low, bottom)) & V::lane_bits(real.long_mask);
        long_low = short_low = V::broadcast(std::numeric_limits<T>::max());
        return lanes;
    }

    ObservedRange result(const RealLanes<V>& real) const {
        alignas(32) T cells[4][V::count];
        V::store(cells[0], long_low);
        V::store(cells[1], long_high);
        V::store(cells[2], short_low);
        V::store(cells[3], short_high);
        const uint32_t long_bits = V::lane_bits(real.long_mask);
        const uint32_t short_bits = V::lane_bits(real.short_mask);
        ObservedRange r{std::numeric_limits<T>::max(), std::numeric_limits<T>::min(), 0};
        for (int k = 0; k < V::count; ++k) {
            if (real.split > 0 && ((long_bits >> k) & 1)) {
                r.low = std::min<int64_t>(r.low, cells[0][k]);
                r.high = std::max<int64_t>(r.high, cells[1][k]);
            }
            if ((short_bits >> k) & 1) {
                r.low = std::min<int64_t>(r.low, cells[2][k]);
                r.high = std::max<int64_t>(r.high, cells[3][k]);
            }
        }
        return r;
    }
};

// Runs segment(i, low, high) for i = from .. S - 1: on trial (`tracked`)
// with the running range of the real lanes segment i belongs to, kept in
// locals through each loop so that it stays in registers; otherwise with
// placeholders.
template <bool tracked, typename V, typename T, typename Segment>
[[gnu::always_inline]] inline void ranged_sweep(SplitRange<V, T>& seen, const RealLanes<V>& real,
                                                uint64_t from, uint64_t S, Segment&& segment) {
    if constexpr (tracked) {
        const uint64_t split = std::max<uint64_t>(from, std::min(real.split, S));
        typename V::vec low = seen.long_low, high = seen.long_high;
        for (uint64_t i = from; i < split; ++i) segment(i, low, high);
        seen.long_low = low;
        seen.long_high = high;
        low = seen.short_low;
        high = seen.short_high;
        for (uint64_t i = split; i < S; ++i) segment(i, low, high);
        seen.short_low = low;
        seen.short_high = high;
    } else {
        typename V::vec none = V::zero();
#pragma GCC unroll 4
        for (uint64_t i = from; i < S; ++i) segment(i, none, none);
    }
}

// No limit: the kernel-width rule's lanes hold every score.
template <typename T>
inline constexpr int64_t no_limit = std::numeric_limits<T>::max();

// When a local kernel on trial in narrow lanes stops (see narrow_lanes.hpp):
// once some H passes `limit`, the score is not proven, so the run can end
// there; and a long run whose maximum, growing at its pace so far, would pass
// the limit before the last column is given up early too: a long run from a
// sixteenth of its columns on, a shorter one (at twice the limit) from 64
// columns on, so that a wrong guess costs little; the rerun is exact either
// way. Tested every 32 columns.
template <typename V, typename T>
struct TrialStop {
    int64_t limit;
    uint64_t columns;
    uint64_t project_from;
    uint64_t margin;
    bool bounded;
    typename V::vec v_limit;

    TrialStop(int64_t limit_, uint64_t columns_)
        : limit(limit_),
          columns(columns_),
          project_from(columns_ >= 4096 ? columns_ / 16 : 64),
          margin(columns_ >= 4096 ? 1 : 2),
          bounded(limit_ < std::numeric_limits<T>::max()),
          v_limit(V::broadcast(T(limit_))) {}

    // After column j (from 0), with the running maxima a, b, c.
    bool stop(uint64_t j, typename V::vec a, typename V::vec b, typename V::vec c) const {
        if ((j & 31) != 31 || !bounded) return false;
        const typename V::vec top = V::max(V::max(a, b), c);
        if (V::any(V::greater(top, v_limit))) return true;
        if (j + 1 < project_from) return false;
        const int64_t m = V::hmax(top);
        return m > 0 &&
               (unsigned __int128)m * columns > (unsigned __int128)limit * margin * (j + 1);
    }
};

// count * gap in the lane type, saturated at the lane limits so that a large
// product never wraps into a value of the other sign.
template <typename T>
T saturated_product(uint64_t count, T gap) {
    const __int128 v = (__int128)count * (__int128)gap;
    if (v < (__int128)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > (__int128)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return T(v);
}

// What a lane prefix maximum does with the lanes that carry nothing.
//   floor_at_zero  (local kernels) the carries are >= 0 and every result is
//                  floored at 0; the lane steps saturate at the limits of T,
//                  so no sum wraps.
//   guard_minimum  (global kernels) the minimum of T stands for minus
//                  infinity and is never added to; the lane steps wrap like
//                  every other sum of the global kernels.
//   saturating     (global kernels on trial, with saturating sums) the
//                  minimum stays the minimum by itself; a lane step too large
//                  for T goes in as several exact parts, whose saturating sum
//                  is the saturated sum of the whole step.
enum class PrefixPolicy { floor_at_zero, guard_minimum, saturating };

// Lane k afterwards holds max over l <= k of carry(l) + (k - l) * S * gap,
// in log2(L) doubling steps (step D adds D * S * gap to the carries D lanes
// below).
template <PrefixPolicy policy, typename V, typename T, int D = 1>
typename V::vec lane_prefix_max(typename V::vec carry, uint64_t segment_count, T gap) {
    if constexpr (D < V::count) {
        if constexpr (policy == PrefixPolicy::floor_at_zero) {
            const typename V::vec step =
                V::broadcast(saturated_product<T>(uint64_t(D) * segment_count, gap));
            const typename V::vec moved = V::add(V::template shift_up<D>(carry), step);
            carry = V::max(carry, V::max(moved, V::zero()));
        } else if constexpr (policy == PrefixPolicy::saturating) {
            // gap <= 0 here; each part holds at most T_max / |gap| steps.
            const uint64_t loss = uint64_t(-widen(gap));
            const uint64_t steps = uint64_t(D) * segment_count;
            const uint64_t per = loss == 0 ? steps
                                           : std::min<uint64_t>(
                                                 steps, uint64_t(std::numeric_limits<T>::max()) / loss);
            typename V::vec moved = V::template shift_up_fill<D>(carry, std::numeric_limits<T>::min());
            for (uint64_t left = steps; left > 0;) {
                const uint64_t part = std::min(per, left);
                moved = V::add(moved, V::broadcast(T(-int64_t(part * loss))));
                left -= part;
            }
            carry = V::max(carry, moved);
        } else {
            constexpr T minus_inf = std::numeric_limits<T>::min();
            const typename V::vec v_min = V::broadcast(minus_inf);
            const typename V::vec step =
                V::broadcast(wrap_cast<T>(widen(gap) * segment_count * uint64_t(D)));
            const typename V::vec moved = V::template shift_up_fill<D>(carry, minus_inf);
            carry = V::max(carry, guarded_add<V>(moved, step, v_min));
        }
        return lane_prefix_max<policy, V, T, 2 * D>(carry, segment_count, gap);
    } else {
        return carry;
    }
}

// The carry that leaves a global column applied down its S segments: each
// takes max(H, carry), the carry losing one `step` per segment.
template <typename V, typename T>
void carry_down(T* row, uint64_t segments, typename V::vec carry, typename V::vec step) {
    constexpr uint64_t L = V::count;
    for (uint64_t i = 0; i < segments; ++i) {
        V::store(row + i * L, V::max(V::load(row + i * L), carry));
        carry = V::add(carry, step);
    }
}

// Maximum of T in the lanes that hold only padding positions (lane k with
// k * segments >= m), minimum elsewhere: max(H, ceiling) keeps a padding lane
// from ever testing as improved, so the global fix-up sweeps stop on the
// real lanes alone.
template <typename V, typename T>
typename V::vec padding_ceiling(uint64_t m, uint64_t segments) {
    constexpr uint64_t L = V::count;
    alignas(32) T cells[L];
    for (uint64_t k = 0; k < L; ++k)
        cells[k] = k * segments >= m ? std::numeric_limits<T>::max()
                                     : std::numeric_limits<T>::min();
    return V::load(cells);
}

// The global affine start column in striped order: for query position p < m,
// h = open + p * extend (H of column 0, row p + 1) and e = h + open (the
// horizontal gap opened into column 1); padding cells hold minus infinity.
// The values wrap like every other sum, or `saturated` (a trial in narrow
// lanes) stop at the lane minimum.
template <typename T, bool saturated = false>
void start_column(T open, T extend, uint64_t m, uint64_t segments, T* h, T* e) {
    constexpr uint64_t L = lane_count<T>;
    constexpr T minus_inf = std::numeric_limits<T>::min();
    for (uint64_t i = 0; i < segments; ++i) {
        for (uint64_t k = 0; k < L; ++k) {
            const uint64_t p = k * segments + i;
            const uint64_t index = i * L + k;
            if (p < m) {
                if constexpr (saturated) {
                    const int64_t hv = std::max<int64_t>(
                        int64_t(open) + int64_t(p) * int64_t(extend), int64_t(minus_inf));
                    h[index] = T(hv);
                    e[index] = T(std::max<int64_t>(hv + open, int64_t(minus_inf)));
                } else {
                    const T hv = wrap_cast<T>(widen(open) + p * widen(extend));
                    h[index] = hv;
                    e[index] = wrap_cast<T>(widen(hv) + widen(open));
                }
            } else {
                h[index] = minus_inf;
                e[index] = minus_inf;
            }
        }
    }
}

// The closed form of target i loaded into a linear batch's head (none when
// `use_closed_forms` is false: a context made for the other kind of scoring
// holds the wrong ones); affine batches have none.
template <typename T>
void load_closed_form(StripedLinearBatchContext<T>& c, size_t i, bool use_closed_forms) {
    const bool known = use_closed_forms && c.target_shortcuts[i].has_value;
    c.shortcut_score = known ? c.target_shortcuts[i].score : 0;
    c.has_shortcut = known;
}

template <typename T>
void load_closed_form(StripedAffineBatchContext<T>&, size_t, bool) {}

// The per-target driver of every batch runner: one score per target, in
// input order. The head takes the target's length and closed form, then
// `kernel(head, offsets, count)` scores it on the target's row offsets, read
// in place from the batch lists (none past their end).
template <typename Batch, typename Kernel>
std::vector<int64_t> score_batch_targets(Batch& c, bool use_closed_forms, Kernel&& kernel) {
    std::vector<int64_t> scores;
    scores.reserve(c.target_lengths.size());
    StopPoll poll;  // many short targets: the kernels' own counts never run out
    for (size_t i = 0; i < c.target_lengths.size(); ++i) {
        c.target_length = c.target_lengths[i];
        load_closed_form(c, i, use_closed_forms);
        const bool listed = i < c.target_offset_lists.size();
        const uint64_t* offsets = listed ? c.target_offset_lists[i].data() : nullptr;
        const size_t count = listed ? c.target_offset_lists[i].size() : 0;
        scores.push_back(kernel(c, offsets, count));
        poll.cells(c.query_length * c.target_length);
    }
    return scores;
}

}  // namespace morvane::farrar_fixed_kernel::detail
