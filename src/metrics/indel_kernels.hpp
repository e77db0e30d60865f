// Indel distance (insertions and deletions only): n + m - 2 * LCS. Kernels on
// plain buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "metrics/bit_count.hpp"

namespace morvane {

namespace {

// One LCS step per target symbol; `word(c)` is the query's match mask of c.
// Bits above the query never reach the bits below it (carries only rise), so
// the query mask is applied once at the end instead of in every step.
template <typename T, typename Word>
uint64_t indel_one_word(size_t n, const T* t, size_t m, Word&& word) {
    const uint64_t mask = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    uint64_t v = mask;
    for (size_t j = 0; j < m; ++j) {
        const uint64_t u = v & word(t[j]);
        v = (v + u) | (v - u);
    }
    return m + 2 * count_bits(v & mask) - n;
}

}  // namespace

uint64_t indel_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m);
// out[k] = Indel distance of q (1 to 64 bytes) and targets[k], k < count. Four
// targets step together: four independent chains keep the processor busy
// where one waits on its own previous step.
void indel_one_word_many(const uint8_t* q, size_t n, const uint8_t* const* targets,
                         const uint64_t* lengths, size_t count, int64_t* out);
uint64_t indel_distance_bytes(const uint8_t* q, size_t n, const uint8_t* t, size_t m);
template <typename T>
uint64_t indel_distance(const T* q, size_t n, const T* t, size_t m);

extern template uint64_t indel_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*, size_t);
extern template uint64_t indel_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*, size_t);
extern template uint64_t indel_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*, size_t);
extern template uint64_t indel_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*, size_t);

}  // namespace morvane
