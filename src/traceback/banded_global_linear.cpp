#include "traceback/banded_global_linear.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "traceback/op_runs.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "traceback/linear_cigar.hpp"
#include "traceback/trace_buffers.hpp"

// Why the banded results are exact. Write C(i, j) for the optimal cost
// (minus the full matrix's H) of the query's first i symbols against the
// target's first j, c = C(m, n); under unit costs C is the edit distance
// (the scores are -gap times it, every comparison below scales alike).
//
// A pass fills a band of diagonals lo <= j - i <= hi (it always holds the
// diagonals of both corners): unit costs in 64-row query blocks, column by
// column, with bit vectors of the vertical differences (one word pair per
// block), other scores in scalar rows, every band cell of a row.
// C1: every value a pass computes is at least the true C. The top and left
// borders are exact. Cells outside the band are infinite for the scalar rows; for
// the bit vectors a block that joins at the bottom starts from the computed
// cell above it plus one per row (a run of vertical gaps), and once the top
// block leaves, the row above the new top block is taken to grow by one per
// column (a run of horizontal gaps). Every other cell is the minimum over its
// three neighbours plus their step costs, so each value is the cost of a
// real path to its cell.
// C2: a cell with an optimal path from (0, 0) whose cells all lie in the
// band has its value exact. Along that path every predecessor is in the
// band, so computed at its row or column (a block joining at column j holds
// no band cell of column j - 1, and a block that left holds none of the
// later columns); by induction each step reads exact values.
// The band: the gap bound (`gap_bound_band`) of a cost is the set of
// diagonals a path can meet and still cost no more. Any pass's computed cost
// at (m, n) is at least c (C1), so its gap bound holds every optimal path,
// and by C2 a pass over that bound computes c and every cell value on an
// optimal path exactly. Narrow passes only serve to find a cost close to c,
// and so a narrow bound.
// Walk: from (m, n) the full matrix steps to the first of diagonal, up and
// left whose value plus its step cost equals the cell's (the scalar rows
// store that choice, made from their own values; the bit vectors recompute
// it from the stored words). On an optimal path a predecessor that meets
// this equality is itself on an optimal path, so in the band and exact
// (C2); one that does not has a true value too high, and C1 keeps the
// computed one (or the infinity of a cell outside the band) at least that
// high. The banded walk takes the same step at every cell and stays on
// optimal paths.
// Divide and conquer: a split is the smallest column x minimising
// fwd[x] + rev[t - x]. The minimum is the block's cost and x attains it
// exactly when an optimal path of the block passes (half, x). The block is
// itself joined by optimal paths of the whole problem (by induction from the
// top), so such paths are parts of optimal paths of the whole, lie in the
// band, and split at (half, x) into optimal paths to and from that cell:
// both values are exact (C2; the lower part's pass runs on the block read
// back to front, where C1 and C2 hold alike, and a column whose row the band
// misses reads as infinite), while at every other x C1 keeps the sum above
// the minimum. The split is the same. Each sub-block keeps the band (moved
// to its own origin), narrowed by the gap bound of its now known cost, which
// every one of its optimal paths obeys.

