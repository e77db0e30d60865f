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

template <typename T>
void free_heap_array(void* pointer) noexcept {
    delete[] static_cast<T*>(pointer);
}

template <typename T>
nb::object to_numpy_matrix(std::unique_ptr<T[]>&& values, size_t rows, size_t columns) {
    T* data = values.get();
    nb::capsule owner(data, free_heap_array<T>);
    values.release();
    size_t shape[2] = {rows, columns};
    return nb::cast(nb::ndarray<nb::numpy, T, nb::ndim<2>, nb::c_contig>(data, 2, shape, owner));
}

}  // namespace

nb::object matrix_to_numpy(std::unique_ptr<int64_t[]>&& values, size_t rows, size_t columns) {
    return to_numpy_matrix(std::move(values), rows, columns);
}

nb::object matrix_to_numpy(std::unique_ptr<double[]>&& values, size_t rows, size_t columns) {
    return to_numpy_matrix(std::move(values), rows, columns);
}

Int64Array to_numpy_int64(std::vector<int64_t>&& values) { return to_numpy(std::move(values)); }
Float64Array to_numpy_float64(std::vector<double>&& values) { return to_numpy(std::move(values)); }

}  // namespace morvane
