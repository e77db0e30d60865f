// Optimal string alignment on Python inputs: the pair bodies, and many
// targets through the vector kernel when the query (1 to 64 bytes) and every
// target are byte-compatible, else one pair at a time with equal results.
// Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// Pair bodies: byte path or tokenised path through the width table.
uint64_t osa_pair_distance(PyObject* query, PyObject* target);
double osa_pair_normalized(PyObject* query, PyObject* target);

// `targets` as for levenshtein_scores_simd.
std::vector<int64_t> osa_scores_simd(PyObject* query, const nb::tuple& targets);
std::vector<double> osa_normalized_scores_simd(PyObject* query, const nb::tuple& targets);

std::vector<int64_t> osa_scores_simd(PyObject* query, PyObject* targets);
std::vector<double> osa_normalized_scores_simd(PyObject* query, PyObject* targets);

}  // namespace morvane
