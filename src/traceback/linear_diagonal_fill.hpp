// Linear-gap traceback fill on anti-diagonals: every cell of a diagonal
// depends only on the two diagonals before it, so a vector of lanes takes
// consecutive query rows of one diagonal with no carried dependency. Two
// bits per inner cell record the choice, in diagonal order; the walk reads
// them back with the same tie rules as the scalar fill of linear_fill.hpp
// (diagonal, then up 'D', then left 'I', each winning only when strictly
// better; a local cell at or below 0 stops; the local end is the first
// strict maximum in row-major order). Kernel units only.
//
// Lane width. A value the fill forms at cell (i, j) (H, or one of its three
// candidates) is 0 or a sum of at most i + j score parameters along one path
// (from the origin, or for a local fill from a cell floored at 0). With M
// the largest parameter magnitude, |value| <= (m + n) * M. When that bound
// fits lanes U narrower than the pair's cell type T, no sum wraps in U and
// none in T either: both compute the exact integers, so every compare, and
// with it every direction, the score and the end cell, is the scalar fill's.
// Without such a proof the lanes are T itself, and each lane performs the
// scalar fill's own operations (wrapping sums, signed compares) on the same
// cell, so the results agree bit for bit there too.
#pragma once
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"
#include "simd/backend.hpp"
#include "traceback/linear_fill.hpp"
#include "traceback/trace_buffers.hpp"

namespace morvane::profile_traceback::detail {
namespace {

// Two bits per inner cell, diagonal by diagonal: diagonal d = i + j
// (2 <= d <= m + n) is cut into vectors from its first row on, vector v of it
// being number first_vector[d - 2] + v; each vector keeps a pair of words of
// one bit per lane, (diag_or_left, up_or_left), bit k for row (first row of
// the vector) + k. Codes: (0,0) stop, (1,0) diagonal, (0,1) up, (1,1) left.
template <typename U>
struct DiagonalTrace {
    // One bit per lane of U.
    using Word = std::conditional_t<sizeof(U) == 1, uint32_t,
                                    std::conditional_t<sizeof(U) == 2, uint16_t, uint8_t>>;
    static constexpr uint64_t lanes = 32 / sizeof(U);
    std::vector<uint64_t> first_vector;
    std::unique_ptr<Word[]> words;  // two per vector
    uint64_t m = 0;
    uint64_t n = 0;
    int64_t score = 0;
    uint64_t end_i = 0;
    uint64_t end_j = 0;
};

inline uint64_t first_row_of_diagonal(uint64_t d, uint64_t n) { return d > n ? d - n : 1; }

// Vectors of an m x n fill in lanes of L, with each diagonal's first one;
// stops counting (returns false) once past `limit`.
inline bool plan_diagonal_vectors(uint64_t m, uint64_t n, uint64_t L, uint64_t limit,
                                  uint64_t* first_vector, uint64_t& vectors) {
    vectors = 0;
    for (uint64_t d = 2; d <= m + n; ++d) {
        const uint64_t lo = first_row_of_diagonal(d, n), hi = std::min(m, d - 1);
        if (first_vector) first_vector[d - 2] = vectors;
        vectors += (hi - lo + L) / L;
        if (vectors > limit) return false;
    }
    return true;
}

// The narrowest lanes proven exact (see above) for sums of at most `steps`
// of the given parameters, never wider than T: 8, 16, 32 or 64 bits.
template <typename T>
unsigned narrowest_exact_lane_bits(uint64_t steps, std::initializer_list<T> parameters) {
    uint64_t largest = 0;
    for (T v : parameters)
        largest = std::max<uint64_t>(largest, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v));
    uint64_t bound;
    const bool known = !__builtin_mul_overflow(steps, largest, &bound);
    unsigned bits = 64;
    if (known) {
        if (bound <= uint64_t(std::numeric_limits<int8_t>::max()))
            bits = 8;
        else if (bound <= uint64_t(std::numeric_limits<int16_t>::max()))
            bits = 16;
        else if (bound <= uint64_t(std::numeric_limits<int32_t>::max()))
            bits = 32;
    }
    return std::min<unsigned>(bits, 8 * sizeof(T));
}

// Local fills prove narrower lanes more often. Every H is 0 or a path sum
// from a cell floored at 0 over at most min(i, j) diagonal steps and i + j
// gap steps, so 0 <= H <= B = Pd * min(m, n) + Pg * (m + n), with Pd and Pg
// the largest of 0 and the substitution or the gap scores. A candidate is
// such a path sum too (so at most B), or an H, or a gap value of a real
// cell, plus one parameter; a gap value of a real cell is an H plus one
// parameter (the cell above or to the left read as minus infinity leaves
// the gap value at minus infinity too, as that neighbour's own gap value
// then also lies outside), so every value is at least -2M. With B and 2M
// within U, no sum wraps and no value but minus infinity is the minimum.
template <typename T>
unsigned local_exact_lane_bits(uint64_t m, uint64_t n, std::initializer_list<T> substitutions,
                               std::initializer_list<T> gaps) {
    uint64_t largest = 0, best_step = 0, best_gap = 0;
    for (T v : substitutions) {
        largest = std::max<uint64_t>(largest, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v));
        if (v > 0) best_step = std::max<uint64_t>(best_step, uint64_t(v));
    }
    for (T v : gaps) {
        largest = std::max<uint64_t>(largest, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v));
        if (v > 0) best_gap = std::max<uint64_t>(best_gap, uint64_t(v));
    }
    uint64_t a, b, bound, twice;
    const bool known = !__builtin_mul_overflow(std::min(m, n), best_step, &a) &&
                       !__builtin_mul_overflow(m + n, best_gap, &b) &&
                       !__builtin_add_overflow(a, b, &bound) &&
                       !__builtin_mul_overflow(largest, uint64_t(2), &twice);
    unsigned bits = 64;
    if (known) {
        const uint64_t need = std::max(bound, twice);
        if (need <= uint64_t(std::numeric_limits<int8_t>::max()))
            bits = 8;
        else if (need <= uint64_t(std::numeric_limits<int16_t>::max()))
            bits = 16;
        else if (need <= uint64_t(std::numeric_limits<int32_t>::max()))
            bits = 32;
    }
    return std::min<unsigned>(bits, 8 * sizeof(T));
}


