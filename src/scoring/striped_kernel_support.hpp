// Pieces shared by the striped kernels: masks of the real lanes of a segment,
// and the lane prefix maximum that carries vertical gaps across lanes.
// Kernel units only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>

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

// count * gap in the lane type, saturated at the lane limits so that a large
// product never wraps into a value of the other sign.
template <typename T>
T saturated_product(uint64_t count, T gap) {
    const __int128 v = (__int128)count * (__int128)gap;
    if (v < (__int128)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > (__int128)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return T(v);
}

// C holds non-negative carries, one per lane. Afterwards lane k holds
// max(C(k), max over l < k of C(l) + (k - l) * S * gap), floored at 0; the
// constants saturate and C never goes below 0, so no sum wraps.
template <typename V, typename T, int D = 1>
typename V::vec lane_prefix_carry(typename V::vec carry, uint64_t segment_count, T gap) {
    if constexpr (D < V::count) {
        const typename V::vec step = V::broadcast(saturated_product<T>(uint64_t(D) * segment_count, gap));
        const typename V::vec moved = V::add(V::template shift_up<D>(carry), step);
        carry = V::max(carry, V::max(moved, V::zero()));
        return lane_prefix_carry<V, T, 2 * D>(carry, segment_count, gap);
    } else {
        return carry;
    }
}

}  // namespace morvane::farrar_fixed_kernel::detail
