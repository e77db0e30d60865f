#include "metrics/hamming_simd.hpp"

#include "metrics/hamming_count.hpp"

namespace morvane {

void hamming_bytes_simd_kernel(const uint8_t* query, size_t len, const uint8_t* const* targets,
                               size_t count, int64_t* out) {
    for (size_t i = 0; i < count; ++i)
        out[i] = len == 0 ? 0 : int64_t(count_mismatches(query, targets[i], len));
}

}  // namespace morvane
