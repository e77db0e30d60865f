// Unrestricted Damerau-Levenshtein distance on Python inputs: the pair
// bodies and the many-target loops. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

int64_t true_damerau_pair_distance(PyObject* query, PyObject* target);
double true_damerau_pair_normalized(PyObject* query, PyObject* target);

namespace true_damerau_dispatch {
std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets);
std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets);
}  // namespace true_damerau_dispatch

}  // namespace morvane
