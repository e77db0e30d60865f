// Local alignment with one linear gap score in linear memory: a forward pass
// finds the best cell, a backward global pass from it finds where the
// alignment starts, and the divide and conquer traces that rectangle.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "traceback/linear_cigar.hpp"
#include "simd/instances.hpp"

namespace morvane {
namespace profile_traceback {

template <typename T>
struct LocalBestCell {
    T score;
    uint64_t query_end;
    uint64_t target_end;
};

// Best local score and the first cell in row-major order that holds it;
// {0, 0, 0} when no cell is positive.
template <typename T>
LocalBestCell<T> local_forward_best(const uint8_t* query, uint64_t qlen, const uint8_t* target,
                                    uint64_t tlen, T match, T mismatch, T gap);

// (query symbols, target symbols) of the first cell of the backward global
// fill, in row-major order, whose score equals best; empty when none does.
template <typename T>
std::optional<std::pair<uint64_t, uint64_t>> local_reverse_start(CodeSpan query, CodeSpan target,
                                                                 T best, T match, T mismatch,
                                                                 T gap);

// The CIGAR of a best local alignment, or no value when the rectangle found
// does not reproduce the best score (the caller then takes another route).
template <typename T>
std::optional<std::string> smith_waterman_trade_cigar_impl(const uint8_t* query, uint64_t qlen,
                                                           const uint8_t* target, uint64_t tlen,
                                                           T match, T mismatch, T gap);

#define MORVANE_INSTANCES(T)                                                           \
    extern template LocalBestCell<T> local_forward_best<T>(const uint8_t*, uint64_t,            \
                                                           const uint8_t*, uint64_t, T, T, T);  \
    extern template std::optional<std::pair<uint64_t, uint64_t>> local_reverse_start<T>(        \
        CodeSpan, CodeSpan, T, T, T, T);                                                        \
    extern template std::optional<std::string> smith_waterman_trade_cigar_impl<T>(              \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace profile_traceback
}  // namespace morvane