namespace morvane::profile_traceback {

namespace {

constexpr int64_t unreachable = std::numeric_limits<int64_t>::max() / 4;
// Cell values are stored in 32 bits: lengths whose sum could leave that
// range decline the route.
constexpr uint64_t length_sum_limit = (uint64_t(1) << 31) - 256;

// One column step of 64 rows: vertical differences of the previous column
// in (pv, mv), `eq` the rows whose query symbol equals the column's, `hin`
// the horizontal difference (-1, 0 or 1) of the row above the block. Leaves
// the new column's differences and returns the bottom row's horizontal one.
inline int64_t block_step(uint64_t& pv, uint64_t& mv, uint64_t eq, int64_t hin) {
    const uint64_t hin_negative = hin < 0 ? 1 : 0;
    const uint64_t hin_positive = hin > 0 ? 1 : 0;
    const uint64_t xv = eq | mv;
    eq |= hin_negative;
    const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    uint64_t ph = mv | ~(xh | pv);
    uint64_t mh = pv & xh;
    const int64_t hout = int64_t(ph >> 63) - int64_t(mh >> 63);
    ph = (ph << 1) | hin_positive;
    mh = (mh << 1) | hin_negative;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    return hout;
}

// Sum of the vertical differences of rows r + 1 .. 63 of a block word pair.
inline int64_t below(uint64_t pv, uint64_t mv, unsigned r) {
    if (r >= 63) return 0;
    return int64_t(__builtin_popcountll(pv >> (r + 1))) -
           int64_t(__builtin_popcountll(mv >> (r + 1)));
}

struct Band {
    int64_t lo;  // smallest diagonal j - i
    int64_t hi;
};

// Linear scores as the band sees them; a path's cost is minus its score.
struct Scores {
    int64_t match, mismatch, gap;
};

constexpr Scores unit_scores{0, -1, -1};

// Whether the gap bound below holds: each gap step must cost more than half
// of the best diagonal step gains (two gap steps replace one diagonal step).
bool gap_bound_holds(const Scores& s) {
    return s.gap <= 0 && std::max(s.match, s.mismatch) > 2 * s.gap;
}

// Whether every path score of an m x n problem lies within +-2^58, so that
// the scalar rows' sums with minus infinity and differences stay in range.
bool fits(uint64_t m, uint64_t n, const Scores& s) {
    const __int128 largest = std::max({__int128(s.match) < 0 ? -__int128(s.match) : __int128(s.match),
                                       __int128(s.mismatch) < 0 ? -__int128(s.mismatch) : __int128(s.mismatch),
                                       -__int128(s.gap)});
    return __int128(m + n) * largest < (__int128(1) << 58);
}

// The diagonals an optimal path of an m x n problem may use when some path
// costs `cost`. A path with g gap steps has (m + n - g) / 2 diagonal steps,
// so it scores at most (m + n) best / 2 - g (best / 2 - gap), best the larger
// substitution score; through diagonal k it takes g >= |k| + |delta - k|
// gap steps (delta = n - m). An optimal path scores at least -cost, so its
// g is at most ((m + n) best + 2 cost) / (best - 2 gap). Clamped to the
// matrix.
Band gap_bound_band(uint64_t m, uint64_t n, int64_t cost, const Scores& s) {
    const int64_t best = std::max(s.match, s.mismatch);
    const __int128 room = __int128(m + n) * best + 2 * __int128(cost);
    const __int128 gaps = std::max<__int128>(0, room / (__int128(best) - 2 * __int128(s.gap)));
    const int64_t delta = int64_t(n) - int64_t(m);
    const int64_t most = int64_t(std::min<__int128>(gaps, __int128(m + n)));
    const int64_t slack = std::max<int64_t>(0, (most - std::llabs(delta)) / 2);
    return Band{std::max(std::min<int64_t>(0, delta) - slack, -int64_t(m)),
                std::min(std::max<int64_t>(0, delta) + slack, int64_t(n))};
}

// a * b > limit, without wrapping for any lengths.
inline bool product_exceeds(uint64_t a, uint64_t b, uint64_t limit) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) || product > limit;
}

bool covers(const Band& outer, const Band& inner) {
    return outer.lo <= inner.lo && inner.hi <= outer.hi;
}

// Query bit masks per symbol and block (symbol-major: one column's masks are
// contiguous) and the work words of one pass.
class BandPass {
public:
    BandPass(const uint8_t* query, uint64_t m) : m_(m), blocks_((m + 63) / 64) {
        uint64_t sigma = 0;
        for (uint64_t i = 0; i < m; ++i) sigma = std::max<uint64_t>(sigma, query[i] + 1u);
        sigma_ = sigma;
        masks_.assign(checked_buffer_cells(sigma + 1, blocks_, sizeof(uint64_t)), 0);
        for (uint64_t i = 0; i < m; ++i)
            masks_[query[i] * blocks_ + (i >> 6)] |= uint64_t(1) << (i & 63);
        pv_.resize(checked_buffer_elements(blocks_, sizeof(uint64_t)));
        mv_.resize(blocks_);
        scores_.resize(blocks_);
    }

    uint64_t blocks() const { return blocks_; }

    // Blocks holding band rows of column j >= 1 (m >= 1): [first, last].
    std::pair<uint64_t, uint64_t> block_range(uint64_t j, const Band& band) const {
        const int64_t top = std::max<int64_t>(1, int64_t(j) - band.hi);
        const int64_t bottom = std::min<int64_t>(int64_t(m_), int64_t(j) - band.lo);
        return {uint64_t(top - 1) >> 6, uint64_t(bottom - 1) >> 6};
    }

