// Global affine traceback: banded pass with full-matrix fallback.
#include <algorithm>

#include "scoring/stop_poll.hpp"
#include "traceback/op_runs.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "traceback/affine_diagonal_fill.hpp"
#include "traceback/affine_trace_store.hpp"
#include "traceback/global_affine_scalar.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

namespace {

using namespace detail;

// Columns lo..hi of row i. A neighbour at the minimum (outside the band)
// never opens, extends or feeds a diagonal step.
template <typename T>
void global_row(const AffineScores<T>& s, uint8_t query_code, const uint8_t* target,
                uint64_t lo, uint64_t hi, const T* h_up, const T* v_up, T* h, T* v,
                uint8_t* trace_row) {
    // Starts at the minimum, so the first column of the range has no horizontal gap to extend.
    T e = cell_min<T>;
    for (uint64_t j = lo; j <= hi; ++j) {
        const GapCells<T> gaps = gap_cells(s, h_up[j], v_up[j], h[j - 1], e);
        const T v_value = gaps.v;
        const T diagonal =
            guarded_add(h_up[j - 1], query_code == target[j - 1] ? s.match : s.mismatch);

        // The comparisons are strict, so on equal values the origin is diagonal first, then
        // vertical, then horizontal.
        T value = diagonal;
        uint8_t origin = affine_origin_diagonal;
        if (value < v_value) {
            value = v_value;
            origin = affine_origin_vertical;
        }
        if (value < e) {
            value = e;
            origin = affine_origin_horizontal;
        }
        h[j] = value;
        v[j] = v_value;
        trace_row[j] = trace_byte(origin, gaps.v_extends, gaps.e_extends);
    }
}

// Row 0 over columns 1..last: one gap of j target items.
template <typename T>
void global_top_border(const AffineScores<T>& s, uint64_t last, T* h, uint8_t* trace_row) {
    // Each cell of row 0 is horizontal, and every cell after column 1 is marked as extending. The
    // walk along row 0 therefore runs back to column 0 as one gap.
    h[0] = 0;
    trace_row[0] = affine_origin_stop;
    T value = s.gap_open;
    for (uint64_t j = 1; j <= last; ++j) {
        h[j] = value;
        trace_row[j] = uint8_t(affine_origin_horizontal | (j == 1 ? 0 : affine_horizontal_extends));
        value = wrapping_add(value, s.gap_extend);
    }
}

// Walks back from (n, m) to (0, 0). With a band, any step that would read a
// byte the banded pass did not write abandons the walk.
template <typename Store>
bool global_walk(const uint8_t* query, const uint8_t* target, uint64_t n, uint64_t m,
                 Store& trace, uint64_t band, TraceResult& out) {
    OpRuns runs;
    reserve_op_runs(runs);
    uint64_t i = n, j = m;
    enum { in_h, in_v, in_e } state = in_h;
    while (i != 0 || j != 0) {
        // A cell more than `band` off the diagonal was never written. Example: band 5 at (20, 14)
        // gives 6 > 5, and the walk abandons.
        if (band != 0 && (i > j ? i - j : j - i) > band) return false;
        if (state == in_h) {
            // On row 0 only a horizontal gap remains, and on column 0 only a vertical one.
            if (i == 0) {
                state = in_e;
            } else if (j == 0) {
                state = in_v;
            } else {
                const uint8_t origin = trace.at(i, j) & affine_origin_mask;
                if (origin == affine_origin_diagonal) {
                    --i;
                    --j;
                    push_op_run(runs, query[i] == target[j] ? '=' : 'X');
                } else if (origin == affine_origin_vertical) {
                    state = in_v;
                } else if (origin == affine_origin_horizontal) {
                    state = in_e;
                } else {
                    // A stop origin, or any other value, ends the walk without a result.
                    return false;
                }
            }
        } else if (state == in_v) {
            if (i == 0) return false;
            push_deletion_run(runs);
            // A vertical gap in row 1 starts from row 0 and never extends. A horizontal gap in
            // column 1 likewise never extends.
            const bool extends = i != 1 && (trace.at(i, j) & affine_vertical_extends);
            --i;
            state = extends ? in_v : in_h;
        } else {
            if (j == 0) return false;
            push_insertion_run(runs);
            const bool extends = j != 1 && (trace.at(i, j) & affine_horizontal_extends);
            --j;
            state = extends ? in_e : in_h;
        }
    }
    // A global path always spans both sequences completely.
    out.cigar = cigar_from_runs(runs);
    out.query_start = 0;
    out.query_end = n;
    out.target_start = 0;
    out.target_end = m;
    return true;
}

}  // namespace

