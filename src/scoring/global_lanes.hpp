// Lane helpers of the global kernels over the build's vector backend, and
// the scalar pieces their builders share. Kernel units only.
#pragma once
#include <cstdint>
#include <limits>
#include <type_traits>

#include "scoring/wrapping.hpp"
#include "simd/backend.hpp"

namespace morvane::global_lanes {

namespace {

using morvane::widen;
using morvane::wrap_cast;

template <typename T>
struct Lanes {
    using O = typename BuildSimdOps::template lanes<T>;
    using vec = typename O::vec;
    static constexpr uint64_t lanes = uint64_t(O::count);
    static constexpr T minus_inf = std::numeric_limits<T>::min();

    static inline vec set1(T x) { return O::broadcast(x); }
    static inline vec load(const T* p) { return O::load(p); }
    static inline void store(T* p, vec v) { O::store(p, v); }
    static inline vec add(vec a, vec b) { return O::add(a, b); }
    static inline vec max(vec a, vec b) { return O::max(a, b); }
    static inline bool any_greater(vec a, vec b) { return O::any(O::greater(a, b)); }
    // Lane k takes lane k - 1; lane 0 takes x.
    static inline vec shift_in(vec a, T x) { return O::template shift_up_fill<1>(a, x); }
    // x ⊕ g: minus infinity stays minus infinity, anything else wraps.
    static inline vec guarded_add(vec x, vec g, vec v_min) {
        return O::blend(O::equal(x, v_min), O::add(x, g), v_min);
    }
    // One doubling step of a lane prefix maximum: shift up by s lanes with
    // minus infinity below, add the step (guarded), keep the larger.
    template <int s>
    static inline vec prefix_step(vec c, vec step, vec v_min) {
        vec x = O::template shift_up_fill<s>(c, minus_inf);
        return O::max(c, guarded_add(x, step, v_min));
    }
    // Maximum in T for the lanes that hold only padding positions (lane k
    // with k * segments >= m), minimum elsewhere: max(H, ceiling) keeps a
    // padding lane from ever testing as improved, so the fix-up sweeps stop
    // on the real lanes alone.
    static inline vec padding_ceiling(uint64_t m, uint64_t segments) {
        alignas(32) T cells[lanes];
        for (uint64_t k = 0; k < lanes; ++k) {
            cells[k] = k * segments >= m ? std::numeric_limits<T>::max() : minus_inf;
        }
        return O::load(cells);
    }
    // The carry that leaves a column applied down its S segments: each takes
    // max(H, carry), the carry losing one `step` per segment.
    static inline void carry_down(T* row, uint64_t segments, vec carry, vec step) {
        for (uint64_t i = 0; i < segments; ++i) {
            O::store(row + i * lanes, O::max(O::load(row + i * lanes), carry));
            carry = O::add(carry, step);
        }
    }
    // max over t <= k of c[t] + (k - t) * lane_step, minus infinity never added to.
    static inline vec lane_prefix_max(vec c, T lane_step, vec v_min) {
        T step = lane_step;
        c = prefix_step<1>(c, O::broadcast(step), v_min);
        step = wrap_cast<T>(widen(step) * 2);
        c = prefix_step<2>(c, O::broadcast(step), v_min);
        if constexpr (lanes > 4) {
            step = wrap_cast<T>(widen(step) * 2);
            c = prefix_step<4>(c, O::broadcast(step), v_min);
        }
        if constexpr (lanes > 8) {
            step = wrap_cast<T>(widen(step) * 2);
            c = prefix_step<8>(c, O::broadcast(step), v_min);
        }
        if constexpr (lanes > 16) {
            step = wrap_cast<T>(widen(step) * 2);
            c = prefix_step<16>(c, O::broadcast(step), v_min);
        }
        return c;
    }
};

// The global affine start column in striped order: for query position p < m,
// h = open + p * extend (H of column 0, row p + 1) and e = h + open (the
// horizontal gap opened into column 1); padding cells hold minus infinity.
template <typename T>
inline void start_column(T open, T extend, uint64_t m, uint64_t segments, T* h, T* e) {
    constexpr uint64_t L = 32 / sizeof(T);
    constexpr T minus_inf = std::numeric_limits<T>::min();
    for (uint64_t i = 0; i < segments; ++i) {
        for (uint64_t k = 0; k < L; ++k) {
            const uint64_t p = k * segments + i;
            const uint64_t index = i * L + k;
            if (p < m) {
                const T hv = wrap_cast<T>(widen(open) + p * widen(extend));
                h[index] = hv;
                e[index] = wrap_cast<T>(widen(hv) + widen(open));
            } else {
                h[index] = minus_inf;
                e[index] = minus_inf;
            }
        }
    }
}

}  // namespace

}  // namespace morvane::global_lanes
