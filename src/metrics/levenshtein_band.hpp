// The band of a Levenshtein pass with a distance bound: shared by the scalar
// blocked kernel and the many-target vector kernel. Plain arithmetic, usable
// from baseline and kernel units (each keeps its own copy).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace morvane {
namespace {

// The cells a path of cost <= k can cross: at column j (1-based) the rows
// between min(j, j + n - m) - s and max(j, j + n - m) + s, s = (k - |n - m|) / 2,
// as words of 64 rows. Needs |n - m| <= k.
struct Band {
    int64_t n, shift, s, last_word;
    Band(size_t n_, size_t m, uint64_t k)
        : n(int64_t(n_)), shift(int64_t(n_) - int64_t(m)),
          s(int64_t(k - uint64_t(shift < 0 ? -shift : shift)) / 2),
          last_word(int64_t((n_ + 63) / 64) - 1) {}
    // The word holding `row` of an n-row query (rows outside fall to the edges).
    static int64_t word_of(int64_t n, int64_t row) {
        if (row < 1) return 0;
        if (row > n) return (n + 63) / 64 - 1;
        return (row - 1) / 64;
    }
    int64_t word_of(int64_t row) const { return word_of(n, row); }
    // Rows of word w of an n-row query.
    static uint64_t rows_in(int64_t n, int64_t w) {
        return w == (n + 63) / 64 - 1 ? uint64_t(n - 64 * w) : uint64_t(64);
    }
    uint64_t rows_in(int64_t w) const { return rows_in(n, w); }
    int64_t first(int64_t col) const { return word_of(std::min(col, col + shift) - s); }
    int64_t last(int64_t col) const { return word_of(std::max(col, col + shift) + s); }
    // Word steps of a pass over m columns.
    uint64_t steps(size_t m) const {
        uint64_t total = 0;
        for (int64_t col = 1; col <= int64_t(m); ++col) total += uint64_t(last(col) - first(col) + 1);
        return total;
    }
};

}  // namespace
}  // namespace morvane
