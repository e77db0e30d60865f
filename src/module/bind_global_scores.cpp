// Global alignment score functions: the prepared affine pair
// (register_global_prepared_affine_functions) and needleman_wunsch_score(s)
// (register_global_score_functions).
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/parameter_lists.hpp"
#include "module/global_routes.hpp"
#include "module/numpy_result.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/registration.hpp"
#include "simd/simd_ops.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/global_prepared.hpp"
#include "scoring/global_scores.hpp"

namespace morvane {

using namespace parameter_lists;

namespace {

int64_t needleman_wunsch_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                               GapPair gaps, uint32_t requested) {
    require_backend_cpu();
    if (gaps.linear())
        return needleman_wunsch_pair_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                           requested);
    return dispatch_global_affine_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                        gaps.extend, requested);
}

Int64Array needleman_wunsch_scores(nb::handle query, nb::handle targets, int64_t match,
                                   int64_t mismatch, GapPair gaps, uint32_t requested) {
    // Gap scores below 1 share one encoding and one query profile.
    if (BuildModule::batch_routes && gaps.open < 1 && gaps.extend < 1) {
        require_backend_cpu();
        // The targets are gathered into a tuple once, so the batch is built from a single pass
        // over the iterable.
        const nb::tuple items = target_sequence(targets);
        const EncodedBatch batch = prepare_farrar_batch_alignment(
            query.ptr(), items.ptr(), match, mismatch, gaps.open, gaps.extend, requested);
        // Structured bindings are captured by copy.
        return to_numpy_int64(
            run_alignment_kernel(batch, [&, gaps = gaps, requested = requested] {
                // Four kernels are chosen by two tests: linear gaps or not, and requested equal to
                // 0 or not. For example, linear gaps with requested 0 use
                // global_linear_batch_scores_narrow_first.
                if (gaps.linear() && requested == 0)
                    return farrar_fixed_kernel::global_linear_batch_scores_narrow_first(
                        batch, match, mismatch, gaps.open);
                if (gaps.linear())
                    return farrar_fixed_kernel::global_linear_batch_scores(batch, match,
                                                                           mismatch, gaps.open);
                // With affine gaps, requested 0 selects the narrow-first affine kernel, and any
                // other value selects global_affine_batch_scores.
                if (requested == 0)
                    return farrar_fixed_kernel::global_affine_batch_scores_narrow_first(
                        batch, match, mismatch, gaps.open, gaps.extend);
                return farrar_fixed_kernel::global_affine_batch_scores(batch, match, mismatch,
                                                                       gaps.open, gaps.extend);
            }));
    }
    // When the batch route is not taken, global_scores_per_target scores the targets with both gap
    // scores.
    return global_scores_per_target(query, targets, match, mismatch, gaps.open, gaps.extend,
                                    requested);
}

using namespace farrar_fixed_kernel;

// Equal and positive gap scores are accepted: the affine kernels score them.
PreparedAffineScoreObject prepare_needleman_wunsch_affine_score(
    nb::handle query, nb::handle target, int64_t match, int64_t mismatch, GapPair gaps,
    uint32_t requested) {
    require_backend_cpu();
    // The pair is encoded with both gap scores, and the prepared affine object is built from those
    // codes.
    const EncodedPair pair = encode_alignment_pair(query.ptr(), target.ptr(), match, mismatch,
                                                   gaps.open, gaps.extend, requested);
    return make_global_prepared_affine_score(pair, match, mismatch, gaps.open, gaps.extend);
}

int64_t needleman_wunsch_affine_score_prepared(PreparedAffineScoreObject& prepared) {
    require_backend_cpu();
    // The prepared object is passed by reference into the polled kernel. Its score is the return
    // value.
    return run_kernel_polled(false, [&] { return prepared_affine_global_score(prepared); });
}