    // Columns 1..n, or up to the last one the band meets in rows 1..m (the
    // band holds diagonal 0, so every earlier column has band rows there);
    // `column(j, first, last)` sees each finished column, its words and
    // bottom-row values in pv(), mv(), score() by block index. Returns the
    // computed D(m, n) when the band reaches (m, n).
    template <typename Column>
    int64_t run(const uint8_t* target, uint64_t n, const Band& band, Column&& column) {
        n = std::min<uint64_t>(n, uint64_t(int64_t(m_) + band.hi));
        auto [first, last] = block_range(1, band);
        for (uint64_t b = first; b <= last; ++b) {  // left border: D(i, 0) = i
            pv_[b] = ~uint64_t(0);
            mv_[b] = 0;
            scores_[b] = int64_t(64 * (b + 1));
        }
        const uint64_t* masks = masks_.data();
        const uint64_t* none = masks + sigma_ * blocks_;  // all-zero row
        StopPoll poll;
        for (uint64_t j = 1; j <= n; ++j) {
            poll.cells(64 * (last - first + 1));
            const auto range = block_range(j, band);
            if (range.second > last) {  // joins below: vertical gaps from above
                last = range.second;
                pv_[last] = ~uint64_t(0);
                mv_[last] = 0;
                scores_[last] = scores_[last - 1] + 64;
            }
            first = range.first;
            const uint64_t symbol = target[j - 1];
            const uint64_t* eq = symbol < sigma_ ? masks + symbol * blocks_ : none;
            int64_t h = 1;
            uint64_t* pv = pv_.data();
            uint64_t* mv = mv_.data();
            int64_t* scores = scores_.data();
            for (uint64_t b = first; b <= last; ++b) {
                h = block_step(pv[b], mv[b], eq[b], h);
                scores[b] += h;
            }
            column(j, first, last);
        }
        return value_at(m_, last);
    }

    // Computed D(i, column) of a row i >= 1 in block `b` of the last column.
    int64_t value_at(uint64_t i, uint64_t b) const {
        return scores_[b] - below(pv_[b], mv_[b], unsigned((i - 1) & 63));
    }

    uint64_t pv(uint64_t b) const { return pv_[b]; }
    uint64_t mv(uint64_t b) const { return mv_[b]; }
    int64_t score(uint64_t b) const { return scores_[b]; }

private:
    uint64_t m_, blocks_, sigma_ = 0;
    std::vector<uint64_t> masks_, pv_, mv_;
    std::vector<int64_t> scores_;
};

// The computed last row D(m, x), x = 0..n (unreachable where row m lies
// outside every computed block); returns D(m, n).
int64_t unit_last_row(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, const Band& band,
                 std::vector<int64_t>* row) {
    BandPass pass(q, m);
    const uint64_t bottom_block = (m - 1) >> 6;
    if (row) {
        row->assign(checked_buffer_elements(checked_size_sum(n, 1), sizeof(int64_t)),
                    unreachable);
        (*row)[0] = int64_t(m);
    }
    return pass.run(t, n, band, [&](uint64_t j, uint64_t, uint64_t last) {
        if (row && last == bottom_block) (*row)[j] = pass.value_at(m, last);
    });
}

// Every column's block words, bottom-row values and block range, for the walk.
class StoredBand {
public:
    StoredBand(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, const Band& band)
        : m_(m), n_(n) {
        BandPass pass(q, m);
        offsets_.resize(checked_buffer_elements(checked_size_sum(n, 2), sizeof(uint64_t)));
        firsts_.resize(checked_buffer_elements(checked_size_sum(n, 1), sizeof(uint64_t)));
        uint64_t total = 0;
        for (uint64_t j = 1; j <= n; ++j) {
            const auto range = pass.block_range(j, band);
            firsts_[j] = range.first;
            offsets_[j] = total;
            total = checked_size_sum(total, range.second - range.first + 1);
        }
        offsets_[n + 1] = total;
        pv_.resize(checked_buffer_elements(total, 2 * sizeof(uint64_t) + sizeof(uint32_t)));
        mv_.resize(total);
        scores_.resize(total);
        distance_ = pass.run(t, n, band, [&](uint64_t j, uint64_t first, uint64_t last) {
            uint64_t at = offsets_[j];
            for (uint64_t b = first; b <= last; ++b, ++at) {
                pv_[at] = pass.pv(b);
                mv_[at] = pass.mv(b);
                scores_[at] = uint32_t(pass.score(b));
            }
        });
    }

