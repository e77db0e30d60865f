// Four-lane Jaro of one byte query against many byte targets, compiled with
// the module's instruction set. Plain buffers only; no allocation, no state,
// so worker threads may call it without the interpreter lock.
#pragma once
#include <cstdint>

namespace morvane {

constexpr uint64_t jaro_simd_max_length = 256;

// out[i] = Jaro similarity of query and targets[i], i < count. Requires
// qlen <= jaro_simd_max_length and every lengths[i] <= longest <=
// jaro_simd_max_length.
void jaro_simd_dispatch(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                        const uint64_t* lengths, uint64_t count, uint64_t longest, double* out);

}  // namespace morvane
