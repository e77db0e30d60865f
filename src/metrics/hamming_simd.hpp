// Hamming counting compiled with the module's instruction set. Plain buffers
// only. This family runs no processor check, so callers reach these only
// when backend_cpu_usable() says the processor has that instruction set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane {

// out[i] = mismatching positions of query and targets[i], all `len` bytes long.
void hamming_bytes_simd_kernel(const uint8_t* query, size_t len, const uint8_t* const* targets,
                               size_t count, int64_t* out);

// Positions i < len where a[i] != b[i], on 256-bit vectors.
uint64_t hamming_count_simd(const uint8_t* a, const uint8_t* b, size_t len);
uint64_t hamming_count_simd(const uint16_t* a, const uint16_t* b, size_t len);
uint64_t hamming_count_simd(const uint32_t* a, const uint32_t* b, size_t len);
uint64_t hamming_count_simd(const uint64_t* a, const uint64_t* b, size_t len);

}  // namespace morvane
