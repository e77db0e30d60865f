// 64-byte aligned storage for striped profiles and work rows. Shared by
// baseline and kernel units (contexts hold these vectors); the members are
// plain allocation calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace morvane {

inline constexpr size_t buffer_alignment = 64;

template <typename T>
struct AlignedAllocator {
    using value_type = T;

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        // A byte size that does not fit is refused before anything is tried.
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(buffer_alignment)));
    }
    void deallocate(T* p, size_t) noexcept {
        ::operator delete(p, std::align_val_t(buffer_alignment));
    }

    template <typename U>
    bool operator==(const AlignedAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const AlignedAllocator<U>&) const noexcept {
        return false;
    }
};

template <typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

}  // namespace morvane
