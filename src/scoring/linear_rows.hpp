// Score passes of one linear gap score that keep one row: the vector
// kernels under the linear-space tracebacks (the rows of the divide and
// conquer, the forward and backward passes of the linear-space local CIGAR).
// One side is held striped in the lanes, the other read symbol by symbol, so
// that a pass ends with the whole last row and sees its rows in row-major
// order. Kernel units only.
//
// Narrow lanes. A global pass over q x t cells forms only H(i, j) and the
// candidates of H(i, j) (H(i-1, j-1) + substitution, H(i-1, j) + gap,
// H(i, j-1) + gap), each the score of a path from (0, 0) to (i, j); a path of
// d diagonal and g gap steps has 2d + g = i + j, so at most i + j steps of at
// most s = max(|match|, |mismatch|, |gap|) each, and every value a real lane
// holds lies in [-(q + t) s, (q + t) s]. Lanes of T whose maximum is at least
// (q + t) s therefore compute every real cell exactly (`global_pass_holds`);
// that is the kernel-width rule applied to the pass's own lengths, so the
// passes of small rectangles run narrower than the whole problem. Lanes past
// the end of the striped side feed no real lane (a lane feeds only the
// position after it and itself) and may wrap.
// A local pass forms H >= 0 and candidates H + substitution, H + gap; the
// narrow-lanes argument of the local score kernels holds as it stands (see
// scoring/narrow_lanes.hpp): a row maximum of at most T_max - (the largest
// positive parameter) over the whole pass proves no sum overflowed.
#pragma once
#include <cstdint>
#include <limits>
#include <vector>

namespace morvane::linear_rows {

// Symbol k of a code run is first[k * step]: step 1 reads forwards, -1
// backwards from first.
struct CodeRun {
    const uint8_t* first;
    int64_t step;
    uint64_t size;
    uint8_t operator[](uint64_t k) const { return first[int64_t(k) * step]; }
};

// Whether lanes of T hold every value of a global pass over q x t cells.
template <typename T>
bool global_pass_holds(uint64_t q, uint64_t t, int64_t match, int64_t mismatch, int64_t gap) {
    auto magnitude = [](int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); };
    uint64_t s = magnitude(match);
    if (magnitude(mismatch) > s) s = magnitude(mismatch);
    if (magnitude(gap) > s) s = magnitude(gap);
    const unsigned __int128 bound = (unsigned __int128)(q + t) * s;
    return bound <= (unsigned __int128)std::numeric_limits<T>::max();
}

// out[x], x = 0..|lanes|: the global score of the whole row side against the
// first x symbols of the lane side.
template <typename T>
void global_last_row(CodeRun rows, CodeRun lanes, T match, T mismatch, T gap,
                     std::vector<T>& out);

struct Cell {
    bool proven = true;  // local passes: false when the lanes did not prove the pass
    bool found = false;
    int64_t score = 0;
    uint64_t row = 0;     // symbols of the row side, 1-based
    uint64_t column = 0;  // symbols of the lane side, 1-based
};

// The first inner cell (row-major: row side outer) of the global pass whose
// score is `value`, where no cell of the pass scores above it; none when no
// cell does.
template <typename T>
Cell global_first_equal(CodeRun rows, CodeRun lanes, T match, T mismatch, T gap, T value);

// The local pass: the best score and the first cell in row-major order
// holding it (not found, score 0, when no cell is positive). Not proven when
// a row maximum passed `limit` or the pass gave up early on its pace towards
// it (a wrong guess costs only time: the caller reruns wider).
template <typename T>
Cell local_first_best(CodeRun rows, CodeRun lanes, T match, T mismatch, T gap, int64_t limit);

#define MORVANE_LINEAR_ROWS_EXTERN(T)                                                       \
    extern template void global_last_row<T>(CodeRun, CodeRun, T, T, T, std::vector<T>&);   \
    extern template Cell global_first_equal<T>(CodeRun, CodeRun, T, T, T, T);              \
    extern template Cell local_first_best<T>(CodeRun, CodeRun, T, T, T, int64_t);
MORVANE_LINEAR_ROWS_EXTERN(int8_t)
MORVANE_LINEAR_ROWS_EXTERN(int16_t)
MORVANE_LINEAR_ROWS_EXTERN(int32_t)
MORVANE_LINEAR_ROWS_EXTERN(int64_t)
#undef MORVANE_LINEAR_ROWS_EXTERN

}  // namespace morvane::linear_rows
