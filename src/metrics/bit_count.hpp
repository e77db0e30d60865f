// Set bits of a word. Baseline units have no popcount instruction and the
// compiler's fallback is a library call that counts byte by byte; this
// counts the word in a few register steps instead.
#pragma once
#include <cstdint>

namespace morvane {

inline uint64_t count_bits(uint64_t x) {
#if defined(__POPCNT__)
    return uint64_t(__builtin_popcountll(x));
#else
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return (x * 0x0101010101010101ull) >> 56;
#endif
}

}  // namespace morvane
