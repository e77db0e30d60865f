/*
 * Computes striped Smith-Waterman scores with a linear gap penalty, one H row per run that each
 * target column rewrites in place. `linear_kernel` sweeps each column with `linear_column_sweep`,
 * then repairs the vertical gaps that cross from one lane into the next. When the build enables
 * it, a query of exactly 1024 positions with gap <= 0 goes to `linear_kernel_1024` instead. The
 * public wrappers build a context with the default profile settings for one pair or a batch. The
 * narrow-first entry points run the same kernel with a limit in narrower lanes, return
 * `narrow::unproven` when the score may have overflowed, and leave reruns at wider widths to the
 * helpers in narrow_lanes.hpp.
 */
#include "scoring/local_linear_kernel.hpp"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "scoring/lane_width.hpp"
#include "scoring/linear_context.hpp"
#include "scoring/narrow_lanes.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/striped_kernel_support.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

// The kernels keep one H row, h_load, rewritten in place column by column;
// E comes from that row, so h_store and e_column are not used.
template <typename T>
void reset_rows(StripedLinearContext<T>& c) {
    // Zero is the local score against an empty target prefix, so every run starts from this row
    // whatever an earlier run left in it.
    std::fill(c.h_load.begin(), c.h_load.end(), T(0));
}

// Query of exactly 1024 positions with gap <= 0: the vertical carry across
// lanes is one lane prefix maximum and one sweep that stops early.
template <typename T, typename Ops>
int64_t linear_kernel_1024(StripedLinearContext<T>& c, const uint64_t* offsets, size_t count,
                           int64_t limit) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    // A context that carries a precomputed closed form returns it without touching the rows.
    if (c.has_shortcut) return c.shortcut_score;
    const uint64_t S = c.segment_count;
    // Only the exact layout is handled here; with 16 lanes, for example, S must be 64.
    if (S != 1024 / L || count == 0) return 0;
    reset_rows(c);
    const vec vgap = V::broadcast(c.gap), zero = V::zero();
    detail::SplitMaximum<V> best;  // every position is real: one accumulator
    T* hs = c.h_load.data();  // one H row, rewritten in place
    const T* profile = c.profile.data();
    // For the other variants the carry sweep below continues through every segment even after a
    // segment raises nothing.
    const bool early_stop = c.kernel_variant == 0 || c.kernel_variant == 4 || c.kernel_variant == 6;
    // When it fires, the kernel returns limit + 1, a value the narrow-first callers always treat
    // as unproven.
    const detail::TrialStop<V, T> trial(limit, count);
    StopPoll poll;
    // Columns run in blocks so that `poll.cells` is told of the finished cells once per block
    // rather than once per column.
    const size_t block = poll_block_columns(S * L);
    for (size_t j0 = 0; j0 < count; j0 += block) {
        const size_t j1 = std::min(count, j0 + block);
        for (size_t j = j0; j < j1; ++j) {
            const vec f =
                detail::linear_column_sweep<V>(profile + offsets[j], hs, S, 0, vgap, best);
            // Moves each lane's F, the gap leaving the bottom of its stripe, into the next lane.
            // The floor at zero drops carries that can never beat a local H, which is itself never
            // below 0.
            vec carry = V::max(V::template shift_up<1>(f), zero);
            // A prefix maximum over the lanes, floored at zero, combines each lane's carry with
            // those arriving from the lanes above it. One sweep down the segments then replaces up
            // to L separate passes.
            carry = detail::lane_prefix_max<detail::PrefixPolicy::floor_at_zero, V>(carry, S,
                                                                                  c.gap);
            // When no lane carries anything positive, nothing can be raised and the sweep is
            // skipped.
            if (V::any(V::greater(carry, zero))) {
                for (uint64_t s = 0; s < S; ++s) {
                    const vec h = V::load(hs + s * L);
                    const bool raised = V::any(V::greater(carry, h));
                    // By the invariant stated in `linear_kernel`, a segment that raises no lane
                    // means no segment below it would be raised either.
                    if (early_stop && !raised) break;
                    const vec nh = V::max(h, carry);
                    V::store(hs + s * L, nh);
                    // A raised H can be a new best score, so it enters the maximum as it is
                    // stored.
                    best.short_part = V::max(best.short_part, nh);
                    // Floored: a carry of 0 or less raises nothing, and so the
                    // lanes never wrap however far it falls.
                    carry = V::max(V::add(carry, vgap), zero);
                }
            }
            // All three parts are the same single accumulator, because no position here is
            // padding.
            if (trial.stop(j, best.short_part, best.short_part, best.short_part))
                return limit + 1;
        }
        poll.cells((j1 - j0) * S * L);
    }
    // The floor at 0 stands for the empty local alignment.
    return std::max<int64_t>(0, V::hmax(best.short_part));
}

