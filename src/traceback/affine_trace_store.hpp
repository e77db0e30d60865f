// Pieces shared by the affine traceback units: guarded cell arithmetic, the
// band rule and the trace-byte store (bytes as AffineTraceByte). Kernel
// units only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "scoring/checked_size.hpp"
#include "traceback/affine_traceback.hpp"
#include "scoring/wrapping.hpp"

namespace morvane::profile_traceback::detail {
namespace {

template <typename T>
constexpr T cell_min = std::numeric_limits<T>::min();

// The minimum stands for minus infinity and absorbs every addition.
template <typename T>
inline T guarded_add(T value, T delta) {
    return value == cell_min<T> ? cell_min<T> : wrapping_add(value, delta);
}

template <typename T>
struct AffineScores {
    T match, mismatch, gap_open, gap_extend;
};

// The two gap states of one cell: V from the cell above, E (carried along
// the row in `e`) from the cell to the left. Extending wins a tie with
// opening, so the walk prefers the longer gap.
template <typename T>
struct GapCells {
    T v;
    bool v_extends;
    bool e_extends;
};

template <typename T>
inline GapCells<T> gap_cells(const AffineScores<T>& s, T h_up, T v_up, T h_left, T& e) {
    const T v_open = guarded_add(h_up, s.gap_open);
    const T v_extend = guarded_add(v_up, s.gap_extend);
    const T e_open = guarded_add(h_left, s.gap_open);
    const T e_extend = guarded_add(e, s.gap_extend);
    GapCells<T> gaps;
    gaps.v_extends = v_extend >= v_open;
    gaps.v = gaps.v_extends ? v_extend : v_open;
    gaps.e_extends = e_extend >= e_open;
    e = gaps.e_extends ? e_extend : e_open;
    return gaps;
}

inline uint8_t trace_byte(uint8_t origin, bool v_extends, bool e_extends) {
    return uint8_t(origin | (v_extends ? affine_vertical_extends : 0) |
                   (e_extends ? affine_horizontal_extends : 0));
}

// Half-width of the diagonal band a banded pass computes: 32 for short
// inputs, up to 128 for long ones, widened by the length difference. 0 when
// the band would reach over the whole matrix: the banded pass then declines.
inline uint64_t traceback_band(uint64_t n, uint64_t m) {
    const uint64_t longest = n > m ? n : m;
    const uint64_t base = longest < 512 ? 32 : (longest / 16 < 128 ? longest / 16 : 128);
    const uint64_t band = base + (n > m ? n - m : m - n);
    return band >= longest ? 0 : band;
}

// A work row of m + 1 cells, every cell `fill`.
template <typename T>
std::vector<T> work_row(uint64_t m, T fill) {
    return std::vector<T>(checked_buffer_elements(checked_size_sum(m, 1), sizeof(T)), fill);
}

// Columns lo..hi of row i inside the band; the work rows are reset to the
// minimum over lo - 1 .. hi + 1 so nothing from an earlier row leaks in.
// False when the row holds no band cell.
template <typename T>
bool band_row(uint64_t i, uint64_t band, uint64_t m, std::vector<T>& h, std::vector<T>& v,
              uint64_t& lo, uint64_t& hi) {
    hi = i + band < m ? i + band : m;
    lo = i <= band ? 1 : i - band;
    if (hi < lo) return false;
    const uint64_t end = (hi + 1 < m ? hi + 1 : m) + 1;
    std::fill(h.begin() + (lo - 1), h.begin() + end, cell_min<T>);
    std::fill(v.begin() + (lo - 1), v.begin() + end, cell_min<T>);
    return true;
}

// Trace bytes of rows 0..n, allocated uncleared. The full store keeps every
// column (stride m + 1); the banded store keeps only what a row of the band
// can write, columns lo - 1 .. hi, so its size grows with n x band.
class TraceStore {
public:
    static TraceStore full(uint64_t n, uint64_t m) {
        return TraceStore(n, checked_size_sum(m, 1), 0);
    }

    static TraceStore banded(uint64_t n, uint64_t m, uint64_t band) {
        const uint64_t columns = checked_size_sum(m, 1);
        const uint64_t window = checked_size_sum(checked_size_product(band, 2), 2);
        return TraceStore(n, columns < window ? columns : window, band);
    }

    // Row i addressed by column: row(i)[j] is cell (i, j). Only cells inside
    // the band (|i - j| <= band) may be addressed.
    uint8_t* row(uint64_t i) { return bytes_.get() + i * stride_ - first_column(i); }
    uint8_t& at(uint64_t i, uint64_t j) { return row(i)[j]; }

private:
    TraceStore(uint64_t n, uint64_t stride, uint64_t band)
        : bytes_(new uint8_t[checked_buffer_cells(checked_size_sum(n, 1), stride, 1)]),
          stride_(stride),
          band_(band) {}

    uint64_t first_column(uint64_t i) const {
        return band_ != 0 && i > band_ ? i - band_ - 1 : 0;
    }

    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t stride_;
    uint64_t band_;
};

}  // namespace
}  // namespace morvane::profile_traceback::detail
