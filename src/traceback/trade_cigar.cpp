/*
 * Finds one best local alignment under a single linear gap score and returns its CIGAR, using
 * memory linear in the lengths. local_forward_best scans forward for the best score and the first
 * cell holding it, trying narrower lane types first on large pairs. local_reverse_start then runs
 * a global fill backward from that end cell to find how many query and target symbols the
 * alignment spans. smith_waterman_trade_cigar_impl checks that the rectangle between start and end
 * gives the best score again and traces it by divide and conquer. A failed check gives no value.
 */
#include "traceback/trade_cigar.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "traceback/op_runs.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/linear_rows.hpp"
#include "scoring/narrow_lanes.hpp"
#include "scoring/wrapping.hpp"
#include "traceback/code_reader.hpp"

namespace morvane {
namespace profile_traceback {

namespace {

// A local pass in lanes of U on trial below T: proven, or not found.
template <typename U, typename T>
linear_rows::Cell local_trial(linear_rows::CodeRun rows, linear_rows::CodeRun lanes, T match,
                              T mismatch, T gap) {
    using farrar_fixed_kernel::narrow::local_lanes_hold;
    using farrar_fixed_kernel::narrow::local_trial_limit;
    // Returned when the lane type cannot hold these scores, so the caller goes on to the next
    // width. The single gap score fills both gap slots of the narrow-lane checks.
    linear_rows::Cell none;
    none.proven = false;
    if (!local_lanes_hold<U>(match, mismatch, gap, gap)) return none;
    // The trial limit bounds the row maxima; a result found within it is reported as proven, and
    // one past it is not.
    return linear_rows::local_first_best<U>(rows, lanes, U(match), U(mismatch), U(gap),
                                            local_trial_limit<U>(match, mismatch, gap, gap));
}

}  // namespace

// Narrow lanes first, as the local score kernels: a trial whose row maxima
// stay at or below the lane's limit is exact (scoring/narrow_lanes.hpp), the
// others rerun one width up; T holds every value by the width rule.
template <typename T>
LocalBestCell<T> local_forward_best(const uint8_t* query, uint64_t qlen, const uint8_t* target,
                                    uint64_t tlen, T match, T mismatch, T gap) {
    // The query runs down the rows and the target across the lanes, each read forward from its
    // first symbol.
    const linear_rows::CodeRun rows{query, 1, qlen}, lanes{target, 1, tlen};
    linear_rows::Cell cell;
    cell.proven = false;
    // Trials run only on pairs of at least pair_trial_cells cells. The product is taken in 128
    // bits so that lengths such as 2^33 x 2^33 cannot wrap to a small count.
    if ((unsigned __int128)qlen * tlen >= farrar_fixed_kernel::narrow::pair_trial_cells) {
        // Only widths narrower than T are tried, narrowest first, stopping at the first proven
        // one: none for int8_t, up to three for int64_t.
        if constexpr (sizeof(T) > 1) cell = local_trial<int8_t>(rows, lanes, match, mismatch, gap);
        if constexpr (sizeof(T) > 2)
            if (!cell.proven) cell = local_trial<int16_t>(rows, lanes, match, mismatch, gap);
        if constexpr (sizeof(T) > 4)
            if (!cell.proven) cell = local_trial<int32_t>(rows, lanes, match, mismatch, gap);
    }
    // The pass in T itself gets the int64_t maximum as its limit, so its result stands without a
    // further check.
    if (!cell.proven)
        cell = linear_rows::local_first_best<T>(rows, lanes, match, mismatch, gap,
                                                std::numeric_limits<int64_t>::max());
    // No cell was found, so no cell is positive and the header's {0, 0, 0} is returned.
    if (!cell.found) return LocalBestCell<T>{T(0), 0, 0};
    return LocalBestCell<T>{T(cell.score), cell.row, cell.column};
}

template <typename T>
std::optional<std::pair<uint64_t, uint64_t>> local_reverse_start(CodeSpan query, CodeSpan target,
                                                                 T best, T match, T mismatch,
                                                                 T gap) {
    const uint64_t q = query.size(), t = target.size();
    // The callback runs the backward fill in the lane type U that narrowest_global_lanes picks for
    // these lengths and scores.
    return narrowest_global_lanes<T>(
        q, t, match, mismatch, gap,
        [&](auto tag) -> std::optional<std::pair<uint64_t, uint64_t>> {
            using U = typename decltype(tag)::type;
            const linear_rows::Cell cell = linear_rows::global_first_equal<U>(
                code_run(query), code_run(target), U(match), U(mismatch), U(gap), U(best));
            // No cell of the backward fill equals best, so no start is known and the caller gives
            // up on this route.
            if (!cell.found) return std::nullopt;
            return std::make_pair(cell.row, cell.column);
        });
}

template <typename T>
std::optional<std::string> smith_waterman_trade_cigar_impl(const uint8_t* query, uint64_t qlen,
                                                           const uint8_t* target, uint64_t tlen,
                                                           T match, T mismatch, T gap) {
    // An empty side yields an empty CIGAR, which is a value, unlike the failures below.
    if (qlen == 0 || tlen == 0) return std::string();
    const LocalBestCell<T> best =
        local_forward_best(query, qlen, target, tlen, match, mismatch, gap);
    // A best score of zero or less means no positive cell, so the best local alignment is empty.
    if (best.score <= 0) return std::string();
    const uint64_t qe = best.query_end, te = best.target_end;
    // The spans cover the prefixes ending at the best cell, query [0, qe) and target [0, te), with
    // the flag set for the backward pass.
    const auto start = local_reverse_start(CodeSpan{query, 0, qe, true},
                                           CodeSpan{target, 0, te, true}, best.score, match,
                                           mismatch, gap);
    if (!start) return std::nullopt;
    const uint64_t r = start->first, c = start->second;
    // r and c count symbols back from the end cell. For example, qe = 10 and r = 4 give the query
    // symbols 6 to 9.
    const CodeSpan rect_query{query, qe - r, qe, false};
    const CodeSpan rect_target{target, te - c, te, false};
    {
        // The last cell of the forward global row over the rectangle must equal best, or the found
        // start does not belong to a best alignment. The block frees the row before the trace
        // allocates.
        std::vector<T> row;
        linear_last_row(rect_query, rect_target, match, mismatch, gap, row);
        if (row.empty() || row.back() != best.score) return std::nullopt;
    }
    std::string ops;
    // An alignment of r by c symbols has at most r + c operations. The checked sum and size refuse
    // an overflowing reserve before any tracing.
    ops.reserve(checked_buffer_elements(checked_size_sum(r, c), 1));
    hirschberg_cigar(rect_query, rect_target, match, mismatch, gap, ops);
    // ops holds one character per operation; the helper turns it into CIGAR runs.
    return cigar_from_operations(ops);
}

// One explicit instance per lane width, matching the extern declarations in the header.
#define MORVANE_TRADE_CIGAR_INSTANCES(T)                                                          \
    template LocalBestCell<T> local_forward_best<T>(const uint8_t*, uint64_t, const uint8_t*,     \
                                                    uint64_t, T, T, T);                           \
    template std::optional<std::pair<uint64_t, uint64_t>> local_reverse_start<T>(                 \
        CodeSpan, CodeSpan, T, T, T, T);                                                          \
    template std::optional<std::string> smith_waterman_trade_cigar_impl<T>(                       \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t, T, T, T);
MORVANE_TRADE_CIGAR_INSTANCES(int8_t)
MORVANE_TRADE_CIGAR_INSTANCES(int16_t)
MORVANE_TRADE_CIGAR_INSTANCES(int32_t)
MORVANE_TRADE_CIGAR_INSTANCES(int64_t)
#undef MORVANE_TRADE_CIGAR_INSTANCES

}  // namespace profile_traceback
}  // namespace morvane
