#include "scoring/local_affine_kernel.hpp"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "scoring/affine_context.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/narrow_lanes.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/striped_kernel_support.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

// The kernels keep one H row, h_load, rewritten in place column by column,
// and the E row; h_store is not used.
template <typename T>
void reset_rows(StripedAffineContext<T>& c) {
    std::fill(c.h_load.begin(), c.h_load.end(), T(0));
    std::fill(c.e_column.begin(), c.e_column.end(), c.gap_open);
}

// The prefix carry C meets the column from segment 0 down. Alongside it runs
// the first sweep's own F, recomputed from the stored H (open at segment 0,
// then max(F + extend, H + open)). A lane whose C is at most max(F, 0)
// raises no cell and stays so further down, so the sweep ends once every
// lane is there; that being absorbing, it is tested after the first segment
// and then once per group of four, every segment in between taking
// max(H, C) unconditionally.
// With open <= extend <= 0 a raised H is a vertical gap from a cell already
// counted in hmax, and the E it would open scores the same as the gap
// opened one column later from the top of the vertical gap (which the next
// column's sweep and carry cover): neither hmax nor the E row needs a
// revision. C leaving a segment is max(C + extend, H + open) for the H
// stored before the raise.
//
// Returns whether the carry ended (in every lane) within the column, so
// that nothing leaves a lane's last segment. `group` is the number of
// segments between tests after the first. With `keep`, the H of each
// segment swept is kept in `before` as it was before the raise.
template <typename V, typename T, bool keep = false>
bool sweep_prefix_carry(typename V::vec carry, T* hs, uint64_t segments, typename V::vec open,
                        typename V::vec extend, uint64_t group = 4,
                        typename V::vec* before = nullptr) {
    constexpr uint64_t L = V::count;
    const typename V::vec zero = V::zero();
    typename V::vec f = open;
    uint64_t s = 0, first = 1;
    while (s < segments) {
        const uint64_t end = std::min<uint64_t>(s + first, segments);
        first = group;
        for (; s < end; ++s) {
            const typename V::vec h = V::load(hs + s * L);
            if constexpr (keep) before[s] = h;
            V::store(hs + s * L, V::max(h, carry));
            const typename V::vec h_open = V::add(h, open);
            f = V::max(V::add(f, extend), h_open);
            carry = V::max(V::add(carry, extend), h_open);
        }
        if (!V::any(V::greater(carry, V::max(f, zero)))) return true;
    }
    return false;
}

// The lane carry of one column. Most carries end within a few segments of
// the lane they enter, and then none crosses into the next one: each lane's
// own carry, swept down its first segments (tested at every segment), is
// then the whole correction, and no lane prefix maximum is needed.
// Otherwise the prefix maximum C is swept down the whole column. C is at
// least each lane's own carry and takes the same steps, so the first
// sweep's raises are at most the H that C's sweep stores. What they can
// change is the F that ends C's sweep, recomputed from the stored H: a cell
// raised to the own carry c(s) at segment s adds c(s) + open + k * extend to
// F k segments further down, where C stands at least at
// c(s) + (k + 1) * extend.
//   open < extend: that is strictly below C, so C <= max(F, 0) holds
//     exactly when it holds for the H before the raises, and C's sweep
//     stops where it would have without the first sweep.
//   open == extend: the two can be equal, and C's sweep would stop at the
//     top of a lane whose own carry was cut off after the first segments,
//     leaving the H below them too low. So the first sweep keeps the H it
//     raises and they are put back before C's sweep, which then runs on the
//     column exactly as the first sweep found it.
template <typename V, typename T, bool equal_gaps>
void apply_lane_carry(typename V::vec carry, T* hs, uint64_t segments, T extend_score,
                      typename V::vec open, typename V::vec extend) {
    // A carry still alive after a few segments is likely to cross: the
    // prefix path takes over from there.
    constexpr uint64_t most = 8;
    const uint64_t tried = std::min<uint64_t>(segments, most);
    typename V::vec before[equal_gaps ? most : 1];
    if (sweep_prefix_carry<V, T, equal_gaps>(carry, hs, tried, open, extend, 1, before)) return;
    if constexpr (equal_gaps) {
        for (uint64_t s = 0; s < tried; ++s) V::store(hs + s * V::count, before[s]);
    }
    carry = detail::lane_prefix_max<detail::PrefixPolicy::floor_at_zero, V>(carry, segments,
                                                                            extend_score);
    sweep_prefix_carry<V, T>(carry, hs, segments, open, extend);
}

// Both forms of apply_lane_carry, chosen by the gap scores.
template <typename V, typename T>
void apply_lane_carry(typename V::vec carry, T* hs, uint64_t segments, T open_score,
                      T extend_score, typename V::vec open, typename V::vec extend) {
    if (open_score == extend_score)
        apply_lane_carry<V, T, true>(carry, hs, segments, extend_score, open, extend);
    else
        apply_lane_carry<V, T, false>(carry, hs, segments, extend_score, open, extend);
}