    int64_t cost() const { return distance_; }

    // Computed D(i, j); unreachable outside the stored blocks.
    int64_t at(uint64_t i, uint64_t j) const {
        if (i == 0) return int64_t(j);
        if (j == 0) return int64_t(i);
        const uint64_t b = (i - 1) >> 6;
        const uint64_t first = firsts_[j];
        if (b < first) return unreachable;
        const uint64_t slot = offsets_[j] + (b - first);
        if (slot >= offsets_[j + 1]) return unreachable;
        return int64_t(scores_[slot]) - below(pv_[slot], mv_[slot], unsigned((i - 1) & 63));
    }

    // The full matrix's walk from (m, n), operations handed to `emit` last
    // first.
    template <typename Emit>
    void walk(const uint8_t* q, const uint8_t* t, Emit&& emit) const {
        uint64_t i = m_, j = n_;
        int64_t d = distance_;
        while (i > 0 && j > 0) {
            const bool same = q[i - 1] == t[j - 1];
            if (at(i - 1, j - 1) + (same ? 0 : 1) == d) {
                --i;
                --j;
                if (!same) --d;
                emit(same ? '=' : 'X');
            } else if (at(i - 1, j) + 1 == d) {
                --i;
                --d;
                emit('D');
            } else {
                --j;
                --d;
                emit('I');
            }
        }
        for (; i > 0; --i) emit('D');
        for (; j > 0; --j) emit('I');
    }

private:
    uint64_t m_, n_;
    int64_t distance_ = 0;
    std::vector<uint64_t> offsets_, firsts_, pv_, mv_;
    std::vector<uint32_t> scores_;
};

// The bit-vector kernel of unit costs: costs are distances.
struct UnitKernel {
    using Stored = StoredBand;
    Scores scores = unit_scores;

    bool declines(const Band&, uint64_t) const { return false; }

    int64_t last_row(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n,
                     const Band& band, std::vector<int64_t>* row) const {
        return unit_last_row(q, m, t, n, band, row);
    }
    Stored store(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n,
                 const Band& band) const {
        return Stored(q, m, t, n, band);
    }
};

// Scalar rows of any linear scores over a band, row by row (rows are query
// symbols): with `codes`, `codes(i)[j]` receives every computed inner cell's
// direction (1 diagonal, 2 up, 3 left; ties in that order, as the full
// matrix). Cells outside the band read as minus infinity; the band holds
// diagonal 0, and its rows are never empty (every band cell has a band
// predecessor, so C1 and C2 hold as for the bit vectors). Returns the last
// row's column range; `row` holds its values.
constexpr int64_t minus_infinity = -(int64_t(1) << 60);

template <bool store, typename Codes>
std::pair<uint64_t, uint64_t> scalar_rows(const uint8_t* q, uint64_t m, const uint8_t* t,
                                          uint64_t n, const Band& band, const Scores& s,
                                          std::vector<int64_t>& prev, std::vector<int64_t>& cur,
                                          Codes&& codes) {
    const uint64_t width = checked_buffer_elements(checked_size_sum(n, 1), sizeof(int64_t));
    prev.resize(width);
    cur.resize(width);
    const int64_t match = s.match, mismatch = s.mismatch, gap = s.gap;
    uint64_t lo = 0, hi = uint64_t(std::min<int64_t>(int64_t(n), band.hi));
    for (uint64_t j = 0; j <= hi; ++j) prev[j] = int64_t(j) * s.gap;
    StopPoll poll;
    for (uint64_t i = 1; i <= m; ++i) {
        const uint64_t row_lo = uint64_t(std::max<int64_t>(0, int64_t(i) + band.lo));
        const uint64_t row_hi = uint64_t(std::min<int64_t>(int64_t(n), int64_t(i) + band.hi));
        poll.cells(row_hi - row_lo + 1);
        if (lo > 0) prev[lo - 1] = minus_infinity;
        if (hi < n) prev[hi + 1] = minus_infinity;
        int64_t left = minus_infinity;
        uint64_t j = row_lo;
        if (j == 0) {
            cur[0] = int64_t(i) * s.gap;
            left = cur[0];
            j = 1;
        }
        const uint8_t a = q[i - 1];
        uint8_t* __restrict row_codes = nullptr;
        if constexpr (store) row_codes = codes(i);
        int64_t* __restrict c = cur.data();
        const int64_t* __restrict p = prev.data();
        for (; j <= row_hi; ++j) {
            // Winners from sign bits, no branches (the winner is data, not
            // a pattern; values stay far inside 64 bits, see `fits`); only
            // the left value carries from cell to cell.
            const int64_t diagonal = p[j - 1] + (a == t[j - 1] ? match : mismatch);
            const int64_t up = p[j] + gap;
            const uint64_t up_wins = uint64_t(diagonal - up) >> 63;
            const int64_t above = diagonal + ((up - diagonal) & -int64_t(up_wins));
            const int64_t from_left = left + gap;
            const uint64_t left_wins = uint64_t(above - from_left) >> 63;
            left = above + ((from_left - above) & -int64_t(left_wins));
            c[j] = left;
            if constexpr (store) row_codes[j] = uint8_t((1 + up_wins) | (3 * left_wins));
        }
        std::swap(prev, cur);
        lo = row_lo;
        hi = row_hi;
    }
    return {lo, hi};
}