// Local fills: the lanes of rows i0.. (at most up to `hi`) of diagonal d
// whose H is at or above the best so far are rare, so only they are looked at
// one by one, keeping the row-major first cell of the best value. `admit`
// sees each new best value first; when it answers false the scan stops and
// returns false.
template <typename V, typename U, typename Admit>
[[gnu::always_inline]] inline bool scan_local_best(typename V::vec h, const U* cur, uint64_t i0,
                                                   uint64_t hi, uint64_t d, U& best,
                                                   typename V::vec& v_threshold, uint64_t& end_i,
                                                   uint64_t& end_j, Admit&& admit) {
    const uint64_t count = std::min<uint64_t>(uint64_t(V::count), hi - i0 + 1);
    const auto at_best = V::greater(h, v_threshold);
    uint64_t reached =
        V::any(at_best) ? uint64_t(V::lane_bits(at_best)) & ((uint64_t(1) << count) - 1) : 0;
    while (reached) {
        const uint64_t i = i0 + uint64_t(__builtin_ctzll(reached));
        reached &= reached - 1;
        const U value = cur[i];
        if (value > best) {
            if (!admit(value)) return false;
            best = value;
            v_threshold = V::broadcast(U(best - 1));
            end_i = i;
            end_j = d - i;
        } else if (value == best && (i < end_i || (i == end_i && d - i < end_j))) {
            end_i = i;
            end_j = d - i;
        }
    }
    return true;
}

