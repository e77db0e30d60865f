// Local affine traceback: banded pass with full-matrix fallback.
#include <algorithm>
#include <new>

#include "traceback/op_runs.hpp"
#include "scoring/scalar_affine.hpp"
#include "scoring/stop_poll.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "traceback/affine_diagonal_fill.hpp"
#include "traceback/affine_trace_store.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

namespace {

using namespace detail;

struct BestCell {
    uint64_t i = 0, j = 0;
};

// Columns lo..hi of row i. Cells outside the computed window read as the
// minimum, so nothing enters from outside a band.
template <typename T>
void local_row(const AffineScores<T>& s, uint8_t query_code, const uint8_t* target, uint64_t i,
               uint64_t lo, uint64_t hi, const T* h_up, const T* v_up, T* h, T* v,
               uint8_t* trace_row, T& best, BestCell& best_cell) {
    constexpr T minus_inf = cell_min<T>;
    T e = minus_inf;
    for (uint64_t j = lo; j <= hi; ++j) {
        const GapCells<T> gaps = gap_cells(s, h_up[j], v_up[j], h[j - 1], e);
        const T v_value = gaps.v;

        T value = 0;
        uint8_t origin = affine_origin_stop;
        if (h_up[j - 1] != minus_inf) {
            value = wrapping_add(h_up[j - 1],
                                 query_code == target[j - 1] ? s.match : s.mismatch);
            origin = affine_origin_diagonal;
        }
        if (v_value != minus_inf && (origin == affine_origin_stop || v_value > value)) {
            value = v_value;
            origin = affine_origin_vertical;
        }
        if (e != minus_inf && (origin == affine_origin_stop || e > value)) {
            value = e;
            origin = affine_origin_horizontal;
        }
        if (value <= 0) {
            value = 0;
            origin = affine_origin_stop;
        }
        h[j] = value;
        v[j] = v_value;
        trace_row[j] = trace_byte(origin, gaps.v_extends, gaps.e_extends);
        if (value > best) {
            best = value;
            best_cell = BestCell{i, j};
        }
    }
}

// Walks back from the best cell to the first stop cell. With a band, a cell
// outside it abandons the walk (its byte was never written).
template <typename Store>
bool local_walk(const uint8_t* query, const uint8_t* target, Store& trace, BestCell end,
                uint64_t band, TraceResult& out) {
    OpRuns runs;
    reserve_op_runs(runs);
    uint64_t i = end.i, j = end.j;
    enum { in_h, in_v, in_e } state = in_h;
    for (;;) {
        if (band != 0 && (i > j ? i - j : j - i) > band) return false;
        const uint8_t byte = trace.at(i, j);
        if (state == in_h) {
            const uint8_t origin = byte & affine_origin_mask;
            if (origin == affine_origin_stop) break;
            if (origin == affine_origin_diagonal) {
                push_op_run(runs, query[i - 1] == target[j - 1] ? '=' : 'X');
                --i;
                --j;
            } else {
                state = origin == affine_origin_vertical ? in_v : in_e;
            }
        } else if (state == in_v) {
            push_deletion_run(runs);
            state = (byte & affine_vertical_extends) && i != 1 ? in_v : in_h;
            --i;
        } else {
            push_insertion_run(runs);
            state = (byte & affine_horizontal_extends) && j != 1 ? in_e : in_h;
            --j;
        }
    }
    out.cigar = cigar_from_runs(runs);
    out.query_start = i;
    out.query_end = end.i;
    out.target_start = j;
    out.target_end = end.j;
    return true;
}

}  // namespace

