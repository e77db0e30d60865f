// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner, full matrix):
// the kernel on plain buffers and the checked size of its matrix.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scoring/checked_size.hpp"
#include "simd/instances.hpp"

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

#define MORVANE_INSTANCES(T)                                                                       \
    extern template uint64_t true_damerau_distance<T>(const T*, size_t, const T*, size_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
