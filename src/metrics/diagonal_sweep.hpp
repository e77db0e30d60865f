// Unit-cost edit tables for queries too long for one bit-parallel word, swept
// one anti-diagonal at a time. Every cell of a diagonal depends only on the
// diagonals before it, so the inner loop carries no dependency and the compiler
// vectorises it; counters are as narrow as the largest possible value allows.
// Baseline units only.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "scoring/stop_poll.hpp"

namespace morvane {
namespace {

enum class SweepRule {
    indel,  // insertions and deletions; a match copies the diagonal neighbour
    osa,    // insertions, deletions, substitutions and adjacent transpositions
};

// Cells per pass of the inner loop (two 16-byte vectors of narrow counters); a
// pass may run past the diagonal's end into padding, which keeps the loop free
// of a scalar tail.
template <typename C>
constexpr ptrdiff_t sweep_chunk = sizeof(C) == 1 ? 32 : 16;

// D(i, j) over a[0..i) and b[0..j); diagonal d holds the cells with i + j = d,
// stored by i. br is b reversed, so b[j - 1] = br[nb - d + i] and both symbol
// arrays are read forwards along a diagonal.
template <SweepRule Rule, typename C, typename S, typename T>
struct DiagonalSweep {
    static constexpr int rows = Rule == SweepRule::osa ? 5 : 3;
    static constexpr ptrdiff_t lead = 2;  // room for the reads at i - 2
    // Symbols narrower than their copies leave spare values: the padding
    // around the sequences then never equals a symbol, which rules out
    // transpositions at the table's edges inside the vector loop.
    static constexpr bool spare = sizeof(T) < sizeof(S);

    ptrdiff_t A, B;
    std::vector<S> symbols;
    std::vector<C> cells;
    S* as;
    S* br;
    C* diag[rows];

    DiagonalSweep(const T* a, size_t na, const T* b, size_t nb_)
        : A(ptrdiff_t(na)), B(ptrdiff_t(nb_)) {
        const ptrdiff_t stride = A + lead + sweep_chunk<C> + 2;
        symbols.assign(size_t(stride + B + sweep_chunk<C> + 2), S(0));
        as = symbols.data() + lead;
        br = as + (stride - lead);
        if constexpr (spare) {
            std::fill(symbols.begin(), symbols.begin() + lead, S(-1));
            std::fill(br + B, symbols.data() + symbols.size(), S(-2));
        }
        for (ptrdiff_t i = 0; i < A; ++i) as[i] = S(a[i]);
        for (ptrdiff_t k = 0; k < B; ++k) br[k] = S(b[B - 1 - k]);
        cells.assign(size_t(stride) * rows, C(0));
        for (int r = 0; r < rows; ++r) diag[r] = cells.data() + r * stride + lead;
        diag[0][0] = 0;  // diagonal 0
    }

    ptrdiff_t last() const { return A + B; }
    uint64_t result() const { return uint64_t(diag[0][A]); }

    void step(ptrdiff_t d) {
        // Rotate: diag[0] becomes diagonal d, diag[k] holds diagonal d - k.
        C* reuse = diag[rows - 1];
        for (int r = rows - 1; r > 0; --r) diag[r] = diag[r - 1];
        diag[0] = reuse;

        const ptrdiff_t lo = std::max<ptrdiff_t>(1, d - B);
        const ptrdiff_t hi = std::min<ptrdiff_t>(A, d - 1);
        // Cell i of the diagonal compares a[i - 1] with b[j - 1] = br[B - d + i].
        for (ptrdiff_t base = lo; base <= hi; base += sweep_chunk<C>) {
            C* __restrict const out = diag[0] + base;
            const C* __restrict const up = diag[1] + base - 1;  // up[k + 1] is the left cell
            const C* __restrict const corner = diag[2] + base - 1;
            const C* __restrict const back = diag[rows - 1] + base - 2;
            const S* const sa = as + base - 1;  // sa[k - 1] is a[i - 2]
            const S* const sb = br + (B - d + base);  // sb[k + 1] is b[j - 2]
            // The diagonals live in separate rows: no dependency between cells.
#pragma GCC ivdep
            for (ptrdiff_t k = 0; k < sweep_chunk<C>; ++k) {
                // Selections by mask: a branch here would stop vectorisation.
                const C same = C(-C(sa[k] == sb[k]));
                const C step = C(std::min(up[k], up[k + 1]) + 1);
                C best;
                if constexpr (Rule == SweepRule::indel) {
                    best = C((corner[k] & same) | (step & ~same));
                } else {
                    best = std::min(step, C(corner[k] + 1 + same));
                    const C swap = C(-C((sa[k] == sb[k + 1]) & (sa[k - 1] == sb[k])));
                    const C across = std::min(best, C(back[k] + 1));
                    best = C((across & swap) | (best & ~swap));
                }
                out[k] = best;
            }
        }
        if constexpr (Rule == SweepRule::osa && !spare) {
            // Without spare symbols the cells of the first row and column may
            // have taken a transposition from the padding: recompute them.
            const auto edge = [&](ptrdiff_t i) {
                const C cost = C(as[i - 1] != br[B - d + i]);
                diag[0][i] = std::min(C(std::min(diag[1][i - 1], diag[1][i]) + 1),
                                      C(diag[2][i - 1] + cost));
            };
            if (lo <= hi && lo == 1) edge(1);
            if (lo <= hi && hi == d - 1) edge(d - 1);
        }
        if (d <= B) diag[0][0] = C(d);
        if (d <= A) diag[0][d] = C(d);
    }
};

template <SweepRule Rule, typename C, typename S, typename T>
uint64_t sweep_diagonals(const T* a, size_t na, const T* b, size_t nb_) {
    DiagonalSweep<Rule, C, S, T> sweep(a, na, b, nb_);
    StopPoll poll;
    for (ptrdiff_t d = 1; d <= sweep.last(); ++d) {
        sweep.step(d);
        poll.cells(std::min(na, nb_));  // at most this many cells on a diagonal
    }
    return sweep.result();
}

// Picks the narrowest counter that holds every value of the table and of the
// intermediate sums: cells of the indel table reach na + nb, those of the
// alignment table max(na, nb). Byte pairs with small tables use byte counters.
template <SweepRule Rule, typename T>
uint64_t sweep_edit_table(const T* a, size_t na, const T* b, size_t nb_) {
    using S16 = std::conditional_t<sizeof(T) <= 2, int16_t, T>;
    using S32 = std::conditional_t<sizeof(T) <= 4, int32_t, T>;
    const uint64_t bound =
        Rule == SweepRule::indel ? uint64_t(na) + nb_ : std::max<uint64_t>(na, nb_);
    const uint64_t largest = bound + 2;
    if constexpr (sizeof(T) == 1) {
        if (largest < 0xff) return sweep_diagonals<Rule, uint8_t, uint8_t>(a, na, b, nb_);
    }
    if (largest < 0x7fff) return sweep_diagonals<Rule, int16_t, S16>(a, na, b, nb_);
    if (largest < 0x7fffffff) return sweep_diagonals<Rule, int32_t, S32>(a, na, b, nb_);
    return sweep_diagonals<Rule, int64_t, T>(a, na, b, nb_);
}

}  // namespace
}  // namespace morvane
