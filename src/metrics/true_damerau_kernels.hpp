// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner, full matrix):
// the kernel on plain buffers and the checked size of its matrix.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scoring/checked_size.hpp"

namespace morvane {
namespace {

// Cells of the (n + 2) x (m + 2) matrix of 64-bit counters; std::bad_alloc
// (MemoryError) up front when that size overflows or exceeds physical memory,
// instead of a wrapped matrix or a process killed while filling it.
inline size_t true_damerau_matrix_cells(uint64_t n, uint64_t m) {
    return size_t(checked_buffer_cells(checked_size_sum(n, 2), checked_size_sum(m, 2),
                                       sizeof(uint64_t)));
}

}  // namespace

template <typename T>
uint64_t true_damerau_distance(const T* a, size_t n, const T* b, size_t m);

extern template uint64_t true_damerau_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*,
                                                        size_t);
extern template uint64_t true_damerau_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*,
                                                         size_t);
extern template uint64_t true_damerau_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*,
                                                         size_t);
extern template uint64_t true_damerau_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*,
                                                         size_t);

}  // namespace morvane
