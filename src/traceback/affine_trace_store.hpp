// Pieces shared by the affine traceback units: guarded cell arithmetic, the
// band rule and the trace-byte store (bytes as AffineTraceByte). Kernel
// units only.
#pragma once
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

// Trace bytes of rows 0..n, allocated uncleared. The full form keeps every
// column (stride m + 1); the banded form keeps only what a row of the band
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
