// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner, full matrix):
// the kernel on plain buffers and the checked size of its matrix.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

namespace morvane {
namespace {

// Cells of the (n + 2) x (m + 2) matrix of 64-bit counters; std::bad_alloc
// (MemoryError) when that size cannot be represented or addressed, instead
// of a wrapped, too-small matrix.
inline size_t true_damerau_matrix_cells(uint64_t n, uint64_t m) {
    constexpr uint64_t limit = uint64_t(PTRDIFF_MAX) / sizeof(uint64_t);
    uint64_t rows = 0, cols = 0, cells = 0;
    if (__builtin_add_overflow(n, uint64_t(2), &rows) ||
        __builtin_add_overflow(m, uint64_t(2), &cols) ||
        __builtin_mul_overflow(rows, cols, &cells) || cells > limit)
        throw std::bad_alloc();
    return size_t(cells);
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
