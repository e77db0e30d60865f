#include "traceback/affine_traceback.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "scoring/wrapping.hpp"
#include "traceback/trace_buffers.hpp"

namespace morvane::profile_traceback {

namespace {

using traceback_buffers::checked_row_cells;
using traceback_buffers::checked_trace_bytes;
using traceback_buffers::uninitialised_bytes;

// Minus infinity is never added to; the width rule keeps every finite value
// away from it.
template <typename T>
inline T guarded_add(T x, T g) {
    return x == std::numeric_limits<T>::min() ? x : wrapping_add(x, g);
}

template <typename T, bool local>
void affine_path(AlignmentPath& out, const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n,
                 T match, T mismatch, T open, T extend) {
    constexpr T minus_inf = std::numeric_limits<T>::min();
    if (local && (m == 0 || n == 0)) {
        out = make_edge_alignment_path(m, n, 0, 0, true);
        return;
    }
    const uint64_t row_cells = checked_row_cells<T>(checked_size_sum(n, 1));
    const T start = local ? T(0) : minus_inf;
    std::vector<T> h_prev(row_cells, start), h_cur(row_cells, start);
    std::vector<T> v_prev(row_cells, minus_inf), v_cur(row_cells, minus_inf);
    const uint64_t width = n + 1;
    auto trace =
        uninitialised_bytes<uint8_t>(checked_trace_bytes(checked_size_sum(m, 1), width));
    uint8_t* b = trace.get();

    // Row 0.
    if constexpr (local) {
        std::fill(b, b + width, uint8_t(0));
    } else {
        h_prev[0] = 0;
        b[0] = affine_origin_stop;
        T run = open;
        for (uint64_t j = 1; j <= n; ++j) {
            h_prev[j] = run;
            run = wrapping_add(run, extend);
            b[j] = j == 1 ? uint8_t(affine_origin_horizontal)
                          : uint8_t(affine_origin_horizontal | affine_horizontal_extends);
        }
    }

    T best = 0;
    uint64_t best_i = 0, best_j = 0;
    T column_zero = open;  // global H(i, 0)
    for (uint64_t i = 1; i <= m; ++i) {
        uint8_t* row = b + i * width;
        if constexpr (local) {
            h_cur[0] = 0;
            v_cur[0] = minus_inf;
            row[0] = affine_origin_stop;
        } else {
            h_cur[0] = column_zero;
            v_cur[0] = column_zero;  // never read
            column_zero = wrapping_add(column_zero, extend);
            row[0] = i == 1 ? uint8_t(affine_origin_vertical)
                            : uint8_t(affine_origin_vertical | affine_vertical_extends);
        }
        T e = minus_inf;
        T h_left = h_cur[0];
        const uint8_t qi = q[i - 1];
        for (uint64_t j = 1; j <= n; ++j) {
            const T up_open = guarded_add(h_prev[j], open);
            const T up_ext = guarded_add(v_prev[j], extend);
            const bool v_extends = up_ext >= up_open;
            const T v = v_extends ? up_ext : up_open;
            const T left_open = guarded_add(h_left, open);
            const T left_ext = guarded_add(e, extend);
            const bool e_extends = left_ext >= left_open;
            e = e_extends ? left_ext : left_open;
            T h = guarded_add(h_prev[j - 1], qi == t[j - 1] ? match : mismatch);
            uint8_t origin = affine_origin_diagonal;
            if (v > h) {
                h = v;
                origin = affine_origin_vertical;
            }
            if (e > h) {
                h = e;
                origin = affine_origin_horizontal;
            }
            if constexpr (local) {
                if (h <= 0) {
                    h = 0;
                    origin = affine_origin_stop;
                }
                if (h > best) {
                    best = h;
                    best_i = i;
                    best_j = j;
                }
            }
            row[j] = uint8_t(origin | (v_extends ? affine_vertical_extends : 0) |
                             (e_extends ? affine_horizontal_extends : 0));
            h_cur[j] = h;
            v_cur[j] = v;
            h_left = h;
        }
        std::swap(h_prev, h_cur);
        std::swap(v_prev, v_cur);
    }

    int64_t score;
    uint64_t i, j;
    if constexpr (local) {
        score = int64_t(best);
        i = best_i;
        j = best_j;
    } else {
        score = int64_t(h_prev[n]);
        i = m;
        j = n;
    }
    const uint64_t end_i = i, end_j = j;

    std::string operations;
    operations.reserve(checked_size_sum(m, n));
    enum class Mode { h, vertical, horizontal } mode = Mode::h;
    while (i != 0 || j != 0) {
        const uint8_t byte = b[i * width + j];
        if (mode == Mode::h) {
            const uint8_t origin = byte & affine_origin_mask;
            if (local && origin == affine_origin_stop) break;
            if (!local && i == 0) {
                mode = Mode::horizontal;
            } else if (!local && j == 0) {
                mode = Mode::vertical;
            } else if (origin == affine_origin_diagonal) {
                --i;
                --j;
                operations.push_back(q[i] == t[j] ? '=' : 'X');
            } else {
                mode = origin == affine_origin_vertical ? Mode::vertical : Mode::horizontal;
            }
        } else if (mode == Mode::vertical) {
            operations.push_back('D');
            --i;
            mode = i != 0 && (byte & affine_vertical_extends) ? Mode::vertical : Mode::h;
        } else {
            operations.push_back('I');
            --j;
            mode = j != 0 && (byte & affine_horizontal_extends) ? Mode::horizontal : Mode::h;
        }
    }
    std::reverse(operations.begin(), operations.end());
    out = make_alignment_path(score, i, end_i, j, end_j, std::move(operations));
}

}  // namespace

template <typename T>
void affine_traceback_local_path(AlignmentPath& out, const uint8_t* query,
                                 uint64_t query_length, const uint8_t* target,
                                 uint64_t target_length, T match, T mismatch, T gap_open,
                                 T gap_extend) {
    affine_path<T, true>(out, query, query_length, target, target_length, match, mismatch,
                         gap_open, gap_extend);
}

template <typename T>
void affine_traceback_global_path(AlignmentPath& out, const uint8_t* query,
                                  uint64_t query_length, const uint8_t* target,
                                  uint64_t target_length, T match, T mismatch, T gap_open,
                                  T gap_extend) {
    affine_path<T, false>(out, query, query_length, target, target_length, match, mismatch,
                          gap_open, gap_extend);
}

template void affine_traceback_local_path<int8_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                  const uint8_t*, uint64_t, int8_t, int8_t,
                                                  int8_t, int8_t);
template void affine_traceback_local_path<int16_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                   const uint8_t*, uint64_t, int16_t, int16_t,
                                                   int16_t, int16_t);
template void affine_traceback_local_path<int32_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                   const uint8_t*, uint64_t, int32_t, int32_t,
                                                   int32_t, int32_t);
template void affine_traceback_local_path<int64_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                   const uint8_t*, uint64_t, int64_t, int64_t,
                                                   int64_t, int64_t);
template void affine_traceback_global_path<int8_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                   const uint8_t*, uint64_t, int8_t, int8_t,
                                                   int8_t, int8_t);
template void affine_traceback_global_path<int16_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                    const uint8_t*, uint64_t, int16_t, int16_t,
                                                    int16_t, int16_t);
template void affine_traceback_global_path<int32_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                    const uint8_t*, uint64_t, int32_t, int32_t,
                                                    int32_t, int32_t);
template void affine_traceback_global_path<int64_t>(AlignmentPath&, const uint8_t*, uint64_t,
                                                    const uint8_t*, uint64_t, int64_t, int64_t,
                                                    int64_t, int64_t);

}  // namespace morvane::profile_traceback
