// Striped global (Needleman-Wunsch) linear-gap score kernel, the one-pair
// scorer built on it and, in the first module, the batch builder and runner
// that share one query profile across many targets.
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "scoring/checked_size.hpp"
#include "scoring/closed_forms.hpp"
#include "scoring/global_lanes.hpp"
#include "scoring/global_scores.hpp"
#include "scoring/striped_profile.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

using morvane::global_lanes::Lanes;
using morvane::global_lanes::widen;
using morvane::global_lanes::wrap_cast;

template <typename T, typename Context>
int64_t global_linear_kernel(Context& ctx) {
    using V = Lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::lanes;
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

    const vec v_gap = V::set1(g);
    const vec v_min = V::set1(minus_inf);
    const T lane_step = wrap_cast<T>(widen(g) * S);

    const std::vector<uint64_t>& offsets = ctx.target_offsets;
    const uint64_t columns = offsets.size();
    const T* profile = ctx.profile.data();

    for (uint64_t j = 0; j < columns; ++j) {
        const T* P = profile + offsets[j];
        // H(0, j) enters lane 0 of the diagonal; H(0, j + 1) + g starts F.
        vec D = V::shift_in(V::load(prev + (S - 1) * L), wrap_cast<T>(widen(g) * j));
        vec F = V::shift_in(v_min, wrap_cast<T>(widen(g) * (j + 2)));
        for (uint64_t i = 0; i < S; ++i) {
            vec H = V::max(V::add(D, V::load(P + i * L)), V::add(V::load(prev + i * L), v_gap));
            H = V::max(H, F);
            V::store(cur + i * L, H);
            F = V::add(H, v_gap);
            D = V::load(prev + i * L);
        }

        if (g > 0) {
            // Positive gaps: a run crossing lanes gains at every position, so
            // no prefix over whole lanes bounds it; sweep again until a sweep
            // changes nothing (at most L).
            for (uint64_t pass = 0; pass < L; ++pass) {
                F = V::shift_in(F, minus_inf);
                bool noted = false;
                for (uint64_t i = 0; i < S; ++i) {
                    vec H = V::load(cur + i * L);
                    if (!noted) noted = V::any_greater(F, H);
                    H = V::max(H, F);
                    V::store(cur + i * L, H);
                    F = V::add(H, v_gap);
                }
                if (!noted) break;
            }
        } else {
            // Non-positive gaps: the best carry into each lane is a prefix
            // maximum over the lower lanes, then one sweep.
            F = V::lane_prefix_max(V::shift_in(F, minus_inf), lane_step, v_min);
            for (uint64_t i = 0; i < S; ++i) {
                const vec H = V::load(cur + i * L);
                const vec Hn = V::max(H, F);
                if (V::any_greater(F, H)) V::store(cur + i * L, Hn);
                F = V::guarded_add(Hn, v_gap, v_min);
            }
        }
        std::swap(prev, cur);
    }
    const uint64_t p = m - 1;
    return int64_t(prev[(p % S) * L + p / S]);
}

// One pair: closed form first, else profile, offsets and rows for the kernel.
template <typename T>
int64_t farrar_global_linear_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                   int64_t gap) {
    constexpr uint64_t L = Lanes<T>::lanes;
    StripedLinearContext<T> ctx{};
    ctx.gap = wrap_cast<T>(uint64_t(gap));
    const uint64_t m = pair.query_codes.size();
    const uint64_t n = pair.target_codes.size();
    ctx.query_length = m;
    ctx.target_length = n;
    const OptionalScore shortcut = needleman_wunsch_shortcut(
        pair.query_codes.data(), m, pair.target_codes.data(), n, match, mismatch, gap);
    ctx.shortcut_score = shortcut.value_or(0);
    ctx.has_shortcut = shortcut.has_value();
    if (ctx.has_shortcut || m == 0 || n == 0) {
        ctx.symbol_rows.fill(absent_symbol_row);
        return global_linear_kernel<T>(ctx);
    }
    const uint64_t S = (m + L - 1) / L;
    const uint64_t cells = checked_size_product(S, L);
    ctx.segment_count = S;
    const std::vector<uint8_t> symbols =
        collect_target_symbols(pair.target_codes.data(), n, ctx.symbol_rows);
    ctx.profile = build_striped_profile<T>(pair.query_codes.data(), m, symbols.data(),
                                           symbols.size(), wrap_cast<T>(uint64_t(match)),
                                           wrap_cast<T>(uint64_t(mismatch)), S);
    ctx.target_offsets.reserve(n);
    for (uint8_t code : pair.target_codes) ctx.target_offsets.push_back(ctx.symbol_rows[code] * cells);
    ctx.h_load.resize(cells);
    ctx.h_store.resize(cells);
    return global_linear_kernel<T>(ctx);
}

