#include "module/numpy_result.hpp"

namespace morvane {

namespace {

template <typename T>
void free_heap_vector(void* pointer) noexcept {
    delete static_cast<std::vector<T>*>(pointer);
}

template <typename T>
nb::ndarray<nb::numpy, T, nb::shape<-1>> to_numpy(std::vector<T>&& values) {
    auto* heap = new std::vector<T>(std::move(values));
    nb::capsule owner(heap, free_heap_vector<T>);
    size_t shape[1] = {heap->size()};
    return nb::ndarray<nb::numpy, T, nb::shape<-1>>(heap->data(), 1, shape, owner);
}

}  // namespace

Int64Array to_numpy_int64(std::vector<int64_t>&& values) { return to_numpy(std::move(values)); }
Float64Array to_numpy_float64(std::vector<double>&& values) { return to_numpy(std::move(values)); }

}  // namespace morvane
