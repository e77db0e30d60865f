// Global linear alignments of similar sequences: the work follows the band
// optimal paths can use instead of the product of the lengths. A diagonal
// band is found from the gap bound of a cheap narrow pass, filled (unit
// costs, match 0 and mismatch equal to a negative gap: 64 rows per word with
// bit vectors of vertical differences; other scores whose gap steps cost
// more than half a diagonal step gains: scalar rows) and traced with the
// tie rules of the full-matrix routes. Every result equals theirs (see
// banded_global_linear.cpp for why). Kernel units only; the callers keep the
// general route for everything these entries decline.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "traceback/alignment_records.hpp"

namespace morvane::profile_traceback {

// Scores of the bit-vector kernel: match 0, mismatch equal to a negative gap.
inline bool unit_cost_scores(int64_t match, int64_t mismatch, int64_t gap) {
    return match == 0 && gap < 0 && mismatch == gap;
}

// The alignment `linear_traceback_global_path` gives, or no value when the
// route declines: an empty side, lengths beyond its 32-bit cell values,
// scores outside the gap bound (gap > 0, or 2 gap >= the larger substitution
// score), or, except for unit costs, fewer than 2^22 cells, a band wider
// than an eighth of the target or path scores beyond 2^58.
std::optional<AlignmentPath> banded_global_path(const uint8_t* query, uint64_t query_length,
                                                const uint8_t* target, uint64_t target_length,
                                                int64_t match, int64_t mismatch, int64_t gap);

// The CIGAR text `global_linear_cigar` gives (its full matrix below the cell
// limit, its divide and conquer above), or no value as above.
std::optional<std::string> banded_global_cigar(const uint8_t* query, uint64_t query_length,
                                               const uint8_t* target, uint64_t target_length,
                                               int64_t match, int64_t mismatch, int64_t gap);

}  // namespace morvane::profile_traceback
