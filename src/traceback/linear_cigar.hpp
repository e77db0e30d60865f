// Global alignment with one linear gap score: a full direction matrix for
// small problems, Hirschberg's divide and conquer above a cell limit. The
// recursion and its row pass also trace the rectangle of the linear-space
// local CIGAR. Plain code arrays in, CIGAR or operation text out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scoring/linear_rows.hpp"
#include "simd/simd_ops.hpp"
#include "traceback/profile_traceback.hpp"  // detail::Direction
#include "simd/instances.hpp"

namespace morvane {
namespace profile_traceback {

// A read-only, possibly reversed window on a code vector; owns nothing.
struct CodeSpan {
    const uint8_t* codes;
    uint64_t begin;
    uint64_t end;
    bool reversed;

    uint64_t size() const { return end - begin; }
    // Symbol k in span order.
    uint8_t operator[](uint64_t k) const { return reversed ? codes[end - 1 - k] : codes[begin + k]; }
    // The first k symbols in span order, and the rest; both keep the direction.
    CodeSpan head(uint64_t k) const {
        return reversed ? CodeSpan{codes, end - k, end, true} : CodeSpan{codes, begin, begin + k, false};
    }
    CodeSpan tail(uint64_t k) const {
        return reversed ? CodeSpan{codes, begin, end - k, true} : CodeSpan{codes, begin + k, end, false};
    }
    CodeSpan flipped() const { return CodeSpan{codes, begin, end, !reversed}; }
};

// Full problems below this many cells (product of the lengths) keep one
// direction byte per cell; larger ones go through the recursion, which
// traces blocks of at most `hirschberg_block_cell_limit` cells whole.
inline constexpr uint64_t full_matrix_cell_limit = uint64_t(1) << 24;
inline constexpr uint64_t hirschberg_block_cell_limit = 4096;

template <typename T>
std::string global_linear_cigar(const uint8_t* query, uint64_t qlen, const uint8_t* target,
                                uint64_t tlen, T match, T mismatch, T gap);

// Appends the operations of an optimal global alignment of the two spans,
// front to back.
template <typename T>
void hirschberg_cigar(CodeSpan query, CodeSpan target, T match, T mismatch, T gap,
                      std::string& ops);

template <typename T>
std::string linear_block_traceback(CodeSpan query, CodeSpan target, T match, T mismatch, T gap);

// row[x], x = 0..|target|: optimal global score of the whole query span
// against the first x target symbols.
template <typename T>
void linear_last_row(CodeSpan query, CodeSpan target, T match, T mismatch, T gap,
                     std::vector<T>& row);

// The span as the striped passes read it.
linear_rows::CodeRun code_run(CodeSpan span);

// body(lane_tag<U>{}) for the narrowest lane type U, no wider than T, whose
// lanes hold every value of a global pass over q x t cells
// (linear_rows::global_pass_holds); T itself holds them by the width rule.
template <typename T, typename Body>
decltype(auto) narrowest_global_lanes(uint64_t q, uint64_t t, T match, T mismatch, T gap,
                                      Body&& body) {
    using linear_rows::global_pass_holds;
    if constexpr (sizeof(T) > 1)
        if (global_pass_holds<int8_t>(q, t, match, mismatch, gap)) return body(lane_tag<int8_t>{});
    if constexpr (sizeof(T) > 2)
        if (global_pass_holds<int16_t>(q, t, match, mismatch, gap))
            return body(lane_tag<int16_t>{});
    if constexpr (sizeof(T) > 4)
        if (global_pass_holds<int32_t>(q, t, match, mismatch, gap))
            return body(lane_tag<int32_t>{});
    return body(lane_tag<T>{});
}

#define MORVANE_INSTANCES(T)                                                                 \
    extern template std::string global_linear_cigar<T>(const uint8_t*, uint64_t, const uint8_t*, \
                                                       uint64_t, T, T, T);                       \
    extern template void hirschberg_cigar<T>(CodeSpan, CodeSpan, T, T, T, std::string&);         \
    extern template std::string linear_block_traceback<T>(CodeSpan, CodeSpan, T, T, T);         \
    extern template void linear_last_row<T>(CodeSpan, CodeSpan, T, T, T, std::vector<T>&);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace profile_traceback
}  // namespace morvane
