// Jaro similarity kernels on plain buffers, and the Jaro value from its
// counts, shared by every Jaro route (the vector kernel included) so that
// each gives the same double (the build compiles without FMA contraction).
#pragma once
#include <cstddef>
#include <cstdint>
#include "simd/instances.hpp"

namespace morvane {
namespace {

// c matched pairs (c > 0), t transposed pairs, lengths n and m.
inline double jaro_from_counts(uint64_t c, uint64_t t, uint64_t n, uint64_t m) {
    const double cd = double(c);
    const double h = double(t / 2);
    return ((cd / double(n) + cd / double(m)) + (cd - h) / cd) / 3.0;
}

// Match window: half the longer length less one; 0 for lengths below 2.
inline uint64_t jaro_window(uint64_t n, uint64_t m) {
    const uint64_t longest = n > m ? n : m;
    return longest > 1 ? longest / 2 - 1 : 0;
}

}  // namespace

struct WinklerParams {
    uint64_t prefix_cap = 4;
    double prefix_weight = 0.1;
    double prefix_threshold = 0.7;
};

double jaro_bitparallel64(const uint8_t* a, size_t n, const uint8_t* b, size_t m);
template <typename T>
double jaro_scalar(const T* a, size_t n, const T* b, size_t m);
template <typename T>
uint64_t capped_common_prefix(const T* a, size_t n, const T* b, size_t m, uint64_t cap);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template double jaro_scalar<T>(const T*, size_t, const T*, size_t);                     \
    extern template uint64_t capped_common_prefix<T>(const T*, size_t, const T*, size_t,           \
        uint64_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
