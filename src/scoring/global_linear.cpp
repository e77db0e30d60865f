// Striped global (Needleman-Wunsch) linear-gap score kernel, the one-pair
// scorer built on it and, in the first module, the batch builder and runner
// that share one query profile across many targets.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "scoring/global_scores.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/linear_context.hpp"
#include "scoring/narrow_lanes.hpp"
#include "scoring/striped_kernel_support.hpp"
#include "scoring/stop_poll.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

// A boundary cell: count gap positions, wrapped like every other sum, or
// saturated at the lane limits on trial (see narrow_lanes.hpp).
template <typename T, bool tracked>
T boundary(uint64_t count, T g) {
    if constexpr (tracked) return detail::saturated_product<T>(count, g);
    else return wrap_cast<T>(widen(g) * count);
}

// With `range` (a trial in narrow lanes, gap <= 0 only), the largest H taken
// as a diagonal predecessor over real positions goes into `range->high`, and
// the bound on what the cells at the lane minimum among them could lift the
// score by into `range->restart_gain`.
template <typename T, typename Ops, bool tracked = false, typename Context>
int64_t global_linear_kernel(Context& ctx, const uint64_t* offsets, size_t columns,
                             detail::ObservedRange* range = nullptr) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    constexpr T minus_inf = std::numeric_limits<T>::min();

    if (ctx.has_shortcut) return ctx.shortcut_score;
    const uint64_t m = ctx.query_length;
    const uint64_t n = ctx.target_length;
    const T g = ctx.gap;
    if (m == 0 || n == 0) {
        return int64_t(widen(g) * (m + n));  // in 64 bits, not in the lane type
    }

    const uint64_t S = ctx.segment_count;
    T* prev = ctx.h_load.data();
    T* cur = ctx.h_store.data();

    // Column 0: H(p + 1, 0) = g * (p + 1); padding is minus infinity.
    for (uint64_t i = 0; i < S; ++i) {
        for (uint64_t k = 0; k < L; ++k) {
            const uint64_t p = k * S + i;
            prev[i * L + k] = p < m ? boundary<T, tracked>(p + 1, g) : minus_inf;
        }
    }
    for (uint64_t c = 0; c < ctx.h_store.size(); ++c) cur[c] = minus_inf;

    const vec v_gap = V::broadcast(g);
    const vec v_min = V::broadcast(minus_inf);

    const T* profile = ctx.profile.data();
    const detail::RealLanes<V> real(m, S);
    detail::SplitRange<V, T> seen;
    std::optional<narrow::RestartWatch<V, T>> watch;
    StopPoll poll;
    if constexpr (tracked) {
        if (g > 0) {  // never tried: nothing below would prove it
            range->high = std::numeric_limits<int64_t>::max();
            return 0;
        }
        watch.emplace(m, n, S, columns, int64_t(g), int64_t(g), range);
    }

    if (g <= 0) {
        // Non-positive gaps: the best carry into each lane is a prefix
        // maximum C over the lower lanes, and the sweep it drives down the
        // segments has a closed form: segment i's final H is
        // max(H, C + i * g) (the sweep's carry is max(C + i * g, the
        // column's own F), which the column's H already covers). The next
        // column applies it as it loads each segment, so no second pass
        // runs. Lane 0 of C enters as F(1, j + 1), which the column already
        // applied, in place of minus infinity, so no addition meets it.
        //
        // The start column needs no correction: its segment 0 extended by
        // i * g is exactly its segment i.
        constexpr auto policy =
            tracked ? detail::PrefixPolicy::saturating : detail::PrefixPolicy::guard_minimum;
        vec C = V::load(prev);
        vec last = V::load(prev + (S - 1) * L);  // final H of segment S - 1
        const vec v_last_step = V::broadcast(wrap_cast<T>(widen(g) * (S - 1)));
        const uint64_t block = poll_block_columns(m);
        for (uint64_t j0 = 0; j0 < columns; j0 += block) {
            const uint64_t j1 = std::min<uint64_t>(columns, j0 + block);
            for (uint64_t j = j0; j < j1; ++j) {
                const T* P = profile + offsets[j];
                const T f_top = boundary<T, tracked>(j + 2, g);
                // H(0, j) enters lane 0 of the diagonal; H(0, j + 1) + g starts F.
                vec D = V::template shift_up_fill<1>(last, boundary<T, tracked>(j, g));
                vec F = V::template shift_up_fill<1>(v_min, f_top);
                vec carry = C;
                vec H = F;
                detail::ranged_sweep<tracked>(seen, real, 0, S, [&](uint64_t i, vec& low, vec& high) {
                    const vec h_prev = V::max(V::load(prev + i * L), carry);
                    if constexpr (tracked) {
                        low = V::min(low, h_prev);
                        high = V::max(high, h_prev);
                    }
                    carry = V::add(carry, v_gap);
                    H = V::max(V::max(V::add(D, V::load(P + i * L)), V::add(h_prev, v_gap)), F);
                    V::store(cur + i * L, H);
                    F = V::add(H, v_gap);
                    D = h_prev;
                });
                C = detail::lane_prefix_max<policy, V>(V::template shift_up_fill<1>(F, f_top), S, g);
                last = V::max(H, V::add(C, v_last_step));
                std::swap(prev, cur);
                if constexpr (tracked) {
                    if (watch->hopeless(seen, real, j, prev, int64_t(boundary<T, tracked>(j + 1, g)))) {
                        range->high = std::numeric_limits<int64_t>::max();
                        return 0;
                    }
                }
            }
            poll.cells((j1 - j0) * m);
        }
        // The last column's own correction, so that its row is final.
        detail::carry_down<V>(prev, S, C, v_gap);
    } else {
        // Padding cells take wrapped values; their lanes never count as raised.
        const vec ceiling = detail::padding_ceiling<V, T>(m, S);
        auto above = [&](vec a, vec h) { return V::any(V::greater(a, V::max(h, ceiling))); };
        const uint64_t block = poll_block_columns(m);
        for (uint64_t j0 = 0; j0 < columns; j0 += block) {
            const uint64_t j1 = std::min<uint64_t>(columns, j0 + block);
            for (uint64_t j = j0; j < j1; ++j) {
                const T* P = profile + offsets[j];
                // H(0, j) enters lane 0 of the diagonal; H(0, j + 1) + g starts F.
                vec D = V::template shift_up_fill<1>(V::load(prev + (S - 1) * L), wrap_cast<T>(widen(g) * j));
                vec F = V::template shift_up_fill<1>(v_min, wrap_cast<T>(widen(g) * (j + 2)));
                for (uint64_t i = 0; i < S; ++i) {
                    vec H = V::max(V::add(D, V::load(P + i * L)),
                                   V::add(V::load(prev + i * L), v_gap));
                    H = V::max(H, F);
                    V::store(cur + i * L, H);
                    F = V::add(H, v_gap);
                    D = V::load(prev + i * L);
                }

                // Positive gaps: a run crossing lanes gains at every position, so
                // no prefix over whole lanes bounds it; the carry goes round again
                // one lane up, at most L rounds. The carry after a segment is the
                // updated H + g; once it raises no real lane of H, the next carry
                // is H + g, which the column (or the previous round) already
                // applied, and so is every later one: the remaining steps and
                // rounds would change no real cell.
                vec C = F;
                for (uint64_t pass = 0; pass < L; ++pass) {
                    C = V::template shift_up_fill<1>(C, minus_inf);
                    uint64_t i = 0;
                    for (; i < S; ++i) {
                        const vec H = V::load(cur + i * L);
                        if (!above(C, H)) break;
                        const vec Hn = V::max(H, C);
                        V::store(cur + i * L, Hn);
                        C = V::add(Hn, v_gap);
                    }
                    if (i < S) break;
                }
                std::swap(prev, cur);
            }
            poll.cells((j1 - j0) * m);
        }
    }
    if constexpr (tracked) range->high = seen.result(real).high;
    const uint64_t p = m - 1;
    return int64_t(prev[(p % S) * L + p / S]);
}

}  // namespace

