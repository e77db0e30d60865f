// Score routes of the global alignment functions. The callers have resolved
// the gap scores; the one-pair routes expect the processor check done.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>

#include "module/numpy_result.hpp"

namespace morvane {

namespace nb = nanobind;

// Linear gaps: a gap below 1 encodes and runs the striped kernel, a gap of 1
// or more tokenises and runs a closed form or the anti-diagonal kernel.
int64_t needleman_wunsch_pair_score(PyObject* query, PyObject* target, int64_t match,
                                    int64_t mismatch, int64_t gap, uint32_t width);

// Affine gaps of any sign: the striped global affine kernels.
int64_t dispatch_global_affine_score(PyObject* query, PyObject* target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width);

// One target at a time, each scored as needleman_wunsch_score scores it, with
// the processor check before each target.
Int64Array global_scores_per_target(nb::handle query, nb::handle targets, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                    uint32_t width);

}  // namespace morvane
