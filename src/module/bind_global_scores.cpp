// Global alignment score rows: the prepared affine pair
// (register_global_prepared_affine_rows) and needleman_wunsch_score(s)
// (register_global_score_rows).
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/forms.hpp"
#include "module/global_routes.hpp"
#include "module/numpy_result.hpp"
#include "module/registration.hpp"

#if !defined(MORVANE_MODULE_VEXB)
#include "module/farrar_preprocess.hpp"
#include "scoring/global_scores.hpp"
#endif

namespace morvane {

using namespace forms;

namespace {

int64_t needleman_wunsch_score(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap_score, nb::handle gap_open_score,
                               nb::handle gap_extend_score, nb::handle width) {
    const uint32_t requested = convert_width(width);
    const GapPair gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    if (gaps.linear())
        return needleman_wunsch_pair_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                           requested);
    return dispatch_global_affine_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                        gaps.extend, requested);
}

Int64Array needleman_wunsch_scores(nb::handle query, nb::handle targets, int64_t match,
                                   int64_t mismatch, int64_t gap_score,
                                   nb::handle gap_open_score, nb::handle gap_extend_score,
                                   nb::handle width) {
    const uint32_t requested = convert_width(width);
    const GapPair gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
#if !defined(MORVANE_MODULE_VEXB)
    // Gap scores below 1 share one encoding and one query profile.
    if (gaps.open < 1 && gaps.extend < 1) {
        require_backend_cpu();
        const EncodedBatch batch = prepare_farrar_batch_alignment(
            query.ptr(), targets.ptr(), match, mismatch, gaps.open, gaps.extend, requested);
        return to_numpy_int64(
            gaps.linear()
                ? farrar_fixed_kernel::global_linear_batch_scores(batch, match, mismatch,
                                                                  gaps.open)
                : farrar_fixed_kernel::global_affine_batch_scores(batch, match, mismatch,
                                                                  gaps.open, gaps.extend));
    }
#endif
    return global_scores_per_target(query, targets, match, mismatch, gaps.open, gaps.extend,
                                    requested);
}

}  // namespace

void register_global_prepared_affine_rows(nb::module_&) {}

void register_global_score_rows(nb::module_& m) {
    m.def("needleman_wunsch_score", &needleman_wunsch_score, MORVANE_FORM_A);
    m.def("needleman_wunsch_scores", &needleman_wunsch_scores, MORVANE_FORM_B);
}

}  // namespace morvane
