// Striped global (Needleman-Wunsch) affine-gap score kernels in three code
// shapes that give one score, the start column they begin from, and the
// scorers of one pair, of prepared objects and (first module) of batches.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "scoring/affine_context.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/global_scores.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/narrow_lanes.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/striped_kernel_support.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

enum class Shape { general, full, equal };

// Brings h_load and e_column to the start column (column 0 and the
// horizontal-gap opening into column 1), copying the cached rows when the
// context carries them (a trial's context caches saturated ones).
template <typename T, bool saturated, typename Context>
void reset_global_boundary(Context& ctx) {
    const uint64_t cells = checked_size_product(ctx.segment_count, lane_count<T>);
    ctx.h_load.resize(cells);
    ctx.e_column.resize(cells);
    if (ctx.boundary_h.size() == cells && ctx.boundary_e.size() == cells) {
        std::copy(ctx.boundary_h.begin(), ctx.boundary_h.end(), ctx.h_load.begin());
        std::copy(ctx.boundary_e.begin(), ctx.boundary_e.end(), ctx.e_column.begin());
        return;
    }
    if (ctx.segment_count == 0) return;
    detail::start_column<T, saturated>(ctx.gap_open, ctx.gap_extend, ctx.query_length,
                                       ctx.segment_count, ctx.h_load.data(),
                                       ctx.e_column.data());
}

template <typename T>
T gap_run(T open, T extend, uint64_t length) {
    // open + (length - 1) * extend in the wrapping arithmetic of T.
    return wrap_cast<T>(widen(open) + (length - 1) * widen(extend));
}

// A boundary value `first` + count * extend on trial (gap scores <= 0 in
// lanes of 16 bits or less), saturated at the lane minimum.
template <typename T>
T saturated_boundary(int64_t first, T extend, uint64_t count) {
    const __int128 v = (__int128)first + (__int128)count * extend;
    return T(std::max<__int128>(v, std::numeric_limits<T>::min()));
}

