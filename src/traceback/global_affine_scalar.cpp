/*
 * Computes only the final global affine score H(n, m), with no trace. It keeps one previous and
 * one current row each for H and V, and swaps them after every query row. The horizontal-gap value
 * E is carried in a single variable along the row.
 */
#include "traceback/global_affine_scalar.hpp"

#include <algorithm>
#include <vector>

#include "scoring/stop_poll.hpp"
#include "traceback/affine_trace_store.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

template <typename T>
int64_t global_affine_score_scalar(const uint8_t* query, uint64_t n, const uint8_t* target,
                                   uint64_t m, T match, T mismatch, T gap_open, T gap_extend) {
    using detail::guarded_add;
    constexpr T minus_inf = detail::cell_min<T>;
    std::vector<T> h_up = detail::work_row(m, minus_inf), h = detail::work_row(m, minus_inf);
    std::vector<T> v_up = detail::work_row(m, minus_inf), v = detail::work_row(m, minus_inf);
    // Row 0: H(0, 0) = 0, and H(0, j) = open + (j - 1) extend. Example: open -10 and extend -1
    // give -10, -11, -12.
    h_up[0] = 0;
    T edge = gap_open;
    for (uint64_t j = 1; j <= m; ++j) {
        h_up[j] = edge;
        edge = wrapping_add(edge, gap_extend);
    }
    // H of column 0 in row i, a vertical gap of i positions.
    T row_start = gap_open;
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        h[0] = row_start;
        row_start = wrapping_add(row_start, gap_extend);
        const uint8_t code = query[i - 1];
        T e = minus_inf;
        for (uint64_t j = 1; j <= m; ++j) {
            const T v_value =
                std::max(guarded_add(v_up[j], gap_extend), guarded_add(h_up[j], gap_open));
            const T diagonal =
                guarded_add(h_up[j - 1], code == target[j - 1] ? match : mismatch);
            e = std::max(guarded_add(e, gap_extend), guarded_add(h[j - 1], gap_open));
            v[j] = v_value;
            // There is no trace, so the order of ties among the three values does not matter.
            h[j] = std::max({diagonal, v_value, e});
        }
        std::swap(h_up, h);
        std::swap(v_up, v);
        poll.cells(m);
    }
    // After the last swap, `h_up` holds row n. When n is 0, the result is the row-0 border value
    // H(0, m).
    return int64_t(h_up[m]);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t global_affine_score_scalar<T>(const uint8_t*, uint64_t, const uint8_t*,       \
        uint64_t, T, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
