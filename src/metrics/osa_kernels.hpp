// Optimal string alignment distance (restricted Damerau-Levenshtein): the
// Levenshtein edits plus transpositions of adjacent symbols, no substring
// edited twice. Queries of up to 64 symbols run the bit-parallel step in one
// word, longer ones an anti-diagonal sweep of the table. Kernels on plain buffers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane {

// One-word kernel; n from 1 to 64 (empty sides give the other side's length).
uint64_t osa_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m);

// Exact distance for any lengths, one overload per token width. These touch no
// Python object and keep no shared state: any thread may call them.
uint64_t osa_distance(const uint8_t* q, size_t n, const uint8_t* t, size_t m);
uint64_t osa_distance(const uint16_t* q, size_t n, const uint16_t* t, size_t m);
uint64_t osa_distance(const uint32_t* q, size_t n, const uint32_t* t, size_t m);
uint64_t osa_distance(const uint64_t* q, size_t n, const uint64_t* t, size_t m);

}  // namespace morvane