template <typename T>
std::optional<TraceResult> banded_local_traceback(const uint8_t* query, uint64_t n,
                                                  const uint8_t* target, uint64_t m, T match,
                                                  T mismatch, T gap_open, T gap_extend,
                                                  int64_t expected) {
    if (expected <= 0) return TraceResult{};
    const uint64_t band = traceback_band(n, m);
    if (band == 0) return std::nullopt;
    constexpr T minus_inf = cell_min<T>;
    const AffineScores<T> scores{match, mismatch, gap_open, gap_extend};
    {
        std::optional<TraceResult> out;
        if (run_affine_diagonals<true>(
                query, n, target, m, scores, band, scalar_pass_bytes<T>(n, m, band),
                [&](const auto& f) {
                    if (f.score != expected) return;
                    TraceResult result;
                    if (!local_walk(query, target, f, BestCell{f.end_i, f.end_j}, band, result))
                        return;
                    result.score = f.score;
                    out = std::move(result);
                },
                expected))
            return out;
    }
    TraceStore trace = TraceStore::banded(n, m, band);
    std::vector<T> h_up = work_row(m, minus_inf), h = work_row(m, minus_inf);
    std::vector<T> v_up = work_row(m, minus_inf), v = work_row(m, minus_inf);

    for (uint64_t j = 0; j <= std::min(band, m); ++j) {
        h_up[j] = 0;
        trace.at(0, j) = 0;
    }
    T best = 0;
    BestCell best_cell;
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        uint64_t lo, hi;
        if (!band_row(i, band, m, h, v, lo, hi)) return std::nullopt;
        uint8_t* trace_row = trace.row(i);
        if (i <= band) {
            h[0] = 0;
            trace_row[0] = 0;
        }
        local_row(scores, query[i - 1], target, i, lo, hi, h_up.data(), v_up.data(), h.data(),
                  v.data(), trace_row, best, best_cell);
        std::swap(h_up, h);
        std::swap(v_up, v);
        poll.cells(hi + 1 - lo);
    }
    if (int64_t(best) != expected) return std::nullopt;
    TraceResult result;
    if (!local_walk(query, target, trace, best_cell, band, result)) return std::nullopt;
    result.score = int64_t(best);
    return result;
}

namespace {

// The full pass; `known_best` (or -1) is the exact best local score.
template <typename T>
TraceResult full_local_pass(const uint8_t* query, uint64_t n, const uint8_t* target,
                            uint64_t m, T match, T mismatch, T gap_open, T gap_extend,
                            int64_t known_best) {
    constexpr T minus_inf = cell_min<T>;
    const AffineScores<T> scores{match, mismatch, gap_open, gap_extend};
    {
        TraceResult result;
        if (run_affine_diagonals<true>(
                query, n, target, m, scores, n + m, scalar_pass_bytes<T>(n, m, 0),
                [&](const auto& f) {
                    if (f.end_i == 0) return;
                    local_walk(query, target, f, BestCell{f.end_i, f.end_j}, 0, result);
                    result.score = f.score;
                },
                known_best, /*must_reach=*/true))
            return result;
    }
    TraceStore trace = TraceStore::full(n, m);
    std::vector<T> h_up = work_row(m, T(0)), h = work_row(m, T(0));
    std::vector<T> v_up = work_row(m, minus_inf), v = work_row(m, minus_inf);

    std::fill(trace.row(0), trace.row(0) + m + 1, uint8_t(0));
    T best = 0;
    BestCell best_cell;
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        uint8_t* trace_row = trace.row(i);
        h[0] = 0;
        trace_row[0] = 0;
        local_row(scores, query[i - 1], target, i, 1, m, h_up.data(), v_up.data(), h.data(),
                  v.data(), trace_row, best, best_cell);
        std::swap(h_up, h);
        std::swap(v_up, v);
        poll.cells(m);
    }
    TraceResult result;
    if (best_cell.i == 0) return result;
    local_walk(query, target, trace, best_cell, 0, result);
    result.score = int64_t(best);
    return result;
}

}  // namespace

template <typename T>
TraceResult full_local_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                 uint64_t m, T match, T mismatch, T gap_open, T gap_extend) {
    return full_local_pass<T>(query, n, target, m, match, mismatch, gap_open, gap_extend, -1);
}

