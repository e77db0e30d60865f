/*
 * Striped affine-gap traceback: a column-by-column vector fill over the query profile records one
 * origin byte per cell, then a scalar walk turns those bytes into operations. Each column runs a
 * first pass that carries the vertical gap only inside lanes. A correction then carries it across
 * lane boundaries, in one prefix sweep or up to one pass per lane, and a scalar pass marks which
 * vertical gaps extend. Horizontal extension is decided one column ahead and held in ext_row.
 */
#include "traceback/striped_affine_traceback.hpp"

#include <algorithm>
#include <limits>

#include "scoring/stop_poll.hpp"
#include "scoring/striped_kernel_support.hpp"
#include "scoring/wrapping.hpp"
#include "simd/backend.hpp"
#include "traceback/affine_traceback.hpp"
#include "traceback/trace_buffers.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

using farrar_fixed_kernel::StripedAffineContext;

namespace {

// The best local cell so far: a greater value wins; an equal positive value
// wins at a smaller query end, then a smaller target end.
struct BestCell {
    // Starting at zero means a value must be positive to be taken, so with no positive cell the
    // walk starts at (0, 0). Example: offers of 5 at (3, 7) then 5 at (2, 9): the second wins on
    // its smaller query end.
    int64_t score = 0;
    uint64_t i = 0;
    uint64_t j = 0;

