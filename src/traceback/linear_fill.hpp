// Full-matrix linear-gap traceback: one direction byte per cell, filled row
// by row, walked back from the end cell. Codes are read through anything
// indexable (a code pointer, or a reader over a possibly reversed span).
// Kernel units only.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/trace_buffers.hpp"

namespace morvane::profile_traceback::detail {
namespace {

struct FilledMatrix {
    std::unique_ptr<Direction[]> directions;
    uint64_t columns = 0;
    int64_t score = 0;
    uint64_t end_i = 0;
    uint64_t end_j = 0;
};

// Ties go to the diagonal, then up, then left (each wins only when strictly
// better); a local cell at or below 0 stops. The local end cell is the first
// strict maximum in row-major order, the global one (m, n).
template <bool local, typename T, typename Codes>
FilledMatrix fill_linear(Codes q, uint64_t m, Codes t, uint64_t n, T match, T mismatch,
                         T gap) {
    using traceback_buffers::checked_row_cells;
    const uint64_t row_cells = checked_row_cells<T>(checked_size_sum(n, 1));
    std::vector<T> prev(row_cells, T(0)), cur(row_cells, T(0));
    const uint64_t width = n + 1;
    FilledMatrix out;
    out.columns = width;
    out.directions = traceback_buffers::uninitialised_bytes<Direction>(
        traceback_buffers::checked_trace_bytes(checked_size_sum(m, 1), width));
    Direction* d = out.directions.get();

    d[0] = Direction::Stop;
    for (uint64_t j = 1; j <= n; ++j) {
        if constexpr (local) {
            d[j] = Direction::Stop;
        } else {
            d[j] = Direction::Left;
            prev[j] = wrapping_add(prev[j - 1], gap);
        }
    }
    T best = 0;
    StopPoll poll;
    for (uint64_t i = 1; i <= m; ++i) {
        Direction* row = d + i * width;
        if constexpr (local) {
            row[0] = Direction::Stop;
            cur[0] = 0;
        } else {
            row[0] = Direction::Up;
            cur[0] = wrapping_add(prev[0], gap);
        }
        const uint8_t qi = q[i - 1];
        T left = cur[0];
        for (uint64_t j = 1; j <= n; ++j) {
            T v = wrapping_add(prev[j - 1], qi == t[j - 1] ? match : mismatch);
            Direction code = Direction::Diagonal;
            const T up = wrapping_add(prev[j], gap);
            if (up > v) {
                v = up;
                code = Direction::Up;
            }
            const T from_left = wrapping_add(left, gap);
            if (from_left > v) {
                v = from_left;
                code = Direction::Left;
            }
            if constexpr (local) {
                if (v <= 0) {
                    v = 0;
                    code = Direction::Stop;
                }
                if (v > best) {
                    best = v;
                    out.end_i = i;
                    out.end_j = j;
                }
            }
            cur[j] = v;
            row[j] = code;
            left = v;
        }
        std::swap(prev, cur);
        poll.cells(n);
    }
    if constexpr (local) {
        out.score = int64_t(best);
    } else {
        out.score = int64_t(prev[n]);  // the last row filled (row 0 when m = 0)
        out.end_i = m;
        out.end_j = n;
    }
    return out;
}

// Walks back from the end cell, handing each operation to `emit` (last
// column first); returns the cell where the walk stopped.
template <typename Codes, typename Emit>
std::pair<uint64_t, uint64_t> walk_linear(const FilledMatrix& f, Codes q, Codes t,
                                          Emit&& emit) {
    uint64_t i = f.end_i, j = f.end_j;
    for (;;) {
        switch (f.directions[i * f.columns + j]) {
            case Direction::Stop: return {i, j};
            case Direction::Diagonal:
                --i;
                --j;
                emit(q[i] == t[j] ? '=' : 'X');
                break;
            case Direction::Up:
                --i;
                emit('D');
                break;
            case Direction::Left:
                --j;
                emit('I');
                break;
        }
    }
}

}  // namespace
}  // namespace morvane::profile_traceback::detail
