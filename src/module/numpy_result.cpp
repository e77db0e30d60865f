#include "module/numpy_result.hpp"

#include "module/errors.hpp"

namespace morvane {

// The binding layer imports NumPy on the first export and reports any failure
// of that import as its own TypeError, hiding a KeyboardInterrupt or a missing
// NumPy. Importing it here first lets such an error propagate as itself.
void import_numpy() {
    static bool imported = false;  // read and written with the interpreter lock held
    if (imported) return;
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (!numpy) raise_pending();
    Py_DECREF(numpy);
    imported = true;
}

namespace {

template <typename T>
void free_heap_vector(void* pointer) noexcept {
    delete static_cast<std::vector<T>*>(pointer);
}

template <typename T>
nb::ndarray<nb::numpy, T, nb::shape<-1>> to_numpy(std::vector<T>&& values) {
    import_numpy();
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
    import_numpy();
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