int64_t dispatch_global_linear_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                     int64_t gap) {
    return by_lane_width(pair.width, "unsupported global Farrar score width", [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Closed form first, else the alphabet profile, offsets and rows.
        auto context = build_linear_context(tag, pair, match, mismatch, gap, profile_alphabet,
                                            default_profile_chunk, default_kernel_variant,
                                            false, ScoreKind::global);
        return global_linear_kernel<T, BuildSimdOps>(context, context.target_offsets.data(),
                                       context.target_offsets.size());
    });
}

namespace {

// A global linear score on trial in lanes of T (see narrow_lanes.hpp), on a
// context of that width whose target is loaded: proven, or
// `narrow::unproven`. Closed forms and empty sides are exact in any lanes.
template <typename T, typename Context>
int64_t trial_global_linear_kernel(Context& context, const uint64_t* offsets, size_t count,
                                   int64_t match, int64_t mismatch, int64_t gap,
                                   bool early_stops = true) {
    const uint64_t m = context.query_length, n = context.target_length;
    if (context.has_shortcut || m == 0 || n == 0)
        return global_linear_kernel<T, BuildSimdOps>(context, offsets, count);
    if (early_stops && !narrow::global_worth_trying<T>(m, n, match, mismatch, gap, gap)) return narrow::unproven;
    return narrow::restart_trial<T>(match, mismatch, early_stops, [&](detail::ObservedRange* range) {
        return global_linear_kernel<T, detail::SaturatingOps<BuildSimdOps>, true>(
            context, offsets, count, range);
    });
}

}  // namespace

