// The vector layer of the striped alignment kernels: what every backend's
// `SimdOps` offers, and the names shared by baseline and kernel units.
//
// Types, declarations and constants only: baseline units include this header
// too (prepared objects carry the ops type as a tag), so nothing here may
// emit an instruction of the vector instruction sets.
//
// Contract. `SimdOps::lanes<T>` for T = int8_t, int16_t, int32_t, int64_t
// (256-bit vectors of 32, 16, 8, 4 signed lanes; lane 0 is the lowest address)
// provides, all static and inline:
//   vec, mask                 vector type; result type of a lane compare
//   count                     lanes per vector
//   zero(), broadcast(T)
//   load(const T*), store(T*, vec)        32-byte aligned
//   load_unaligned(const T*), store_unaligned(T*, vec)   any address
//   add(a, b)                 wraps modulo 2^bits, never saturates
//   max(a, b), min(a, b)      signed lane maximum and minimum
//   add_saturated(a, b)       (8- and 16-bit lanes) sum clamped to the lane range
//   max_masked(acc, v, m)     max(acc, v) in the lanes of m, acc elsewhere
//   greater(a, b), equal(a, b)  -> mask (signed compare)
//   blend(m, a, b)            b in the lanes of m, a elsewhere
//   or_(a, b), andnot(a, b)   bitwise a | b and ~a & b on vectors
//   mask_or(m1, m2), any(m), lane_bits(m)  (one bit per lane, bit k = lane k)
//   lane_bits_pair(a, b)      lane_bits(a) | lane_bits(b) << count, as uint64_t
//   lanes_below(k)            mask of lanes 0 .. k-1 (0 <= k <= count)
//   shift_up<K>(a)            lane i takes lane i-K, lanes below K become 0
//   shift_up_fill<K>(a, x)    the same, lanes below K become x
//   hmax(a)                   signed maximum of all lanes, widened to 64 bits
// K is 1, 2, 4, 8 or 16 and below count; shifts cross the 128-bit halves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "simd/module_vexa.hpp"
#include "simd/module_vexb.hpp"

namespace morvane {

// The one place that picks the module being built; everything that differs
// between the modules is a member of its traits.
#if defined(MORVANE_MODULE_VEXB)
using BuildModule = ModuleVexb;
#else
using BuildModule = ModuleVexa;
#endif
using BuildSimdOps = BuildModule::SimdOps;

// Selects the lane-type instance of an overloaded kernel entry.
template <typename T>
struct lane_tag {
    using type = T;
};

template <typename T>
inline constexpr size_t lane_count = 32 / sizeof(T);

}  // namespace morvane
