// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner, full matrix).
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// Returns the distance of a (n symbols) and b (m symbols): when either length is 0 it returns the
// other length at once, and otherwise it fills an (n + 2) x (m + 2) matrix of 64-bit counters, so
// memory grows with n times m.
template <typename T>
uint64_t true_damerau_distance(const T* a, size_t n, const T* b, size_t m);

// Extern declarations keep each file that includes this one from instantiating the kernel itself;
// it links to one shared instance per word type.
extern template uint64_t true_damerau_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*,
                                                        size_t);
extern template uint64_t true_damerau_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*,
                                                         size_t);
extern template uint64_t true_damerau_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*,
                                                         size_t);
extern template uint64_t true_damerau_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*,
                                                         size_t);

int64_t true_damerau_pair_distance(PyObject* query, PyObject* target);
double true_damerau_pair_normalized(PyObject* query, PyObject* target);

namespace true_damerau_dispatch {
std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets);
std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets);
}  // namespace true_damerau_dispatch

}  // namespace morvane