// int32, 1024 positions, gap_open <= gap_extend <= 0: extension dominates
// re-opening, so the carry needs no E revision.
template <typename T, typename Ops>
int64_t affine_kernel_1024(StripedAffineContext<T>& c, const uint64_t* offsets, size_t count,
                           int64_t limit);

// `limit`: see TrialStop; the default runs the whole kernel.
template <typename T, typename Ops>
int64_t affine_kernel(StripedAffineContext<T>& c, const uint64_t* offsets, size_t count,
                      int64_t limit = detail::no_limit<T>) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    const uint64_t S = c.segment_count;
    if (S == 0 || count == 0) return 0;
    const T O = c.gap_open, X = c.gap_extend;
    if constexpr (BuildModule::kernels_1024 && std::is_same_v<T, int32_t>) {
        if (c.query_length == 1024 && S == 128 && O <= X && X <= 0)
            return affine_kernel_1024<T, Ops>(c, offsets, count, limit);
    }
    const detail::TrialStop<V, T> trial(limit, count);
    StopPoll poll;
    reset_rows(c);
    const vec vo = V::broadcast(O), vx = V::broadcast(X), zero = V::zero();
    const detail::RealLanes<V> real(c.query_length, S);
    const vec open_less_extend = V::broadcast(T(O - X));
    // A lane's carry changes nothing when it is at most max(H + open -
    // extend, 0) for the H of the lane's first segment: it raises no H there,
    // and the gap it continues is no better than the one that H opens, which
    // the sweep has carried already. When no lane's carry passes, none
    // arrives from a lower lane either, and the correction is skipped.
    // (Only read with open <= extend <= 0, where O - X lies in T.)
    auto carry_floor = [&](const T* row) {
        return V::max(V::add(V::load(row), open_less_extend), zero);
    };
    const bool prefix = O <= 0 && X <= 0 && X >= O;
    const bool early_stop = O <= 0 && X <= 0;
    detail::SplitMaximum<V> best;
    vec hmax = zero;
    T* hs = c.h_load.data();  // one H row, rewritten in place
    T* ec = c.e_column.data();
    const T* profile = c.profile.data();

    // A vertical-gap value f meeting segment s: raise H (and the E it opens)
    // where f is larger, then continue the gap down the lane.
    auto carry_into = [&](vec f, uint64_t s) {
        vec h = V::load(hs + s * L);
        if (V::any(V::greater(f, h))) {
            h = V::max(h, f);
            V::store(hs + s * L, h);
            V::store(ec + s * L, V::max(V::load(ec + s * L), V::add(h, vo)));
            hmax = V::max_masked(hmax, h, real.at(s));
        }
        return V::max(V::add(f, vx), V::add(h, vo));
    };

    for (size_t j = 0; j < count; ++j) {
        vec f = detail::affine_column_sweep<V>(profile + offsets[j], hs, ec, S, real.split,
                                               vo, vx, best);
        if (prefix) {
            // Only positive carries can raise a cell: start from the clamped
            // shifted F so that the saturated lane constants never wrap; the
            // prefix maximum of carries that are all 0 is 0.
            vec carry = V::max(V::template shift_up<1>(f), zero);
            if (V::any(V::greater(carry, carry_floor(hs))))
                apply_lane_carry<V, T>(carry, hs, S, O, X, vo, vx);
        } else {
            for (uint64_t pass = 0; pass < L; ++pass) {
                f = V::template shift_up_fill<1>(f, O);
                for (uint64_t s = 0; s < S; ++s) f = carry_into(f, s);
                if (early_stop && !V::any(V::greater(f, zero))) break;
            }
        }
        poll.cells(S * L);
        if (trial.stop(j, best.long_part, best.short_part, hmax)) return limit + 1;
    }
    return std::max<int64_t>(0, V::hmax(best.merged(real, hmax)));
}

template <typename T, typename Ops>
int64_t affine_kernel_1024(StripedAffineContext<T>& c, const uint64_t* offsets, size_t count,
                           int64_t limit) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t S = 128;
    const T O = c.gap_open, X = c.gap_extend;
    reset_rows(c);
    const vec vo = V::broadcast(O), vx = V::broadcast(X), zero = V::zero();
    const vec open_less_extend = V::broadcast(T(O - X));
    // As in affine_kernel.
    auto carry_floor = [&](const T* row) {
        return V::max(V::add(V::load(row), open_less_extend), zero);
    };
    detail::SplitMaximum<V> best;  // every position is real: one accumulator
    T* hs = c.h_load.data();  // one H row, rewritten in place
    T* ec = c.e_column.data();
    const T* profile = c.profile.data();
    const detail::TrialStop<V, T> trial(limit, count);
    StopPoll poll;
    for (size_t j = 0; j < count; ++j) {
        const vec f = detail::affine_column_sweep<V>(profile + offsets[j], hs, ec, S, 0, vo,
                                                     vx, best);
        vec carry = V::max(V::template shift_up<1>(f), zero);
        if (V::any(V::greater(carry, carry_floor(hs))))
            apply_lane_carry<V, T>(carry, hs, S, O, X, vo, vx);
        poll.cells(S * V::count);
        if (trial.stop(j, best.short_part, best.short_part, best.short_part)) return limit + 1;
    }
    return std::max<int64_t>(0, V::hmax(best.short_part));
}

}  // namespace