// Every band cell's direction, row by row, for the walk.
class ScalarStored {
public:
    ScalarStored(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, const Band& band,
                 const Scores& s)
        : m_(m), n_(n) {
        offsets_.resize(checked_buffer_elements(checked_size_sum(m, 1), sizeof(uint64_t)));
        uint64_t total = 0;
        for (uint64_t i = 1; i <= m; ++i) {
            const uint64_t row_lo = uint64_t(std::max<int64_t>(0, int64_t(i) + band.lo));
            const uint64_t row_hi = uint64_t(std::min<int64_t>(int64_t(n), int64_t(i) + band.hi));
            offsets_[i] = total - row_lo;  // wraps below zero; only sums are read
            total = checked_size_sum(total, row_hi - row_lo + 1);
        }
        codes_.resize(checked_buffer_elements(total, 1));
        std::vector<int64_t> prev, cur;
        uint8_t* codes = codes_.data();
        const uint64_t* offsets = offsets_.data();
        scalar_rows<true>(q, m, t, n, band, s, prev, cur,
                          [&](uint64_t i) { return codes + offsets[i]; });
        cost_ = -prev[n];
    }

    int64_t cost() const { return cost_; }

    template <typename Emit>
    void walk(const uint8_t* q, const uint8_t* t, Emit&& emit) const {
        uint64_t i = m_, j = n_;
        while (i > 0 && j > 0) {
            switch (codes_[offsets_[i] + j]) {
                case 1:
                    --i;
                    --j;
                    emit(q[i] == t[j] ? '=' : 'X');
                    break;
                case 2:
                    --i;
                    emit('D');
                    break;
                default:
                    --j;
                    emit('I');
                    break;
            }
        }
        for (; i > 0; --i) emit('D');
        for (; j > 0; --j) emit('I');
    }

private:
    uint64_t m_, n_;
    int64_t cost_ = 0;
    std::vector<uint64_t> offsets_;
    std::vector<uint8_t> codes_;
};

// The scalar kernel of other linear scores: costs are minus scores.
struct ScalarKernel {
    using Stored = ScalarStored;
    Scores scores;

    // One scalar cell costs about what eight cells of a vector fill of the
    // whole matrix do: problems of fewer than 2^22 cells, where the first
    // narrow pass alone would cost a good part of such a fill, and bands
    // wider than an eighth of the target's columns are left to the general
    // route (the first pass's bound decides; wider passes could only narrow
    // it where they find a better alignment).
    static bool takes(uint64_t m, uint64_t n) {
        return product_exceeds(m, n, (uint64_t(1) << 22) - 1);
    }
    bool declines(const Band& band, uint64_t n) const {
        return 8 * uint64_t(band.hi - band.lo) > n + 1;
    }

    int64_t last_row(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n,
                     const Band& band, std::vector<int64_t>* row) const {
        std::vector<int64_t> prev, cur;
        const auto range = scalar_rows<false>(q, m, t, n, band, scores, prev, cur,
                                              [](uint64_t) { return nullptr; });
        if (row) {
            row->assign(checked_buffer_elements(checked_size_sum(n, 1), sizeof(int64_t)),
                        unreachable);
            for (uint64_t j = range.first; j <= range.second; ++j) (*row)[j] = -prev[j];
        }
        return range.second == n ? -prev[n] : unreachable;
    }
    Stored store(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n,
                 const Band& band) const {
        return Stored(q, m, t, n, band, scores);
    }
};

