// Sizes of the buffers a traceback allocates from its input lengths. A work
// row past the container's limit is the container's length error; any other
// buffer that cannot be made (a size that overflows, or more than the
// machine's physical memory) is refused up front as an allocation failure,
// before the fill starts. Kernel units only.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "scoring/checked_size.hpp"

namespace morvane::traceback_buffers {
namespace {

// Cell count of a work row of T, refused as a row past the vector limit or
// larger than physical memory.
template <typename T>
uint64_t checked_row_cells(uint64_t cells) {
    if (cells > std::vector<T>().max_size())
        throw std::length_error("cannot create std::vector larger than max_size()");
    return checked_buffer_elements(cells, sizeof(T));
}

// Bytes of a (rows x columns) one-byte trace matrix.
inline uint64_t checked_trace_bytes(uint64_t rows, uint64_t columns) {
    return checked_buffer_cells(rows, columns, 1);
}

// Uninitialised bytes: only cells written by the fill are ever read.
template <typename Byte>
std::unique_ptr<Byte[]> uninitialised_bytes(uint64_t count) {
    if (count > uint64_t(SIZE_MAX)) throw std::bad_alloc();
    return std::unique_ptr<Byte[]>(new Byte[size_t(count)]);
}

}  // namespace
}  // namespace morvane::traceback_buffers
