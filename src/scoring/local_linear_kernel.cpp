#include "scoring/local_linear_kernel.hpp"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "scoring/linear_context.hpp"
#include "scoring/striped_kernel_support.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

template <typename T>
void reset_rows(StripedLinearContext<T>& c) {
    std::fill(c.h_load.begin(), c.h_load.end(), T(0));
    std::fill(c.h_store.begin(), c.h_store.end(), T(0));
    std::fill(c.e_column.begin(), c.e_column.end(), c.gap);
}

// One target column: H = max(vH + P, E, F, 0) down the segments, carrying F
// within each lane. Returns the F leaving the last segment of every lane.
template <typename V, typename T, typename Masks>
typename V::vec linear_column_sweep(const T* profile_row, const T* h_load, T* h_store,
                                    T* e_column, uint64_t segments, typename V::vec vgap,
                                    typename V::vec& hmax, const Masks& real) {
    constexpr uint64_t L = V::count;
    const typename V::vec zero = V::zero();
    typename V::vec vh = V::template shift_up<1>(V::load(h_load + (segments - 1) * L));
    typename V::vec f = vgap;
    for (uint64_t s = 0; s < segments; ++s) {
        const typename V::vec e = V::load(e_column + s * L);
        typename V::vec h = V::add(vh, V::load(profile_row + s * L));
        h = V::max(V::max(h, e), V::max(f, zero));
        V::store(h_store + s * L, h);
        const typename V::vec hg = V::add(h, vgap);
        V::store(e_column + s * L, V::max(V::add(e, vgap), hg));
        f = V::max(V::add(f, vgap), hg);
        hmax = V::max_masked(hmax, h, real.at(s));
        vh = V::load(h_load + s * L);
    }
    return f;
}

// Query of exactly 1024 positions with gap <= 0: the vertical carry across
// lanes is one lane prefix maximum and one sweep that stops early.
template <typename T, typename Ops>
int64_t linear_kernel_1024(StripedLinearContext<T>& c) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    if (c.has_shortcut) return c.shortcut_score;
    const uint64_t S = c.segment_count;
    if (S != 1024 / L || c.target_offsets.empty()) return 0;
    reset_rows(c);
    const vec vgap = V::broadcast(c.gap), zero = V::zero();
    const detail::RealLanes<V> real(c.query_length, S);
    vec hmax = zero;
    T* hl = c.h_load.data();
    T* hs = c.h_store.data();
    T* ec = c.e_column.data();
    const T* profile = c.profile.data();
    const bool early_stop = c.kernel_variant == 0 || c.kernel_variant == 4 || c.kernel_variant == 6;
    for (uint64_t offset : c.target_offsets) {
        const vec f = linear_column_sweep<V>(profile + offset, hl, hs, ec, S, vgap, hmax, real);
        vec carry = V::max(V::template shift_up<1>(f), zero);
        carry = detail::lane_prefix_carry<V, T>(carry, S, c.gap);
        if (V::any(V::greater(carry, zero))) {
            for (uint64_t s = 0; s < S; ++s) {
                const vec h = V::load(hs + s * L);
                const bool raised = V::any(V::greater(carry, h));
                const vec nh = V::max(h, carry);
                V::store(hs + s * L, nh);
                hmax = V::max(hmax, nh);
                carry = V::add(carry, vgap);
                if (early_stop && !raised) break;
            }
        }
        std::swap(hl, hs);
    }
    if (hl != c.h_load.data()) std::swap(c.h_load, c.h_store);
    return std::max<int64_t>(0, V::hmax(hmax));
}

