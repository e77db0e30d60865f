// Full-matrix linear-gap tracebacks: one direction byte per cell, a scalar
// row-by-row fill and a walk back from the end cell. Cell type T (int8 ..
// int64) is the kernel width of the encoded pair; codes compare as bytes.
// Declared for every unit, instantiated in the kernel unit.
#pragma once
#include <cstdint>
#include <string>

#include "traceback/alignment_records.hpp"

namespace morvane::profile_traceback {

namespace detail {
// Predecessor of a cell on its best path.
enum class Direction : uint8_t { Stop = 0, Diagonal = 1, Up = 2, Left = 3 };
}  // namespace detail

// Best local alignment (all zero and empty when no cell is positive).
template <typename T>
AlignmentPath linear_traceback_local_path(const uint8_t* query, uint64_t query_length,
                                          const uint8_t* target, uint64_t target_length,
                                          T match, T mismatch, T gap);

// The same alignment's CIGAR text only.
template <typename T>
std::string linear_traceback_local_cigar(const uint8_t* query, uint64_t query_length,
                                         const uint8_t* target, uint64_t target_length,
                                         T match, T mismatch, T gap);

// Global alignment of the whole query against the whole target.
template <typename T>
AlignmentPath linear_traceback_global_path(const uint8_t* query, uint64_t query_length,
                                           const uint8_t* target, uint64_t target_length,
                                           T match, T mismatch, T gap);

extern template AlignmentPath linear_traceback_local_path<int8_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int8_t, int8_t, int8_t);
extern template AlignmentPath linear_traceback_local_path<int16_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int16_t, int16_t, int16_t);
extern template AlignmentPath linear_traceback_local_path<int32_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int32_t, int32_t, int32_t);
extern template AlignmentPath linear_traceback_local_path<int64_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t);
extern template std::string linear_traceback_local_cigar<int8_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int8_t, int8_t, int8_t);
extern template std::string linear_traceback_local_cigar<int16_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int16_t, int16_t, int16_t);
extern template std::string linear_traceback_local_cigar<int32_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int32_t, int32_t, int32_t);
extern template std::string linear_traceback_local_cigar<int64_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t);
extern template AlignmentPath linear_traceback_global_path<int8_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int8_t, int8_t, int8_t);
extern template AlignmentPath linear_traceback_global_path<int16_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int16_t, int16_t, int16_t);
extern template AlignmentPath linear_traceback_global_path<int32_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int32_t, int32_t, int32_t);
extern template AlignmentPath linear_traceback_global_path<int64_t>(
    const uint8_t*, uint64_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t);

}  // namespace morvane::profile_traceback