    void offer(int64_t v, uint64_t ci, uint64_t cj) {
        if (v > score || (v == score && v > 0 && (ci < i || (ci == i && cj < j)))) {
            score = v;
            i = ci;
            j = cj;
        }
    }
};

template <typename T, bool local>
AlignmentPath fill(StripedAffineContext<T>& ctx, const uint8_t* q, uint64_t m, const uint8_t* t,
                   uint64_t n) {
    using V = typename BuildSimdOps::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    constexpr T minus_inf = std::numeric_limits<T>::min();
    const T open = ctx.gap_open, extend = ctx.gap_extend;
    if (m == 0 || n == 0)
        return make_edge_alignment_path(m, n, int64_t(open), int64_t(extend), local);

    const uint64_t S = ctx.segment_count;
    const uint64_t row = checked_size_product(S, L);
    // n + 1 zeroed blocks of S * L bytes, one per column with block 0 unused; query position p of
    // column j sits at j * row + (p % S) * L + p / S.
    std::vector<uint8_t> trace(traceback_buffers::checked_trace_bytes(checked_size_sum(n, 1), row),
                               0);
    // ext_row[p] holds whether E entering the next column at position p extends this column's E;
    // starting at zero, column 1 never gets the horizontal-extends bit.
    std::vector<uint8_t> ext_row(row, 0);

    ctx.h_load.resize(row);
    ctx.h_store.resize(row);
    ctx.e_column.resize(row);
    if constexpr (local) {
        std::fill(ctx.h_load.begin(), ctx.h_load.end(), T(0));
        std::fill(ctx.h_store.begin(), ctx.h_store.end(), T(0));
        std::fill(ctx.e_column.begin(), ctx.e_column.end(), open);
    } else {
        farrar_fixed_kernel::detail::start_column<T>(open, extend, m, S, ctx.h_load.data(),
                                                     ctx.e_column.data());
        std::fill(ctx.h_store.begin(), ctx.h_store.end(), minus_inf);
    }

    // Real lanes of segment i: lanes below real_count[i].
    std::vector<uint64_t> real_bits(S);
    for (uint64_t i = 0; i < S; ++i) {
        // Lane k of segment i is position k * S + i. Example: m = 5, S = 2, L = 4 gives 3 real
        // lanes in segment 0 (positions 0, 2, 4) and 2 in segment 1 (1, 3).
        const uint64_t count = std::min<uint64_t>(L, (m - i + S - 1) / S);
        real_bits[i] = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    }

    const vec v_open = V::broadcast(open), v_extend = V::broadcast(extend);
    const vec v_min = V::broadcast(minus_inf), zero = V::zero();
    auto add = [&](vec x, vec g) {
        if constexpr (local) return V::add(x, g);
        else return farrar_fixed_kernel::detail::guarded_add<V>(x, g, v_min);
    };
    // With open <= extend <= 0, a raised H gives h + open <= f + open <= f + extend, so a gap
    // carried across lanes only extends and one prefix sweep replaces up to L passes.
    const bool prefix_form = open <= 0 && extend <= 0 && open <= extend;
    const T lane_step = wrap_cast<T>(S * widen(extend));
    T* h_load = ctx.h_load.data();
    T* h_store = ctx.h_store.data();
    T* e_column = ctx.e_column.data();
    const T* profile = ctx.profile.data();
    BestCell best;
    alignas(32) T diag_l[L], e_l[L], f_l[L], h_l[L], e_ext_l[L], h_open_l[L];

    // One pass of an entering vertical-gap vector down the column.
    auto sweep = [&](vec f, uint8_t* block, uint64_t j) {
        // Raises H only where f is strictly greater, relabels those real cells vertical and offers
        // them as end cells, clears ext_row where the raised H now opens the next column's E, and
        // returns f after the last segment.
        for (uint64_t i = 0; i < S; ++i) {
            const vec old = V::load(h_store + i * L);
            const vec h = V::max(old, f);
            V::store(h_store + i * L, h);
            const uint64_t raised = V::lane_bits(V::greater(f, old)) & real_bits[i];
            const vec e_old = V::load(e_column + i * L);
            const vec h_open = add(h, v_open);
            const uint64_t reopened = V::lane_bits(V::greater(h_open, e_old)) & real_bits[i];
            V::store(e_column + i * L, V::max(e_old, h_open));
            if (raised | reopened) {
                V::store(h_l, h);
                for (uint64_t bits = raised; bits; bits &= bits - 1) {
                    const uint64_t k = uint64_t(__builtin_ctzll(bits));
                    uint8_t& b = block[i * L + k];
                    b = uint8_t((b & ~affine_origin_mask) | affine_origin_vertical);
                    if constexpr (local) best.offer(int64_t(h_l[k]), k * S + i + 1, j);
                }
                for (uint64_t bits = reopened; bits; bits &= bits - 1)
                    ext_row[i * L + uint64_t(__builtin_ctzll(bits))] = 0;
            }
            f = V::max(add(f, v_extend), h_open);
        }
        return f;
    };

    StopPoll poll;
    for (uint64_t j = 1; j <= n; ++j) {
        const T* P = profile + ctx.target_offsets[j - 1];
        uint8_t* block = trace.data() + j * row;
        T top_h = 0;  // H(0, j - 1)
        vec f;
        if constexpr (local) {
            f = v_open;
        } else {
            // Example: open = -3, extend = -1, j = 3: top_h = H(0, 2) = -4 and first[0] = H(0, 3)
            // + open = -5 - 3 = -8; the other lanes start at minus_inf.
            if (j > 1) top_h = wrap_cast<T>(widen(open) + (j - 2) * widen(extend));
            alignas(32) T first[L];
            std::fill(first, first + L, minus_inf);
            first[0] = wrap_cast<T>(2 * widen(open) + (j - 1) * widen(extend));
            f = V::load(first);
        }
        // The diagonal of segment 0, lane k is position k * S - 1, the last segment of lane k - 1
        // in the previous column; lane 0 takes top_h.
        vec diagonal = V::template shift_up_fill<1>(V::load(h_load + (S - 1) * L), top_h);

        for (uint64_t i = 0; i < S; ++i) {
            const vec diag = add(diagonal, V::load(P + i * L));
            const vec e = V::load(e_column + i * L);
            vec h = V::max(V::max(diag, e), f);
            if constexpr (local) h = V::max(h, zero);
            V::store(h_store + i * L, h);
            const vec e_ext = add(e, v_extend);
            const vec h_open = add(h, v_open);
            V::store(e_column + i * L, V::max(e_ext, h_open));
            V::store(diag_l, diag);
            V::store(e_l, e);
            V::store(f_l, f);
            V::store(h_l, h);
            V::store(e_ext_l, e_ext);
            V::store(h_open_l, h_open);
            for (uint64_t bits = real_bits[i]; bits; bits &= bits - 1) {
                const uint64_t k = uint64_t(__builtin_ctzll(bits));
                // Ties keep the diagonal, then the vertical origin over the horizontal one; a
                // local cell whose best is not positive stops the walk.
                T best_here = diag_l[k];
                uint8_t origin = affine_origin_diagonal;
                if (f_l[k] > best_here) {
                    best_here = f_l[k];
                    origin = affine_origin_vertical;
                }
                if (e_l[k] > best_here) {
                    best_here = e_l[k];
                    origin = affine_origin_horizontal;
                }
                if (local && best_here <= 0) origin = affine_origin_stop;
                uint8_t& ext = ext_row[i * L + k];
                // The horizontal-extends bit comes from ext_row as set in the previous column;
                // ext_row is then set for the next column, a tie counting as an extension.
                block[i * L + k] = uint8_t(origin | (ext ? affine_horizontal_extends : 0));
                ext = e_ext_l[k] >= h_open_l[k];
                if constexpr (local) best.offer(int64_t(h_l[k]), k * S + i + 1, j);
            }
            f = V::max(add(f, v_extend), h_open);
            diagonal = V::load(h_load + i * L);
        }

        // Vertical gaps across lane boundaries.
        if (prefix_form) {
            alignas(32) T out[L], carry[L];
            V::store(out, f);
            // carry[k] is the best gap leaving the lanes below k: the max over l < k of out[l] +
            // (k - 1 - l) * lane_step, e.g. carry[2] = max(out[1], out[0] + lane_step).
            T c = out[0];
            carry[0] = local ? T(0) : minus_inf;
            for (uint64_t k = 1; k < L; ++k) {
                // A sweep raises only where f > H, and local H is at least 0, so clamping a
                // negative carry to 0 changes nothing.
                carry[k] = local ? std::max(c, T(0)) : c;
                const T moved = (!local && c == minus_inf) ? minus_inf : wrapping_add(c, lane_step);
                c = std::max(out[k], moved);
            }
            const vec entering = V::load(carry);
            if (!local || V::any(V::greater(entering, zero))) sweep(entering, block, j);
        } else {
            for (uint64_t pass = 0; pass < L; ++pass) {
                // Each pass moves the gap across one lane boundary, so L passes cover all L - 1
                // boundaries.
                f = V::template shift_up_fill<1>(f, local ? open : minus_inf);
                f = sweep(f, block, j);
                // Once no lane of a local F is positive, with non-positive gap scores no later
                // pass can raise any H.
                if (local && open <= 0 && extend <= 0 && !V::any(V::greater(f, zero))) break;
            }
        }

        // Bit 2: whether the final F of each cell extends the one above.
        T running = local ? open : wrap_cast<T>(2 * widen(open) + (j - 1) * widen(extend));
        uint64_t p = 1;  // row p + 1 = 2 onwards; row 1 never extends
        // Recomputes the final F down the finished column in query order; F(p) extends when
        // running + extend >= H(p - 1) + open, the same tie rule as ext_row.
        for (; p < m; ++p) {
            const uint64_t above = p - 1;
            const T h_above = h_store[(above % S) * L + above / S];
            const T ext = wrapping_add(running, extend);
            const T opened = wrapping_add(h_above, open);
            if (ext >= opened) block[(p % S) * L + p / S] |= affine_vertical_extends;
            running = std::max(ext, opened);
        }
        // After the swap h_load holds this column, read as the previous one by the next column and
        // by the global score below.
        std::swap(h_load, h_store);
        poll.cells(m);
    }

    if constexpr (local) {
        return striped_affine_traceback_walk(q, m, t, n, trace, best.score, best.i, best.j, true,
                                             S, L);
    } else {
        const uint64_t last = m - 1;
        // H(m, n): row m is position m - 1 of the last column.
        const int64_t score = int64_t(h_load[(last % S) * L + last / S]);
        return striped_affine_traceback_walk(q, m, t, n, trace, score, m, n, false, S, L);
    }
}

}  // namespace