template <typename T>
int64_t farrar_local_affine_kernel(StripedAffineContext<T>& context, const uint64_t* offsets,
                                   size_t offset_count) {
    return affine_kernel<T, BuildSimdOps>(context, offsets, offset_count);
}

template <typename T>
std::vector<int64_t> run_local_affine_batch(StripedAffineBatchContext<T>& context) {
    return detail::score_batch_targets(
        context, false,
        [](StripedAffineBatchContext<T>& head, const uint64_t* offsets, size_t count) {
            return affine_kernel<T, BuildSimdOps>(head, offsets, count);
        });
}

template <typename T>
int64_t one_shot_local_affine_score(lane_tag<T> tag, const EncodedPair& pair, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    StripedAffineContext<T> context =
        build_local_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
    return farrar_local_affine_kernel(context, context.target_offsets.data(),
                                      context.target_offsets.size());
}

#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t farrar_local_affine_kernel(StripedAffineContext<T>&, const uint64_t*,         \
        size_t);                                                                                   \
    template std::vector<int64_t> run_local_affine_batch(StripedAffineBatchContext<T>&);           \
    template int64_t one_shot_local_affine_score(lane_tag<T>, const EncodedPair&, int64_t,         \
        int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

int64_t dispatch_one_shot_local_affine_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend) {
    return by_lane_width(pair.width, "unsupported affine Farrar score width", [&](auto tag) {
        return one_shot_local_affine_score(tag, pair, match, mismatch, gap_open, gap_extend);
    });
}

std::vector<int64_t> local_affine_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend) {
    return by_lane_width(batch.width, "unsupported batch affine Farrar score width", [&](auto tag) {
        auto context = build_local_affine_batch_context(tag, batch, match, mismatch, gap_open,
                                                        gap_extend);
        return run_local_affine_batch(context);
    });
}

}  // namespace morvane::farrar_fixed_kernel

namespace morvane::farrar_fixed_kernel {

namespace {

// Local affine scores in lanes of T, each proven or `narrow::unproven`.
template <typename T>
int64_t trial_local_affine_score(lane_tag<T> tag, const EncodedPair& pair, int64_t match,
                                 int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    if (!narrow::local_lanes_hold<T>(match, mismatch, gap_open, gap_extend)) return narrow::unproven;
    const int64_t limit = narrow::local_trial_limit<T>(match, mismatch, gap_open, gap_extend);
    StripedAffineContext<T> context =
        build_local_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
    const int64_t s = affine_kernel<T, BuildSimdOps>(context, context.target_offsets.data(),
                                                     context.target_offsets.size(), limit);
    return s <= limit ? s : narrow::unproven;
}

template <typename T>
std::vector<int64_t> trial_local_affine_batch(lane_tag<T> tag, const EncodedBatch& batch,
                                              int64_t match, int64_t mismatch,
                                              int64_t gap_open, int64_t gap_extend) {
    if (!narrow::local_lanes_hold<T>(match, mismatch, gap_open, gap_extend))
        return std::vector<int64_t>(batch.target_codes.size(), narrow::unproven);
    const int64_t limit = narrow::local_trial_limit<T>(match, mismatch, gap_open, gap_extend);
    StripedAffineBatchContext<T> context =
        build_local_affine_batch_context(tag, batch, match, mismatch, gap_open, gap_extend);
    return detail::score_batch_targets(
        context, false,
        [limit](StripedAffineBatchContext<T>& head, const uint64_t* offsets, size_t count) {
            const int64_t s = affine_kernel<T, BuildSimdOps>(head, offsets, count, limit);
            return s <= limit ? s : narrow::unproven;
        });
}

}  // namespace

int64_t local_affine_score_narrow_first(const EncodedPair& pair, int64_t match,
                                        int64_t mismatch, int64_t gap_open,
                                        int64_t gap_extend) {
    return narrow::pair_narrow_first(
        pair,
        [&](auto tag) {
            return trial_local_affine_score(tag, pair, match, mismatch, gap_open, gap_extend);
        },
        [&] {
            return dispatch_one_shot_local_affine_score(pair, match, mismatch, gap_open,
                                                        gap_extend);
        });
}

std::vector<int64_t> local_affine_batch_scores_narrow_first(const EncodedBatch& batch,
                                                            int64_t match, int64_t mismatch,
                                                            int64_t gap_open,
                                                            int64_t gap_extend) {
    return narrow::batch_narrow_first(
        batch,
        [&](auto tag, const EncodedBatch& part) {
            return trial_local_affine_batch(tag, part, match, mismatch, gap_open, gap_extend);
        },
        [&](const EncodedBatch& part) {
            return local_affine_batch_scores(part, match, mismatch, gap_open, gap_extend);
        });
}

}  // namespace morvane::farrar_fixed_kernel
