// Many-target results handed to NumPy without a copy: the vector moves to the
// heap and a capsule owns it.
#pragma once
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {

namespace nb = nanobind;

using Int64Array = nb::ndarray<nb::numpy, int64_t, nb::shape<-1>>;
using Float64Array = nb::ndarray<nb::numpy, double, nb::shape<-1>>;

// Imports NumPy once (every export below does it first); its error, a
// missing NumPy or a KeyboardInterrupt, propagates as itself.
void import_numpy();

Int64Array to_numpy_int64(std::vector<int64_t>&& values);
Float64Array to_numpy_float64(std::vector<double>&& values);

// A rows x columns C-ordered matrix over a buffer of rows x columns
// elements, which the array then owns through a capsule.
nb::object matrix_to_numpy(std::unique_ptr<int64_t[]>&& values, size_t rows, size_t columns);
nb::object matrix_to_numpy(std::unique_ptr<double[]>&& values, size_t rows, size_t columns);

}  // namespace morvane
