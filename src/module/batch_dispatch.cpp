/*
 * Connects the local alignment entries to the Farrar kernels. Each path first encodes its inputs,
 * either one pair or one query with every target as a single batch, using the same scores the
 * kernel will see. It then hands the encoding to a prepared-object maker or to a batch kernel.
 * local_batch_kernel_scores is the one place that chooses between linear and affine kernels and
 * between fixed and narrow-first lanes. The prepared batch makers exist only when
 * MORVANE_MODULE_VEXB is not defined.
 */
#include "module/batch_dispatch.hpp"

#include "module/farrar_preprocess.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/local_affine_kernel.hpp"
#include "scoring/local_linear_kernel.hpp"

namespace morvane {

namespace ffk = farrar_fixed_kernel;

ffk::PreparedScoreObject prepare_local_score(PyObject* query, PyObject* target, int64_t match,
                                             int64_t mismatch, int64_t gap, uint32_t width) {
    // A linear gap is passed as both open and extend, so the encoding matches an affine one with
    // equal gaps.
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    return ffk::make_prepared_score(pair, match, mismatch, gap, ffk::default_profile_mode,
                                    ffk::default_profile_chunk, ffk::default_kernel_variant, true);
}

ffk::PreparedAffineScoreObject prepare_local_affine_score(PyObject* query, PyObject* target,
                                                          int64_t match, int64_t mismatch,
                                                          int64_t gap_open, int64_t gap_extend,
                                                          uint32_t width) {
    // The affine maker receives the same open and extend scores the pair was encoded with.
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return ffk::make_local_prepared_affine_score(pair, match, mismatch, gap_open, gap_extend);
}

std::vector<int64_t> local_batch_kernel_scores(const EncodedBatch& batch, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend, uint32_t width) {
    return run_alignment_kernel(batch, [&] {
        // Equal open and extend scores select the linear kernel: -2/-2 is linear, while -5/-1 runs
        // the affine one.
        if (gap_open == gap_extend) {
            // Width 0 is the automatic width from convert_width(None), which tries narrower lanes
            // before wider ones.
            if (width == 0)
                return ffk::local_linear_batch_scores_narrow_first(batch, match, mismatch,
                                                                   gap_open);
            return ffk::local_linear_batch_scores(batch, match, mismatch, gap_open);
        }
        if (width == 0)
            return ffk::local_affine_batch_scores_narrow_first(batch, match, mismatch, gap_open,
                                                               gap_extend);
        return ffk::local_affine_batch_scores(batch, match, mismatch, gap_open, gap_extend);
    });
}

namespace {
EncodedBatch encode_batch(PyObject* query, const nb::tuple& targets, int64_t match,
                          int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                          uint32_t width) {
    // The call's own tuple is passed rather than the caller's object, so the targets encoded are
    // the ones this call fixed.
    return prepare_farrar_batch_alignment(query, targets.ptr(), match, mismatch, gap_open,
                                          gap_extend, width);
}
}  // namespace

std::vector<int64_t> score_local_linear_batch(PyObject* query, const nb::tuple& targets,
                                              int64_t match, int64_t mismatch, int64_t gap,
                                              uint32_t width) {
    // Encoding with gap twice makes gap_open equal gap_extend, so local_batch_kernel_scores takes
    // its linear branch.
    const EncodedBatch batch = encode_batch(query, targets, match, mismatch, gap, gap, width);
    return local_batch_kernel_scores(batch, match, mismatch, gap, gap, width);
}

std::vector<int64_t> score_local_affine_batch(PyObject* query, const nb::tuple& targets,
                                              int64_t match, int64_t mismatch, int64_t gap_open,
                                              int64_t gap_extend, uint32_t width) {
    // Unequal scores here reach the affine branch; equal ones still run the linear kernel.
    const EncodedBatch batch =
        encode_batch(query, targets, match, mismatch, gap_open, gap_extend, width);
    return local_batch_kernel_scores(batch, match, mismatch, gap_open, gap_extend, width);
}

#if !defined(MORVANE_MODULE_VEXB)

ffk::PreparedScoreBatchObject prepare_local_score_batch(PyObject* query, const nb::tuple& targets,
                                                        int64_t match, int64_t mismatch,
                                                        int64_t gap, uint32_t width) {
    // The batch is encoded once and handed to the maker. The encoded batch is a local that ends
    // with this call, after the maker has returned.
    const EncodedBatch batch = encode_batch(query, targets, match, mismatch, gap, gap, width);
    return ffk::make_local_prepared_score_batch(batch, match, mismatch, gap, ffk::default_profile_mode,
                                                ffk::default_profile_chunk, ffk::default_kernel_variant);
}

ffk::PreparedAffineScoreBatchObject prepare_local_affine_score_batch(
    PyObject* query, const nb::tuple& targets, int64_t match, int64_t mismatch,
    int64_t gap_open, int64_t gap_extend, uint32_t width) {
    const EncodedBatch batch =
        encode_batch(query, targets, match, mismatch, gap_open, gap_extend, width);
    return ffk::make_local_prepared_affine_score_batch(batch, match, mismatch, gap_open,
                                                       gap_extend);
}

#endif

}  // namespace morvane
