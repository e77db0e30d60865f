// Buffer sizes that are products of input lengths: an overflow is an
// allocation failure, never a wrapped size.
#pragma once
#include <cstdint>
#include <new>

namespace morvane {
namespace {

inline uint64_t checked_size_product(uint64_t a, uint64_t b) {
    uint64_t out;
    if (__builtin_mul_overflow(a, b, &out)) throw std::bad_alloc();
    return out;
}

inline uint64_t checked_size_sum(uint64_t a, uint64_t b) {
    uint64_t out;
    if (__builtin_add_overflow(a, b, &out)) throw std::bad_alloc();
    return out;
}

}  // namespace
}  // namespace morvane
