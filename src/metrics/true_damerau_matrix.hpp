// Size of the unrestricted Damerau-Levenshtein matrix, checked.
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
}  // namespace morvane
