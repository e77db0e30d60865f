// The Jaro value from its counts, shared by every Jaro route so that each
// gives the same double (the build compiles without FMA contraction).
#pragma once
#include <cstdint>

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
}  // namespace morvane
