// Many-target optimal string alignment kernel: one query of up to 64 bytes
// against many byte strings, four targets per 256-bit vector, one 64-bit word
// per lane. Plain buffers in, no Python object touched.
#pragma once
#include <cstdint>

namespace morvane {

// Writes the OSA distance of the query (0 to 64 bytes) to each target into
// out[0 .. count). `cutoffs` may be null; the cutoff rule is that of
// levenshtein_simd_kernel. Throws std::invalid_argument for a longer query.
void osa_simd_kernel(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                     const uint64_t* target_lengths, uint64_t count, const int64_t* cutoffs,
                     int64_t* out);

// Longest query of osa_words_simd_kernel: 64 words of 64 bits per lane.
constexpr uint64_t osa_words_simd_max_query = 4096;

// The same for queries of 0 to 4096 bytes, up to 64 words per lane joined
// by carries. Throws std::invalid_argument for a longer query.
void osa_words_simd_kernel(const uint8_t* query, uint64_t query_length,
                           const uint8_t* const* targets, const uint64_t* target_lengths,
                           uint64_t count, const int64_t* cutoffs, int64_t* out);

}  // namespace morvane
