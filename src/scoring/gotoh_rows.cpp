/*
 * Runs the affine-gap recurrence row by row over a target kept in striped vector order, where
 * target position p sits in segment p % S, lane p / S, with S = ceil(m / L). Each row is swept
 * once through the segments with the horizontal gap carried only within a lane. It is then swept
 * again, up to L times, to carry that gap across lane boundaries until nothing changes.
 * gotoh_forward keeps only the latest H and V rows and copies every rows_per_block-th one out in
 * column order; gotoh_trace_rows restarts from such a copied row and writes one origin byte per
 * cell. RowVectors supplies the broadcast scores and the per-cell step that both passes share.
 */
#include "scoring/gotoh_rows.hpp"

#include <algorithm>
#include <vector>

#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "simd/aligned_allocator.hpp"
#include "simd/backend.hpp"
#include "simd/instances.hpp"

namespace morvane::gotoh_rows {

namespace {

// The broadcast scores of a row pass.
template <typename V>
struct RowVectors {
    using vec = typename V::vec;
    // Each score is broadcast to every lane once per pass, so the inner loops only add and
    // compare; zero is the floor of the local recurrence.
    vec match, mismatch, open, ext, zero;

    template <typename T>
    RowVectors(T match_score, T mismatch_score, T open_score, T ext_score)
        : match(V::broadcast(match_score)), mismatch(V::broadcast(mismatch_score)),
          open(V::broadcast(open_score)), ext(V::broadcast(ext_score)), zero(V::zero()) {}

    // The gap leaving a cell along one direction: the one entering it
    // extended, or the cell's H opened.
    [[gnu::always_inline]] vec gap_after(vec gap, vec h) const {
        // Serves both directions: E along a row (gap from the previous column, H of that column)
        // and V down a column (V and H of the row above).
        return V::max(V::add(gap, ext), V::add(h, open));
    }