// Starts at (query_end, target_end) with 1-based rows and columns. In H mode the origin byte picks
// a diagonal step, or a gap mode without moving. A gap mode emits one operation per cell until a
// cell's extends bit is clear. The start of each range is where the walk stopped.
AlignmentPath striped_affine_traceback_walk(const uint8_t* query, uint64_t query_length,
                                            const uint8_t* target, uint64_t target_length,
                                            const std::vector<uint8_t>& trace, int64_t score,
                                            uint64_t query_end, uint64_t target_end, bool local,
                                            uint64_t segment_count, uint64_t lanes) {
    const uint64_t S = segment_count, row = segment_count * lanes;
    auto byte_at = [&](uint64_t i, uint64_t j) {
        const uint64_t p = i - 1;
        return trace[j * row + (p % S) * lanes + p / S];
    };
    std::string ops;
    ops.reserve(query_length + target_length);
    uint64_t i = query_end, j = target_end;
    enum class Mode { h, vertical, horizontal } mode = Mode::h;
    while (i != 0 || j != 0) {
        if (mode == Mode::h) {
            if (i == 0 || j == 0) {
                if (local) break;
                // Global: the rest of the target (i == 0) or of the query (j == 0) is one gap;
                // local stops at the border.
                ops.append(i == 0 ? j : i, i == 0 ? 'I' : 'D');
                i = j = 0;
                break;
            }
            const uint8_t origin = byte_at(i, j) & affine_origin_mask;
            if (origin == affine_origin_stop) break;
            if (origin == affine_origin_diagonal) {
                --i;
                --j;
                ops.push_back(query[i] == target[j] ? '=' : 'X');
            } else {
                mode = origin == affine_origin_vertical ? Mode::vertical : Mode::horizontal;
            }
        } else if (mode == Mode::vertical) {
            const uint8_t b = byte_at(i, j);
            ops.push_back('D');
            // Row 1's gap ends at row 0; a global walk then spends the remaining j columns as
            // insertions.
            if (i == 1) {
                i = 0;
                if (!local) {
                    ops.append(j, 'I');
                    j = 0;
                }
                break;
            }
            --i;
            // A clear vertical-extends bit means this F opened from H(i - 1, j), so the walk
            // resumes in H mode one row up.
            if (!(b & affine_vertical_extends)) mode = Mode::h;
        } else {
            const uint8_t b = byte_at(i, j);
            ops.push_back('I');
            if (j == 1) {
                j = 0;
                if (!local) {
                    ops.append(i, 'D');
                    i = 0;
                }
                break;
            }
            --j;
            if (!(b & affine_horizontal_extends)) mode = Mode::h;
        }
    }
    std::reverse(ops.begin(), ops.end());
    return make_alignment_path(score, i, query_end, j, target_end, std::move(ops));
}

template <typename T>
AlignmentPath striped_affine_traceback_local(StripedAffineContext<T>& context,
                                             const uint8_t* query, uint64_t query_length,
                                             const uint8_t* target, uint64_t target_length) {
    return fill<T, true>(context, query, query_length, target, target_length);
}

template <typename T>
AlignmentPath striped_affine_traceback_global(StripedAffineContext<T>& context,
                                              const uint8_t* query, uint64_t query_length,
                                              const uint8_t* target, uint64_t target_length) {
    return fill<T, false>(context, query, query_length, target, target_length);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template AlignmentPath striped_affine_traceback_local<T>(StripedAffineContext<T>&,             \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t);                                       \
    template AlignmentPath striped_affine_traceback_global<T>(StripedAffineContext<T>&,            \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback

