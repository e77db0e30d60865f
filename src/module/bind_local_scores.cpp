// Local alignment score functions: smith_waterman_score (register_local_score_functions)
// and smith_waterman_farrar_score (register_local_farrar_functions).
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/parameter_lists.hpp"
#include "module/registration.hpp"
#include "module/score_dispatch.hpp"

namespace morvane {

using namespace parameter_lists;

namespace {

// Striped kernels for gap scores <= 0; a positive gap takes the anti-diagonal
// kernel (linear) or the scalar recurrence (affine).
int64_t smith_waterman_score(nb::handle query, nb::handle target, int64_t match,
                             int64_t mismatch, int64_t gap_score, nb::handle gap_open_score,
                             nb::handle gap_extend_score, nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    // The arguments are converted before the processor check, so any error raised by the
    // conversion comes before that check's.
    require_backend_cpu();
    // A linear gap pair passes only gaps.open to the pair routine; gaps.extend is not read on this
    // path.
    if (gaps.linear())
        return smith_waterman_pair_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                         requested);
    // Any other gap pair passes both open and extend scores to the affine route, which chooses its
    // kernel from the gap signs.
    return dispatch_local_affine_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                       gaps.extend, requested);
}

// Always the striped kernels, whatever the gap signs.
int64_t smith_waterman_farrar_score(nb::handle query, nb::handle target, int64_t match,
                                    int64_t mismatch, int64_t gap_score,
                                    nb::handle gap_open_score, nb::handle gap_extend_score,
                                    nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    // Unlike smith_waterman_score, the linear branch calls the striped linear route directly
    // instead of smith_waterman_pair_score, so a positive gap score also stays on the striped
    // kernels.
    if (gaps.linear())
        return dispatch_local_linear_farrar_score(query.ptr(), target.ptr(), match, mismatch,
                                                  gaps.open, requested);
    return dispatch_local_affine_farrar_score(query.ptr(), target.ptr(), match, mismatch,
                                              gaps.open, gaps.extend, requested);
}

}  // namespace

void register_local_score_functions(nb::module_& m) {
    // The pair function comes first; the many-target, path and CIGAR functions follow, each added
    // by its own registration function.
    m.def("smith_waterman_score", &smith_waterman_score, MORVANE_ARGS_PAIR_ALIGN);
    register_smith_waterman_scores_function(m);
    register_smith_waterman_path_function(m);
    register_local_cigar_functions(m);
}

void register_local_farrar_functions(nb::module_& m) {
    // The many-target and prepared functions registered next share the striped pair routes used
    // here.
    m.def("smith_waterman_farrar_score", &smith_waterman_farrar_score, MORVANE_ARGS_PAIR_ALIGN);
    register_smith_waterman_farrar_scores_function(m);
    register_local_prepared_functions(m);
}

}  // namespace morvane