// A local trial (`trial_limit` below the lane maximum) gives up, returning
// false, once the best value passes the limit.
template <bool local, typename U>
bool fill_diagonals(DiagonalTrace<U>& out, const uint8_t* q, uint64_t m, const uint8_t* t,
                    uint64_t n, U match, U mismatch, U gap,
                    U trial_limit = std::numeric_limits<U>::max()) {
    using V = typename BuildSimdOps::template lanes<U>;
    using vec = typename V::vec;
    using Word = typename DiagonalTrace<U>::Word;
    constexpr uint64_t L = uint64_t(V::count);
    out.m = m;
    out.n = n;
    out.first_vector.assign(checked_buffer_elements(m + n - 1, sizeof(uint64_t)), 0);
    uint64_t vectors = 0;
    plan_diagonal_vectors(m, n, L, UINT64_MAX, out.first_vector.data(), vectors);
    const uint64_t word_count = checked_buffer_cells(vectors, 2, sizeof(Word));
    out.words = traceback_buffers::uninitialised_bytes<Word>(word_count);

    // Rows indexed by query row i; lanes past a diagonal's last row compute
    // values nobody reads, so every buffer has a vector of slack.
    const uint64_t rows = checked_buffer_elements(checked_size_sum(m, 2 * L + 2), sizeof(U));
    std::vector<U> h0(rows, U(0)), h1(rows, U(0)), h2(rows, U(0));
    std::vector<U> query_codes(rows, U(0));
    for (uint64_t i = 1; i <= m; ++i) query_codes[i] = U(q[i - 1]);
    // Target reversed: the cell (i, d - i) reads position n - d + i.
    std::vector<U> target_codes(checked_buffer_elements(checked_size_sum(n, 2 * L), sizeof(U)),
                                U(0));
    for (uint64_t p = 0; p < n; ++p) target_codes[p] = U(t[n - 1 - p]);
    U best = 0;  // local: the best value so far, at (out.end_i, out.end_j)

    const vec v_match = V::broadcast(match), v_mismatch = V::broadcast(mismatch);
    const vec v_gap = V::broadcast(gap), zero = V::zero();
    // Cells above this (0, then best - 1) are at or above the best so far.
    vec v_threshold = zero;
    U* prev2 = h2.data();  // diagonal d - 2
    U* prev1 = h1.data();  // diagonal d - 1
    U* cur = h0.data();
    // Diagonals 0 and 1: the origin, then H(0, 1) and H(1, 0).
    U border = local ? U(0) : gap;
    prev1[0] = border;
    prev1[1] = border;
    Word* words = out.words.get();
    const U* qc = query_codes.data();
    const U* tc = target_codes.data();

    StopPoll poll;
    for (uint64_t d = 2; d <= m + n; ++d) {
        poll.cells(std::min<uint64_t>(d, m));
        if constexpr (!local) border = wrapping_add(border, gap);
        const uint64_t lo = first_row_of_diagonal(d, n), hi = std::min(m, d - 1);
        Word* pair = words + 2 * out.first_vector[d - 2];
        for (uint64_t i0 = lo; i0 <= hi; i0 += L, pair += 2) {
            const auto same = V::equal(V::load_unaligned(qc + i0),
                                      V::load_unaligned(tc + (n - d + i0)));
            const vec diag =
                V::add(V::load_unaligned(prev2 + i0 - 1), V::blend(same, v_mismatch, v_match));
            const vec up = V::add(V::load_unaligned(prev1 + i0 - 1), v_gap);
            const vec left = V::add(V::load_unaligned(prev1 + i0), v_gap);
            const auto up_wins = V::greater(up, diag);
            const vec best_of_two = V::max(diag, up);
            const auto left_wins = V::greater(left, best_of_two);
            vec h = V::max(best_of_two, left);
            const uint64_t both = V::lane_bits_pair(up_wins, left_wins);
            const uint64_t lb = both >> L;
            const uint64_t ub = both & ~lb & ((uint64_t(1) << L) - 1);
            uint64_t alive = ~uint64_t(0);
            if constexpr (local) {
                alive = uint64_t(V::lane_bits(V::greater(h, zero)));
                h = V::max(h, zero);
            }
            V::store_unaligned(cur + i0, h);
            pair[0] = Word(alive & ~ub);
            pair[1] = Word(alive & (ub | lb));
            if constexpr (local) {
                if (!scan_local_best<V>(h, cur, i0, hi, d, best, v_threshold, out.end_i,
                                        out.end_j, [&](U value) { return value <= trial_limit; }))
                    return false;
            }
        }
        // Border cells, written after the lanes that may have run over them.
        if (d <= n) cur[0] = border;
        if (d <= m) cur[d] = border;
        U* spare = prev2;
        prev2 = prev1;
        prev1 = cur;
        cur = spare;
    }
    if constexpr (local) {
        out.score = int64_t(best);
    } else {
        out.score = int64_t(prev1[m]);
        out.end_i = m;
        out.end_j = n;
    }
    return true;
}

