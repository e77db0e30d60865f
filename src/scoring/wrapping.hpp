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

}  // namespace
}  // namespace morvane