template <typename T, typename Ops>
int64_t linear_kernel(StripedLinearContext<T>& c, const uint64_t* offsets, size_t count,
                      int64_t limit = detail::no_limit<T>) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    if (c.has_shortcut) return c.shortcut_score;
    const uint64_t S = c.segment_count;
    if (S == 0 || count == 0) return 0;
    // This is a compile-time gate: the 1024-position path exists only in builds with
    // `kernels_1024` and only for lanes of at most 32 bits.
    if constexpr (BuildModule::kernels_1024 && sizeof(T) <= 4) {
        // The query must fill every lane exactly, leaving no padding positions, so the single
        // accumulator is correct.
        if (c.gap <= 0 && c.query_length == S * L && S == 1024 / L)
            return linear_kernel_1024<T, Ops>(c, offsets, count, limit);
    }
    reset_rows(c);
    const vec vgap = V::broadcast(c.gap), zero = V::zero();
    const detail::TrialStop<V, T> trial(limit, count);
    StopPoll poll;
    // Separates real query positions from padding lanes when query_length < S * L. Only real
    // positions may count toward the maximum.
    const detail::RealLanes<V> real(c.query_length, S);
    detail::SplitMaximum<V> best;
    // Holds the maxima from the gap > 0 correction, masked to real lanes; it stays zero when gap
    // <= 0.
    vec hmax = zero;
    T* hs = c.h_load.data();  // one H row, rewritten in place
    const T* profile = c.profile.data();
    const size_t block = poll_block_columns(S * L);
    for (size_t j0 = 0; j0 < count; j0 += block) {
        const size_t j1 = std::min(count, j0 + block);
        for (size_t j = j0; j < j1; ++j) {
            vec f = detail::linear_column_sweep<V>(profile + offsets[j], hs, S, real.split, vgap,
                                                   best);
            // Vertical gaps that cross into the next lane. A stored H is at
            // least the H above it plus gap, so once the carried F raises no
            // lane of a segment it raises nothing further down, nor in a later
            // pass: the correction ends there.
            if (c.gap <= 0) {
                // Each pass moves F down one lane boundary, so L passes reach every lane.
                for (uint64_t pass = 0; pass < L; ++pass) {
                    f = V::template shift_up<1>(f);
                    uint64_t s = 0;
                    for (; s < S; ++s) {
                        const vec h = V::load(hs + s * L);
                        if (!V::any(V::greater(f, h))) break;
                        V::store(hs + s * L, V::max(h, f));
                        // Floored like the 1024-position carry.
                        f = V::max(V::add(f, vgap), zero);
                    }
                    // A segment stopped the sweep, so later passes would raise nothing either.
                    if (s < S) break;
                }
            } else {
                // With a positive gap, F grows as it extends, so there is no early exit. Every
                // pass visits every segment and records the raised H values in hmax.
                for (uint64_t pass = 0; pass < L; ++pass) {
                    f = V::template shift_up<1>(f);
                    for (uint64_t s = 0; s < S; ++s) {
                        const vec h = V::max(V::load(hs + s * L), f);
                        V::store(hs + s * L, h);
                        hmax = V::max_masked(hmax, h, real.at(s));
                        f = V::add(f, vgap);
                    }
                }
            }
            if (trial.stop(j, best.long_part, best.short_part, hmax))
                return limit + 1;
        }
        poll.cells((j1 - j0) * S * L);
    }
    // The result merges the real-lane maxima from the sweep with those from the correction.
    return std::max<int64_t>(0, V::hmax(best.merged(real, hmax)));
}

}  // namespace

template <typename T>
int64_t farrar_local_linear_kernel(StripedLinearContext<T>& context) {
    // Scores the context's own target, using every one of its offsets.
    return linear_kernel<T, BuildSimdOps>(context, context.target_offsets.data(),
                                          context.target_offsets.size());
}

template <typename T>
std::vector<int64_t> run_local_score_batch(StripedLinearBatchContext<T>& context,
                                           bool use_closed_forms) {
    // `score_batch_targets` calls the lambda once per target and returns the scores in input
    // order.
    return detail::score_batch_targets(
        context, use_closed_forms,
        [](StripedLinearBatchContext<T>& head, const uint64_t* offsets, size_t count) {
            return linear_kernel<T, BuildSimdOps>(head, offsets, count);
        });
}

