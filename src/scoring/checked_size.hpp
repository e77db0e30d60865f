// Buffer sizes that are products of input lengths: an overflow is an
// allocation failure, never a wrapped size. Every work buffer sized from
// input lengths goes through checked_buffer_elements (or _cells), which also
// refuses up front a buffer larger than the machine's physical memory, so a
// hopeless request fails with MemoryError instead of getting the process
// killed part way through filling it.
#pragma once
#include <unistd.h>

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

inline uint64_t physical_memory_bytes() {
    static const uint64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page_size = sysconf(_SC_PAGESIZE);
        uint64_t total;
        if (pages <= 0 || page_size <= 0 ||
            __builtin_mul_overflow(static_cast<uint64_t>(pages),
                                   static_cast<uint64_t>(page_size), &total)) {
            return UINT64_MAX;  // unknown: only overflow is refused
        }
        return total;
    }();
    return bytes;
}

// `count` elements of `element_bytes` each: returns `count`, or throws
// std::bad_alloc (MemoryError) when the byte size overflows or exceeds the
// machine's physical memory.
inline uint64_t checked_buffer_elements(uint64_t count, uint64_t element_bytes) {
    const uint64_t bytes = checked_size_product(count, element_bytes);
    if (bytes > physical_memory_bytes()) throw std::bad_alloc();
    return count;
}

// A rows x columns buffer: returns the cell count, checked as above.
inline uint64_t checked_buffer_cells(uint64_t rows, uint64_t columns, uint64_t element_bytes) {
    return checked_buffer_elements(checked_size_product(rows, columns), element_bytes);
}

}  // namespace
}  // namespace morvane
