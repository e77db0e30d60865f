// Four-lane bit-parallel Indel distance of one byte query (at most 64 bytes)
// against many byte targets, compiled with the module's instruction set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane {

constexpr uint64_t indel_simd_max_query = 64;

// out[i] = Indel distance of query and targets[i] (lengths[i] bytes), i < count.
// Requires qlen <= indel_simd_max_query; longer queries are the caller's to
// score with indel_distance_bytes.
void indel_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                       const uint64_t* lengths, uint64_t count, int64_t* out);

constexpr uint64_t indel_words_simd_max_query = 4096;

// The same for queries of 1 to 4096 bytes: up to 64 words of 64 bits per
// lane with the carries passed from word to word.
void indel_words_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                             const uint64_t* lengths, uint64_t count, int64_t* out);

}  // namespace morvane