// Walks back from the end cell, handing each operation to `emit` (last
// column first); returns the cell where the walk stopped.
template <bool local, typename U, typename Emit>
std::pair<uint64_t, uint64_t> walk_diagonals(const DiagonalTrace<U>& f, const uint8_t* q,
                                             const uint8_t* t, Emit&& emit) {
    constexpr uint64_t L = DiagonalTrace<U>::lanes;
    uint64_t i = f.end_i, j = f.end_j;
    for (;;) {
        if (i == 0 || j == 0) {
            if (local || (i == 0 && j == 0)) return {i, j};
            if (i == 0) {
                --j;
                emit('I');
            } else {
                --i;
                emit('D');
            }
            continue;
        }
        const uint64_t d = i + j;
        const uint64_t k = i - first_row_of_diagonal(d, f.n);
        const auto* pair = f.words.get() + 2 * (f.first_vector[d - 2] + k / L);
        const bool a = (pair[0] >> (k % L)) & 1;
        const bool b = (pair[1] >> (k % L)) & 1;
        if (a && !b) {
            --i;
            --j;
            emit(q[i] == t[j] ? '=' : 'X');
        } else if (b && !a) {
            --i;
            emit('D');
        } else if (a) {
            --j;
            emit('I');
        } else {
            return {i, j};
        }
    }
}

struct LinearWalk {
    int64_t score = 0;
    uint64_t start_i = 0;
    uint64_t start_j = 0;
    uint64_t end_i = 0;
    uint64_t end_j = 0;
};

template <bool local, typename U, typename Emit>
std::optional<LinearWalk> diagonal_fill_and_walk(const uint8_t* q, uint64_t m, const uint8_t* t,
                                                 uint64_t n, U match, U mismatch, U gap,
                                                 Emit&& emit,
                                                 U trial_limit = std::numeric_limits<U>::max()) {
    DiagonalTrace<U> f;
    if (!fill_diagonals<local, U>(f, q, m, t, n, match, mismatch, gap, trial_limit))
        return std::nullopt;
    const auto start = walk_diagonals<local, U>(f, q, t, emit);
    return LinearWalk{f.score, start.first, start.second, f.end_i, f.end_j};
}