    // A segment's H in the first sweep of a row, before horizontal gaps
    // cross lanes (floored at 0 for a local pass), and into `gap_above` the
    // vertical gap entering it: V above extended or H above opened.
    [[gnu::always_inline]] vec first_cell(vec diag_source, vec above, vec v_above, vec codes,
                                          vec symbol, vec f, bool local, vec& gap_above) const {
        // gap_above is V(i, j), built only from the row above, so it is already final after the
        // first sweep.
        gap_above = gap_after(v_above, above);
        // blend returns its third argument where the mask is set, so lanes whose target code
        // equals the row's query symbol add match and the others add mismatch.
        const vec sub = V::blend(V::equal(codes, symbol), mismatch, match);
        // f is the horizontal gap entering this cell as far as the first sweep knows it; gaps
        // arriving from the previous lane are added by the later passes.
        vec cell = V::max(V::max(V::add(diag_source, sub), gap_above), f);
        if (local) cell = V::max(cell, zero);
        return cell;
    }
};

}  // namespace

// Keeps one striped row each of H and V and overwrites them in place; the horizontal gap is never
// stored, only carried in f from cell to cell.
template <typename T>
ForwardBest<T> gotoh_forward(const uint8_t* query, uint64_t n, const uint8_t* target, uint64_t m,
                             T match, T mismatch, T open, T ext, bool local,
                             uint64_t rows_per_block, T* h_rows, T* v_rows) {
    using V = typename BuildSimdOps::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = uint64_t(V::count);
    ForwardBest<T> best{T(0), 0, 0};
    if (n == 0 || m == 0) return best;
    // S = ceil(m / L); for m = 10 and L = 4, S = 3, and column p = 7 lives in segment 1, lane 2.
    const uint64_t S = m / L + (m % L != 0);
    const uint64_t cells = checked_buffer_elements(checked_size_product(S, L), 3 * sizeof(T));
    // See the header: loses every maximum, and its one extension does too.
    const T sentinel = ext <= 0 ? T(std::numeric_limits<T>::min() - ext)
                                : std::numeric_limits<T>::min();
    // v starts at the sentinel because V on the top border is minus infinity; padding lanes keep
    // code 0 and H 0.
    AlignedVector<T> codes(cells, T(0)), h(cells, T(0)), v(cells, sentinel);
    // Bit k of real[seg] is set when lane k holds a target position; since p grows with k, the set
    // bits always form a prefix of the lanes.
    std::vector<uint64_t> real(S, 0);
    uint64_t full = 0;  // segments below this have every lane real
    for (uint64_t seg = 0; seg < S; ++seg) {
        for (uint64_t k = 0; k < L; ++k) {
            // Lane k of segment seg is column k * S + seg, stored at index seg * L + k.
            const uint64_t p = k * S + seg;
            if (p >= m) continue;
            real[seg] |= uint64_t(1) << k;
            codes[seg * L + k] = T(target[p]);
            // Top border: H(0, p + 1).
            h[seg * L + k] = local ? T(0) : T(int64_t(open) + int64_t(p) * int64_t(ext));
        }
        // The L-bit all-ones mask takes two shifts so that L = 64 never shifts by the full width;
        // full segments come first, so full ends as their count.
        if (real[seg] == (uint64_t(1) << (L - 1) << 1) - 1) full = seg + 1;
    }
    auto border = [&](uint64_t i) -> T {  // H(i, 0) = V(i, 0) of the global pass, i >= 1
        // The opening counts the first gap symbol: with open = -5 and ext = -1, H(3, 0) = -5 + 2 *
        // -1 = -7, and the top border uses the same form.
        return T(int64_t(open) + int64_t(i - 1) * int64_t(ext));
    };
    const RowVectors<V> rv(match, mismatch, open, ext);
    // The early stop of the cross-lane passes is used only when both gap scores are 0 or less.
    const bool settles = open <= 0 && ext <= 0;
    const uint64_t row_length = m + 1;
    T* hp = h.data();
    T* vp = v.data();
    StopPoll poll;
    for (uint64_t i = 1; i <= n; ++i) {
        // H(i - 1, 0): 0 for a local pass and for row 0, otherwise the global border of the
        // previous row.
        const T above_border = local || i == 1 ? T(0) : border(i - 1);
        const T left_border = local ? T(0) : border(i);
        const vec symbol = V::broadcast(T(query[i - 1]));
        // The left neighbour of lane k in segment 0 is lane k - 1 of the last segment, so shifting
        // the previous row's last segment up one lane gives every lane its diagonal source, and
        // lane 0 takes H(i - 1, 0).
        vec diag_source = V::template shift_up_fill<1>(V::load(hp + (S - 1) * L), above_border);
        // E(i, 1) opens from H(i, 0); the other lanes' first E comes later.
        vec f = V::template shift_up_fill<1>(V::broadcast(sentinel), T(left_border + open));
        // Starting at 0 keeps the row maximum at or above 0, so a row of non-positive cells cannot
        // replace best.
        vec row_max = rv.zero;
        // The row's maximum over real lanes only.
        auto track_row_max = [&](uint64_t seg, vec cell) {
            // Segments from full onward mix real and padding lanes; because the real lanes are a
            // prefix, lanes_below of their count masks exactly the real ones.
            row_max = seg < full ? V::max(row_max, cell)
                                 : V::max_masked(row_max, cell,
                                                 V::lanes_below(int(__builtin_popcountll(real[seg]))));
        };
        for (uint64_t seg = 0; seg < S; ++seg) {
            const vec above = V::load(hp + seg * L);
            vec gap_above;
            const vec cell = rv.first_cell(diag_source, above, V::load(vp + seg * L),
                                           V::load(codes.data() + seg * L), symbol, f, local,
                                           gap_above);
            V::store(hp + seg * L, cell);
            // Storing V in place is sound because this segment's old V has just been read and no
            // other segment reads it in this row.
            V::store(vp + seg * L, gap_above);
            if (local) track_row_max(seg, cell);
            // The gap leaving this cell enters the same lane of the next segment, which is the
            // next column.
            f = rv.gap_after(f, cell);
            // This segment's H from the row above becomes the diagonal source of the next segment.
            diag_source = above;
        }
        // Horizontal gaps that cross into the next lane, one lane further per
        // pass. With gap scores of 0 or less a segment the carried gap
        // neither raises nor outgrows an opening from ends the row: the gap
        // it passes on is the one passed on before.
        for (uint64_t pass = 0; pass < L; ++pass) {
            // Each pass moves the gap leaving the last segment of lane k into segment 0 of lane k
            // + 1; lane 0 receives the sentinel, and L passes cross every lane boundary.
            f = V::template shift_up_fill<1>(f, sentinel);
            bool settled = false;
            for (uint64_t seg = 0; seg < S; ++seg) {
                const vec old = V::load(hp + seg * L);
                const vec opened = V::add(old, rv.open);
                // Tested before each segment is updated; the first segment where it holds ends
                // this pass and all later ones.
                if (settles &&
                    (uint64_t(V::lane_bits(V::greater(f, old))) & real[seg]) == 0 &&
                    (uint64_t(V::lane_bits(V::greater(V::add(f, rv.ext), opened))) & real[seg]) == 0) {
                    settled = true;
                    break;
                }
                const vec cell = V::max(old, f);
                V::store(hp + seg * L, cell);
                if (local) track_row_max(seg, cell);
                f = rv.gap_after(f, cell);
            }
            if (settled) break;
        }
        if (local) {
            // The row must beat best strictly, so an equal score in a later row never replaces an
            // earlier one.
            const int64_t top = V::hmax(row_max);
            if (top > int64_t(best.score)) {
                const vec want = V::broadcast(T(top));
                uint64_t first = m;
                // The lowest matching lane k of a segment gives its smallest column k * S + seg;
                // e.g. with S = 3, hits at segment 1 lane 2 (column 7) and segment 0 lane 3
                // (column 9) give first = 7, stored as column 8 because columns count from 1.
                for (uint64_t seg = 0; seg < S; ++seg) {
                    const uint64_t bits =
                        uint64_t(V::lane_bits(V::equal(V::load(hp + seg * L), want))) & real[seg];
                    if (bits) first = std::min(first, uint64_t(__builtin_ctzll(bits)) * S + seg);
                }
                best = ForwardBest<T>{T(top), i, first + 1};
            }
        }
        // Row i goes to slot i / rows_per_block; each slot holds row_length = m + 1 cells with the
        // left border at index 0.
        if (i % rows_per_block == 0) {
            T* hs = h_rows + (i / rows_per_block) * row_length;
            T* vs = v_rows + (i / rows_per_block) * row_length;
            hs[0] = left_border;
            // A local pass stores V(i, 0) as the minimum of T; a global pass stores H(i, 0) there.
            vs[0] = local ? std::numeric_limits<T>::min() : left_border;
            for (uint64_t p = 0; p < m; ++p) {
                // Unstripes: column p + 1 reads lane p / S of segment p % S.
                hs[p + 1] = hp[(p % S) * L + p / S];
                vs[p + 1] = vp[(p % S) * L + p / S];
            }
        }
        poll.cells(m);
    }
    // H(n, m) is column m - 1 in zero-based terms, held in segment (m - 1) % S, lane (m - 1) / S.
    if (!local) best = ForwardBest<T>{hp[((m - 1) % S) * L + (m - 1) / S], n, m};
    return best;
}

// Recomputes rows first..last from a stored row exactly as gotoh_forward does, but also keeps each
// cell's E so that, once a row is final, its bytes can compare the three sources.
template <typename T>
void gotoh_trace_rows(const uint8_t* query, uint64_t first, uint64_t last, const uint8_t* target,
                      uint64_t m, T match, T mismatch, T open, T ext, bool local,
                      const T* h_above, const T* v_above, uint8_t* trace) {
    using V = typename BuildSimdOps::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = uint64_t(V::count);
    // An empty target or an empty range writes nothing.
    if (m == 0 || first > last) return;
    const uint64_t S = m / L + (m % L != 0);
    const uint64_t cells = checked_buffer_elements(checked_size_product(S, L), 6 * sizeof(T));
    const T sentinel = ext <= 0 ? T(std::numeric_limits<T>::min() - ext)
                                : std::numeric_limits<T>::min();
    // h_prev and h_cur alternate as the row above and the row being built; e holds E of every cell
    // of the current row; out is a one-vector scratch used to read code lanes.
    AlignedVector<T> codes(cells, T(0)), h_prev(cells, T(0)), h_cur(cells, T(0)),
        v(cells, sentinel), e(cells, sentinel), out(L, T(0));
    std::vector<uint64_t> real(S, 0);
    for (uint64_t seg = 0; seg < S; ++seg) {
        for (uint64_t k = 0; k < L; ++k) {
            const uint64_t p = k * S + seg;
            if (p >= m) continue;
            real[seg] |= uint64_t(1) << k;
            codes[seg * L + k] = T(target[p]);
            // h_above and v_above are in column order with the left border at index 0, hence p +
            // 1.
            h_prev[seg * L + k] = h_above[p + 1];
            // The top border holds minus infinity: the sentinel stands for it.
            if (first > 1) v[seg * L + k] = v_above[p + 1];
        }
    }
    auto border = [&](uint64_t i) -> T {
        // border(0) is H(0, 0) = 0.
        return i == 0 ? T(0) : T(int64_t(open) + int64_t(i - 1) * int64_t(ext));
    };
    const RowVectors<V> rv(match, mismatch, open, ext);
    // Origin codes and the flag bits 4 and 8 as vectors, so each lane's byte is built with vector
    // blends and ors.
    const vec one = V::broadcast(T(1)), two = V::broadcast(T(2)), three = V::broadcast(T(3));
    const vec four = V::broadcast(T(4)), eight = V::broadcast(T(8));
    const vec vsentinel = V::broadcast(sentinel);
    T* hp = h_prev.data();
    T* hc = h_cur.data();
    const uint64_t row_length = m + 1;
    StopPoll poll;
    for (uint64_t i = first; i <= last; ++i) {
        // For the first row, the cell above the left border comes from index 0 of the stored row;
        // later rows use the formula.
        const T above_border = local ? T(0) : (i == first ? h_above[0] : border(i - 1));
        const T left_border = local ? T(0) : border(i);
        const vec symbol = V::broadcast(T(query[i - 1]));
        uint8_t* row = trace + (i - first) * row_length;
        vec diag_source = V::template shift_up_fill<1>(V::load(hp + (S - 1) * L), above_border);
        vec f = V::template shift_up_fill<1>(vsentinel, T(left_border + open));
        for (uint64_t seg = 0; seg < S; ++seg) {
            const vec above = V::load(hp + seg * L);
            vec gap_above;
            const vec cell = rv.first_cell(diag_source, above, V::load(v.data() + seg * L),
                                           V::load(codes.data() + seg * L), symbol, f, local,
                                           gap_above);
            V::store(hc + seg * L, cell);
            // Unlike gotoh_forward, E entering each cell is kept for the cross-lane stop test and
            // for the byte pass.
            V::store(e.data() + seg * L, f);
            f = rv.gap_after(f, cell);
            diag_source = above;
        }
        // Horizontal gaps across lanes: E only grows, and a segment whose E
        // the carried gap does not raise passes on what it passed before.
        for (uint64_t pass = 0; pass < L; ++pass) {
            f = V::template shift_up_fill<1>(f, sentinel);
            bool settled = false;
            for (uint64_t seg = 0; seg < S; ++seg) {
                const vec old_e = V::load(e.data() + seg * L);
                // Tested against the stored E rather than H, so this stop needs no condition on
                // the gap signs.
                if ((uint64_t(V::lane_bits(V::greater(f, old_e))) & real[seg]) == 0) {
                    settled = true;
                    break;
                }
                const vec new_e = V::max(old_e, f);
                V::store(e.data() + seg * L, new_e);
                // H is raised only by the new E; a maximum never lowers a value, so a local floor
                // at 0 still holds.
                const vec cell = V::max(V::load(hc + seg * L), new_e);
                V::store(hc + seg * L, cell);
                f = rv.gap_after(new_e, cell);
            }
            if (settled) break;
        }
        // The bytes, from the row's final values.
        vec diag_prev = V::template shift_up_fill<1>(V::load(hp + (S - 1) * L), above_border);
        vec e_left = V::template shift_up_fill<1>(V::load(e.data() + (S - 1) * L), sentinel);
        // Lane 0's left neighbour is H(i, 0); the other lanes take the last segment's H from one
        // lane lower.
        vec h_left = V::template shift_up_fill<1>(V::load(hc + (S - 1) * L), left_border);
        for (uint64_t seg = 0; seg < S; ++seg) {
            const vec above = V::load(hp + seg * L);
            const vec v_ext = V::add(V::load(v.data() + seg * L), rv.ext);
            const vec v_open = V::add(above, rv.open);
            // The same V(i, j) as in first_cell; it is stored only below, after this segment's old
            // V has been read.
            const vec gap_above = V::max(v_ext, v_open);
            const vec diag = V::add(
                diag_prev, V::blend(V::equal(V::load(codes.data() + seg * L), symbol), rv.mismatch, rv.match));
            const vec ev = V::load(e.data() + seg * L);
            const vec cell = V::load(hc + seg * L);
            // Strict comparisons: up needs V to beat the diagonal and left needs E to beat both,
            // so ties go to the diagonal and then to the vertical gap; e.g. diag 5, V 5, E 6 gives
            // code 3, and with E = 5 it stays 1.
            const auto up = V::greater(gap_above, diag);
            const auto left = V::greater(ev, V::max(diag, gap_above));
            vec code = V::blend(up, one, two);
            code = V::blend(left, code, three);
            // Local cells of 0 or less become 0, the stop code, before the flag bits are ored in.
            if (local) code = V::blend(V::greater(cell, rv.zero), rv.zero, code);
            // Bit 4 is left clear only where opening from H above strictly beats extending V
            // above, so a tie marks an extension.
            code = V::or_(code, V::blend(V::greater(v_open, v_ext), four, rv.zero));
            // E(j - 1) + ext against H(j - 1) + open; the first column has no E(0),
            // and the sentinel standing for it loses to every opening.
            code = V::or_(code, V::blend(V::greater(V::add(h_left, rv.open), V::add(e_left, rv.ext)),
                                         eight, rv.zero));
            V::store(out.data(), code);
            const uint64_t bits = real[seg];
            // Real lanes are a prefix, so the copy stops at the first padding lane; byte k * S +
            // seg + 1 is that lane's column, and row[0] is left to the caller.
            for (uint64_t k = 0; k < L && ((bits >> k) & 1); ++k)
                row[k * S + seg + 1] = uint8_t(out[k]);
            // V is overwritten only here, after both this row's first sweep and the code above
            // have read the previous row's V.
            V::store(v.data() + seg * L, gap_above);
            // These become the diagonal source, left E and left H of the next segment in the same
            // lane.
            diag_prev = above;
            e_left = ev;
            h_left = cell;
        }
        // The finished row becomes the row above; the next first sweep overwrites the other buffer
        // completely.
        std::swap(hp, hc);
        poll.cells(m);
    }
}

// Explicit instantiations for each lane type of MORVANE_FOR_EACH_LANE, matching the extern
// declarations in the header.
#define MORVANE_INSTANCES(T)                                                        \
    template ForwardBest<T> gotoh_forward<T>(const uint8_t*, uint64_t, const uint8_t*,         \
                                             uint64_t, T, T, T, T, bool, uint64_t, T*, T*);    \
    template void gotoh_trace_rows<T>(const uint8_t*, uint64_t, uint64_t, const uint8_t*,      \
                                      uint64_t, T, T, T, T, bool, const T*, const T*,         \
                                      uint8_t*);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::gotoh_rows