// A band that holds every optimal path. Any pass gives one: its computed
// cost is at least the optimal one (C1), so its gap bound holds every
// optimal path. A narrow pass gives a loose cost and so a wide bound: passes
// of doubling width run until the bound is at most `jump` times the last
// one's slack, or a doubling left the cost unchanged (the wider pass found
// nothing better, so the bound is unlikely to narrow); then the bound is the
// band. The pass over it is exact (C2).
template <typename Kernel>
std::optional<Band> optimal_path_band(const Kernel& kernel, const uint8_t* q, uint64_t m,
                                      const uint8_t* t, uint64_t n) {
    constexpr int64_t jump = 8;
    int64_t slack = 32, previous = unreachable;
    const int64_t delta = int64_t(n) - int64_t(m);
    for (;;) {
        const Band trial{std::max(std::min<int64_t>(0, delta) - slack, -int64_t(m)),
                         std::min(std::max<int64_t>(0, delta) + slack, int64_t(n))};
        const int64_t cost = kernel.last_row(q, m, t, n, trial, nullptr);
        const Band needed = gap_bound_band(m, n, cost, kernel.scores);
        if (kernel.declines(needed, n)) return std::nullopt;
        const int64_t needed_slack = std::max(std::min<int64_t>(0, delta) - needed.lo,
                                              needed.hi - std::max<int64_t>(0, delta));
        if (covers(trial, needed) || needed_slack <= jump * slack || cost == previous)
            return needed;
        previous = cost;
        slack *= 2;
    }
}

bool declines(uint64_t m, uint64_t n) {
    return m == 0 || n == 0 || m >= length_sum_limit || n >= length_sum_limit - m;
}

constexpr int64_t unknown_cost = std::numeric_limits<int64_t>::min();

// The divide and conquer of `hirschberg_cigar` on forward spans, its row
// passes banded. `band` is in the block's own diagonals and holds every
// optimal path of the block, whose optimal cost is `cost` (when known: it
// narrows the band).
template <typename Kernel>
void banded_hirschberg(const Kernel& kernel, const uint8_t* q, uint64_t qa, uint64_t qb,
                       const uint8_t* t, uint64_t ta, uint64_t tb, Band band, int64_t cost,
                       std::vector<uint8_t>& scratch_q, std::vector<uint8_t>& scratch_t,
                       std::string& ops) {
    const uint64_t qn = qb - qa, tn = tb - ta;
    if (qn == 0) {
        ops.append(tn, 'I');
        return;
    }
    if (tn == 0) {
        ops.append(qn, 'D');
        return;
    }
    if (cost != unknown_cost) {
        const Band own = gap_bound_band(qn, tn, cost, kernel.scores);
        band = Band{std::max(band.lo, own.lo), std::min(band.hi, own.hi)};
    }
    if (qn < 2 || !product_exceeds(qn, tn, hirschberg_block_cell_limit)) {
        // The block's full-matrix traceback, over its band: the band holds
        // every optimal path of the block, as for a whole problem.
        const auto stored = kernel.store(q + qa, qn, t + ta, tn, band);
        const size_t from = ops.size();
        stored.walk(q + qa, t + ta, [&](char op) { ops.push_back(op); });
        std::reverse(ops.begin() + std::ptrdiff_t(from), ops.end());
        return;
    }
    const uint64_t half = qn / 2;
    uint64_t split = 0;
    int64_t upper_cost = 0, lower_cost = 0;
    {
        std::vector<int64_t> forward, backward;
        kernel.last_row(q + qa, half, t + ta, tn, band, &forward);
        // The lower part and the target read back to front: diagonal k of
        // the block is diagonal (tn - qn) - k of the reversed pair.
        const uint64_t lower = qn - half;
        scratch_q.assign(q + qa + half, q + qb);
        std::reverse(scratch_q.begin(), scratch_q.end());
        scratch_t.assign(t + ta, t + tb);
        std::reverse(scratch_t.begin(), scratch_t.end());
        const int64_t delta = int64_t(tn) - int64_t(qn);
        const Band reversed{std::max(delta - band.hi, -int64_t(lower)),
                            std::min(delta - band.lo, int64_t(tn))};
        kernel.last_row(scratch_q.data(), lower, scratch_t.data(), tn, reversed, &backward);
        int64_t best = forward[0] + backward[tn];
        for (uint64_t x = 1; x <= tn; ++x) {
            const int64_t sum = forward[x] + backward[tn - x];
            if (sum < best) {
                best = sum;
                split = x;
            }
        }
        upper_cost = forward[split];
        lower_cost = backward[tn - split];
    }
    banded_hirschberg(kernel, q, qa, qa + half, t, ta, ta + split, band, upper_cost, scratch_q,
                      scratch_t, ops);
    // The lower block's origin is (half, split) in this block's cells.
    const int64_t shift = int64_t(split) - int64_t(half);
    banded_hirschberg(kernel, q, qa + half, qb, t, ta + split, tb,
                      Band{band.lo - shift, band.hi - shift}, lower_cost, scratch_q, scratch_t,
                      ops);
}

template <typename Kernel>
AlignmentPath banded_path(const Kernel& kernel, const Band& band, const uint8_t* q, uint64_t m,
                          const uint8_t* t, uint64_t n, int64_t score_per_cost) {
    const auto stored = kernel.store(q, m, t, n, band);
    std::string operations;
    operations.reserve(checked_size_sum(m, n));
    stored.walk(q, t, [&](char op) { operations.push_back(op); });
    std::reverse(operations.begin(), operations.end());
    return make_alignment_path(score_per_cost * stored.cost(), 0, m, 0, n,
                               std::move(operations));
}

template <typename Kernel>
std::string banded_cigar(const Kernel& kernel, const Band& band, const uint8_t* q, uint64_t m,
                         const uint8_t* t, uint64_t n) {
    if (!product_exceeds(m, n, full_matrix_cell_limit - 1)) {
        const auto stored = kernel.store(q, m, t, n, band);
        OpRuns runs;
        reserve_op_runs(runs);
        stored.walk(q, t, [&](char op) { push_op_run(runs, op); });
        return cigar_from_runs(runs);
    }
    std::string ops;
    ops.reserve(checked_buffer_elements(checked_size_sum(m, n), 1));
    std::vector<uint8_t> scratch_q, scratch_t;
    banded_hirschberg(kernel, q, 0, m, t, 0, n, band, unknown_cost, scratch_q, scratch_t, ops);
    return cigar_from_operations(ops);
}

// Runs `route(kernel, band)` on the kernel the scores take, or gives no value
// when the route declines.
template <typename Route>
auto banded_route(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n, int64_t match,
                  int64_t mismatch, int64_t gap, Route&& route)
    -> std::optional<decltype(route(UnitKernel{}, Band{}, int64_t(0)))> {
    if (declines(m, n) || !gap_bound_holds(Scores{match, mismatch, gap})) return std::nullopt;
    if (unit_cost_scores(match, mismatch, gap)) {
        // Distances scaled by the common cost -gap.
        const UnitKernel kernel;
        return route(kernel, *optimal_path_band(kernel, q, m, t, n), gap);
    }
    const ScalarKernel kernel{Scores{match, mismatch, gap}};
    if (!ScalarKernel::takes(m, n) || !fits(m, n, kernel.scores)) return std::nullopt;
    const auto band = optimal_path_band(kernel, q, m, t, n);
    if (!band) return std::nullopt;
    return route(kernel, *band, int64_t(-1));
}

}  // namespace

std::optional<AlignmentPath> banded_global_path(const uint8_t* query, uint64_t query_length,
                                                const uint8_t* target, uint64_t target_length,
                                                int64_t match, int64_t mismatch, int64_t gap) {
    // The full-matrix path refuses up front a trace larger than the
    // machine's memory; so does this route, whatever its band needs.
    traceback_buffers::checked_trace_bytes(checked_size_sum(query_length, 1),
                                           checked_size_sum(target_length, 1));
    return banded_route(query, query_length, target, target_length, match, mismatch, gap,
                        [&](const auto& kernel, const Band& band, int64_t score_per_cost) {
                            return banded_path(kernel, band, query, query_length, target,
                                               target_length, score_per_cost);
                        });
}

std::optional<std::string> banded_global_cigar(const uint8_t* query, uint64_t query_length,
                                               const uint8_t* target, uint64_t target_length,
                                               int64_t match, int64_t mismatch, int64_t gap) {
    return banded_route(query, query_length, target, target_length, match, mismatch, gap,
                        [&](const auto& kernel, const Band& band, int64_t) {
                            return banded_cigar(kernel, band, query, query_length, target,
                                                target_length);
                        });
}

}  // namespace morvane::profile_traceback
