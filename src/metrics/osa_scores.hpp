// Many-target optimal string alignment: the vector kernel when the query (1 to
// 64 bytes) and every target are byte-compatible, else one pair at a time with
// equal results. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// `targets` as for levenshtein_scores_simd.
std::vector<int64_t> osa_scores_simd(PyObject* query, const nb::tuple& targets);
std::vector<double> osa_normalized_scores_simd(PyObject* query, const nb::tuple& targets);

std::vector<int64_t> osa_scores_simd(PyObject* query, PyObject* targets);
std::vector<double> osa_normalized_scores_simd(PyObject* query, PyObject* targets);

}  // namespace morvane
