// Hamming counting of one byte query against many byte targets of its
// length, compiled with the module's instruction set. Plain buffers only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane {

// out[i] = mismatching positions of query and targets[i], all `len` bytes long.
void hamming_bytes_simd_kernel(const uint8_t* query, size_t len, const uint8_t* const* targets,
                               size_t count, int64_t* out);

}  // namespace morvane