template <typename T>
int64_t one_shot_local_linear_score(lane_tag<T> tag, const EncodedPair& pair, int64_t match,
                                    int64_t mismatch, int64_t gap) {
    StripedLinearContext<T> context =
        build_local_linear_context(tag, pair, match, mismatch, gap, default_profile_mode,
                                   default_profile_chunk, default_kernel_variant);
    return farrar_local_linear_kernel(context);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t farrar_local_linear_kernel(StripedLinearContext<T>&);                         \
    template std::vector<int64_t> run_local_score_batch(StripedLinearBatchContext<T>&, bool);      \
    template int64_t one_shot_local_linear_score(lane_tag<T>, const EncodedPair&, int64_t,         \
        int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

int64_t dispatch_one_shot_local_linear_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap) {
    // `by_lane_width` hands the matching lane tag to the lambda; any other width throws with this
    // message.
    return by_lane_width(pair.width, "unsupported Farrar score width", [&](auto tag) {
        return one_shot_local_linear_score(tag, pair, match, mismatch, gap);
    });
}

std::vector<int64_t> local_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap) {
    return by_lane_width(batch.width, "unsupported batch Farrar score width", [&](auto tag) {
        auto context = build_local_linear_batch_context(tag, batch, match, mismatch, gap,
                                                        default_profile_mode,
                                                        default_profile_chunk,
                                                        default_kernel_variant);
        return run_local_score_batch(context);
    });
}

}  // namespace morvane::farrar_fixed_kernel

namespace morvane::farrar_fixed_kernel {

namespace {

// Local linear scores in lanes of T, each proven or `narrow::unproven`; a
// closed form is exact at any width.
template <typename T, typename Context>
int64_t trial_local_linear_kernel(Context& head, const uint64_t* offsets, size_t count,
                                  int64_t limit) {
    // A closed form is exact at any lane width, so it needs no proof.
    if (head.has_shortcut) return head.shortcut_score;
    const int64_t s = linear_kernel<T, BuildSimdOps>(head, offsets, count, limit);
    // A score above the limit, including the kernel's limit + 1 from an early stop, may hide an
    // overflow. For example, in int8 lanes with match 2, mismatch -1 and gap -3 the limit is 127 -
    // 2 = 125, so a reported 126 is unproven.
    return s <= limit ? s : narrow::unproven;
}

template <typename T>
int64_t trial_local_linear_score(lane_tag<T> tag, const EncodedPair& pair, int64_t match,
                                 int64_t mismatch, int64_t gap) {
    // The linear gap is passed as both open and extend. If the lanes cannot hold the parameters,
    // the pair is unproven and no context is built.
    if (!narrow::local_lanes_hold<T>(match, mismatch, gap, gap)) return narrow::unproven;
    const int64_t limit = narrow::local_trial_limit<T>(match, mismatch, gap, gap);
    StripedLinearContext<T> context =
        build_local_linear_context(tag, pair, match, mismatch, gap, default_profile_mode,
                                   default_profile_chunk, default_kernel_variant);
    return trial_local_linear_kernel<T>(context, context.target_offsets.data(),
                                        context.target_offsets.size(), limit);
}

template <typename T>
std::vector<int64_t> trial_local_linear_batch(lane_tag<T> tag, const EncodedBatch& batch,
                                              int64_t match, int64_t mismatch, int64_t gap) {
    // Every target of the batch is then unproven, one entry per target.
    if (!narrow::local_lanes_hold<T>(match, mismatch, gap, gap))
        return std::vector<int64_t>(batch.target_codes.size(), narrow::unproven);
    const int64_t limit = narrow::local_trial_limit<T>(match, mismatch, gap, gap);
    StripedLinearBatchContext<T> context = build_local_linear_batch_context(
        tag, batch, match, mismatch, gap, default_profile_mode, default_profile_chunk,
        default_kernel_variant);
    // Closed forms are used because this context was built for local scoring.
    return detail::score_batch_targets(
        context, true,
        [limit](StripedLinearBatchContext<T>& head, const uint64_t* offsets, size_t count) {
            return trial_local_linear_kernel<T>(head, offsets, count, limit);
        });
}

}  // namespace

int64_t local_linear_score_narrow_first(const EncodedPair& pair, int64_t match,
                                        int64_t mismatch, int64_t gap) {
    // Pairs below `pair_trial_cells` cells go straight to `full`. Larger pairs try each width from
    // 8 bits up until one proves its score.
    return narrow::pair_narrow_first(
        pair,
        [&](auto tag) { return trial_local_linear_score(tag, pair, match, mismatch, gap); },
        [&] { return dispatch_one_shot_local_linear_score(pair, match, mismatch, gap); });
}

std::vector<int64_t> local_linear_batch_scores_narrow_first(const EncodedBatch& batch,
                                                            int64_t match, int64_t mismatch,
                                                            int64_t gap) {
    // Targets still unproven move one width up as a smaller batch, and any left at the rule's
    // width are scored by the full-width kernel.
    return narrow::batch_narrow_first(
        batch,
        [&](auto tag, const EncodedBatch& part) {
            return trial_local_linear_batch(tag, part, match, mismatch, gap);
        },
        [&](const EncodedBatch& part) {
            return local_linear_batch_scores(part, match, mismatch, gap);
        });
}

}  // namespace morvane::farrar_fixed_kernel
