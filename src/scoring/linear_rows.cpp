#include "scoring/linear_rows.hpp"

#include <algorithm>

#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "simd/aligned_allocator.hpp"
#include "simd/backend.hpp"
#include "simd/instances.hpp"

namespace morvane::linear_rows {

namespace {

// The lane side striped: position p sits in lane p / S of segment p % S.
// One row of H over it, updated in place, and the substitution scores
// chosen per row by comparing the lane side's codes with the row's symbol
// (no profile: the alphabet may be large and the passes long).
template <typename T>
class StripedRows {
    using V = typename BuildSimdOps::template lanes<T>;
    using vec = typename V::vec;
    static constexpr uint64_t L = uint64_t(V::count);
    static constexpr T minus_infinity = std::numeric_limits<T>::min();

public:
    StripedRows(CodeRun lanes, T gap, bool local)
        : t_(lanes.size), S_(lanes.size / L + (lanes.size % L != 0)) {
        const uint64_t cells = checked_buffer_elements(checked_size_product(S_, L), 2 * sizeof(T));
        codes_.assign(cells, T(0));
        h_.assign(cells, T(0));
        real_.assign(S_, 0);
        for (uint64_t seg = 0; seg < S_; ++seg) {
            for (uint64_t k = 0; k < L; ++k) {
                const uint64_t p = k * S_ + seg;
                if (p >= t_) continue;
                real_[seg] |= uint64_t(1) << k;
                codes_[seg * L + k] = T(lanes[p]);
                // Top border: H(0, p + 1).
                h_[seg * L + k] = local ? T(0) : T(int64_t(gap) * int64_t(p + 1));
            }
            if (real_[seg] == (uint64_t(1) << (L - 1) << 1) - 1) full_ = seg + 1;
        }
    }

    // Rows 1..q. Local rows floor H at 0 and feed the row's maximum over the
    // real lanes to after_row(i, max); global rows with Watch feed whether a
    // real lane equals `watch` (given that none exceeds it). after_row
    // returning true stops the pass after that row.
    template <bool Local, bool Watch, typename AfterRow>
    void run(CodeRun rows, T match, T mismatch, T gap, T watch, AfterRow&& after_row) {
        if (S_ == 0) return;
        const vec vmatch = V::broadcast(match), vmismatch = V::broadcast(mismatch);
        const vec vgap = V::broadcast(gap), zero = V::zero(), vwatch = V::broadcast(watch);
        const vec floor = V::broadcast(minus_infinity);
        T* h = h_.data();
        const T* codes = codes_.data();
        T border = 0;  // H(i, 0)
        StopPoll poll;
        for (uint64_t i = 1; i <= rows.size; ++i) {
            const T border_above = border;
            if (!Local) border = T(border + gap);
            const vec symbol = V::broadcast(T(rows[i - 1]));
            vec diag_source = V::template shift_up_fill<1>(V::load(h + (S_ - 1) * L), border_above);
            vec f = V::template shift_up_fill<1>(floor, T(border + gap));
            vec row_max = zero;
            typename V::mask hits = V::lanes_below(0);
            for (uint64_t seg = 0; seg < S_; ++seg) {
                const vec above = V::load(h + seg * L);
                const vec sub = V::blend(V::equal(V::load(codes + seg * L), symbol), vmismatch, vmatch);
                vec v = V::max(V::max(V::add(diag_source, sub), V::add(above, vgap)), f);
                if (Local) v = V::max(v, zero);
                V::store(h + seg * L, v);
                if (Local) row_max = take_max(row_max, v, seg);
                if (Watch) hits = V::mask_or(hits, V::equal(v, vwatch));
                f = V::add(v, vgap);
                diag_source = above;
            }
            // Horizontal gaps that cross into the next lane: one lane further
            // per pass. A segment that no carried gap raises ends the row: the
            // gaps out of it are those already taken.
            for (uint64_t pass = 0; pass < L; ++pass) {
                f = V::template shift_up_fill<1>(f, minus_infinity);
                bool settled = false;
                for (uint64_t seg = 0; seg < S_; ++seg) {
                    const vec old = V::load(h + seg * L);
                    if ((uint64_t(V::lane_bits(V::greater(f, old))) & real_[seg]) == 0) {
                        settled = true;
                        break;
                    }
                    const vec v = V::max(old, f);
                    V::store(h + seg * L, v);
                    if (Local) row_max = take_max(row_max, v, seg);
                    if (Watch) hits = V::mask_or(hits, V::equal(v, vwatch));
                    f = V::add(v, vgap);
                }
                if (settled) break;
            }
            int64_t report = 0;
            if (Local) report = V::hmax(row_max);
            // Lanes past the end may wrap onto the watched value: a hit is
            // confirmed on the real lanes.
            if (Watch) report = V::lane_bits(hits) != 0 && first_equal(watch) < t_;
            poll.cells(t_);
            if (after_row(i, report)) return;
        }
    }