// With `range` (a trial in narrow lanes, gap scores <= 0 only), the largest
// H taken as a diagonal predecessor over real positions goes into
// `range->high`, and the bound on what the cells at the lane minimum among
// them could lift the score by into `range->restart_gain`.
template <typename T, typename Ops, Shape shape, bool tracked = false, typename Context>
int64_t global_affine_kernel(Context& ctx, const uint64_t* offsets, size_t columns,
                             detail::ObservedRange* range = nullptr) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    constexpr T minus_inf = std::numeric_limits<T>::min();
    // Padding cells exist only when the query leaves lanes unfilled. Their
    // values never reach a real cell (everything flows toward higher query
    // positions), and no real H, E or F is ever minus infinity (on trial,
    // where they may be, every sum saturates), so the fill adds without
    // guards; only F's empty lanes at the top of a column and the lane
    // carries hold minus infinity, and no addition meets them.
    constexpr bool padded = shape == Shape::general;

    const uint64_t m = ctx.query_length;
    const uint64_t n = ctx.target_length;
    const T open = ctx.gap_open;
    const T extend = ctx.gap_extend;
    if constexpr (shape != Shape::equal) {
        if (m == 0 && n == 0) return 0;
        if (m == 0) return int64_t(gap_run<T>(open, extend, n));
        if (n == 0) return int64_t(gap_run<T>(open, extend, m));
    }

    reset_global_boundary<T, tracked>(ctx);
    const uint64_t S = ctx.segment_count;
    T* prev = ctx.h_load.data();
    T* cur = ctx.h_store.data();
    T* E = ctx.e_column.data();
    std::fill(cur, cur + ctx.h_store.size(), minus_inf);

    const vec v_min = V::broadcast(minus_inf);
    const vec v_open = V::broadcast(open);
    const vec v_extend = V::broadcast(extend);

    const T* profile = ctx.profile.data();
    const detail::RealLanes<V> real(m, S);
    detail::SplitRange<V, T> seen;
    // The H of the previous column, final, taken as a predecessor; `low` and
    // `high` are locals of the column loop, so that they stay in registers.
    auto observe = [](vec h, vec& low, vec& high) {
        if constexpr (tracked) {
            low = V::min(low, h);
            high = V::max(high, h);
        }
    };
    // Runs segment(i, low, high) for i = 1 .. S - 1 with the range of the
    // real lanes of each segment.
    auto sweep = [&](auto&& segment) { detail::ranged_sweep<tracked>(seen, real, 1, S, segment); };
    // Segment 0 alone.
    auto observe_first = [&](vec h) {
        if (real.split > 0) observe(h, seen.long_low, seen.long_high);
        else observe(h, seen.short_low, seen.short_high);
    };

    // H(0, c), and F(1, c + 1) = H(0, c + 1) + open with its extension.
    auto top_h = [&](uint64_t c) {
        if (c == 0) return T(0);
        if constexpr (tracked) return saturated_boundary<T>(int64_t(open), extend, c - 1);
        else return gap_run<T>(open, extend, c);
    };
    auto top_f = [&](uint64_t c) {
        if constexpr (tracked) return saturated_boundary<T>(2 * int64_t(open), extend, c);
        else return wrap_cast<T>(2 * widen(open) + c * widen(extend));
    };
    std::optional<narrow::RestartWatch<V, T>> watch;
    StopPoll poll;
    if constexpr (tracked) {
        if (open > 0 || extend > 0) {  // never tried: nothing below would prove it
            range->high = std::numeric_limits<int64_t>::max();
            return 0;
        }
        watch.emplace(m, n, S, columns, int64_t(open), int64_t(extend), range);
    }
    auto hopeless = [&](uint64_t c) {
        if constexpr (tracked) {
            if (watch->hopeless(seen, real, c, prev, int64_t(top_h(c + 1)))) {
                range->high = std::numeric_limits<int64_t>::max();
                return true;
            }
        }
        return false;
    };

    if (open <= extend && extend <= 0) {
        // Prefix-maximum carry. A run that crosses a lane is best extended, never
        // reopened, so the carry entering lane k is the prefix maximum C over
        // the lower lanes, and the sweep it drives down the segments has a
        // closed form: segment i's final H is max(H, C + i * extend) (the
        // sweep's carry is max(C + i * extend, F of the column), and the
        // column's H already covers its own F). The next column applies it
        // as it loads each segment, so no second pass runs; E is kept one
        // extension ahead (E + extend) and takes the final H + open there.
        // Lane 0 of C enters as F(1, c + 1), which the column already
        // applied, in place of minus infinity, so no addition meets it.
        //
        // The start column needs no correction: its segment 0 extended by
        // i * extend is exactly its segment i.
        vec C = V::load(prev);
        vec last = V::load(prev + (S - 1) * L);  // final H of segment S - 1
        const vec v_last_step = V::broadcast(wrap_cast<T>((S - 1) * widen(extend)));
        const uint64_t block = poll_block_columns(S * L);
        for (uint64_t c0 = 0; c0 < columns; c0 += block) {
            const uint64_t c1 = std::min<uint64_t>(columns, c0 + block);
            for (uint64_t c = c0; c < c1; ++c) {
                const T* P = profile + offsets[c];
                const T f_top = top_f(c);
                vec D = V::template shift_up_fill<1>(last, top_h(c));
                vec carry = C;

                vec H, F;
                {  // Segment 0 alone: F's lanes 1.. are minus infinity here.
                    const vec h_prev = V::max(V::load(prev), carry);
                    observe_first(h_prev);
                    carry = V::add(carry, v_extend);
                    const vec e = V::max(V::load(E), V::add(h_prev, v_open));
                    H = V::max(V::max(V::add(D, V::load(P)), e), V::template shift_up_fill<1>(v_min, f_top));
                    V::store(cur, H);
                    V::store(E, V::add(e, v_extend));
                    F = V::max(V::template shift_up_fill<1>(v_min, top_f(c + 1)), V::add(H, v_open));
                    D = h_prev;
                }
                sweep([&](uint64_t i, vec& low, vec& high) {
                    const vec h_prev = V::max(V::load(prev + i * L), carry);
                    observe(h_prev, low, high);
                    carry = V::add(carry, v_extend);
                    const vec e = V::max(V::load(E + i * L), V::add(h_prev, v_open));
                    H = V::max(V::max(V::add(D, V::load(P + i * L)), e), F);
                    V::store(cur + i * L, H);
                    V::store(E + i * L, V::add(e, v_extend));
                    F = V::max(V::add(F, v_extend), V::add(H, v_open));
                    D = h_prev;
                });
                constexpr auto policy =
                    tracked ? detail::PrefixPolicy::saturating : detail::PrefixPolicy::guard_minimum;
                C = detail::lane_prefix_max<policy, V>(
                    V::template shift_up_fill<1>(F, f_top), S, extend);
                last = V::max(H, V::add(C, v_last_step));
                std::swap(prev, cur);
                if (hopeless(c)) return 0;
            }
            poll.cells((c1 - c0) * S * L);
        }
        // The last column's own correction, so that its row is final.
        detail::carry_down<V>(prev, S, C, v_extend);
    } else {
        // Lazy carry: the carry goes down the segments and round again one
        // lane up, at most L rounds. Once, in every real lane, it neither
        // raises H nor beats reopening from H (C + extend <= H + open), the
        // next carry is H + open, which the column or the previous round
        // already applied there, and so is every later one: the remaining
        // steps and rounds would change no real cell. Lane 0 of each round's
        // carry enters as F(1, c + 1), already applied, in place of minus
        // infinity.
        const vec ceiling = padded ? detail::padding_ceiling<V, T>(m, S) : v_min;
        auto above = [&](vec a, vec h) {  // in some real lane
            if constexpr (padded) return V::any(V::greater(a, V::max(h, ceiling)));
            else return V::any(V::greater(a, h));
        };
        const uint64_t block = poll_block_columns(S * L);
        for (uint64_t c0 = 0; c0 < columns; c0 += block) {
            const uint64_t c1 = std::min<uint64_t>(columns, c0 + block);
            for (uint64_t c = c0; c < c1; ++c) {
                const T* P = profile + offsets[c];
                const T f_top = top_f(c);
                vec D = V::template shift_up_fill<1>(V::load(prev + (S - 1) * L), top_h(c));

                vec F;
                {  // Segment 0 alone: F's lanes 1.. are minus infinity here.
                    const vec e = V::load(E);
                    const vec H =
                        V::max(V::max(V::add(D, V::load(P)), e), V::template shift_up_fill<1>(v_min, f_top));
                    V::store(cur, H);
                    const vec h_open = V::add(H, v_open);
                    V::store(E, V::max(V::add(e, v_extend), h_open));
                    F = V::max(V::template shift_up_fill<1>(v_min, top_f(c + 1)), h_open);
                    D = V::load(prev);
                    observe_first(D);
                }
                sweep([&](uint64_t i, vec& low, vec& high) {
                    const vec e = V::load(E + i * L);
                    const vec H = V::max(V::max(V::add(D, V::load(P + i * L)), e), F);
                    V::store(cur + i * L, H);
                    const vec h_open = V::add(H, v_open);
                    V::store(E + i * L, V::max(V::add(e, v_extend), h_open));
                    F = V::max(V::add(F, v_extend), h_open);
                    D = V::load(prev + i * L);
                    observe(D, low, high);
                });

                vec carry = F;
                for (uint64_t pass = 0; pass < L; ++pass) {
                    carry = V::template shift_up_fill<1>(carry, f_top);
                    bool live = true;
                    for (uint64_t i = 0; i < S && live; ++i) {
                        const vec H = V::load(cur + i * L);
                        const vec Hn = V::max(H, carry);
                        const vec h_open = V::add(Hn, v_open);
                        const vec next = V::add(carry, v_extend);
                        if (above(carry, H)) {
                            V::store(cur + i * L, Hn);
                            V::store(E + i * L, V::max(V::load(E + i * L), h_open));
                        } else {
                            live = above(next, h_open);
                        }
                        carry = V::max(next, h_open);
                    }
                    if (!live) break;
                }
                std::swap(prev, cur);
                if (hopeless(c)) return 0;
            }
            poll.cells((c1 - c0) * S * L);
        }
    }

    if constexpr (tracked) range->high = seen.result(real).high;
    if constexpr (shape == Shape::equal) {
        return int64_t(prev[S * L - 1]);
    } else {
        const uint64_t p = m - 1;
        return int64_t(prev[(p % S) * L + p / S]);
    }
}

