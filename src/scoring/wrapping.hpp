// Lane-style wrapping arithmetic on scalar cells: signed overflow is undefined
// in C++, so sums and products that must wrap are formed unsigned.
#pragma once
#include <cstdint>
#include <type_traits>

namespace morvane {
namespace {

template <typename T>
inline T wrapping_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) + U(b)));
}

template <typename T>
inline T wrapping_mul(T a, uint64_t b) {
    using U = std::make_unsigned_t<T>;
    return T(U(uint64_t(U(a)) * b));
}

// Reduction of a 64-bit two's-complement value modulo 2^bits of T.
template <typename T>
inline T wrap_cast(uint64_t value) {
    using U = std::make_unsigned_t<T>;
    return T(U(value));
}

// A lane value as 64-bit two's complement, for products and sums that are
// reduced back with wrap_cast.
template <typename T>
inline uint64_t widen(T value) {
    return uint64_t(int64_t(value));
}

}  // namespace
}  // namespace morvane
