// Hamming distance: equal-length inputs only, one pair or one query against
// many targets. No processor check anywhere in this family.
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

uint64_t hamming_distance_bytes(const uint8_t* a, const uint8_t* b, size_t len);

int64_t hamming_pair_distance(PyObject* query, PyObject* target);
double hamming_pair_normalized(PyObject* query, PyObject* target);

// Byte query against byte targets in one pass; empty when some target is not
// byte-compatible (or the query is not), so the caller falls back.
std::vector<int64_t> hamming_scores_simd(PyObject* query, const nb::tuple& targets);

namespace hamming_dispatch {
std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets);
std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets);
}  // namespace hamming_dispatch

}  // namespace morvane
