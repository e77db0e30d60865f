// Prepared batch functions (first module only): the two batch classes, the local
// makers and scorers, and the places of the global functions between them.
#include "module/batch_dispatch.hpp"
#include "module/parameter_lists.hpp"
#include "module/prepared_classes.hpp"
#include "module/registration.hpp"
#include "module/unlocked_kernels.hpp"

namespace morvane {

using namespace parameter_lists;
namespace ffk = farrar_fixed_kernel;

namespace {

// Checks run in this order: processor first, then the gap shape, then the targets snapshot. A bad
// processor is therefore reported before affine gaps.
ffk::PreparedScoreBatchObject prepare_smith_waterman_scores(nb::handle query, nb::handle targets,
                                                            int64_t match, int64_t mismatch,
                                                            GapPair gaps, uint32_t requested) {
    require_backend_cpu();
    // Only linear gaps are accepted here; unequal open and extend scores raise instead of falling
    // through to an affine path.
    if (!gaps.linear()) raise_linear_gaps_required();
    // The targets become one tuple before encoding, so every target the encoder reads is held by
    // this call.
    const nb::tuple items = target_sequence(targets);
    return prepare_local_score_batch(query.ptr(), items, match, mismatch, gaps.open, requested);
}

// The processor check runs on every scoring call, not only at preparation.
Int64Array smith_waterman_scores_prepared(ffk::PreparedScoreBatchObject& prepared) {
    require_backend_cpu();
    return to_numpy_int64(
        run_kernel_polled(false, [&] { return ffk::local_prepared_score_batch_scores(prepared); }));
}

ffk::PreparedAffineScoreBatchObject prepare_smith_waterman_affine_scores(
    nb::handle query, nb::handle targets, int64_t match, int64_t mismatch, GapPair gaps,
    uint32_t requested) {
    require_backend_cpu();
    // Gaps are not checked here, so equal open and extend scores are also accepted by the affine
    // maker.
    const nb::tuple items = target_sequence(targets);
    return prepare_local_affine_score_batch(query.ptr(), items, match, mismatch, gaps.open,
                                            gaps.extend, requested);
}

Int64Array smith_waterman_affine_scores_prepared(ffk::PreparedAffineScoreBatchObject& prepared) {
    // Each scoring call runs the same processor check as the linear scorer.
    require_backend_cpu();
    return to_numpy_int64(
        run_kernel_polled(false, [&] { return ffk::local_prepared_affine_batch_scores(prepared); }));
}

}  // namespace

void register_batch_functions(nb::module_& m) {
    bind_prepared_class<ffk::PreparedScoreBatchObject>(m, "_PreparedScoreBatch");
    // alignment_binding puts query and targets first, then the alignment block, and converts width
    // before gap scores.
    m.def("_prepare_smith_waterman_scores",
          alignment_binding<prepare_smith_waterman_scores>, MORVANE_ARGS_TARGETS_ALIGN);
    m.def("_smith_waterman_scores_prepared", &smith_waterman_scores_prepared, MORVANE_ARGS_PREPARED);
    // The "farrar" name is bound to the same function, so both names behave identically.
    m.def("_prepare_smith_waterman_farrar_scores", alignment_binding<prepare_smith_waterman_scores>,
          MORVANE_ARGS_TARGETS_ALIGN);
    m.def("_smith_waterman_farrar_scores_prepared", &smith_waterman_scores_prepared,
          MORVANE_ARGS_PREPARED);
    // Global functions: _prepare_needleman_wunsch_scores, _needleman_wunsch_scores_prepared.
    register_global_batch_functions(m);

    // The affine class is bound before the functions that take or return it.
    bind_prepared_class<ffk::PreparedAffineScoreBatchObject>(m, "_PreparedAffineScoreBatch");
    m.def("_prepare_smith_waterman_affine_scores",
          alignment_binding<prepare_smith_waterman_affine_scores>,
          MORVANE_ARGS_TARGETS_ALIGN);
    m.def("_smith_waterman_affine_scores_prepared", &smith_waterman_affine_scores_prepared,
          MORVANE_ARGS_PREPARED);
    // Like the linear pair, the "farrar" affine names reuse the same preparation and scoring
    // functions.
    m.def("_prepare_smith_waterman_affine_farrar_scores",
          alignment_binding<prepare_smith_waterman_affine_scores>,
          MORVANE_ARGS_TARGETS_ALIGN);
    m.def("_smith_waterman_affine_farrar_scores_prepared",
          &smith_waterman_affine_scores_prepared, MORVANE_ARGS_PREPARED);
    // Global functions: _prepare_needleman_wunsch_affine_scores,
    // _needleman_wunsch_affine_scores_prepared.
    register_global_affine_batch_functions(m);
}

}  // namespace morvane
