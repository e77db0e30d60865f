// Prepared objects and one query against many targets: the pair makers'
// wrappers, the batch wrappers (one shared encoding,
// first module only) and the per-target loop. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/numpy_result.hpp"
#include "scoring/prepared_score.hpp"

namespace morvane {

// Prepared objects for one pair: encode, then the local maker (the linear one
// with the automatic profile that leans to per-position rows).
farrar_fixed_kernel::PreparedScoreObject prepare_local_score(PyObject* query, PyObject* target,
                                                             int64_t match, int64_t mismatch,
                                                             int64_t gap, uint32_t width);
farrar_fixed_kernel::PreparedAffineScoreObject prepare_local_affine_score(
    PyObject* query, PyObject* target, int64_t match, int64_t mismatch, int64_t gap_open,
    int64_t gap_extend, uint32_t width);

// The local batch kernels on an encoded batch (linear when gap_open equals
// gap_extend): narrower lanes first for an automatic width (`width` 0), the
// interpreter lock released for large batches.
std::vector<int64_t> local_batch_kernel_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend, uint32_t width);

// Each encodes the query and every target of `targets` (the call's own tuple,
// so that item callbacks cannot free a target under the encoder) into one
// batch, runs the batch kernel or maker on it and frees the batch.
std::vector<int64_t> score_local_linear_batch(PyObject* query, const nb::tuple& targets,
                                              int64_t match, int64_t mismatch, int64_t gap,
                                              uint32_t width);
std::vector<int64_t> score_local_affine_batch(PyObject* query, const nb::tuple& targets,
                                              int64_t match, int64_t mismatch, int64_t gap_open,
                                              int64_t gap_extend, uint32_t width);
#if !defined(MORVANE_MODULE_VEXB)
farrar_fixed_kernel::PreparedScoreBatchObject prepare_local_score_batch(
    PyObject* query, const nb::tuple& targets, int64_t match, int64_t mismatch, int64_t gap,
    uint32_t width);
farrar_fixed_kernel::PreparedAffineScoreBatchObject prepare_local_affine_score_batch(
    PyObject* query, const nb::tuple& targets, int64_t match, int64_t mismatch,
    int64_t gap_open, int64_t gap_extend, uint32_t width);
#endif

// Scores of the per-target routes: the processor check before each target,
// then `score_one(target)`; an empty tuple runs no check.
template <typename ScoreOne>
std::vector<int64_t> checked_scores_per_target(const nb::tuple& targets, ScoreOne&& score_one) {
    const size_t count = targets.size();
    std::vector<int64_t> scores;
    scores.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        require_backend_cpu();
        scores.push_back(score_one(target_at(targets, i)));
    }
    return scores;
}

template <typename ScoreOne>
Int64Array call_score_many(const nb::tuple& targets, ScoreOne&& score_one) {
    return to_numpy_int64(checked_scores_per_target(targets, score_one));
}

}  // namespace morvane
