// Striped global (Needleman-Wunsch) linear-gap score kernel, the one-pair
// scorer built on it and, in the first module, the batch builder and runner
// that share one query profile across many targets.
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "scoring/global_scores.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/linear_context.hpp"
#include "scoring/striped_kernel_support.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {


template <typename T, typename Ops, typename Context>
int64_t global_linear_kernel(Context& ctx, const uint64_t* offsets, size_t columns) {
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
            prev[i * L + k] = p < m ? wrap_cast<T>(widen(g) * (p + 1)) : minus_inf;
        }
    }
    for (uint64_t c = 0; c < ctx.h_store.size(); ++c) cur[c] = minus_inf;

    const vec v_gap = V::broadcast(g);
    const vec v_min = V::broadcast(minus_inf);

    const T* profile = ctx.profile.data();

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
        vec C = V::load(prev);
        vec last = V::load(prev + (S - 1) * L);  // final H of segment S - 1
        const vec v_last_step = V::broadcast(wrap_cast<T>(widen(g) * (S - 1)));
        for (uint64_t j = 0; j < columns; ++j) {
            const T* P = profile + offsets[j];
            const T f_top = wrap_cast<T>(widen(g) * (j + 2));
            // H(0, j) enters lane 0 of the diagonal; H(0, j + 1) + g starts F.
            vec D = V::template shift_up_fill<1>(last, wrap_cast<T>(widen(g) * j));
            vec F = V::template shift_up_fill<1>(v_min, f_top);
            vec carry = C;
            vec H = F;
#pragma GCC unroll 4
            for (uint64_t i = 0; i < S; ++i) {
                const vec h_prev = V::max(V::load(prev + i * L), carry);
                carry = V::add(carry, v_gap);
                H = V::max(V::max(V::add(D, V::load(P + i * L)), V::add(h_prev, v_gap)), F);
                V::store(cur + i * L, H);
                F = V::add(H, v_gap);
                D = h_prev;
            }
            C = detail::lane_prefix_max<detail::PrefixPolicy::guard_minimum, V>(
                V::template shift_up_fill<1>(F, f_top), S, g);
            last = V::max(H, V::add(C, v_last_step));
            std::swap(prev, cur);
        }
        // The last column's own correction, so that its row is final.
        detail::carry_down<V>(prev, S, C, v_gap);
    } else {
        // Padding cells take wrapped values; their lanes never count as raised.
        const vec ceiling = detail::padding_ceiling<V, T>(m, S);
        auto above = [&](vec a, vec h) { return V::any(V::greater(a, V::max(h, ceiling))); };
        for (uint64_t j = 0; j < columns; ++j) {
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
    }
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

#if !defined(MORVANE_MODULE_VEXB)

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

template StripedLinearBatchContext<int8_t> build_global_linear_batch_context(lane_tag<int8_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);
template StripedLinearBatchContext<int16_t> build_global_linear_batch_context(lane_tag<int16_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);
template StripedLinearBatchContext<int32_t> build_global_linear_batch_context(lane_tag<int32_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);
template StripedLinearBatchContext<int64_t> build_global_linear_batch_context(lane_tag<int64_t>, const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);
template std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<int8_t>&, bool);
template std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<int16_t>&, bool);
template std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<int32_t>&, bool);
template std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<int64_t>&, bool);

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

#endif

}  // namespace morvane::farrar_fixed_kernel
