// Symbol access of a code span without a direction test per symbol: the
// recurrences read every symbol of a span many times. Also the global linear
// row sweep the linear-space tracebacks share. Kernel units only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"

#include "traceback/linear_cigar.hpp"

namespace morvane {
namespace profile_traceback {
namespace {

struct CodeReader {
    const uint8_t* codes;
    uint64_t origin;  // index of symbol 0
    uint64_t step;    // 1, or -1 modulo 2^64 for a reversed span

    explicit CodeReader(const CodeSpan& span)
        : codes(span.codes),
          origin(span.reversed ? span.end - 1 : span.begin),
          step(span.reversed ? ~uint64_t(0) : 1) {}

    uint8_t operator[](uint64_t k) const { return codes[origin + step * k]; }
};

// Global linear rows 1..q over t + 1 columns in `row`, one row updated in
// place: the cell above is read before it is overwritten, the diagonal
// source carried in a register. `cell(h, i, j)` sees every inner cell in
// row-major order; returning true stops the sweep there (the row is then
// left part-written) and the sweep returns true.
template <typename T, typename Cell>
bool sweep_global_linear_rows(const CodeReader& qr, uint64_t q, const CodeReader& tr,
                              uint64_t t, T match, T mismatch, T gap, std::vector<T>& row,
                              Cell&& cell) {
    row.assign(checked_buffer_elements(checked_size_sum(t, 1), sizeof(T)), T(0));
    for (uint64_t j = 1; j <= t; ++j) row[j] = wrapping_add(row[j - 1], gap);
    T border = 0;
    StopPoll poll;
    for (uint64_t i = 1; i <= q; ++i) {
        border = wrapping_add(border, gap);
        T diagonal_source = row[0];
        row[0] = border;
        T left = border;
        const uint8_t a = qr[i - 1];
        for (uint64_t j = 1; j <= t; ++j) {
            const T above = row[j];
            const T diag = wrapping_add(diagonal_source, a == tr[j - 1] ? match : mismatch);
            const T h = std::max(std::max(diag, wrapping_add(above, gap)), wrapping_add(left, gap));
            if (cell(h, i, j)) return true;
            diagonal_source = above;
            row[j] = h;
            left = h;
        }
        poll.cells(t);
    }
    return false;
}

}  // namespace
}  // namespace profile_traceback
}  // namespace morvane