template <typename T>
TraceResult local_profile_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                    uint64_t m, T match, T mismatch, T gap_open, T gap_extend,
                                    int64_t expected, bool has_expected) {
    if (!has_expected)
        expected = scalar_local_affine_score(lane_tag<T>{}, query, n, target, m, match, mismatch,
                                             gap_open, gap_extend);
    if (auto banded = banded_local_traceback<T>(query, n, target, m, match, mismatch, gap_open,
                                                gap_extend, expected))
        return std::move(*banded);
    return full_local_pass<T>(query, n, target, m, match, mismatch, gap_open, gap_extend,
                              expected);
}

// Today's route is: the banded pass when its best equals the exact best S
// and its walk stays in the band, else the exact full pass. Here the banded
// pass runs first in saturating 8-bit lanes, which give its exact best Sb and
// walk unless some banded cell reaches 127 (a strong pair: then the score
// pass and the usual route follow, having spent only the diagonals up to
// that cell). A small Sb means S is likely out of the band's reach, so the
// full pass runs next, again saturating: when it completes it gives the
// exact S with its walk, and the banded result is taken exactly when
// Sb == S, as the usual route would. A full pass that saturates (rare after
// a small Sb) hands over to the usual route.
template <typename T>
TraceResult local_profile_traceback_unscored(const uint8_t* query, uint64_t n,
                                             const uint8_t* target, uint64_t m, T match,
                                             T mismatch, T gap_open, T gap_extend,
                                             ExpectedScoreSource expected) {
    const AffineScores<T> scores{match, mismatch, gap_open, gap_extend};
    auto usual = [&] {
        return local_profile_traceback<T>(query, n, target, m, match, mismatch, gap_open,
                                          gap_extend, expected.compute(expected.context), true);
    };
    const uint64_t band = traceback_band(n, m);
    std::optional<TraceResult> banded;
    int64_t banded_best = -1;
    if (band != 0) {
        if (!run_saturated_local_fill(query, n, target, m, scores, band,
                                      scalar_pass_bytes<T>(n, m, band), [&](const auto& f) {
                                          banded_best = f.score;
                                          if (f.score <= 0) return;
                                          TraceResult result;
                                          if (!local_walk(query, target, f,
                                                          BestCell{f.end_i, f.end_j}, band,
                                                          result))
                                              return;
                                          result.score = f.score;
                                          banded = std::move(result);
                                      }))
            return usual();
    }
    int64_t best = -1;
    TraceResult full;
    // The usual route may never build the full store (its band holds), so a
    // full store that cannot be had here is no error: that route decides.
    bool settled = false;
    try {
        settled = run_saturated_local_fill(
            query, n, target, m, scores, n + m, scalar_pass_bytes<T>(n, m, 0),
            [&](const auto& f) {
                best = f.score;
                if (f.end_i == 0) return;
                local_walk(query, target, f, BestCell{f.end_i, f.end_j}, 0, full);
                full.score = f.score;
            });
    } catch (const std::bad_alloc&) {
        settled = false;
    }
    if (!settled) return usual();
    if (best <= 0) return TraceResult{};
    if (banded && banded_best == best) return std::move(*banded);
    return full;
}

#define MORVANE_INSTANCES(T)                                                                       \
    template TraceResult local_profile_traceback<T>(const uint8_t*, uint64_t, const uint8_t*,      \
        uint64_t, T, T, T, T, int64_t, bool);                                                      \
    template TraceResult local_profile_traceback_unscored<T>(const uint8_t*, uint64_t,            \
        const uint8_t*, uint64_t, T, T, T, T, ExpectedScoreSource);                                \
    template std::optional<TraceResult> banded_local_traceback<T>( const uint8_t*, uint64_t,       \
        const uint8_t*, uint64_t, T, T, T, T, int64_t);                                            \
    template TraceResult full_local_traceback<T>(const uint8_t*, uint64_t, const uint8_t*,         \
        uint64_t, T, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
