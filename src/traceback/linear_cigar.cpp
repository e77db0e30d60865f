/*
 * Builds the CIGAR of a global alignment with one linear gap score. global_linear_cigar fills and
 * walks a whole direction matrix when the cell count is small or the gap score is positive.
 * Otherwise hirschberg_cigar halves the query and finds the best target split from a forward and a
 * reversed score row of linear_last_row. It then recurses on both halves, appending to one shared
 * operation string, and traces small blocks whole with linear_block_traceback. linear_last_row
 * picks a scalar sweep for small passes, else striped lanes of the narrowest type proven to hold
 * the pass.
 */
#include "traceback/linear_cigar.hpp"

#include <algorithm>

#include "traceback/op_runs.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/wrapping.hpp"
#include "traceback/code_reader.hpp"
#include "traceback/linear_fill.hpp"
#include "scoring/linear_rows.hpp"
#include "simd/instances.hpp"
#include "simd/simd_ops.hpp"
#include "traceback/linear_diagonal_fill.hpp"

namespace morvane {
namespace profile_traceback {

namespace {

using detail::FilledMatrix;

// a * b > limit, without wrapping for any lengths.
inline bool product_exceeds(uint64_t a, uint64_t b, uint64_t limit) {
    uint64_t product;
    // An overflowed product counts as exceeding every limit, so huge lengths never slip under it.
    return __builtin_mul_overflow(a, b, &product) || product > limit;
}

// Passes this small, or this short, cost less scalar than striped.
inline bool scalar_pass(uint64_t q, uint64_t t) { return q < 8 || t < 64 || q * t < 16384; }

}  // namespace

linear_rows::CodeRun code_run(CodeSpan span) {
    // An empty span gets length 0 at the base pointer, so no symbol is read.
    if (span.size() == 0) return linear_rows::CodeRun{span.codes, 1, 0};
    // A reversed span starts at its last symbol and steps back: begin 2, end 5 starts at codes +
    // 4.
    if (span.reversed) return linear_rows::CodeRun{span.codes + (span.end - 1), -1, span.size()};
    return linear_rows::CodeRun{span.codes + span.begin, 1, span.size()};
}

template <typename T>
void linear_last_row(CodeSpan query, CodeSpan target, T match, T mismatch, T gap,
                     std::vector<T>& row) {
    const uint64_t q = query.size(), t = target.size();
    if (scalar_pass(q, t)) {
        const CodeReader qr(query), tr(target);
        sweep_global_linear_rows(qr, q, tr, t, match, mismatch, gap, row,
                                 [](T, uint64_t, uint64_t) { return false; });
        return;
    }
    // The narrow lanes hold every value of the pass exactly, so widening their row into T gives
    // the same scores as a pass in T.
    narrowest_global_lanes<T>(q, t, match, mismatch, gap, [&](auto tag) {
        using U = typename decltype(tag)::type;
        if constexpr (sizeof(U) == sizeof(T)) {
            linear_rows::global_last_row<T>(code_run(query), code_run(target), match, mismatch,
                                            gap, row);
        } else {
            std::vector<U> narrow;
            linear_rows::global_last_row<U>(code_run(query), code_run(target), U(match),
                                            U(mismatch), U(gap), narrow);
            row.assign(narrow.begin(), narrow.end());
        }
    });
}

template <typename T>
std::string linear_block_traceback(CodeSpan query, CodeSpan target, T match, T mismatch, T gap) {
    const uint64_t q = query.size(), t = target.size();
    const CodeReader qr(query), tr(target);
    const FilledMatrix matrix = detail::fill_linear<false>(qr, q, tr, t, match, mismatch, gap);
    std::string ops;
    ops.reserve(checked_buffer_elements(checked_size_sum(q, t), 1));
    detail::walk_linear(matrix, qr, tr, [&](char op) { ops.push_back(op); });
    // The walk emits from the end cell back to the origin, so the text is reversed into
    // front-to-back order.
    std::reverse(ops.begin(), ops.end());
    return ops;
}

template <typename T>
void hirschberg_cigar(CodeSpan query, CodeSpan target, T match, T mismatch, T gap,
                      std::string& ops) {
    const uint64_t q = query.size(), t = target.size();
    // One empty side leaves only insertions or deletions, and neither needs a row pass.
    if (q == 0) {
        ops.append(t, 'I');
        return;
    }
    if (t == 0) {
        ops.append(q, 'D');
        return;
    }
    // A query of one symbol or at most 4096 cells is traced whole. For example, q = 100 and t = 50
    // give 5000 cells and split at half = 50.
    if (q >= 2 && product_exceeds(q, t, hirschberg_block_cell_limit)) {
        const uint64_t half = q / 2;
        const CodeSpan upper = query.head(half);
        const CodeSpan lower = query.tail(half);
        uint64_t split = 0;
        {
            // The two score rows live only until the split column is known,
            // not through the recursion below.
            std::vector<T> forward, backward;
            linear_last_row(upper, target, match, mismatch, gap, forward);
            // Reversing both spans makes backward[x] the score of the lower half against the last
            // x target symbols.
            linear_last_row(lower.flipped(), target.flipped(), match, mismatch, gap, backward);
            T best = wrapping_add(forward[0], backward[t]);
            for (uint64_t k = 1; k <= t; ++k) {
                const T sum = wrapping_add(forward[k], backward[t - k]);
                // Strict improvement keeps the smallest split column among equal sums. With sums
                // 3, 5, 5 for k = 0, 1, 2, the split is 1.
                if (sum > best) {
                    best = sum;
                    split = k;
                }
            }
        }
        // Upper half first, then lower, keeps the appended operations in front-to-back order.
        hirschberg_cigar(upper, target.head(split), match, mismatch, gap, ops);
        hirschberg_cigar(lower, target.tail(split), match, mismatch, gap, ops);
        return;
    }
    ops += linear_block_traceback(query, target, match, mismatch, gap);
}

template <typename T>
std::string global_linear_cigar(const uint8_t* query, uint64_t qlen, const uint8_t* target,
                                uint64_t tlen, T match, T mismatch, T gap) {
    // A positive gap score always takes the full fill. So do products strictly below the
    // full-matrix limit: 4095 x 4096 fills whole, 4096 x 4096 recurses.
    if (!product_exceeds(qlen, tlen, full_matrix_cell_limit - 1) || gap > 0) {
        OpRuns runs;
        reserve_op_runs(runs);
        detail::linear_fill_and_walk<false>(query, qlen, target, tlen, match, mismatch, gap,
                                            [&](char op) { push_op_run(runs, op); });
        return cigar_from_runs(runs);
    }
    std::string ops;
    // A global alignment has at most qlen + tlen operations, so one reserve covers all recursive
    // appends.
    ops.reserve(checked_buffer_elements(checked_size_sum(qlen, tlen), 1));
    hirschberg_cigar(CodeSpan{query, 0, qlen, false}, CodeSpan{target, 0, tlen, false}, match,
                     mismatch, gap, ops);
    return cigar_from_operations(ops);
}

#define MORVANE_INSTANCES(T)                                                  \
    template std::string global_linear_cigar<T>(const uint8_t*, uint64_t, const uint8_t*,  \
                                                uint64_t, T, T, T);                        \
    template void hirschberg_cigar<T>(CodeSpan, CodeSpan, T, T, T, std::string&);          \
    template std::string linear_block_traceback<T>(CodeSpan, CodeSpan, T, T, T);           \
    template void linear_last_row<T>(CodeSpan, CodeSpan, T, T, T, std::vector<T>&);
// Explicit instances for each lane type match the extern declarations, so callers link without
// seeing these bodies.
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace profile_traceback
}  // namespace morvane
