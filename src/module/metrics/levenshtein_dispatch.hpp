// Levenshtein on Python inputs: the pair bodies, and many targets through the
// vector kernel when the query (1 to 256 bytes) and every target are
// byte-compatible, else one pair at a time with equal results. A cutoff of -1
// means none. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// Pair bodies: byte path or tokenised path through the width table.
uint64_t levenshtein_pair_distance(PyObject* query, PyObject* target, int64_t cutoff);
double levenshtein_pair_normalized(PyObject* query, PyObject* target, int64_t cutoff);

// `targets` is the call's one target sequence (see target_sequence); the
// tuple's references keep every target alive while the kernel reads it with
// the interpreter lock released. A cutoff of -1 means none.
std::vector<int64_t> levenshtein_scores_simd(PyObject* query, const nb::tuple& targets,
                                             int64_t cutoff);
std::vector<double> levenshtein_normalized_scores_simd(PyObject* query, const nb::tuple& targets,
                                                       int64_t cutoff);

// The same from any iterable of targets (converted once, here).
std::vector<int64_t> levenshtein_scores_simd(PyObject* query, PyObject* targets, int64_t cutoff);
std::vector<double> levenshtein_normalized_scores_simd(PyObject* query, PyObject* targets,
                                                       int64_t cutoff);

}  // namespace morvane
