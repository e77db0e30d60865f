// Hamming distance kernel on plain buffers: the counting loop shared by the
// baseline unit and the vector unit (each compiles its own copy with its own
// instruction set).
#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane {
namespace {

// Positions i < len where a[i] != b[i]. Kept branch-free so the compiler
// turns it into whole-vector compares.
template <typename T>
inline uint64_t count_mismatches(const T* a, const T* b, size_t len) {
    uint64_t count = 0;
    for (size_t i = 0; i < len; ++i) count += uint64_t(a[i] != b[i]);
    return count;
}

}  // namespace
}  // namespace morvane
