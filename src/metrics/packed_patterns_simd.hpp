// Packed-pattern kernels: several short byte strings share one 256-bit
// vector, one per lane of 8, 16, 32 or 64 bits, as bit-parallel patterns,
// and a text is run once against all of them. The all-pairs functions pack
// their short queries; the many-target metrics pack short targets and run a
// long query as the text (these distances are symmetric). Plain buffers only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane::cdist_simd {

enum class PackedMetric : uint8_t { levenshtein, osa, indel };

// Lanes of the narrowest width that holds a query of `length` bytes
// (1 to 64), or 0 when no lane does.
inline unsigned packed_lane_bits(uint64_t length) {
    if (length == 0 || length > 64) return 0;
    return length <= 8 ? 8 : length <= 16 ? 16 : length <= 32 ? 32 : 64;
}

inline size_t packed_lane_count(unsigned bits) { return 256 / bits; }

// distances[t * lanes + i] = distance of query i to target t, for i < count
// and t < target_count, with lanes = 256 / bits of T. Requires count <= lanes
// and every query length in 1 .. bits of T; targets of any length.
template <typename T>
void packed_distances(PackedMetric metric, const uint8_t* const* queries,
                      const uint64_t* query_lengths, size_t count,
                      const uint8_t* const* targets, const uint64_t* target_lengths,
                      size_t target_count, uint16_t* distances);

extern template void packed_distances<uint8_t>(PackedMetric, const uint8_t* const*,
                                               const uint64_t*, size_t, const uint8_t* const*,
                                               const uint64_t*, size_t, uint16_t*);
extern template void packed_distances<uint16_t>(PackedMetric, const uint8_t* const*,
                                                const uint64_t*, size_t, const uint8_t* const*,
                                                const uint64_t*, size_t, uint16_t*);
extern template void packed_distances<uint32_t>(PackedMetric, const uint8_t* const*,
                                                const uint64_t*, size_t, const uint8_t* const*,
                                                const uint64_t*, size_t, uint16_t*);
extern template void packed_distances<uint64_t>(PackedMetric, const uint8_t* const*,
                                                const uint64_t*, size_t, const uint8_t* const*,
                                                const uint64_t*, size_t, uint16_t*);

// distances[i] = distance of pattern i to the text, for every i < count (any
// count), every pattern length in 1 .. bits of T; a text of any length.
template <typename T>
void packed_pattern_distances(PackedMetric metric, const uint8_t* const* patterns,
                              const uint64_t* pattern_lengths, size_t count,
                              const uint8_t* text, uint64_t text_length, uint64_t* distances);

extern template void packed_pattern_distances<uint8_t>(PackedMetric, const uint8_t* const*,
                                                       const uint64_t*, size_t, const uint8_t*,
                                                       uint64_t, uint64_t*);
extern template void packed_pattern_distances<uint16_t>(PackedMetric, const uint8_t* const*,
                                                        const uint64_t*, size_t, const uint8_t*,
                                                        uint64_t, uint64_t*);
extern template void packed_pattern_distances<uint32_t>(PackedMetric, const uint8_t* const*,
                                                        const uint64_t*, size_t, const uint8_t*,
                                                        uint64_t, uint64_t*);
extern template void packed_pattern_distances<uint64_t>(PackedMetric, const uint8_t* const*,
                                                        const uint64_t*, size_t, const uint8_t*,
                                                        uint64_t, uint64_t*);

// jaro[t * lanes + i] = Jaro similarity of query i and target t, under the
// same conditions.
template <typename T>
void packed_jaro(const uint8_t* const* queries, const uint64_t* query_lengths, size_t count,
                 const uint8_t* const* targets, const uint64_t* target_lengths,
                 size_t target_count, double* jaro);

extern template void packed_jaro<uint8_t>(const uint8_t* const*, const uint64_t*, size_t,
                                          const uint8_t* const*, const uint64_t*, size_t,
                                          double*);
extern template void packed_jaro<uint16_t>(const uint8_t* const*, const uint64_t*, size_t,
                                           const uint8_t* const*, const uint64_t*, size_t,
                                           double*);
extern template void packed_jaro<uint32_t>(const uint8_t* const*, const uint64_t*, size_t,
                                           const uint8_t* const*, const uint64_t*, size_t,
                                           double*);
extern template void packed_jaro<uint64_t>(const uint8_t* const*, const uint64_t*, size_t,
                                           const uint8_t* const*, const uint64_t*, size_t,
                                           double*);

}  // namespace morvane::cdist_simd
