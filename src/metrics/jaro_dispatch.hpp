// Jaro and Jaro-Winkler similarity: pair kernels, the scalar many-target
// loops and the vector entry points (which decline what they cannot take).
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

struct WinklerParams {
    uint64_t prefix_cap = 4;
    double prefix_weight = 0.1;
    double prefix_threshold = 0.7;
};

double jaro_bitparallel64(const uint8_t* a, size_t n, const uint8_t* b, size_t m);
template <typename T>
double jaro_scalar(const T* a, size_t n, const T* b, size_t m);
template <typename T>
uint64_t capped_common_prefix(const T* a, size_t n, const T* b, size_t m, uint64_t cap);

double jaro_pair_similarity(PyObject* query, PyObject* target);
double jaro_winkler_pair_similarity(PyObject* query, PyObject* target, const WinklerParams& p);

namespace jaro_dispatch {
std::vector<double> dispatch_similarities(PyObject* query, const nb::tuple& targets);
std::vector<double> dispatch_winkler_similarities(PyObject* query, const nb::tuple& targets,
                                                  const WinklerParams& p);
}  // namespace jaro_dispatch

// Byte and coded targets through the vector kernels (those beyond their
// limit through the pair kernel), every other target through the pair
// procedure. The caller has run the processor check.
std::vector<double> jaro_similarities_any_route(PyObject* query, const nb::tuple& targets);
std::vector<double> jaro_winkler_similarities_any_route(PyObject* query, const nb::tuple& targets,
                                                        const WinklerParams& p);

}  // namespace morvane
