/*
 * Scores a linear-gap alignment by sweeping the anti-diagonals d = i + j from 2 to n + m. Each
 * cell needs only diagonals d - 1 and d - 2, so L cells of one diagonal form a single vector step
 * in the signed type of the token width. Three rolling buffers hold the diagonals, each indexed
 * relative to its own first row, which is kept in first[]. The local form clamps at zero and keeps
 * a masked running maximum, while the global form uses all-gap border values and returns cell (n,
 * m).
 */
#include "scoring/antidiagonal.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"
#include "simd/backend.hpp"
#include "simd/aligned_allocator.hpp"
#include "simd/instances.hpp"

namespace morvane {

namespace {

template <bool Local, typename U, typename Ops>
int64_t antidiagonal(const U* q, uint64_t n, const U* t, uint64_t m, int64_t match,
                     int64_t mismatch, int64_t gap) {
    using T = std::make_signed_t<U>;
    using V = typename Ops::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    const T a = T(match), b = T(mismatch), g = T(gap);
    // The result of an input without cells: 0 locally, the all-gap border
    // g * (n + m) globally.
    T result = Local ? T(0) : wrapping_mul(g, n + m);
    if (n + m < 2 || n == 0 || m == 0) return int64_t(result);

    // No anti-diagonal holds more than min(n, m) cells, so each buffer is sized to that.
    const uint64_t longest = std::min(n, m);
    // Three diagonals in turn: d - 2, d - 1 and the one being filled.
    std::vector<T> buffers[3] = {std::vector<T>(longest), std::vector<T>(longest),
                                 std::vector<T>(longest)};
    uint64_t first[3] = {0, 0, 0};
    alignas(32) U qa[L], ta[L];
    alignas(32) T diag_in[L], up_in[L], left_in[L], out[L];
    const vec va = V::broadcast(a), vb = V::broadcast(b), vg = V::broadcast(g), zero = V::zero();
    vec best = zero;
    StopPoll poll;

    for (uint64_t d = 2; d <= n + m; ++d) {
        T* cur = buffers[d % 3].data();
        const T* prev = buffers[(d - 1) % 3].data();
        const T* prev2 = buffers[(d - 2) % 3].data();
        // The rows run from max(1, d - m) to min(n, d - 1), keeping j = d - i within 1..m. For n =
        // 3, m = 2 and d = 4 this gives rows 2..3, that is cells (2,2) and (3,1).
        const uint64_t lo = d > m ? d - m : 1;
        const uint64_t hi = std::min(n, d - 1);
        // A neighbour is read by subtracting the first row of its own diagonal: up (i-1, j) sits
        // at i-1-prev_first, left (i, j-1) at i-prev_first, and diagonal (i-1, j-1) at
        // i-1-prev2_first.
        const uint64_t prev_first = first[(d - 1) % 3], prev2_first = first[(d - 2) % 3];
        first[d % 3] = lo;
        for (uint64_t i0 = lo; i0 <= hi; i0 += L) {
            const uint64_t lanes = std::min<uint64_t>(L, hi - i0 + 1);
            // The lanes past a short chunk are cleared so they work on zeros; only the first
            // `lanes` results are copied out.
            std::fill(qa, qa + L, U(0));
            std::fill(ta, ta + L, U(0));
            std::fill(diag_in, diag_in + L, T(0));
            std::fill(up_in, up_in + L, T(0));
            std::fill(left_in, left_in + L, T(0));
            for (uint64_t k = 0; k < lanes; ++k) {
                const uint64_t i = i0 + k, j = d - i;
                qa[k] = q[i - 1];
                ta[k] = t[j - 1];
                if (Local) {
                    diag_in[k] = (i > 1 && j > 1) ? prev2[i - 1 - prev2_first] : T(0);
                    up_in[k] = i > 1 ? prev[i - 1 - prev_first] : T(0);
                    left_in[k] = j > 1 ? prev[i - prev_first] : T(0);
                } else {
                    // A neighbour outside the matrix takes the all-gap border value g × (its row +
                    // its column): the diagonal neighbour of cell (1,3) is border (0,2), which is
                    // 2g.
                    diag_in[k] = (i > 1 && j > 1) ? prev2[i - 1 - prev2_first]
                                                  : wrapping_mul(g, (i - 1) + (j - 1));
                    up_in[k] = i > 1 ? prev[i - 1 - prev_first] : wrapping_mul(g, j);
                    left_in[k] = j > 1 ? prev[i - prev_first] : wrapping_mul(g, i);
                }
            }
            // The tokens are reloaded as the signed type of the same width, and equality does not
            // depend on signedness.
            const auto same = V::equal(V::load(reinterpret_cast<const T*>(qa)),
                                      V::load(reinterpret_cast<const T*>(ta)));
            const vec s = V::blend(same, vb, va);
            // H = max(up + g, left + g, diag + s), where s is the per-lane match or mismatch score
            // from the token comparison.
            vec h = V::max(V::add(V::load(up_in), vg), V::add(V::load(left_in), vg));
            h = V::max(h, V::add(V::load(diag_in), s));
            if (Local) {
                h = V::max(h, zero);
                // Lanes past a short chunk compare cleared tokens: never counted.
                best = V::max_masked(best, h, V::lanes_below(int(lanes)));
            }
            V::store(out, h);
            std::copy(out, out + lanes, cur + (i0 - lo));
        }
        // On the last diagonal both lo and hi equal n, so cur[0] is cell (n, m).
        if (!Local && d == n + m) result = cur[0];
        // Reports this diagonal's cell count to the stop poll.
        poll.cells(hi - lo + 1);
    }
    // The local score is the horizontal maximum of the masked best, floored at 0.
    if (Local) return std::max<int64_t>(0, V::hmax(best));
    return int64_t(result);
}

}  // namespace

template <typename U>
int64_t antidiagonal_local_score(const U* query, uint64_t n, const U* target, uint64_t m,
                                 int64_t match, int64_t mismatch, int64_t gap) {
    return antidiagonal<true, U, BuildSimdOps>(query, n, target, m, match, mismatch, gap);
}

template <typename U>
int64_t antidiagonal_global_score(const U* query, uint64_t n, const U* target, uint64_t m,
                                  int64_t match, int64_t mismatch, int64_t gap) {
    return antidiagonal<false, U, BuildSimdOps>(query, n, target, m, match, mismatch, gap);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template int64_t antidiagonal_local_score(const T*, uint64_t, const T*, uint64_t, int64_t,     \
        int64_t, int64_t);                                                                         \
    template int64_t antidiagonal_global_score(const T*, uint64_t, const T*, uint64_t, int64_t,    \
        int64_t, int64_t);
// One local and one global instance per token word type.
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