// The shape rule: a query that fills every lane skips the guards, and with
// equal lengths also the empty-side tests.
template <typename T, typename Ops, bool tracked = false, typename Context>
int64_t global_affine_by_shape(Context& ctx, const uint64_t* offsets, size_t count,
                               detail::ObservedRange* range = nullptr) {
    constexpr uint64_t L = lane_count<T>;
    const uint64_t m = ctx.query_length;
    if (m == 0 || m != ctx.segment_count * L)
        return global_affine_kernel<T, Ops, Shape::general, tracked>(ctx, offsets, count, range);
    if (m == ctx.target_length)
        return global_affine_kernel<T, Ops, Shape::equal, tracked>(ctx, offsets, count, range);
    return global_affine_kernel<T, Ops, Shape::full, tracked>(ctx, offsets, count, range);
}

// The local builder's fields plus the start column, stored once so that each
// fill copies it. Nothing is cached when the builder sized no rows (an empty
// query or target, or no targets).
template <typename T, bool saturated = false, typename Context>
Context& cache_start_column(Context& ctx) {
    const uint64_t cells = checked_size_product(ctx.segment_count, lane_count<T>);
    if (cells == 0 || ctx.h_load.size() != cells) return ctx;
    ctx.boundary_h.resize(cells);
    ctx.boundary_e.resize(cells);
    detail::start_column<T, saturated>(ctx.gap_open, ctx.gap_extend, ctx.query_length,
                                       ctx.segment_count, ctx.boundary_h.data(),
                                       ctx.boundary_e.data());
    return ctx;
}

}  // namespace

