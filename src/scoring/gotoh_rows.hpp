// The forward pass of the checkpointed affine CIGARs on the vector kernels:
// Gotoh rows with the target striped in the lanes and the query read symbol
// by symbol, H and the vertical-gap value V of every R-th row written out in
// column order. Kernel units only.
//
// Minus infinity. The scalar pass never adds to it: V is minus infinity on
// the top border only and E left of the first column only. Here both start from a sentinel
// that is extended at most once before a real value replaces it (a gap
// value is the larger of its extension and an opening from H): U_min + |ext|
// for ext <= 0, U_min otherwise, so that neither it nor its extension wraps.
// Every real value of an n x m pass is a path score of at most n + m steps
// of at most s = max(|match|, |mismatch|, |open|, |ext|) each, so when
// (n + m + 1) s <= U_max (`gotoh_forward_holds`) both the sentinel and its
// extension lie below every real value and lose every maximum they enter:
// the pass computes the scalar pass's H and V exactly.
#pragma once
#include <cstdint>
#include <limits>
#include "simd/instances.hpp"

namespace morvane::gotoh_rows {

template <typename T>
bool gotoh_forward_holds(uint64_t n, uint64_t m, int64_t match, int64_t mismatch, int64_t open,
                         int64_t ext) {
    auto magnitude = [](int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); };
    uint64_t s = 0;
    for (int64_t v : {match, mismatch, open, ext}) s = magnitude(v) > s ? magnitude(v) : s;
    return (unsigned __int128)(n + m + 1) * s <= (unsigned __int128)std::numeric_limits<T>::max();
}

template <typename T>
struct ForwardBest {
    T score;
    uint64_t row;
    uint64_t column;
};

// Rows 1..n of the local (H floored at 0) or global recurrence. Slot k >= 1
// of h_rows / v_rows (row_length = m + 1 cells each) receives H and V of
// row k * rows_per_block, left border included; slot 0 is the caller's. The
// local pass returns its best score and the first cell in row-major order
// holding it ({0, 0, 0} when none is positive), the global one H(n, m).
template <typename T>
ForwardBest<T> gotoh_forward(const uint8_t* query, uint64_t n, const uint8_t* target, uint64_t m,
                             T match, T mismatch, T open, T ext, bool local,
                             uint64_t rows_per_block, T* h_rows, T* v_rows);

// The trace bytes of rows first..last (first >= 1) from H and V of row
// first - 1 (column order, left border included), one row of m + 1 bytes each
// into `trace`: origin of H (0 stop, 1 diagonal, 2 vertical gap, 3
// horizontal gap; ties to the earlier, and a local H of 0 or less stops) |
// 4 when the vertical gap extends (extension >= opening) | 8 when the
// horizontal one does. The left border is the caller's. The same values as the
// forward pass, so `gotoh_forward_holds` covers it too.
template <typename T>
void gotoh_trace_rows(const uint8_t* query, uint64_t first, uint64_t last, const uint8_t* target,
                      uint64_t m, T match, T mismatch, T open, T ext, bool local,
                      const T* h_above, const T* v_above, uint8_t* trace);

#define MORVANE_INSTANCES(T)                                                            \
    extern template ForwardBest<T> gotoh_forward<T>(const uint8_t*, uint64_t, const uint8_t*,   \
                                                    uint64_t, T, T, T, T, bool, uint64_t, T*,   \
                                                    T*);                                        \
    extern template void gotoh_trace_rows<T>(const uint8_t*, uint64_t, uint64_t,                \
                                             const uint8_t*, uint64_t, T, T, T, T, bool,        \
                                             const T*, const T*, uint8_t*);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::gotoh_rows
