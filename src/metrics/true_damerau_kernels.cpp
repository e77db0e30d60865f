#include "metrics/true_damerau_kernels.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>
#include "simd/instances.hpp"

#include "scoring/stop_poll.hpp"

namespace morvane {

namespace {

// Last query row (1-based) of each symbol; 0 for a symbol not seen yet.
template <typename T>
struct LastRow {
    std::unordered_map<T, uint64_t> rows;
    uint64_t get(T c) const {
        auto it = rows.find(c);
        return it == rows.end() ? 0 : it->second;
    }
    void set(T c, uint64_t row) { rows[c] = row; }
};

template <>
struct LastRow<uint8_t> {
    uint64_t rows[256] = {};
    uint64_t get(uint8_t c) const { return rows[c]; }
    void set(uint8_t c, uint64_t row) { rows[c] = row; }
};

}  // namespace

template <typename T>
uint64_t true_damerau_distance(const T* a, size_t n, const T* b, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    const size_t cols = m + 2;
    // Left unfilled: rows 0 and 1 and columns 0 and 1 are written below, and
    // every inner cell (i + 1, j + 1) is written before any read of it (reads
    // are of rows i and i + 1 at columns up to j + 1, and of an earlier row
    // i1 < i at a column j1 < j). A zero fill would touch gigabytes of a long
    // pair before the first stop poll.
    const std::unique_ptr<uint64_t[]> d(new uint64_t[true_damerau_matrix_cells(n, m)]);
    auto at = [&](size_t i, size_t j) -> uint64_t& { return d[i * cols + j]; };
    const uint64_t maxdist = uint64_t(n) + uint64_t(m);
    at(0, 0) = maxdist;
    for (size_t i = 0; i <= n; ++i) {
        at(i + 1, 0) = maxdist;
        at(i + 1, 1) = i;
    }
    for (size_t j = 0; j <= m; ++j) {
        at(0, j + 1) = maxdist;
        at(1, j + 1) = j;
    }
    LastRow<T> last_row;
    StopPoll poll;
    for (size_t i = 1; i <= n; ++i) {
        size_t last_col = 0;
        for (size_t j = 1; j <= m; ++j) {
            const size_t i1 = size_t(last_row.get(b[j - 1]));
            const size_t j1 = last_col;
            uint64_t cost = 1;
            if (a[i - 1] == b[j - 1]) {
                cost = 0;
                last_col = j;
            }
            const uint64_t best = std::min({at(i, j) + cost, at(i + 1, j) + 1, at(i, j + 1) + 1,
                                            at(i1, j1) + (i - i1 - 1) + 1 + (j - j1 - 1)});
            at(i + 1, j + 1) = best;
        }
        last_row.set(a[i - 1], i);
        poll.cells(m);
    }
    return at(n + 1, m + 1);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template uint64_t true_damerau_distance<T>(const T*, size_t, const T*, size_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