template <typename T>
StripedAffineContext<T> build_global_affine_context(lane_tag<T> tag, const EncodedPair& pair,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap_open, int64_t gap_extend) {
    StripedAffineContext<T> ctx =
        build_local_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
    cache_start_column<T>(ctx);
    return ctx;
}

template <typename T>
int64_t global_affine_score(StripedAffineContext<T>& context) {
    return global_affine_by_shape<T, BuildSimdOps>(context, context.target_offsets.data(),
                                     context.target_offsets.size());
}

#define MORVANE_INSTANCES(T)                                                                       \
    template StripedAffineContext<T> build_global_affine_context(lane_tag<T>,                      \
        const EncodedPair&, int64_t, int64_t, int64_t, int64_t);                                   \
    template int64_t global_affine_score(StripedAffineContext<T>&);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

int64_t dispatch_global_affine_encoded_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend) {
    return by_lane_width(pair.width, "unsupported global affine Farrar score width", [&](auto tag) {
        auto context =
            build_local_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
        return global_affine_score(context);
    });
}

namespace {

// A global affine score on trial in lanes of T (see narrow_lanes.hpp), on a
// context of that width whose target is loaded: proven, or
// `narrow::unproven`. Empty sides go to the rule's width.
template <typename T, typename Context>
int64_t trial_global_affine_kernel(Context& context, const uint64_t* offsets, size_t count,
                                   int64_t match, int64_t mismatch, int64_t gap_open,
                                   int64_t gap_extend, bool early_stops = true) {
    const uint64_t m = context.query_length, n = context.target_length;
    if (m == 0 || n == 0) return narrow::unproven;
    if (early_stops &&
        !narrow::global_worth_trying<T>(m, n, match, mismatch, gap_open, gap_extend))
        return narrow::unproven;
    return narrow::restart_trial<T>(match, mismatch, early_stops, [&](detail::ObservedRange* range) {
        return global_affine_by_shape<T, detail::SaturatingOps<BuildSimdOps>, true>(
            context, offsets, count, range);
    });
}

}  // namespace

template <typename T>
int64_t global_affine_trial_score(lane_tag<T> tag, const EncodedPair& pair, int64_t match,
                                  int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                  bool early_stops) {
    if constexpr (sizeof(T) > 2) {
        return narrow::unproven;
    } else {
        const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
        if (!narrow::global_lanes_hold<T>(match, mismatch, gap_open, gap_extend, m) ||
            (early_stops &&
             !narrow::global_worth_trying<T>(m, n, match, mismatch, gap_open, gap_extend)))
            return narrow::unproven;
        StripedAffineContext<T> context =
            build_local_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
        return trial_global_affine_kernel<T>(context, context.target_offsets.data(),
                                             context.target_offsets.size(), match, mismatch,
                                             gap_open, gap_extend, early_stops);
    }
}

#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t global_affine_trial_score(lane_tag<T>, const EncodedPair&, int64_t,           \
        int64_t, int64_t, int64_t, bool);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

