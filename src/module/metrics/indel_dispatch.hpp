// Indel distance on Python inputs: the pair bodies and the many-target
// routes. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

int64_t indel_pair_distance(PyObject* query, PyObject* target);
double indel_pair_normalized(PyObject* query, PyObject* target);

namespace indel_dispatch {
std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets);
std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets);
}  // namespace indel_dispatch

}  // namespace morvane
