// Indel distance (insertions and deletions only): n + m - 2 * LCS. Kernels on
// plain buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "metrics/bit_count.hpp"
#include "metrics/bit_steps.hpp"
#include "simd/instances.hpp"

namespace morvane {

namespace {

// One LCS step: v's set bits are the query positions still unmatched,
// `match` the query's match mask of the target symbol.
inline uint64_t lcs_step(uint64_t v, uint64_t match) {
    bit_steps::OneWord::carry none = 0;
    return bit_steps::lcs_step<bit_steps::OneWord>(v, match, none);
}

inline uint64_t query_mask(size_t n) { return n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// Indel distance from the final v of an n-symbol query against m symbols.
inline uint64_t indel_from_lcs_word(uint64_t v, size_t n, size_t m) {
    return m + 2 * count_bits(v & query_mask(n)) - n;
}

// One LCS step per target symbol; `word(c)` is the query's match mask of c.
// Bits above the query never reach the bits below it (carries only rise), so
// the query mask is applied once at the end instead of in every step.
template <typename T, typename Word>
uint64_t indel_one_word(size_t n, const T* t, size_t m, Word&& word) {
    uint64_t v = query_mask(n);
    for (size_t j = 0; j < m; ++j) v = lcs_step(v, word(t[j]));
    return indel_from_lcs_word(v, n, m);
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

#define MORVANE_INSTANCES(T)                                                                       \
    extern template uint64_t indel_distance<T>(const T*, size_t, const T*, size_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