int64_t global_affine_score_narrow_first(const EncodedPair& pair, int64_t match,
                                         int64_t mismatch, int64_t gap_open,
                                         int64_t gap_extend) {
    return narrow::pair_narrow_first(
        pair,
        [&](auto tag) {
            return global_affine_trial_score(tag, pair, match, mismatch, gap_open, gap_extend,
                                             true);
        },
        [&] {
            return dispatch_global_affine_encoded_score(pair, match, mismatch, gap_open,
                                                        gap_extend);
        });
}

template <typename T>
StripedAffineBatchContext<T> build_global_affine_batch_context(lane_tag<T> tag,
                                                               const EncodedBatch& batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend) {
    StripedAffineBatchContext<T> ctx =
        build_local_affine_batch_context(tag, batch, match, mismatch, gap_open, gap_extend);
    cache_start_column<T>(ctx);
    return ctx;
}

template <typename T>
std::vector<int64_t> run_global_affine_batch(StripedAffineBatchContext<T>& context) {
    return detail::score_batch_targets(
        context, false, [](StripedAffineBatchContext<T>& head, const uint64_t* offsets,
                           size_t count) { return global_affine_by_shape<T, BuildSimdOps>(head, offsets, count); });
}

#define MORVANE_INSTANCES(T)                                                                       \
    template StripedAffineBatchContext<T> build_global_affine_batch_context(lane_tag<T>,           \
        const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);                                  \
    template std::vector<int64_t> run_global_affine_batch(StripedAffineBatchContext<T>&);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

std::vector<int64_t> global_affine_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap_open,
                                                int64_t gap_extend) {
    return by_lane_width(batch.width, "unsupported batch affine Farrar score width", [&](auto tag) {
        auto context =
            build_global_affine_batch_context(tag, batch, match, mismatch, gap_open, gap_extend);
        return run_global_affine_batch(context);
    });
}

namespace {

template <typename T>
std::vector<int64_t> trial_global_affine_batch(lane_tag<T> tag, const EncodedBatch& batch,
                                               int64_t match, int64_t mismatch,
                                               int64_t gap_open, int64_t gap_extend) {
    if constexpr (sizeof(T) > 2) {
        return std::vector<int64_t>(batch.target_codes.size(), narrow::unproven);
    } else {
        const uint64_t m = batch.query_codes.size();
        if (!narrow::global_lanes_hold<T>(match, mismatch, gap_open, gap_extend, m))
            return std::vector<int64_t>(batch.target_codes.size(), narrow::unproven);
        // Only the targets worth a trial are built and run.
        const std::vector<size_t> chosen =
            narrow::global_targets_worth_trying<T>(batch, match, mismatch, gap_open, gap_extend);
        std::vector<int64_t> scores(batch.target_codes.size(), narrow::unproven);
        if (chosen.empty()) return scores;
        EncodedBatch subset;
        const bool all = chosen.size() == batch.target_codes.size();
        if (!all) subset = narrow::batch_subset(batch, chosen);
        StripedAffineBatchContext<T> context = build_local_affine_batch_context(
            tag, all ? batch : subset, match, mismatch, gap_open, gap_extend);
        cache_start_column<T, true>(context);
        narrow::TrialOdds odds;
        const std::vector<int64_t> got = detail::score_batch_targets(
            context, false,
            [&](StripedAffineBatchContext<T>& head, const uint64_t* offsets, size_t count) {
                if (!odds.worth_trying()) return narrow::unproven;
                const int64_t s = trial_global_affine_kernel<T>(head, offsets, count, match,
                                                                mismatch, gap_open, gap_extend);
                odds.record(s != narrow::unproven);
                return s;
            });
        for (size_t k = 0; k < chosen.size(); ++k) scores[chosen[k]] = got[k];
        return scores;
    }
}

}  // namespace

std::vector<int64_t> global_affine_batch_scores_narrow_first(const EncodedBatch& batch,
                                                             int64_t match, int64_t mismatch,
                                                             int64_t gap_open,
                                                             int64_t gap_extend) {
    return narrow::batch_narrow_first(
        batch,
        [&](auto tag, const EncodedBatch& part) {
            return trial_global_affine_batch(tag, part, match, mismatch, gap_open, gap_extend);
        },
        [&](const EncodedBatch& part) {
            return global_affine_batch_scores(part, match, mismatch, gap_open, gap_extend);
        });
}

}  // namespace morvane::farrar_fixed_kernel