PreparedScoreBatchObject prepare_needleman_wunsch_scores(nb::handle query, nb::handle targets,
                                                         int64_t match, int64_t mismatch,
                                                         GapPair gaps, uint32_t requested) {
    require_backend_cpu();
    // Linear gaps are required here, and the check runs before the targets are read.
    if (!gaps.linear()) raise_linear_gaps_required();
    const nb::tuple items = target_sequence(targets);
    // gaps.open is passed in both gap slots, because this batch is prepared for linear gaps only.
    const EncodedBatch batch = prepare_farrar_batch_alignment(
        query.ptr(), items.ptr(), match, mismatch, gaps.open, gaps.open, requested);
    // The profile mode, chunk and kernel variant are fixed to the defaults; no caller can set them
    // through this function.
    return make_global_prepared_score_batch(batch, match, mismatch, gaps.open,
                                            default_profile_mode,
                                            default_profile_chunk,
                                            default_kernel_variant);
}

// The stored batch is scored inside run_kernel_polled, and the results are returned as a NumPy
// int64 array with one entry per target.
Int64Array needleman_wunsch_scores_prepared(PreparedScoreBatchObject& prepared) {
    require_backend_cpu();
    return to_numpy_int64(
        run_kernel_polled(false, [&] { return prepared_score_batch_global_scores(prepared); }));
}

PreparedAffineScoreBatchObject prepare_needleman_wunsch_affine_scores(
    nb::handle query, nb::handle targets, int64_t match, int64_t mismatch, GapPair gaps,
    uint32_t requested) {
    require_backend_cpu();
    // Unlike the linear batch, the affine batch accepts any gap pair, and it encodes the targets
    // with both open and extend scores.
    const nb::tuple items = target_sequence(targets);
    const EncodedBatch batch = prepare_farrar_batch_alignment(
        query.ptr(), items.ptr(), match, mismatch, gaps.open, gaps.extend, requested);
    return make_global_prepared_affine_score_batch(batch, match, mismatch, gaps.open,
                                                   gaps.extend);
}

Int64Array needleman_wunsch_affine_scores_prepared(PreparedAffineScoreBatchObject& prepared) {
    require_backend_cpu();
    // The affine batch is scored under the same polling as the linear batch and returned as int64.
    return to_numpy_int64(
        run_kernel_polled(false, [&] { return prepared_affine_batch_global_scores(prepared); }));
}

}  // namespace

void register_global_prepared_affine_functions(nb::module_& m) {
    // Both names are private (underscore) and registered as a pair, so the score call can receive
    // the objects that the prepare call returns.
    m.def("_prepare_needleman_wunsch_affine_score",
          alignment_binding<prepare_needleman_wunsch_affine_score>,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_needleman_wunsch_affine_score_prepared", &needleman_wunsch_affine_score_prepared,
          MORVANE_ARGS_PREPARED);
}

// Functions after _smith_waterman_farrar_scores_prepared.
void register_global_batch_functions(nb::module_& m) {
    m.def("_prepare_needleman_wunsch_scores",
          alignment_binding<prepare_needleman_wunsch_scores>, MORVANE_ARGS_TARGETS_ALIGN);
    m.def("_needleman_wunsch_scores_prepared", &needleman_wunsch_scores_prepared,
          MORVANE_ARGS_PREPARED);
}

// Functions after _smith_waterman_affine_farrar_scores_prepared.
void register_global_affine_batch_functions(nb::module_& m) {
    m.def("_prepare_needleman_wunsch_affine_scores",
          alignment_binding<prepare_needleman_wunsch_affine_scores>,
          MORVANE_ARGS_TARGETS_ALIGN);
    m.def("_needleman_wunsch_affine_scores_prepared", &needleman_wunsch_affine_scores_prepared,
          MORVANE_ARGS_PREPARED);
}

void register_global_score_functions(nb::module_& m) {
    m.def("needleman_wunsch_score",
          alignment_binding<needleman_wunsch_score>, MORVANE_ARGS_PAIR_ALIGN);
    // needleman_wunsch_scores takes a collection of targets and uses the
    // MORVANE_ARGS_TARGETS_ALIGN argument list.
    m.def("needleman_wunsch_scores",
          alignment_binding<needleman_wunsch_scores>, MORVANE_ARGS_TARGETS_ALIGN);
    // Registering the global scores also registers the path function and the global CIGAR
    // functions, in that order.
    register_needleman_wunsch_path_function(m);
    register_global_cigar_functions(m);
}

}  // namespace morvane
