#include "traceback/trade_cigar.hpp"

#include <algorithm>
#include <vector>

#include "traceback/op_runs.hpp"
#include "scoring/checked_size.hpp"
#include "scoring/wrapping.hpp"
#include "traceback/code_reader.hpp"

namespace morvane {
namespace profile_traceback {

template <typename T>
LocalBestCell<T> local_forward_best(const uint8_t* query, uint64_t qlen, const uint8_t* target,
                                    uint64_t tlen, T match, T mismatch, T gap) {
    LocalBestCell<T> best{T(0), 0, 0};
    std::vector<T> row(checked_buffer_elements(checked_size_sum(tlen, 1), sizeof(T)), T(0));
    for (uint64_t i = 1; i <= qlen; ++i) {
        T diagonal_source = 0;  // column 0 stays 0
        T left = 0;
        const uint8_t a = query[i - 1];
        for (uint64_t j = 1; j <= tlen; ++j) {
            const T above = row[j];
            const T diag = wrapping_add(diagonal_source, a == target[j - 1] ? match : mismatch);
            T h = std::max(std::max(diag, wrapping_add(above, gap)), wrapping_add(left, gap));
            if (h < 0) h = 0;
            diagonal_source = above;
            row[j] = h;
            left = h;
            if (h > best.score) best = LocalBestCell<T>{h, i, j};
        }
    }
    return best;
}

template <typename T>
std::optional<std::pair<uint64_t, uint64_t>> local_reverse_start(CodeSpan query, CodeSpan target,
                                                                 T best, T match, T mismatch,
                                                                 T gap) {
    const uint64_t q = query.size(), t = target.size();
    const CodeReader qr(query), tr(target);
    std::vector<T> row;
    std::optional<std::pair<uint64_t, uint64_t>> start;
    sweep_global_linear_rows(qr, q, tr, t, match, mismatch, gap, row,
                             [&](T h, uint64_t r, uint64_t c) {
                                 if (h != best) return false;
                                 start = std::make_pair(r, c);
                                 return true;
                             });
    return start;
}

template <typename T>
std::optional<std::string> smith_waterman_trade_cigar_impl(const uint8_t* query, uint64_t qlen,
                                                           const uint8_t* target, uint64_t tlen,
                                                           T match, T mismatch, T gap) {
    if (qlen == 0 || tlen == 0) return std::string();
    const LocalBestCell<T> best =
        local_forward_best(query, qlen, target, tlen, match, mismatch, gap);
    if (best.score <= 0) return std::string();
    const uint64_t qe = best.query_end, te = best.target_end;
    const auto start = local_reverse_start(CodeSpan{query, 0, qe, true},
                                           CodeSpan{target, 0, te, true}, best.score, match,
                                           mismatch, gap);
    if (!start) return std::nullopt;
    const uint64_t r = start->first, c = start->second;
    const CodeSpan rect_query{query, qe - r, qe, false};
    const CodeSpan rect_target{target, te - c, te, false};
    {
        std::vector<T> row;
        linear_last_row(rect_query, rect_target, match, mismatch, gap, row);
        if (row.empty() || row.back() != best.score) return std::nullopt;
    }
    std::string ops;
    ops.reserve(checked_buffer_elements(checked_size_sum(r, c), 1));
    hirschberg_cigar(rect_query, rect_target, match, mismatch, gap, ops);
    return cigar_from_operations(ops);
}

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