// Fills and walks one linear-gap matrix on diagonal vectors, unless a side
// is empty or their trace and rows would cost more than `budget` bytes:
// then no value, and nothing has run.
template <bool local, typename T, typename Emit>
std::optional<LinearWalk> try_linear_diagonals(const uint8_t* q, uint64_t m, const uint8_t* t,
                                               uint64_t n, T match, T mismatch, T gap,
                                               uint64_t budget, Emit&& emit) {
    if (m == 0 || n == 0) return std::nullopt;
    const unsigned bits =
        local ? std::min(local_exact_lane_bits<T>(m, n, {match, mismatch}, {gap}),
                         narrowest_exact_lane_bits<T>(m + n, {match, mismatch, gap}))
              : narrowest_exact_lane_bits<T>(m + n, {match, mismatch, gap});
    // Two words of L bits (a byte at least) per vector, the diagonal
    // starts and the work rows, within the budget.
    auto fits = [&](unsigned lane_bits) {
        const uint64_t L = 256 / lane_bits;
        const uint64_t fixed =
            (m + n) * 8 + (5 * (m + 2 * L + 2) + n + 2 * L) * (lane_bits / 8);
        const uint64_t pair_bytes = 2 * std::max<uint64_t>(1, L / 8);
        uint64_t vectors = 0;
        return fixed < budget &&
               plan_diagonal_vectors(m, n, L, (budget - fixed) / pair_bytes, nullptr, vectors);
    };
    if (!fits(bits)) return std::nullopt;
    if constexpr (local) {
        // Scores usually stay far below the length bound: a trial in 8-bit
        // lanes first, given up as soon as its best passes 127 - P, with P
        // the largest parameter. Every sum the fill forms adds a parameter
        // to an H that entered the best, so the first sum to wrap, a + p,
        // has a > 127 - p >= 127 - P, and the best would have passed the
        // limit no later than when a was formed; a completed trial is exact.
        // It runs only within the budget too, and is freed before a rerun.
        const int64_t largest = std::max({int64_t(match), int64_t(mismatch), int64_t(gap),
                                          int64_t(0)});
        const int64_t smallest = std::min({int64_t(match), int64_t(mismatch), int64_t(gap)});
        if (bits > 8 && smallest >= -127 && largest < 127 && fits(8)) {
            if (auto walk = diagonal_fill_and_walk<local, int8_t>(
                    q, m, t, n, int8_t(match), int8_t(mismatch), int8_t(gap), emit,
                    int8_t(127 - largest)))
                return walk;
        }
    }
    switch (bits) {
        case 8:
            return diagonal_fill_and_walk<local, int8_t>(q, m, t, n, int8_t(match),
                                                         int8_t(mismatch), int8_t(gap), emit);
        case 16:
            return diagonal_fill_and_walk<local, int16_t>(q, m, t, n, int16_t(match),
                                                          int16_t(mismatch), int16_t(gap), emit);
        case 32:
            return diagonal_fill_and_walk<local, int32_t>(q, m, t, n, int32_t(match),
                                                          int32_t(mismatch), int32_t(gap), emit);
        default:
            return diagonal_fill_and_walk<local, int64_t>(q, m, t, n, int64_t(match),
                                                          int64_t(mismatch), int64_t(gap), emit);
    }
}

// Fills and walks one linear-gap matrix: on diagonal vectors where they
// cost no more memory than the scalar fill's direction bytes and rows, else
// the scalar fill. The scalar fill's size checks run first either way, so a
// refused size fails as it always did.
template <bool local, typename T, typename Emit>
LinearWalk linear_fill_and_walk(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n,
                                T match, T mismatch, T gap, Emit&& emit) {
    using traceback_buffers::checked_row_cells;
    checked_row_cells<T>(checked_size_sum(n, 1));
    const uint64_t scalar_bytes =
        traceback_buffers::checked_trace_bytes(checked_size_sum(m, 1), n + 1);
    if (auto walk = try_linear_diagonals<local>(q, m, t, n, match, mismatch, gap,
                                                scalar_bytes + 2 * (n + 1) * sizeof(T), emit))
        return *walk;
    const FilledMatrix f = fill_linear<local>(q, m, t, n, match, mismatch, gap);
    const auto start = walk_linear(f, q, t, emit);
    return LinearWalk{f.score, start.first, start.second, f.end_i, f.end_j};
}

}  // namespace
}  // namespace morvane::profile_traceback::detail
