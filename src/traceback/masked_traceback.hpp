// Score-first masked traceback of local linear-gap alignments (gap <= 0):
// the striped score kernel finds the best score, then a second striped fill
// records two direction bits per cell for real query positions only and the
// walk writes CIGAR text from the first cell holding that score. First
// module only. Declared for every unit, instantiated in the kernel unit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"

namespace morvane::profile_traceback {

// Score, half-open ranges and CIGAR text; all zero and empty when no cell is
// positive.
struct RawAlignment {
    int64_t score = 0;
    uint64_t query_start = 0;
    uint64_t query_end = 0;
    uint64_t target_start = 0;
    uint64_t target_end = 0;
    std::string cigar;
};

// Two planes of one word per (segment, column): bit k of word
// i + segment_count * (j - 1) belongs to query position k * segment_count + i.
// Codes (diag_or_left, up_or_left): (0,0) stop, (1,0) diagonal, (0,1) up 'D',
// (1,1) left 'I'.
struct StripedDirectionBits {
    uint64_t segment_count = 0;
    std::vector<uint64_t> diag_or_left;
    std::vector<uint64_t> up_or_left;
};

// The walk from the end cell (query end e, column c) back to a stop.
RawAlignment trace_direction_bits(const uint8_t* query, const uint8_t* target,
                                  const StripedDirectionBits& bits, int64_t score,
                                  uint64_t query_end, uint64_t target_end, uint64_t lanes);

template <typename T>
RawAlignment masked_traceback_cigar(farrar_fixed_kernel::StripedLinearContext<T>& context,
                                    const uint8_t* query, uint64_t query_length,
                                    const uint8_t* target, uint64_t target_length,
                                    int64_t known_score);

// Builds the context, runs the score kernel, then the masked fill when the
// score is positive. Callers pass gap <= 0.
template <typename T>
RawAlignment score_first_masked_cigar(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                      int64_t gap);

// The score by narrow lanes first, then the fill in the narrowest lanes
// proven exact for that score (the caller asked for no width); RuntimeError
// `unsupported` for a width without an instance.
RawAlignment score_first_masked_narrow_first(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap,
                                             const char* unsupported);

// The CIGAR text of the instance of the pair's width, or narrow lanes first;
// RuntimeError "unsupported score-first masked linear SW CIGAR width" for
// another width.
std::string dispatch_score_first_masked_cigar(const EncodedPair& pair, int64_t match,
                                              int64_t mismatch, int64_t gap, bool narrow_first);

extern template RawAlignment masked_traceback_cigar<int8_t>(
    farrar_fixed_kernel::StripedLinearContext<int8_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t, int64_t);
extern template RawAlignment masked_traceback_cigar<int16_t>(
    farrar_fixed_kernel::StripedLinearContext<int16_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t, int64_t);
extern template RawAlignment masked_traceback_cigar<int32_t>(
    farrar_fixed_kernel::StripedLinearContext<int32_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t, int64_t);
extern template RawAlignment masked_traceback_cigar<int64_t>(
    farrar_fixed_kernel::StripedLinearContext<int64_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t, int64_t);
extern template RawAlignment score_first_masked_cigar<int8_t>(const EncodedPair&, int64_t,
                                                              int64_t, int64_t);
extern template RawAlignment score_first_masked_cigar<int16_t>(const EncodedPair&, int64_t,
                                                               int64_t, int64_t);
extern template RawAlignment score_first_masked_cigar<int32_t>(const EncodedPair&, int64_t,
                                                               int64_t, int64_t);
extern template RawAlignment score_first_masked_cigar<int64_t>(const EncodedPair&, int64_t,
                                                               int64_t, int64_t);

}  // namespace morvane::profile_traceback
