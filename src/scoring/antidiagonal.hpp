// Anti-diagonal linear-gap score kernels over token sequences: every cell of
// one anti-diagonal depends only on the two before it, so a chunk of L cells
// is one vector step. Cell width = token width; scores are narrowed to it.
// Templates over the token type, instantiated for 8- to 64-bit tokens in
// antidiagonal.cpp (a kernel unit).
#pragma once
#include <cstdint>
#include "simd/instances.hpp"

namespace morvane {

template <typename U>
int64_t antidiagonal_local_score(const U* query, uint64_t n, const U* target, uint64_t m,
                                 int64_t match, int64_t mismatch, int64_t gap);
template <typename U>
int64_t antidiagonal_global_score(const U* query, uint64_t n, const U* target, uint64_t m,
                                  int64_t match, int64_t mismatch, int64_t gap);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template int64_t antidiagonal_local_score(const T*, uint64_t, const T*, uint64_t,       \
        int64_t, int64_t, int64_t);                                                                \
    extern template int64_t antidiagonal_global_score(const T*, uint64_t, const T*, uint64_t,      \
        int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
