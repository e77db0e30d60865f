/*
 * Computes a local affine-gap score with the scalar Gotoh recurrence, one query row at a time, in
 * the lane type T of the pair's kernel width. It keeps two rows each of H and E, swapped after
 * every row, and carries F and the left H along the row in locals. The best H seen is the score,
 * and every sum wraps in T.
 */
#include "scoring/scalar_affine.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"
#include "simd/instances.hpp"

namespace morvane {

template <typename T>
int64_t scalar_local_affine_score(lane_tag<T>, const uint8_t* q, uint64_t n, const uint8_t* t,
                                  uint64_t m, int64_t match, int64_t mismatch, int64_t gap_open,
                                  int64_t gap_extend) {
    // An empty query or target has no cells, so the score is the local floor, 0.
    if (n == 0 || m == 0) return 0;
    // The minimum stands for minus infinity in the gap values and is never
    // added to.
    constexpr T minus_inf = std::numeric_limits<T>::min();
    // The scores are narrowed to T here, and every later sum goes through wrapping_add, so an
    // overflow wraps in T instead of widening.
    const T a = T(match), b = T(mismatch), o = T(gap_open), e = T(gap_extend);
    std::vector<T> h_prev(m + 1, T(0)), h_cur(m + 1, T(0));
    // Row 0 of H is 0 for local scoring. E starts at minus infinity because no vertical gap is
    // open above the first row.
    std::vector<T> e_prev(m + 1, minus_inf), e_cur(m + 1, minus_inf);
    T best = 0;
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        h_cur[0] = 0;
        e_cur[0] = minus_inf;
        T f = minus_inf;
        T h_left = 0;
        const uint8_t qi = q[i - 1];
        for (uint64_t j = 1; j <= m; ++j) {
            // Flooring the diagonal at 0 starts a fresh local alignment. Because H takes the
            // maximum with it, H never falls below 0.
            T diagonal = wrapping_add(h_prev[j - 1], qi == t[j - 1] ? a : b);
            if (diagonal < 0) diagonal = 0;
            const T e_ext = e_prev[j] == minus_inf ? minus_inf : wrapping_add(e_prev[j], e);
            // A gap opens at o and extends at e, so a length-k gap costs o + (k - 1) * e. For
            // example, o = -5 and e = -1 give -7 for a gap of 3.
            const T ev = std::max(e_ext, wrapping_add(h_prev[j], o));
            const T f_ext = f == minus_inf ? minus_inf : wrapping_add(f, e);
            // F, the horizontal gap, runs along the row from the left cell's H. It is reset to
            // minus infinity at each row start.
            f = std::max(f_ext, wrapping_add(h_left, o));
            const T h = std::max({diagonal, ev, f});
            h_cur[j] = h;
            e_cur[j] = ev;
            h_left = h;
            if (h > best) best = h;
        }
        // After the swap, prev holds this row. The old row is overwritten next time, with its
        // column 0 reset at the top of the loop.
        std::swap(h_prev, h_cur);
        std::swap(e_prev, e_cur);
        // Counts this row's m cells and may throw StopRequested between rows; the vectors are
        // freed as it unwinds.
        poll.cells(m);
    }
    return int64_t(best);
}

// Explicit instantiations for each lane type, matching the extern declarations in the header.
#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t scalar_local_affine_score(lane_tag<T>, const uint8_t*, uint64_t,              \
        const uint8_t*, uint64_t, int64_t, int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