template <typename T>
int64_t global_linear_trial_score(lane_tag<T> tag, const EncodedPair& pair, int64_t match,
                                  int64_t mismatch, int64_t gap, bool early_stops) {
    if constexpr (sizeof(T) > 2) {
        return narrow::unproven;
    } else {
        const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
        if (!narrow::global_lanes_hold<T>(match, mismatch, gap, gap, m) ||
            (early_stops && !narrow::global_worth_trying<T>(m, n, match, mismatch, gap, gap)))
            return narrow::unproven;
        auto context = build_linear_context(tag, pair, match, mismatch, gap, profile_alphabet,
                                            default_profile_chunk, default_kernel_variant,
                                            false, ScoreKind::global);
        return trial_global_linear_kernel<T>(context, context.target_offsets.data(),
                                             context.target_offsets.size(), match, mismatch,
                                             gap, early_stops);
    }
}

#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t global_linear_trial_score(lane_tag<T>, const EncodedPair&, int64_t,           \
        int64_t, int64_t, bool);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

int64_t global_linear_score_narrow_first(const EncodedPair& pair, int64_t match,
                                         int64_t mismatch, int64_t gap) {
    return narrow::pair_narrow_first(
        pair,
        [&](auto tag) { return global_linear_trial_score(tag, pair, match, mismatch, gap, true); },
        [&] { return dispatch_global_linear_score(pair, match, mismatch, gap); });
}

// The profile is always the alphabet one: mode and chunk are not used.
template <typename T>
StripedLinearBatchContext<T> build_global_linear_batch_context(lane_tag<T> tag,
                                                               const EncodedBatch& batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap, int32_t, uint64_t,
                                                               uint32_t kernel_variant) {
    return build_linear_batch_context(tag, batch, match, mismatch, gap, profile_alphabet,
                                      default_profile_chunk, kernel_variant, ScoreKind::global);
}

// An object prepared for local scoring holds local closed forms; the kernel
// alone gives the global score for every input.
template <typename T>
std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<T>& context,
                                             bool use_shortcuts) {
    return detail::score_batch_targets(
        context, use_shortcuts,
        [](StripedLinearBatchContext<T>& head, const uint64_t* offsets, size_t count) {
            return global_linear_kernel<T, BuildSimdOps>(head, offsets, count);
        });
}

#define MORVANE_INSTANCES(T)                                                                       \
    template StripedLinearBatchContext<T> build_global_linear_batch_context(lane_tag<T>,           \
        const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);              \
    template std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<T>&, bool);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

std::vector<int64_t> global_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap) {
    return by_lane_width(batch.width, "unsupported batch Farrar score width", [&](auto tag) {
        auto context = build_global_linear_batch_context(tag, batch, match, mismatch, gap,
                                                         default_profile_mode,
                                                         default_profile_chunk,
                                                         default_kernel_variant);
        return run_global_linear_batch(context, true);
    });
}

namespace {

template <typename T>
std::vector<int64_t> trial_global_linear_batch(lane_tag<T> tag, const EncodedBatch& batch,
                                               int64_t match, int64_t mismatch, int64_t gap) {
    if constexpr (sizeof(T) > 2) {
        return std::vector<int64_t>(batch.target_codes.size(), narrow::unproven);
    } else {
        if (!narrow::global_lanes_hold<T>(match, mismatch, gap, gap, batch.query_codes.size()))
            return std::vector<int64_t>(batch.target_codes.size(), narrow::unproven);
        // Only the targets worth a trial are built and run.
        const std::vector<size_t> chosen =
            narrow::global_targets_worth_trying<T>(batch, match, mismatch, gap, gap);
        std::vector<int64_t> scores(batch.target_codes.size(), narrow::unproven);
        if (chosen.empty()) return scores;
        EncodedBatch subset;
        const bool all = chosen.size() == batch.target_codes.size();
        if (!all) subset = narrow::batch_subset(batch, chosen);
        StripedLinearBatchContext<T> context = build_global_linear_batch_context(
            tag, all ? batch : subset, match, mismatch, gap, default_profile_mode,
            default_profile_chunk, default_kernel_variant);
        narrow::TrialOdds odds;
        const std::vector<int64_t> got = detail::score_batch_targets(
            context, true,
            [&](StripedLinearBatchContext<T>& head, const uint64_t* offsets, size_t count) {
                if (!odds.worth_trying()) return narrow::unproven;
                const int64_t s =
                    trial_global_linear_kernel<T>(head, offsets, count, match, mismatch, gap);
                odds.record(s != narrow::unproven);
                return s;
            });
        for (size_t k = 0; k < chosen.size(); ++k) scores[chosen[k]] = got[k];
        return scores;
    }
}

}  // namespace

std::vector<int64_t> global_linear_batch_scores_narrow_first(const EncodedBatch& batch,
                                                             int64_t match, int64_t mismatch,
                                                             int64_t gap) {
    return narrow::batch_narrow_first(
        batch,
        [&](auto tag, const EncodedBatch& part) {
            return trial_global_linear_batch(tag, part, match, mismatch, gap);
        },
        [&](const EncodedBatch& part) {
            return global_linear_batch_scores(part, match, mismatch, gap);
        });
}

}  // namespace morvane::farrar_fixed_kernel
