// Global linear alignments under unit costs (match 0, mismatch and gap both
// -c, c > 0): the score is -c times the edit distance, so the work can
// follow the distance instead of the product of the lengths. A diagonal
// band is widened until the distance is proven, filled 64 rows per word
// with bit vectors of vertical differences, and traced with the tie rules of
// the full-matrix routes; every result equals theirs (see unit_cost_band.cpp
// for why). Kernel units only; the callers keep the general route for
// everything these entries decline.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "module/alignment_records.hpp"

namespace morvane::profile_traceback {

// Scores these entries take: match 0, mismatch equal to a negative gap.
inline bool unit_cost_scores(int64_t match, int64_t mismatch, int64_t gap) {
    return match == 0 && gap < 0 && mismatch == gap;
}

// The alignment `linear_traceback_global_path` gives, or no value when the
// route declines (an empty side, or lengths beyond its 32-bit cell values).
std::optional<AlignmentPath> unit_cost_global_path(const uint8_t* query, uint64_t query_length,
                                                   const uint8_t* target,
                                                   uint64_t target_length, int64_t gap);

// The CIGAR text `global_linear_cigar` gives (its full matrix below the cell
// limit, its divide and conquer above), or no value as above. The text does
// not depend on the gap score.
std::optional<std::string> unit_cost_global_cigar(const uint8_t* query, uint64_t query_length,
                                                  const uint8_t* target,
                                                  uint64_t target_length);

}  // namespace morvane::profile_traceback
