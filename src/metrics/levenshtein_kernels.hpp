// Levenshtein distance kernels on plain buffers: bit-parallel (Myers, Hyyro's
// formulation).
// A cutoff of -1 means none; with c >= 0 a distance above c is returned as
// c + 1. Empty sides return the other side's length whatever the cutoff.
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane {

uint64_t levenshtein_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m,
                                   int64_t cutoff);
uint64_t levenshtein_blocked(const uint8_t* q, size_t n, const uint8_t* t, size_t m,
                             int64_t cutoff);
// The same for a query over 64 bytes whose pattern is built once per call.
struct BlockedPattern;
uint64_t levenshtein_blocked(const BlockedPattern& pattern, const uint8_t* t, size_t m,
                             int64_t cutoff);
template <typename T>
uint64_t levenshtein_hashed(const T* q, size_t n, const T* t, size_t m, int64_t cutoff);

extern template uint64_t levenshtein_hashed<uint16_t>(const uint16_t*, size_t, const uint16_t*,
                                                      size_t, int64_t);
extern template uint64_t levenshtein_hashed<uint32_t>(const uint32_t*, size_t, const uint32_t*,
                                                      size_t, int64_t);
extern template uint64_t levenshtein_hashed<uint64_t>(const uint64_t*, size_t, const uint64_t*,
                                                      size_t, int64_t);

}  // namespace morvane
