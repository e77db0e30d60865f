// Many-target Levenshtein kernel: one query against many byte strings, four
// targets per 256-bit vector. Plain buffers in, no Python object touched, so
// it runs with or without the interpreter lock and on any thread.
#pragma once
#include <cstdint>

namespace morvane {

// Longest query of the vector kernel: 64 words of 64 bits per lane.
constexpr uint64_t levenshtein_simd_max_query = 4096;

// Writes the distance of the query (0 to 4096 bytes) to each target into
// out[0 .. count). `cutoffs` may be null; with it, a non-empty target whose
// distance exceeds a cutoff c >= 0 gets c + 1, and a negative cutoff means
// none. An empty side gives the other side's length whatever the cutoff.
// Throws std::invalid_argument for a longer query.
void levenshtein_simd_kernel(const uint8_t* query, uint64_t query_length,
                             const uint8_t* const* targets, const uint64_t* target_lengths,
                             uint64_t count, const int64_t* cutoffs, int64_t* out);

}  // namespace morvane
