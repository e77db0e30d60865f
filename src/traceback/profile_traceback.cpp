#include "traceback/profile_traceback.hpp"

#include <algorithm>
#include <vector>

#include "scoring/wrapping.hpp"
#include "traceback/trace_buffers.hpp"

namespace morvane::profile_traceback {

namespace {

using detail::Direction;
using traceback_buffers::checked_row_cells;
using traceback_buffers::checked_trace_bytes;
using traceback_buffers::uninitialised_bytes;

struct FilledMatrix {
    std::unique_ptr<Direction[]> directions;
    int64_t score = 0;
    uint64_t end_i = 0;
    uint64_t end_j = 0;
};

// Row-by-row fill. Ties go to the diagonal, then up, then left (each wins
// only when strictly better); a local cell at or below 0 stops. The local end
// cell is the first strict maximum in row-major order.
template <typename T, bool local>
FilledMatrix fill(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, T match,
                  T mismatch, T gap) {
    const uint64_t row_cells = checked_row_cells<T>(checked_size_sum(n, 1));
    std::vector<T> prev(row_cells, T(0)), cur(row_cells, T(0));
    const uint64_t width = n + 1;
    FilledMatrix out;
    out.directions =
        uninitialised_bytes<Direction>(checked_trace_bytes(checked_size_sum(m, 1), width));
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
template <typename Emit>
std::pair<uint64_t, uint64_t> walk(const FilledMatrix& f, const uint8_t* q, const uint8_t* t,
                                   uint64_t n, Emit&& emit) {
    const uint64_t width = n + 1;
    uint64_t i = f.end_i, j = f.end_j;
    for (;;) {
        switch (f.directions[i * width + j]) {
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

template <typename T, bool local>
AlignmentPath path(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, T match,
                   T mismatch, T gap) {
    const FilledMatrix f = fill<T, local>(q, m, t, n, match, mismatch, gap);
    std::string operations;
    operations.reserve(checked_size_sum(m, n));
    const auto start = walk(f, q, t, n, [&](char op) { operations.push_back(op); });
    std::reverse(operations.begin(), operations.end());
    return make_alignment_path(f.score, start.first, f.end_i, start.second, f.end_j,
                               std::move(operations));
}

}  // namespace

template <typename T>
AlignmentPath linear_traceback_local_path(const uint8_t* query, uint64_t query_length,
                                          const uint8_t* target, uint64_t target_length,
                                          T match, T mismatch, T gap) {
    return path<T, true>(query, query_length, target, target_length, match, mismatch, gap);
}

template <typename T>
std::string linear_traceback_local_cigar(const uint8_t* query, uint64_t query_length,
                                         const uint8_t* target, uint64_t target_length,
                                         T match, T mismatch, T gap) {
    const FilledMatrix f =
        fill<T, true>(query, query_length, target, target_length, match, mismatch, gap);
    OpRuns runs;
    reserve_op_runs(runs);
    walk(f, query, target, target_length, [&](char op) { push_op_run(runs, op); });
    return cigar_from_runs(runs);
}

template <typename T>
AlignmentPath linear_traceback_global_path(const uint8_t* query, uint64_t query_length,
                                           const uint8_t* target, uint64_t target_length,
                                           T match, T mismatch, T gap) {
    return path<T, false>(query, query_length, target, target_length, match, mismatch, gap);
}

template AlignmentPath linear_traceback_local_path<int8_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int8_t, int8_t, int8_t);
template AlignmentPath linear_traceback_local_path<int16_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int16_t, int16_t, int16_t);
template AlignmentPath linear_traceback_local_path<int32_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int32_t, int32_t, int32_t);
template AlignmentPath linear_traceback_local_path<int64_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t);
template std::string linear_traceback_local_cigar<int8_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int8_t, int8_t, int8_t);
template std::string linear_traceback_local_cigar<int16_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int16_t, int16_t, int16_t);
template std::string linear_traceback_local_cigar<int32_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int32_t, int32_t, int32_t);
template std::string linear_traceback_local_cigar<int64_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t);
template AlignmentPath linear_traceback_global_path<int8_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int8_t, int8_t, int8_t);
template AlignmentPath linear_traceback_global_path<int16_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int16_t, int16_t, int16_t);
template AlignmentPath linear_traceback_global_path<int32_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int32_t, int32_t, int32_t);
template AlignmentPath linear_traceback_global_path<int64_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t);

}  // namespace morvane::profile_traceback