template <typename T>
StripedLinearBatchContext<T> build_linear_batch(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap,
                                                uint32_t kernel_variant) {
    constexpr uint64_t L = Lanes<T>::lanes;
    StripedLinearBatchContext<T> ctx{};
    const uint64_t m = batch.query_codes.size();
    ctx.gap = wrap_cast<T>(uint64_t(gap));
    ctx.kernel_variant = kernel_variant;
    ctx.query_length = m;
    ctx.segment_count = m == 0 ? 0 : (m + L - 1) / L;
    const auto& targets = batch.target_codes;
    ctx.target_lengths.reserve(targets.size());
    ctx.target_shortcuts.reserve(targets.size());
    for (const auto& target : targets) {
        ctx.target_lengths.push_back(target.size());
        const OptionalScore shortcut = needleman_wunsch_shortcut(
            batch.query_codes.data(), m, target.data(), target.size(), match, mismatch, gap);
        ctx.target_shortcuts.push_back(TargetShortcut{shortcut.value_or(0), shortcut.has_value()});
    }
    if (m == 0 || targets.empty()) {
        ctx.symbol_rows.fill(absent_symbol_row);
        return ctx;
    }
    const uint64_t cells = checked_size_product(ctx.segment_count, L);
    const std::vector<uint8_t> symbols = collect_batch_symbols(targets, ctx.symbol_rows);
    ctx.profile = build_striped_profile<T>(batch.query_codes.data(), m, symbols.data(),
                                           symbols.size(), wrap_cast<T>(uint64_t(match)),
                                           wrap_cast<T>(uint64_t(mismatch)), ctx.segment_count);
    ctx.target_offset_lists.reserve(targets.size());
    for (const auto& target : targets) {
        std::vector<uint64_t> offsets;
        offsets.reserve(target.size());
        for (uint8_t code : target) offsets.push_back(ctx.symbol_rows[code] * cells);
        ctx.target_offset_lists.push_back(std::move(offsets));
    }
    ctx.h_load.resize(cells);
    ctx.h_store.resize(cells);
    return ctx;
}

template <typename T>
std::vector<int64_t> run_linear_batch(StripedLinearBatchContext<T>& ctx, bool use_shortcuts) {
    std::vector<int64_t> scores;
    scores.reserve(ctx.target_lengths.size());
    for (size_t t = 0; t < ctx.target_lengths.size(); ++t) {
        ctx.target_length = ctx.target_lengths[t];
        // An object prepared for local scoring holds local closed forms; the
        // kernel alone gives the global score for every input.
        const bool known = use_shortcuts && t < ctx.target_shortcuts.size() &&
                           ctx.target_shortcuts[t].has_value;
        ctx.shortcut_score = known ? ctx.target_shortcuts[t].score : 0;
        ctx.has_shortcut = known;
        if (t < ctx.target_offset_lists.size()) {
            ctx.target_offsets = ctx.target_offset_lists[t];
        } else {
            ctx.target_offsets.clear();
        }
        scores.push_back(global_linear_kernel<T>(ctx));
    }
    return scores;
}

}  // namespace

int64_t dispatch_global_linear_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                     int64_t gap) {
    switch (pair.width) {
        case 8: return farrar_global_linear_score<int8_t>(pair, match, mismatch, gap);
        case 16: return farrar_global_linear_score<int16_t>(pair, match, mismatch, gap);
        case 32: return farrar_global_linear_score<int32_t>(pair, match, mismatch, gap);
        case 64: return farrar_global_linear_score<int64_t>(pair, match, mismatch, gap);
        default: throw std::runtime_error("unsupported global Farrar score width");
    }
}

#if !defined(MORVANE_MODULE_VEXB)

#define MORVANE_GLOBAL_LINEAR_BATCH(T)                                                       \
    StripedLinearBatchContext<T> build_global_linear_batch_context(                         \
        lane_tag<T>, const EncodedBatch& batch, int64_t match, int64_t mismatch, int64_t gap, \
        int32_t, uint64_t, uint32_t kernel_variant) {                                        \
        return build_linear_batch<T>(batch, match, mismatch, gap, kernel_variant);           \
    }                                                                                        \
    std::vector<int64_t> run_global_linear_batch(StripedLinearBatchContext<T>& context,     \
                                                 bool use_shortcuts) {                       \
        return run_linear_batch<T>(context, use_shortcuts);                                  \
    }
MORVANE_GLOBAL_LINEAR_BATCH(int8_t)
MORVANE_GLOBAL_LINEAR_BATCH(int16_t)
MORVANE_GLOBAL_LINEAR_BATCH(int32_t)
MORVANE_GLOBAL_LINEAR_BATCH(int64_t)
#undef MORVANE_GLOBAL_LINEAR_BATCH

std::vector<int64_t> global_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                                int64_t mismatch, int64_t gap) {
    auto run = [&](auto tag) {
        using T = typename decltype(tag)::type;
        StripedLinearBatchContext<T> ctx = build_linear_batch<T>(batch, match, mismatch, gap, 0);
        return run_linear_batch<T>(ctx, true);
    };
    switch (batch.width) {
        case 8: return run(lane_tag<int8_t>{});
        case 16: return run(lane_tag<int16_t>{});
        case 32: return run(lane_tag<int32_t>{});
        case 64: return run(lane_tag<int64_t>{});
        default: throw std::runtime_error("unsupported batch Farrar score width");
    }
}

#endif

}  // namespace morvane::farrar_fixed_kernel
