#include "metrics/indel_kernels.hpp"

#include <algorithm>
#include <unordered_map>

#include "metrics/blocked_pattern.hpp"
#include "metrics/diagonal_sweep.hpp"

namespace morvane {

namespace {

// Long queries: the insertion/deletion table, one anti-diagonal at a time.
template <typename T>
uint64_t indel_three_diagonals(const T* q, size_t n, const T* t, size_t m) {
    return sweep_edit_table<SweepRule::indel>(q, n, t, m);
}

}  // namespace

uint64_t indel_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    uint64_t pm[256] = {};
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](uint8_t c) { return pm[c]; });
}

uint64_t indel_distance_bytes(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    if (n == 0) return m;
    if (n <= 64) return indel_bitparallel64(q, n, t, m);
    if (m == 0) return n;
    BlockedPattern pattern(q, n);
    return indel_blocked(pattern, t, m);
}

template <typename T>
uint64_t indel_distance(const T* q, size_t n, const T* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    if (n > 64) return indel_three_diagonals(q, n, t, m);
    std::unordered_map<T, uint64_t> pm;
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](T c) {
        auto it = pm.find(c);
        return it == pm.end() ? uint64_t(0) : it->second;
    });
}

template uint64_t indel_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*, size_t);
template uint64_t indel_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*, size_t);
template uint64_t indel_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*, size_t);
template uint64_t indel_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*, size_t);

}  // namespace morvane
