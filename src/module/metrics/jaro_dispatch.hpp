// Jaro and Jaro-Winkler similarity on Python inputs: the pair bodies, the
// scalar many-target loops and the vector entry points (which decline what
// they cannot take). Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "metrics/jaro_kernels.hpp"

namespace morvane {

namespace nb = nanobind;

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