template <typename T>
std::optional<TraceResult> banded_global_traceback(const uint8_t* query, uint64_t n,
                                                   const uint8_t* target, uint64_t m, T match,
                                                   T mismatch, T gap_open, T gap_extend,
                                                   int64_t expected) {
    // A band of 0 declines the banded route at once.
    const uint64_t band = traceback_band(n, m);
    if (band == 0) return std::nullopt;
    constexpr T minus_inf = cell_min<T>;
    const AffineScores<T> scores{match, mismatch, gap_open, gap_extend};
    {
        std::optional<TraceResult> out;
        // A true return means the diagonal fill ran. The result is then final for this route: a
        // path whose score equals `expected` and whose walk succeeds, or no value.
        if (run_affine_diagonals<false>(
                query, n, target, m, scores, band, scalar_pass_bytes<T>(n, m, band),
                [&](const auto& f) {
                    if (f.score_is_minimum || f.score != expected) return;
                    TraceResult result;
                    if (!global_walk(query, target, n, m, f, band, result)) return;
                    result.score = f.score;
                    out = std::move(result);
                }))
            return out;
    }
    // Otherwise a scalar pass fills only the band's cells into a banded trace store.
    TraceStore trace = TraceStore::banded(n, m, band);
    std::vector<T> h_up = work_row(m, minus_inf), h = work_row(m, minus_inf);
    std::vector<T> v_up = work_row(m, minus_inf), v = work_row(m, minus_inf);

    // Row 0 is written only over the columns the band reaches.
    global_top_border(scores, std::min(band, m), h_up.data(), trace.row(0));
    T border = gap_open;  // H and V of column 0 in row i
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        uint64_t lo, hi;
        // If `band_row` fails, the route declines.
        if (!band_row(i, band, m, h, v, lo, hi)) return std::nullopt;
        uint8_t* trace_row = trace.row(i);
        // Column 0 is inside the band only in rows up to `band`. Example: band 4 gives border
        // cells in rows 1..4.
        if (i <= band) {
            h[0] = v[0] = border;
            trace_row[0] = uint8_t(affine_origin_vertical | (i == 1 ? 0 : affine_vertical_extends));
            border = wrapping_add(border, gap_extend);
        }
        global_row(scores, query[i - 1], target, lo, hi, h_up.data(), v_up.data(), h.data(),
                   v.data(), trace_row);
        std::swap(h_up, h);
        std::swap(v_up, v);
        poll.cells(hi + 1 - lo);
    }
    // After the last swap, `h_up` holds row n.
    const T score = h_up[m];
    // A minimum score means (n, m) was not reached inside the band. A score different from
    // `expected` also declines, leaving the path to the full route.
    if (score == minus_inf || int64_t(score) != expected) return std::nullopt;
    TraceResult result;
    if (!global_walk(query, target, n, m, trace, band, result)) return std::nullopt;
    result.score = int64_t(score);
    return result;
}

template <typename T>
TraceResult full_global_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                  uint64_t m, T match, T mismatch, T gap_open, T gap_extend) {
    constexpr T minus_inf = cell_min<T>;
    const AffineScores<T> scores{match, mismatch, gap_open, gap_extend};
    {
        TraceResult result;
        // A band of n + m covers every cell. The walk gets band 0, so it skips the band check, and
        // its success flag is ignored.
        if (run_affine_diagonals<false>(query, n, target, m, scores, n + m,
                                        scalar_pass_bytes<T>(n, m, 0), [&](const auto& f) {
                                            global_walk(query, target, n, m, f, 0, result);
                                            result.score = f.score;
                                        }))
            return result;
    }
    TraceStore trace = TraceStore::full(n, m);
    std::vector<T> h_up = work_row(m, minus_inf), h = work_row(m, minus_inf);
    std::vector<T> v_up = work_row(m, minus_inf), v = work_row(m, minus_inf);

    global_top_border(scores, m, h_up.data(), trace.row(0));
    T border = gap_open;
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        uint8_t* trace_row = trace.row(i);
        // Every row has a column-0 vertical border, which extends from row 2 on.
        h[0] = v[0] = border;
        trace_row[0] = uint8_t(affine_origin_vertical | (i == 1 ? 0 : affine_vertical_extends));
        border = wrapping_add(border, gap_extend);
        global_row(scores, query[i - 1], target, 1, m, h_up.data(), v_up.data(), h.data(),
                   v.data(), trace_row);
        std::swap(h_up, h);
        std::swap(v_up, v);
        poll.cells(m);
    }
    TraceResult result;
    // When both sequences are empty, the default result is returned without a walk.
    if (n == 0 && m == 0) return result;
    global_walk(query, target, n, m, trace, 0, result);
    result.score = int64_t(h_up[m]);
    return result;
}

template <typename T>
TraceResult global_profile_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                     uint64_t m, T match, T mismatch, T gap_open, T gap_extend,
                                     int64_t expected, bool has_expected) {
    // Without a caller-supplied score, the scalar score pass supplies the one the banded route
    // must match.
    if (!has_expected)
        expected = global_affine_score_scalar<T>(query, n, target, m, match, mismatch, gap_open,
                                                 gap_extend);
    // The banded route is tried first. When it declines, the full-matrix route runs.
    if (auto banded = banded_global_traceback<T>(query, n, target, m, match, mismatch, gap_open,
                                                 gap_extend, expected))
        return std::move(*banded);
    return full_global_traceback<T>(query, n, target, m, match, mismatch, gap_open, gap_extend);
}

// Explicit instantiations for each lane type.
#define MORVANE_INSTANCES(T)                                                                       \
    template TraceResult global_profile_traceback<T>(const uint8_t*, uint64_t, const uint8_t*,     \
        uint64_t, T, T, T, T, int64_t, bool);                                                      \
    template std::optional<TraceResult> banded_global_traceback<T>( const uint8_t*, uint64_t,      \
        const uint8_t*, uint64_t, T, T, T, T, int64_t);                                            \
    template TraceResult full_global_traceback<T>(const uint8_t*, uint64_t, const uint8_t*,        \
        uint64_t, T, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
