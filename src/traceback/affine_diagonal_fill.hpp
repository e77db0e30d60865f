// Affine (Gotoh) traceback fill on anti-diagonal vectors, banded or over the
// whole matrix. Cell (i, j) needs H, V of (i - 1, j) and H, E of (i, j - 1)
// from diagonal d - 1 and H of (i - 1, j - 1) from d - 2, so one vector
// takes consecutive query rows of a diagonal. Each lane performs the scalar
// rows' operations on its cell (local_affine_traceback.cpp,
// global_affine_traceback.cpp): guarded sums (the minimum stands for minus
// infinity), extension winning a tie with opening, then diagonal, vertical
// and horizontal in that order, each only when strictly better, and a local
// cell at or below 0 a stop. Cells outside the band read as the minimum, as
// in the banded rows. Four bits per cell (origin, and the two extension
// flags) are kept in diagonal order; the walks read them through `at`,
// which also answers the border bytes the scalar passes write.
//
// Lane width: every value a cell forms is the minimum, 0, or a sum of at
// most i + j score parameters along one path (a gap of k steps adds open
// once and extend k - 1 times), so |value| <= (m + n) * M with M the largest
// parameter magnitude. Where that fits lanes U narrower than the cell type
// T, no sum wraps in U or T and no exact value reaches either minimum, so
// the minimum means minus infinity in both and every compare agrees; else
// the lanes are T itself and repeat the scalar operations exactly (see
// linear_diagonal_fill.hpp). Kernel units only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"
#include "simd/backend.hpp"
#include "traceback/affine_trace_store.hpp"
#include "traceback/linear_diagonal_fill.hpp"
#include "traceback/trace_buffers.hpp"

namespace morvane::profile_traceback::detail {
namespace {

// Rows lo..hi of diagonal d inside the matrix (n query rows, m target
// columns) and the band |i - j| <= band; false when empty.
inline bool affine_diagonal_rows(uint64_t d, uint64_t n, uint64_t m, uint64_t band,
                                 uint64_t& lo, uint64_t& hi) {
    lo = d > m ? d - m : 1;
    hi = std::min(n, d - 1);
    if (d > band) lo = std::max(lo, (d - band + 1) / 2);
    hi = std::min(hi, (d + band) / 2);
    return lo <= hi;
}

template <typename U>
struct AffineDiagonalTrace {
    using Word = typename DiagonalTrace<U>::Word;
    static constexpr uint64_t lanes = 32 / sizeof(U);
    static constexpr uint64_t no_vector = ~uint64_t(0);
    bool local = false;
    uint64_t n = 0;
    uint64_t m = 0;
    uint64_t band = 0;
    std::vector<uint64_t> first_vector;  // per diagonal d >= 2; no_vector when empty
    std::vector<uint64_t> first_row;
    std::unique_ptr<Word[]> words;  // four per vector: origin low, origin high, v, e
    int64_t score = 0;
    bool score_is_minimum = false;  // the end cell read as minus infinity
    bool saturated = false;         // a saturating fill reached the lane maximum and stopped
    uint64_t end_i = 0;
    uint64_t end_j = 0;

