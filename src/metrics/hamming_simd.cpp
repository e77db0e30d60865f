/*
 * Wraps the shared mismatch-counting loop in callable entry points, one per token width plus a
 * batch form that scores many byte targets against one query of the same length, so the loop is
 * compiled with this unit's instruction set.
 */
#include "metrics/hamming_simd.hpp"

#include "metrics/hamming_kernels.hpp"

namespace morvane {

void hamming_bytes_simd_kernel(const uint8_t* query, size_t len, const uint8_t* const* targets,
                               size_t count, int64_t* out) {
    // An empty length writes 0 for each target without reading any target pointer.
    for (size_t i = 0; i < count; ++i)
        out[i] = len == 0 ? 0 : int64_t(count_mismatches(query, targets[i], len));
}

uint64_t hamming_count_simd(const uint8_t* a, const uint8_t* b, size_t len) {
    return count_mismatches(a, b, len);
}

uint64_t hamming_count_simd(const uint16_t* a, const uint16_t* b, size_t len) {
    return count_mismatches(a, b, len);
}

uint64_t hamming_count_simd(const uint32_t* a, const uint32_t* b, size_t len) {
    return count_mismatches(a, b, len);
}

uint64_t hamming_count_simd(const uint64_t* a, const uint64_t* b, size_t len) {
    return count_mismatches(a, b, len);
}

}  // namespace morvane