template <typename T, typename Ops>
int64_t linear_kernel(StripedLinearContext<T>& c) {
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    if (c.has_shortcut) return c.shortcut_score;
    const uint64_t S = c.segment_count;
    if (S == 0 || c.target_offsets.empty()) return 0;
    if constexpr (build_has_1024_kernels && sizeof(T) <= 4) {
        if (c.gap <= 0 && c.query_length == S * L && S == 1024 / L)
            return linear_kernel_1024<T, Ops>(c);
    }
    reset_rows(c);
    const vec vgap = V::broadcast(c.gap), zero = V::zero();
    const detail::RealLanes<V> real(c.query_length, S);
    vec hmax = zero;
    T* hl = c.h_load.data();
    T* hs = c.h_store.data();
    T* ec = c.e_column.data();
    const T* profile = c.profile.data();
    for (uint64_t offset : c.target_offsets) {
        vec f = linear_column_sweep<V>(profile + offset, hl, hs, ec, S, vgap, hmax, real);
        // Vertical gaps that cross into the next lane; the E row needs no
        // revision (a gap turning right scores as the same gap one column on).
        if (c.gap <= 0) {
            for (uint64_t pass = 0; pass < L; ++pass) {
                f = V::template shift_up<1>(f);
                typename V::mask raised = V::greater(zero, zero);
                for (uint64_t s = 0; s < S; ++s) {
                    const vec h = V::load(hs + s * L);
                    raised = V::mask_or(raised, V::greater(f, h));
                    V::store(hs + s * L, V::max(h, f));
                    f = V::add(f, vgap);
                }
                if (!V::any(raised)) break;
            }
        } else {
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
        std::swap(hl, hs);
    }
    if (hl != c.h_load.data()) std::swap(c.h_load, c.h_store);
    return std::max<int64_t>(0, V::hmax(hmax));
}

template <typename T>
std::vector<int64_t> run_batch(StripedLinearBatchContext<T>& c) {
    std::vector<int64_t> scores;
    scores.reserve(c.target_lengths.size());
    for (size_t i = 0; i < c.target_lengths.size(); ++i) {
        c.target_length = c.target_lengths[i];
        c.shortcut_score = c.target_shortcuts[i].score;
        c.has_shortcut = c.target_shortcuts[i].has_value;
        if (i < c.target_offset_lists.size()) c.target_offsets = c.target_offset_lists[i];
        else c.target_offsets.clear();
        scores.push_back(linear_kernel<T, BuildSimdOps>(c));
    }
    return scores;
}

template <typename T>
int64_t one_shot(const EncodedPair& pair, int64_t match, int64_t mismatch, int64_t gap) {
    StripedLinearContext<T> c = build_local_linear_context(lane_tag<T>{}, pair, match, mismatch,
                                                           gap, profile_automatic, 64, 0, false);
    return linear_kernel<T, BuildSimdOps>(c);
}

template <typename T>
std::vector<int64_t> batch_scores(const EncodedBatch& batch, int64_t match, int64_t mismatch,
                                  int64_t gap) {
    StripedLinearBatchContext<T> c = build_local_linear_batch_context(
        lane_tag<T>{}, batch, match, mismatch, gap, profile_automatic, 64, 0);
    return run_batch(c);
}

}  // namespace

#define MORVANE_LOCAL_LINEAR_KERNELS(T)                                                        \
    int64_t farrar_local_linear_kernel(StripedLinearContext<T>& context) {                     \
        return linear_kernel<T, BuildSimdOps>(context);                                        \
    }                                                                                          \
    std::vector<int64_t> run_local_score_batch(StripedLinearBatchContext<T>& context) {        \
        return run_batch(context);                                                             \
    }                                                                                          \
    int64_t one_shot_local_linear_score(lane_tag<T>, const EncodedPair& pair, int64_t match,   \
                                        int64_t mismatch, int64_t gap) {                       \
        return one_shot<T>(pair, match, mismatch, gap);                                        \
    }
MORVANE_LOCAL_LINEAR_KERNELS(int8_t)
MORVANE_LOCAL_LINEAR_KERNELS(int16_t)
MORVANE_LOCAL_LINEAR_KERNELS(int32_t)
MORVANE_LOCAL_LINEAR_KERNELS(int64_t)
#undef MORVANE_LOCAL_LINEAR_KERNELS

int64_t dispatch_one_shot_local_linear_score(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap) {
    switch (pair.width) {
        case 8: return one_shot<int8_t>(pair, match, mismatch, gap);
        case 16: return one_shot<int16_t>(pair, match, mismatch, gap);
        case 32: return one_shot<int32_t>(pair, match, mismatch, gap);
        case 64: return one_shot<int64_t>(pair, match, mismatch, gap);
        default: throw std::runtime_error("unsupported Farrar score width");
    }
}

std::vector<int64_t> local_linear_batch_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap) {
    switch (batch.width) {
        case 8: return batch_scores<int8_t>(batch, match, mismatch, gap);
        case 16: return batch_scores<int16_t>(batch, match, mismatch, gap);
        case 32: return batch_scores<int32_t>(batch, match, mismatch, gap);
        case 64: return batch_scores<int64_t>(batch, match, mismatch, gap);
        default: throw std::runtime_error("unsupported batch Farrar score width");
    }
}

}  // namespace morvane::farrar_fixed_kernel