    // The trace byte of cell (i, j), as the scalar passes store it.
    uint8_t at(uint64_t i, uint64_t j) const {
        if (i == 0 || j == 0) {
            if (local || (i == 0 && j == 0)) return 0;
            if (i == 0)
                return uint8_t(affine_origin_horizontal | (j == 1 ? 0 : affine_horizontal_extends));
            return uint8_t(affine_origin_vertical | (i == 1 ? 0 : affine_vertical_extends));
        }
        const uint64_t d = i + j;
        const uint64_t k = i - first_row[d - 2];
        const Word* w = words.get() + 4 * (first_vector[d - 2] + k / lanes);
        const uint64_t s = k % lanes;
        return uint8_t(((w[0] >> s) & 1) | (((w[1] >> s) & 1) << 1) |
                       (((w[2] >> s) & 1) ? affine_vertical_extends : 0) |
                       (((w[3] >> s) & 1) ? affine_horizontal_extends : 0));
    }
};

// Vectors of the fill, each diagonal's first one and first row; false once
// past `limit`.
inline bool plan_affine_vectors(uint64_t n, uint64_t m, uint64_t band, uint64_t L,
                                uint64_t limit, uint64_t* first_vector, uint64_t* first_row,
                                uint64_t& vectors) {
    vectors = 0;
    for (uint64_t d = 2; d <= n + m; ++d) {
        uint64_t lo, hi;
        const bool any = affine_diagonal_rows(d, n, m, band, lo, hi);
        if (first_vector) {
            first_vector[d - 2] = any ? vectors : ~uint64_t(0);
            first_row[d - 2] = any ? lo : 0;
        }
        if (!any) return false;  // never for a band of at least |n - m|
        vectors += (hi - lo + L) / L;
        if (vectors > limit) return false;
    }
    return true;
}

// With `saturating` (8- and 16-bit local fills only) the sums clamp to the
// lane range instead of wrapping and the fill stops once a cell reaches the
// lane maximum, leaving out.saturated set; see run_saturated_local_fill.
// `unguarded` (full fills in 8- or 16-bit lanes with gap extension <= 0)
// drops the minus-infinity guards and adds saturating; see
// run_saturated_local_fill and run_affine_diagonals.
template <bool local, typename U, bool saturating = false, bool unguarded = false>
void fill_affine_diagonals(AffineDiagonalTrace<U>& out, const uint8_t* q, uint64_t n,
                           const uint8_t* t, uint64_t m, const AffineScores<U>& s,
                           uint64_t band) {
    static_assert(!saturating || (local && sizeof(U) <= 2), "saturating local lanes only");
    static_assert(!unguarded || sizeof(U) <= 2, "unguarded fills add saturating");
    using V = typename BuildSimdOps::template lanes<U>;
    using vec = typename V::vec;
    using Word = typename AffineDiagonalTrace<U>::Word;
    constexpr uint64_t L = uint64_t(V::count);
    constexpr U minus_inf = std::numeric_limits<U>::min();
    out.local = local;
    out.n = n;
    out.m = m;
    out.band = band;
    const uint64_t diagonals = checked_buffer_elements(n + m - 1, sizeof(uint64_t));
    out.first_vector.assign(diagonals, 0);
    out.first_row.assign(diagonals, 0);
    uint64_t vectors = 0;
    plan_affine_vectors(n, m, band, L, UINT64_MAX, out.first_vector.data(), out.first_row.data(),
                        vectors);
    out.words = traceback_buffers::uninitialised_bytes<Word>(
        checked_buffer_cells(vectors, 4, sizeof(Word)));

    const uint64_t rows = checked_buffer_elements(checked_size_sum(n, 2 * L + 2), sizeof(U));
    std::vector<U> h0(rows, minus_inf), h1(rows, minus_inf), h2(rows, minus_inf);
    std::vector<U> v0(rows, minus_inf), v1(rows, minus_inf);
    std::vector<U> e0(rows, minus_inf), e1(rows, minus_inf);
    std::vector<U> query_codes(rows, U(0));
    for (uint64_t i = 1; i <= n; ++i) query_codes[i] = U(q[i - 1]);
    std::vector<U> target_codes(checked_buffer_elements(checked_size_sum(m, 2 * L), sizeof(U)),
                                U(0));
    for (uint64_t p = 0; p < m; ++p) target_codes[p] = U(t[m - 1 - p]);
    U best = 0;  // local: the best value so far, at (out.end_i, out.end_j)

    const vec v_match = V::broadcast(s.match), v_mismatch = V::broadcast(s.mismatch);
    const vec v_open = V::broadcast(s.gap_open), v_extend = V::broadcast(s.gap_extend);
    const vec v_min = V::broadcast(minus_inf), zero = V::zero();
    // Cells above this (0, then best - 1) are at or above the best so far.
    vec v_threshold = zero;
    auto guarded = [&](vec x, vec delta) {
        if constexpr (unguarded)
            return V::add_saturated(x, delta);
        else if constexpr (saturating)
            return V::blend(V::equal(x, v_min), V::add_saturated(x, delta), v_min);
        else
            return V::blend(V::equal(x, v_min), V::add(x, delta), v_min);
    };
    U *hp2 = h2.data(), *hp1 = h1.data(), *hc = h0.data();
    U *vp1 = v1.data(), *vc = v0.data(), *ep1 = e1.data(), *ec = e0.data();
    // Diagonal 1 (the origin, diagonal 0, is H = 0 at the top of hp2).
    hp2[0] = 0;
    const U first_gap = local ? U(0) : s.gap_open;
    if (band >= 1) {
        hp1[0] = first_gap;
        hp1[1] = first_gap;
        if (!local) vp1[1] = s.gap_open;
    }
    U border = s.gap_open;  // global H of (0, d) and (d, 0)
    const U* qc = query_codes.data();
    const U* tc = target_codes.data();
    Word* words = out.words.get();

    StopPoll poll;
    for (uint64_t d = 2; d <= n + m; ++d) {
        poll.cells(std::min<uint64_t>(d, n));
        if constexpr (!local) border = wrapping_add(border, s.gap_extend);
        uint64_t lo, hi;
        const bool any = affine_diagonal_rows(d, n, m, band, lo, hi);
        if (any) {
            Word* w = words + 4 * out.first_vector[d - 2];
            for (uint64_t i0 = lo; i0 <= hi; i0 += L, w += 4) {
                const vec h_up = V::load_unaligned(hp1 + i0 - 1);
                const vec h_left = V::load_unaligned(hp1 + i0);
                const vec v_open_c = guarded(h_up, v_open);
                const vec v_ext_c = guarded(V::load_unaligned(vp1 + i0 - 1), v_extend);
                const auto v_opens = V::greater(v_open_c, v_ext_c);  // extending wins ties
                const vec vv = V::max(v_open_c, v_ext_c);
                const vec e_open_c = guarded(h_left, v_open);
                const vec e_ext_c = guarded(V::load_unaligned(ep1 + i0), v_extend);
                const auto e_opens = V::greater(e_open_c, e_ext_c);
                const vec ev = V::max(e_open_c, e_ext_c);
                const auto same = V::equal(V::load_unaligned(qc + i0),
                                           V::load_unaligned(tc + (m - d + i0)));
                const vec diag = guarded(V::load_unaligned(hp2 + i0 - 1),
                                         V::blend(same, v_mismatch, v_match));
                const auto v_wins = V::greater(vv, diag);
                const vec best2 = V::max(diag, vv);
                const auto e_wins = V::greater(ev, best2);
                vec h = V::max(best2, ev);
                const uint64_t wins = V::lane_bits_pair(v_wins, e_wins);
                const uint64_t eb = wins >> L;
                const uint64_t vb = wins & ~eb & ((uint64_t(1) << L) - 1);
                // Origin bits: diagonal 01, vertical 10, horizontal 11, stop 00.
                uint64_t alive = ~uint64_t(0);
                if constexpr (local) {
                    alive = uint64_t(V::lane_bits(V::greater(h, zero)));
                    h = V::max(h, zero);
                }
                V::store_unaligned(hc + i0, h);
                V::store_unaligned(vc + i0, vv);
                V::store_unaligned(ec + i0, ev);
                w[0] = Word(alive & ~vb);
                w[1] = Word(alive & (vb | eb));
                const uint64_t opens = V::lane_bits_pair(v_opens, e_opens);
                w[2] = Word(~opens);
                w[3] = Word(~(opens >> L));
                if constexpr (local) {
                    // A saturating fill stops at the lane maximum; best stays
                    // below it, so such a value is always a new best.
                    const auto below_maximum = [&](U value) {
                        if (saturating && value == std::numeric_limits<U>::max()) {
                            out.saturated = true;
                            return false;
                        }
                        return true;
                    };
                    if (!scan_local_best<V>(h, hc, i0, hi, d, best, v_threshold, out.end_i,
                                            out.end_j, below_maximum))
                        return;
                }
            }
        }
        // The cells just outside this diagonal's rows read as minus infinity
        // to the next two diagonals, borders inside the band excepted.
        const uint64_t below = any ? lo - 1 : 0, above = any ? hi + 1 : 0;
        for (uint64_t p : {below, above}) {
            if (!any || p > n + 1) continue;
            hc[p] = minus_inf;
            vc[p] = minus_inf;
            ec[p] = minus_inf;
        }
        if (d <= band) {
            if (d <= m) {  // (0, d)
                hc[0] = local ? U(0) : border;
                vc[0] = minus_inf;
                ec[0] = minus_inf;
            }
            if (d <= n) {  // (d, 0)
                hc[d] = local ? U(0) : border;
                vc[d] = local ? minus_inf : border;
                ec[d] = minus_inf;
            }
        }
        U* spare = hp2;
        hp2 = hp1;
        hp1 = hc;
        hc = spare;
        std::swap(vp1, vc);
        std::swap(ep1, ec);
    }
    if constexpr (local) {
        out.score = int64_t(best);
    } else {
        out.score = int64_t(hp1[n]);
        out.score_is_minimum = hp1[n] == minus_inf;
        out.end_i = n;
        out.end_j = m;
    }
}

// Whether a fill in lanes of `lane_bits` keeps its store and work rows
// within `budget` bytes.
inline bool affine_fill_fits(uint64_t n, uint64_t m, uint64_t band, uint64_t budget,
                             unsigned lane_bits) {
    const uint64_t L = 256 / lane_bits, bytes = lane_bits / 8;
    const uint64_t fixed = 16 * (n + m) + (9 * (n + 2 * L + 2) + m + 2 * L) * bytes;
    const uint64_t vector_bytes = 4 * std::max<uint64_t>(1, L / 8);
    uint64_t vectors = 0;
    return fixed < budget && plan_affine_vectors(n, m, band, L, (budget - fixed) / vector_bytes,
                                                 nullptr, nullptr, vectors);
}

// Bytes of the scalar pass's trace and work rows (band 0: the full matrix),
// after its own size checks, which refuse a size exactly as that pass does.
template <typename T>
uint64_t scalar_pass_bytes(uint64_t n, uint64_t m, uint64_t band) {
    const uint64_t columns = checked_size_sum(m, 1);
    uint64_t stride = columns;
    if (band != 0) {
        const uint64_t window = checked_size_sum(checked_size_product(band, 2), 2);
        stride = columns < window ? columns : window;
    }
    const uint64_t trace = checked_buffer_cells(checked_size_sum(n, 1), stride, 1);
    const uint64_t row = checked_buffer_elements(columns, sizeof(T)) * sizeof(T);
    return trace + 4 * row;
}

// Runs the fill in the narrowest exact lanes and hands the trace to
// `finish`, unless its store would cost more than `budget` bytes or a side
// is empty: then false, and the caller runs its scalar pass.
//
// A local pass may be told the best local score of the whole matrix
// (`known_best` >= 0, exact: the score routes' result). Each value a cell
// forms is then at most that best, since every candidate and gap value of a
// cell is at most the cell's H, which is at most the best (a banded H is a
// maximum over fewer paths), and at least -2M as above; lanes holding
// max(best, 2M) are exact. With `must_reach`, a fill that does not end at
// that score is run again in the lanes of the length bound.
template <bool local, typename T, typename Finish>
bool run_affine_diagonals(const uint8_t* q, uint64_t n, const uint8_t* t, uint64_t m,
                          const AffineScores<T>& s, uint64_t band, uint64_t budget,
                          Finish&& finish, int64_t known_best = -1, bool must_reach = false) {
    if (n == 0 || m == 0) return false;
    unsigned bits = narrowest_exact_lane_bits<T>(
        n + m, {s.match, s.mismatch, s.gap_open, s.gap_extend});
    if (local)
        bits = std::min(bits, local_exact_lane_bits<T>(n, m, {s.match, s.mismatch},
                                                       {s.gap_open, s.gap_extend}));
    auto fits = [&](unsigned lane_bits) {
        return affine_fill_fits(n, m, band, budget, lane_bits);
    };
    if (!fits(bits)) return false;
    unsigned known_bits = bits;
    if (local && known_best >= 0) {
        uint64_t largest = 0;
        for (T v : {s.match, s.mismatch, s.gap_open, s.gap_extend})
            largest = std::max<uint64_t>(largest, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v));
        const uint64_t need = std::max(uint64_t(known_best), 2 * largest);
        known_bits = need <= uint64_t(std::numeric_limits<int8_t>::max())    ? 8
                     : need <= uint64_t(std::numeric_limits<int16_t>::max()) ? 16
                     : need <= uint64_t(std::numeric_limits<int32_t>::max()) ? 32
                                                                             : 64;
        known_bits = std::min(known_bits, bits);
        if (!fits(known_bits)) known_bits = bits;
    }
    auto run = [&](auto tag, bool check) {
        using U = typename decltype(tag)::type;
        AffineDiagonalTrace<U> f;
        const AffineScores<U> narrow{U(s.match), U(s.mismatch), U(s.gap_open), U(s.gap_extend)};
        // A global fill over the whole matrix in 8- or 16-bit lanes of the
        // length bound (proven, not clamped to the pair's width) runs
        // unguarded when gap extension is at most 0: no
        // exact value reaches either end of the lanes, so a saturating add is
        // the wrapping one; real cells read H only of real cells and borders,
        // never the minimum; the extension sums that read the minimum (V of
        // the top border, E on the left border) stay at it, as the guard
        // would keep them.
        if constexpr (!local && sizeof(U) <= 2) {
            const unsigned proven = narrowest_exact_lane_bits<int64_t>(
                n + m, {int64_t(s.match), int64_t(s.mismatch), int64_t(s.gap_open),
                        int64_t(s.gap_extend)});
            if (band >= n + m && s.gap_extend <= 0 && !check && proven <= 8 * sizeof(U)) {
                fill_affine_diagonals<local, U, false, true>(f, q, n, t, m, narrow, band);
                finish(f);
                return true;
            }
        }
        fill_affine_diagonals<local, U>(f, q, n, t, m, narrow, band);
        if (check && f.score != known_best) return false;
        finish(f);
        return true;
    };
    auto by_bits = [&](unsigned width, bool check) {
        switch (width) {
            case 8: return run(lane_tag<int8_t>{}, check);
            case 16: return run(lane_tag<int16_t>{}, check);
            case 32: return run(lane_tag<int32_t>{}, check);
            default: return run(lane_tag<int64_t>{}, check);
        }
    };
    const bool narrowed = known_bits < bits;
    if (!by_bits(known_bits, narrowed && must_reach)) by_bits(bits, false);
    return true;
}

// A local fill for when the best score is not known yet: 8-bit lanes whose
// sums saturate, trusted only when no cell reached the lane maximum (127).
//
// Why that is exact: with M the largest parameter magnitude and 2M <= 127,
// every value a real cell forms is at least -2M > -128 (H >= 0; a gap value
// is at least an H plus one parameter, its extension one more), so no sum
// clamps at the bottom and the minimum still means only minus infinity (the
// guard keeps it there). Every sum a cell forms is a candidate of that
// cell's H (diagonal directly, the gap sums through V and E), so the first
// sum in dependency order whose exact value passes 127 clamps to 127 and
// gives its cell H = 127; the fill checks every real cell above best - 1 and
// stops there. A fill that runs to the end therefore formed only exact
// values below 127, the same values, compares, trace bits, best and end
// cell as the exact pass in any wider lanes, and hands that trace to
// `finish`. False (nothing handed over) when the fill stopped, 2M > 127, a
// side is empty, or the store would cost more than `budget` bytes.
//
// Over the whole matrix (no band) the guards can go when gap extension is
// at most 0: a real cell reads H only of real cells and of the borders
// (H = 0), never the minimum, so the diagonal and the two opening sums see
// no minus infinity; the two extension sums may read the minimum (the V of
// the top border, the E on the left border), and a saturating add of an
// extension <= 0
// keeps it at the minimum, as the guard would. Lanes past a diagonal's last
// row compute what they like: no real cell reads them (see the fill).
template <typename T, typename Finish>
bool run_saturated_local_fill(const uint8_t* q, uint64_t n, const uint8_t* t, uint64_t m,
                              const AffineScores<T>& s, uint64_t band, uint64_t budget,
                              Finish&& finish) {
    if (n == 0 || m == 0) return false;
    uint64_t largest = 0;
    for (T v : {s.match, s.mismatch, s.gap_open, s.gap_extend})
        largest = std::max<uint64_t>(largest, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v));
    if (2 * largest > uint64_t(std::numeric_limits<int8_t>::max())) return false;
    if (!affine_fill_fits(n, m, band, budget, 8)) return false;
    AffineDiagonalTrace<int8_t> f;
    const AffineScores<int8_t> narrow{int8_t(s.match), int8_t(s.mismatch), int8_t(s.gap_open),
                                      int8_t(s.gap_extend)};
    if (band >= n + m && s.gap_extend <= 0)
        fill_affine_diagonals<true, int8_t, true, true>(f, q, n, t, m, narrow, band);
    else
        fill_affine_diagonals<true, int8_t, true>(f, q, n, t, m, narrow, band);
    if (f.saturated) return false;
    finish(f);
    return true;
}

}  // namespace
}  // namespace morvane::profile_traceback::detail
