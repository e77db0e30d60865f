// Anti-diagonal linear-gap score kernels over token sequences: every cell of
// one anti-diagonal depends only on the two before it, so a chunk of L cells
// is one vector step. Cell width = token width; scores are narrowed to it.
#pragma once
#include <cstdint>

namespace morvane {

#define MORVANE_ANTIDIAGONAL(U)                                                               \
    int64_t antidiagonal_local_score(const U* query, uint64_t n, const U* target, uint64_t m,  \
                                     int64_t match, int64_t mismatch, int64_t gap);            \
    int64_t antidiagonal_global_score(const U* query, uint64_t n, const U* target, uint64_t m, \
                                      int64_t match, int64_t mismatch, int64_t gap);
MORVANE_ANTIDIAGONAL(uint8_t)
MORVANE_ANTIDIAGONAL(uint16_t)
MORVANE_ANTIDIAGONAL(uint32_t)
MORVANE_ANTIDIAGONAL(uint64_t)
#undef MORVANE_ANTIDIAGONAL

}  // namespace morvane
