/*
 * Builds affine-gap CIGAR strings for local (Smith-Waterman) and global (Needleman-Wunsch)
 * alignment without storing a trace byte for every cell. `checkpoint_forward` computes every row
 * of H and V and copies each R-th row into a `CheckpointStore`. `checkpointed_walk` then starts at
 * the best cell (local) or at (n, m) (global). For the block of at most R rows under the
 * checkpoint above its current row, it recomputes one trace byte per cell and follows those bytes
 * upward. When it leaves that block, it recomputes the block above. Both passes use the striped
 * kernel when `vector_forward` allows it and the scalar `gotoh_row` otherwise. The trace block is
 * reserved before the forward pass begins.
 */
#include "traceback/checkpoint_cigar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "traceback/op_runs.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/gotoh_rows.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/wrapping.hpp"
#include "simd/instances.hpp"

namespace morvane {
namespace profile_traceback {

namespace {

// `std::numeric_limits<T>::min()` is the lowest value for an integer T. V and E use it as the
// empty-cell value.
template <typename T>
constexpr T minus_infinity = std::numeric_limits<T>::min();

// Minus infinity absorbs whatever is added to it.
template <typename T>
struct AffineScores {
    // `open` is the score of a gap's first position and `extend` the score of each later position.
    // `match` and `mismatch` score a diagonal step.
    T match, mismatch, open, extend;
};

// One row of the Gotoh recurrence from the row above; column 0 of h_cur and
// v_cur is set by the caller. Ties: diagonal before vertical before
// horizontal; extension before opening. Local rows floor H at 0 and report
// the first column holding the row's strict maximum above *best (0 when none
// is), raising *best to it.
//
// Minus infinity is never added to: H is finite everywhere, V is minus
// infinity only in row 0 (so row 1 has no vertical extension), and E only
// before column 1.
template <typename T, bool Local, bool Trace, bool BelowRowZero>
inline uint64_t gotoh_row(uint8_t a, const uint8_t* target, uint64_t m, const T* h_prev,
                          const T* v_prev, T* h_cur, T* v_cur, uint8_t* trace,
                          const AffineScores<T>& s, T* best) {
    // Stays 0 unless some cell rises strictly above `best_value`.
    uint64_t best_column = 0;
    // A local row starts from the caller's running best, so it reports a column only when it
    // improves on earlier rows.
    T best_value = Local ? *best : T(0);
    // The horizontal-gap value carried left to right along the row.
    T e = minus_infinity<T>;
    T h_left = h_cur[0];
    for (uint64_t j = 1; j <= m; ++j) {
        // V(i, j) is the larger of extending the gap above (`extend`) and opening one from H above
        // (`open`).
        const T v_open = wrapping_add(h_prev[j], s.open);
        const T v_ext = BelowRowZero ? minus_infinity<T> : wrapping_add(v_prev[j], s.extend);
        const T v = std::max(v_ext, v_open);
        const T e_open = wrapping_add(h_left, s.open);
        const T e_ext = j == 1 ? minus_infinity<T> : wrapping_add(e, s.extend);
        e = std::max(e_ext, e_open);
        // Diagonal step scored by whether row i's query symbol equals target symbol j.
        T h = wrapping_add(h_prev[j - 1], a == target[j - 1] ? s.match : s.mismatch);
        uint8_t origin = 1;
        // Both tests are strict, so on equal values a diagonal step beats vertical and vertical
        // beats horizontal. Origins are 1 for diagonal, 2 for vertical and 3 for horizontal.
        if (v > h) {
            h = v;
            origin = 2;
        }
        if (e > h) {
            h = e;
            origin = 3;
        }
        // A local cell of exactly 0 is also recorded as a stop (origin 0), so the walk ends there
        // instead of carrying a zero-score prefix.
        if (Local && h <= 0) {
            h = 0;
            origin = 0;
        }
        h_cur[j] = h;
        v_cur[j] = v;
        h_left = h;
        if (Trace) {
            // Bit 2 marks V extending and bit 3 marks E extending. The test is >=, so a tie
            // between extending and opening is traced as an extension.
            trace[j] = uint8_t(origin | (v_ext >= v_open ? 4 : 0) | (e_ext >= e_open ? 8 : 0));
        }
        if (Local && h > best_value) {
            best_value = h;
            best_column = j;
        }
    }
    if (Local) *best = best_value;
    return best_column;
}

// Row i reads query symbol i - 1. Row 1 takes the variant that never extends V from row 0.
template <typename T, bool Local, bool Trace>
inline uint64_t gotoh_row(uint64_t i, const uint8_t* query, const uint8_t* target, uint64_t m,
                          const T* h_prev, const T* v_prev, T* h_cur, T* v_cur, uint8_t* trace,
                          const AffineScores<T>& s, T* best) {
    if (i == 1)
        return gotoh_row<T, Local, Trace, true>(query[0], target, m, h_prev, v_prev, h_cur,
                                                v_cur, trace, s, best);
    return gotoh_row<T, Local, Trace, false>(query[i - 1], target, m, h_prev, v_prev, h_cur,
                                             v_cur, trace, s, best);
}

// Column 0 of global row r >= 1: one vertical gap of r positions.
template <typename T>
inline T global_border(const AffineScores<T>& s, uint64_t r) {
    // r = 1 gives `open`, and r = 3 gives open + 2 extend.
    return wrapping_add(s.open, wrapping_mul(s.extend, r - 1));
}

template <typename T>
struct WorkRows {
    // Two H rows and two V rows of `row_length` cells. Only the first size is passed through
    // `checked_buffer_elements`. V starts at minus infinity, so row 0 and a local column 0 carry
    // no vertical gap.
    std::vector<T> h_prev, h_cur, v_prev, v_cur;
    explicit WorkRows(uint64_t row_length)
        : h_prev(checked_buffer_elements(row_length, sizeof(T)), T(0)),
          h_cur(row_length, T(0)),
          v_prev(row_length, minus_infinity<T>),
          v_cur(row_length, minus_infinity<T>) {}
    // The finished current row becomes the previous row by a buffer swap. No cells are copied.
    void swap() {
        h_prev.swap(h_cur);
        v_prev.swap(v_cur);
    }
};

template <typename T>
void save_checkpoint(CheckpointStore<T>& store, uint64_t slot, const std::vector<T>& h,
                     const std::vector<T>& v) {
    // Slot k starts at k * `row_length`. Both rows must be exactly `row_length` long.
    const uint64_t offset = slot * store.row_length;
    std::copy(h.begin(), h.end(), store.h_rows.begin() + offset);
    std::copy(v.begin(), v.end(), store.gap_rows.begin() + offset);
}

// Adds `count` copies of `op` to the runs, merging them into the last run when it has the same op.
// A count of 0 adds nothing. The global walk uses it for the border runs.
inline void push_runs(OpRuns& runs, char op, uint64_t count) {
    if (count == 0) return;
    if (!runs.empty() && runs.back().op == op) {
        runs.back().length += count;
    } else {
        runs.push_back(OpRun{op, count});
    }
}

// The forward pass and the walk's block rows run striped (scoring/gotoh_rows)
// where its lanes provably
// hold every value with room for the minus-infinity sentinel, and the pass is
// large enough to pay for the striping; otherwise the scalar rows below.
template <typename T>
bool vector_forward(uint64_t n, uint64_t m, T match, T mismatch, T open, T ext) {
    // The product is taken in 128 bits so that it cannot overflow. Example: n = 8, m = 64 gives
    // 512 cells, below 16384, so those rows stay scalar.
    return n >= 8 && m >= 64 && (unsigned __int128)n * m >= 16384 &&
           gotoh_rows::gotoh_forward_holds<T>(n, m, match, mismatch, open, ext);
}

enum class WalkState { H, D, I };

// The trace block of the walk, allocated before the forward pass together
// with the checkpoints, so that a problem too large for the machine is
// refused before any work rather than after the forward pass.
template <typename T>
std::vector<uint8_t> reserve_trace_block(const CheckpointStore<T>& store, uint64_t n) {
    // The block needs at most min(R, n) rows, so a short query does not reserve a full R-row
    // block.
    const uint64_t block_bytes =
        checked_size_product(std::min(store.rows_per_block, n), store.row_length);
    const uint64_t store_bytes =
        checked_size_product(checked_size_product(store.h_rows.size(), 2), sizeof(T));
    // Checks the combined byte count of both checkpoint arrays and the trace block. Any refusal
    // therefore comes here, before the forward pass.
    checked_buffer_elements(checked_size_sum(block_bytes, store_bytes), 1);
    std::vector<uint8_t> block;
    block.reserve(block_bytes);
    return block;
}

// Walks from (i, j) back to a stop (local) or to (0, 0) (global), recomputing
// the block of rows above each checkpoint the walk enters.
template <typename T, bool Local>
std::string checkpointed_walk(const uint8_t* query, uint64_t n, const uint8_t* target, uint64_t m,
                              const AffineScores<T>& s, const CheckpointStore<T>& store,
                              std::vector<uint8_t>& block, uint64_t i, uint64_t j) {
    OpRuns runs;
    reserve_op_runs(runs);
    const uint64_t R = store.rows_per_block;
    const uint64_t columns = store.row_length;
    WorkRows<T> rows(columns);
    StopPoll poll;
    WalkState state = WalkState::H;
    // Uses the same test as `checkpoint_forward`, so a block is recomputed by the kernel family
    // that wrote its checkpoint.
    const bool striped = vector_forward<T>(n, m, s.match, s.mismatch, s.open, s.extend);
    for (;;) {
        if (Local) {
            if (i == 0 || j == 0) break;
        } else {
            // On the global borders, the remaining j target symbols become insertions, or the
            // remaining i query symbols become deletions.
            if (i == 0) {
                push_runs(runs, 'I', j);
                break;
            }
            if (j == 0) {
                push_runs(runs, 'D', i);
                break;
            }
        }
        // b is the checkpoint row above row i, and the block holds rows b + 1 .. b + R. Example: R
        // = 128 and i = 300 gives 299 - 43 = 256, so rows 257..384. Row i = 256 falls in the block
        // 129..256.
        const uint64_t b = (i - 1) - ((i - 1) % R);
        // The last block is clipped at row n.
        const uint64_t last_row = std::min(b + R, n);
        // The resize fits in the capacity reserved up front, so it does not reallocate.
        block.resize((last_row - b) * columns);  // within the block reserved up front
        // Checkpoint b is stored in slot b / R.
        const uint64_t offset = (b / R) * columns;
        if (striped) {
            // The striped kernel leaves column 0 of the trace to this loop. A local column 0 is a
            // stop. A global column 0 is vertical, extending from row 2 on.
            for (uint64_t r = b + 1; r <= last_row; ++r)
                block[(r - b - 1) * columns] = Local ? 0 : uint8_t(r >= 2 ? 2 | 4 : 2);
            gotoh_rows::gotoh_trace_rows<T>(query, b + 1, last_row, target, m, s.match,
                                            s.mismatch, s.open, s.extend, Local,
                                            store.h_rows.data() + offset,
                                            store.gap_rows.data() + offset, block.data());
        }
        // Seeds the scalar recomputation with H and V of checkpoint row b.
        std::copy_n(store.h_rows.begin() + offset, columns, rows.h_prev.begin());
        std::copy_n(store.gap_rows.begin() + offset, columns, rows.v_prev.begin());
        for (uint64_t r = b + 1; r <= last_row && !striped; ++r) {
            uint8_t* trace = block.data() + (r - b - 1) * columns;
            if (Local) {
                rows.h_cur[0] = 0;
                rows.v_cur[0] = minus_infinity<T>;
                trace[0] = 0;
            } else {
                rows.h_cur[0] = rows.v_cur[0] = global_border(s, r);
                trace[0] = uint8_t(r >= 2 ? 2 | 4 : 2);
            }
            // No cell can exceed the maximum, so these recomputed rows never report a best column.
            // The local floor at 0 still applies.
            T unused_best = std::numeric_limits<T>::max();
            gotoh_row<T, Local, true>(r, query, target, m, rows.h_prev.data(),
                                      rows.v_prev.data(), rows.h_cur.data(), rows.v_cur.data(),
                                      trace, s, &unused_best);
            rows.swap();
            poll.cells(m);
        }
        // The walk stays inside the block while i > b. When i reaches b, the outer loop recomputes
        // the block above and keeps the current state.
        while (i > b) {
            // Row i's trace row starts at (i - b - 1) * columns.
            const uint8_t byte = block[(i - b - 1) * columns + j];
            if (state == WalkState::H) {
                switch (byte & 3) {
                    // Origin 0 appears only in local traces: at a floored cell or at column 0.
                    case 0: return cigar_from_runs(runs);
                    case 1:
                        --i;
                        --j;
                        // After the decrements, `query[i]` and `target[j]` are the symbols of this
                        // diagonal step.
                        push_op_run(runs, query[i] == target[j] ? '=' : 'X');
                        break;
                    case 2: state = WalkState::D; break;
                    default: state = WalkState::I; break;
                }
            } else if (state == WalkState::D) {
                push_deletion_run(runs);
                // V in row 1 cannot extend, because row 0 has no V, so the gap ends at row 0. A
                // local walk ends there. A global walk returns to H, and the border code adds any
                // remaining insertions.
                if (i == 1) {
                    i = 0;
                    if (Local) return cigar_from_runs(runs);
                    state = WalkState::H;
                } else {
                    // The current cell's extension bit decides whether the gap continues into the
                    // row above.
                    state = (byte & 4) ? WalkState::D : WalkState::H;
                    --i;
                }
            } else {
                push_insertion_run(runs);
                // E in column 1 cannot extend. The walk then reads column 0 in state H.
                if (j == 1) {
                    j = 0;
                    state = WalkState::H;
                } else {
                    state = (byte & 8) ? WalkState::I : WalkState::H;
                    --j;
                }
            }
        }
    }
    return cigar_from_runs(runs);
}

}  // namespace

// Example: m = 1000 gives 1001 columns. `fixed` = 65536 / 1001 = 65. n = 10^6 with 4-byte cells
// gives ceil(sqrt(8 × 10^6)) = 2829, so R = 2829.
uint64_t checkpoint_rows_per_block(uint64_t n, uint64_t m, uint64_t cell_bytes) {
    const uint64_t columns = m == std::numeric_limits<uint64_t>::max() ? m : m + 1;
    const uint64_t fixed = std::min<uint64_t>(std::max<uint64_t>(65536 / columns, 16), 128);
    // Checkpoints take about 2 (n / R) m cell_bytes, the trace block R m
    // bytes; their sum is smallest at R = sqrt(2 n cell_bytes).
    const long double balanced = std::ceil(std::sqrt(2.0L * (long double)n * (long double)cell_bytes));
    const uint64_t wanted =
        balanced >= 1.8e19L ? std::numeric_limits<uint64_t>::max() : uint64_t(balanced);
    return std::max(fixed, wanted);
}

// Slots cover rows 0, R, 2R, … up to n. Example: n = 300 and R = 128 gives 3 slots, for rows 0,
// 128 and 256. `gap_rows` takes the size already checked for `h_rows`.
template <typename T>
CheckpointStore<T>::CheckpointStore(uint64_t n, uint64_t m, uint64_t rows)
    : rows_per_block(rows != 0 ? rows : checkpoint_rows_per_block(n, m, sizeof(T))),
      checkpoint_count(n / rows_per_block + 1),
      row_length(checked_size_sum(m, 1)),
      h_rows(checked_buffer_cells(checkpoint_count, row_length, 2 * sizeof(T)), T(0)),
      gap_rows(h_rows.size(), T(0)) {}

// The forward pass, saving H and V of every R-th row to the store. A local
// pass returns its best cell (the row-major first of the best value), a
// global one H of (n, m). Kept out of line, as each pass was before.
template <bool local, typename T>
[[gnu::noinline]] CheckpointForwardResult<T> checkpoint_forward(const uint8_t* query, uint64_t n,
                                              const uint8_t* target, uint64_t m, T match,
                                              T mismatch, T gap_open, T gap_extend,
                                              CheckpointStore<T>& store) {
    const AffineScores<T> s{match, mismatch, gap_open, gap_extend};
    WorkRows<T> rows(store.row_length);
    StopPoll poll;
    if constexpr (!local) {
        // Global row 0 holds one horizontal gap per column: open, open + extend, and so on. Local
        // row 0 stays all zero.
        for (uint64_t j = 1; j <= m; ++j)
            rows.h_prev[j] = j == 1 ? gap_open : wrapping_add(rows.h_prev[j - 1], gap_extend);
    }
    save_checkpoint(store, 0, rows.h_prev, rows.v_prev);
    // A local score of 0 means no positive cell was found.
    CheckpointForwardResult<T> best{T(0), 0, 0};
    const uint64_t R = store.rows_per_block;
    // The striped pass writes all checkpoints itself, including slot 0 again.
    if (vector_forward<T>(n, m, match, mismatch, gap_open, gap_extend)) {
        const auto b = gotoh_rows::gotoh_forward<T>(query, n, target, m, match, mismatch, gap_open,
                                                    gap_extend, local, R, store.h_rows.data(),
                                                    store.gap_rows.data());
        if constexpr (local) return CheckpointForwardResult<T>{b.score, b.row, b.column};
        return CheckpointForwardResult<T>{b.score, n, m};
    }
    for (uint64_t i = 1; i <= n; ++i) {
        if constexpr (local) {
            rows.h_cur[0] = 0;
            rows.v_cur[0] = minus_infinity<T>;
            // Seeding with the best so far keeps the row-major first cell among equal best values.
            T row_best = best.score;
            const uint64_t column = gotoh_row<T, true, false>(
                i, query, target, m, rows.h_prev.data(), rows.v_prev.data(), rows.h_cur.data(),
                rows.v_cur.data(), nullptr, s, &row_best);
            if (column != 0) best = CheckpointForwardResult<T>{row_best, i, column};
        } else {
            rows.h_cur[0] = rows.v_cur[0] = global_border(s, i);
            gotoh_row<T, false, false>(i, query, target, m, rows.h_prev.data(),
                                       rows.v_prev.data(), rows.h_cur.data(), rows.v_cur.data(),
                                       nullptr, s, nullptr);
        }
        // Row i goes to slot i / R, the slot the walk reads for a block starting at row i.
        if (i % R == 0) save_checkpoint(store, i / R, rows.h_cur, rows.v_cur);
        rows.swap();
        poll.cells(m);
    }
    if constexpr (local) return best;
    // After the final swap, `h_prev` holds row n. When n is 0, this is H(0, m) of row 0.
    return CheckpointForwardResult<T>{rows.h_prev[m], n, m};
}

template <typename T>
std::string smith_waterman_checkpointed_cigar(const uint8_t* query, uint64_t n,
                                              const uint8_t* target, uint64_t m, T match,
                                              T mismatch, T gap_open, T gap_extend,
                                              uint64_t rows_per_block) {
    if (n == 0 || m == 0) return std::string();
    CheckpointStore<T> store(n, m, rows_per_block);
    std::vector<uint8_t> block = reserve_trace_block(store, n);
    const CheckpointForwardResult<T> best = checkpoint_forward<true>(
        query, n, target, m, match, mismatch, gap_open, gap_extend, store);
    // A best score of 0 or below yields an empty CIGAR.
    if (best.score <= 0) return std::string();
    const AffineScores<T> s{match, mismatch, gap_open, gap_extend};
    return checkpointed_walk<T, true>(query, n, target, m, s, store, block, best.query_end,
                                      best.target_end);
}

template <typename T>
std::string needleman_wunsch_checkpointed_cigar(const uint8_t* query, uint64_t n,
                                                const uint8_t* target, uint64_t m, T match,
                                                T mismatch, T gap_open, T gap_extend,
                                                uint64_t rows_per_block) {
    // There is no empty-input guard here. The walk turns n = 0 into m insertions and m = 0 into n
    // deletions.
    CheckpointStore<T> store(n, m, rows_per_block);
    std::vector<uint8_t> block = reserve_trace_block(store, n);
    // The global score is not needed, because the walk always starts at (n, m).
    checkpoint_forward<false>(query, n, target, m, match, mismatch, gap_open, gap_extend, store);
    const AffineScores<T> s{match, mismatch, gap_open, gap_extend};
    return checkpointed_walk<T, false>(query, n, target, m, s, store, block, n, m);
}

// Explicit instantiations for each lane type named by `MORVANE_FOR_EACH_LANE`, matching the
// `extern` declarations in the header.
#define MORVANE_INSTANCES(T)                                                     \
    template struct CheckpointStore<T>;                                                     \
    template std::string smith_waterman_checkpointed_cigar<T>(                              \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t, T, T, T, T, uint64_t);          \
    template std::string needleman_wunsch_checkpointed_cigar<T>(                            \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t, T, T, T, T, uint64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace profile_traceback
}  // namespace morvane