    // The smallest lane-side position (0-based) whose H equals value, or
    // the lane side's length when none does.
    uint64_t first_equal(T value) const {
        const vec v = V::broadcast(value);
        uint64_t best = t_;
        for (uint64_t seg = 0; seg < S_; ++seg) {
            uint64_t bits = uint64_t(V::lane_bits(V::equal(V::load(h_.data() + seg * L), v))) &
                            real_[seg];
            if (bits) {
                const uint64_t k = uint64_t(__builtin_ctzll(bits));
                best = std::min(best, k * S_ + seg);
            }
        }
        return best;
    }

    // out[x], x = 0..t, with out[0] the border cell of the last row.
    void last_row(T border, std::vector<T>& out) const {
        out.assign(checked_buffer_elements(checked_size_sum(t_, 1), sizeof(T)), T(0));
        out[0] = border;
        for (uint64_t p = 0; p < t_; ++p) out[p + 1] = h_[(p % S_) * L + p / S_];
    }

private:
    // The row maximum over real lanes: segments below full_ have no other
    // (the real lanes of a segment are its lowest ones).
    vec take_max(vec acc, vec v, uint64_t seg) const {
        if (seg < full_) return V::max(acc, v);
        return V::max_masked(acc, v, V::lanes_below(int(__builtin_popcountll(real_[seg]))));
    }

    uint64_t t_, S_, full_ = 0;
    AlignedVector<T> codes_, h_;
    std::vector<uint64_t> real_;  // lane bits of the real positions, per segment
};

}  // namespace

template <typename T>
void global_last_row(CodeRun rows, CodeRun lanes, T match, T mismatch, T gap,
                     std::vector<T>& out) {
    StripedRows<T> pass(lanes, gap, false);
    pass.template run<false, false>(rows, match, mismatch, gap, T(0),
                                    [](uint64_t, int64_t) { return false; });
    pass.last_row(T(int64_t(gap) * int64_t(rows.size)), out);
}

template <typename T>
Cell global_first_equal(CodeRun rows, CodeRun lanes, T match, T mismatch, T gap, T value) {
    Cell cell;
    StripedRows<T> pass(lanes, gap, false);
    pass.template run<false, true>(rows, match, mismatch, gap, value,
                                   [&](uint64_t i, int64_t hit) {
                                       if (!hit) return false;
                                       cell = Cell{true, true, int64_t(value), i,
                                                   pass.first_equal(value) + 1};
                                       return true;
                                   });
    return cell;
}

template <typename T>
Cell local_first_best(CodeRun rows, CodeRun lanes, T match, T mismatch, T gap, int64_t limit) {
    Cell cell;
    const uint64_t q = rows.size;
    StripedRows<T> pass(lanes, gap, true);
    pass.template run<true, false>(
        rows, match, mismatch, gap, T(0), [&](uint64_t i, int64_t row_max) {
            if (row_max > limit) {
                cell.proven = false;
                return true;
            }
            if (row_max > cell.score) {
                cell = Cell{true, true, row_max, i, pass.first_equal(T(row_max)) + 1};
            }
            // On pace to pass the limit by the last row: give the lanes up.
            if ((i & 63) == 0 && i * 16 >= q &&
                (unsigned __int128)cell.score * q > (unsigned __int128)limit * i) {
                cell.proven = false;
                return true;
            }
            return false;
        });
    return cell;
}

#define MORVANE_INSTANCES(T)                                              \
    template void global_last_row<T>(CodeRun, CodeRun, T, T, T, std::vector<T>&);     \
    template Cell global_first_equal<T>(CodeRun, CodeRun, T, T, T, T);                \
    template Cell local_first_best<T>(CodeRun, CodeRun, T, T, T, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::linear_rows
