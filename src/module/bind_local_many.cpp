// Local score rows for many targets and for prepared pairs:
// smith_waterman_scores (row after smith_waterman_score),
// smith_waterman_farrar_scores, the prepared pair classes with their makers and
// scorers (rows after smith_waterman_farrar_score), and smith_waterman_top_k.
#include "module/batch_dispatch.hpp"
#include "module/forms.hpp"
#include "module/prepared_classes.hpp"
#include "module/registration.hpp"
#include "module/score_dispatch.hpp"
#include "module/top_k_results.hpp"
#include "module/unlocked_kernels.hpp"

namespace morvane {

using namespace forms;
namespace ffk = farrar_fixed_kernel;

namespace {

enum class LocalFamily { routed, farrar };

// The pair routine of the per-target route: the one the one-pair function of
// the same family calls for that gap model.
int64_t score_local_pair(LocalFamily family, PyObject* query, PyObject* target, int64_t match,
                         int64_t mismatch, GapPair gaps, uint32_t width) {
    if (family == LocalFamily::farrar) {
        if (gaps.linear())
            return dispatch_local_linear_farrar_score(query, target, match, mismatch, gaps.open,
                                                      width);
        return dispatch_local_affine_farrar_score(query, target, match, mismatch, gaps.open,
                                                  gaps.extend, width);
    }
    if (gaps.linear())
        return smith_waterman_pair_score(query, target, match, mismatch, gaps.open, width);
    return dispatch_local_affine_score(query, target, match, mismatch, gaps.open, gaps.extend,
                                       width);
}

// Gap scores that all are 0 or less share one encoding and one profile over
// every target (first module); otherwise each target is scored on its own.
std::vector<int64_t> local_scores(LocalFamily family, nb::handle query_object,
                                  nb::handle targets, int64_t match, int64_t mismatch,
                                  GapPair gaps, uint32_t width) {
    // A one-shot iterable as query is read once, then serves every target.
#if !defined(MORVANE_MODULE_VEXB)
    if (gaps.open <= 0 && gaps.extend <= 0) {
        require_backend_cpu();
        const nb::tuple items = target_sequence(targets);
        const nb::object query = stable_input(query_object);
        if (gaps.linear())
            return score_local_linear_batch(query.ptr(), items, match, mismatch, gaps.open, width);
        return score_local_affine_batch(query.ptr(), items, match, mismatch, gaps.open,
                                        gaps.extend, width);
    }
#endif
    const nb::tuple items = target_sequence(targets);
    const nb::object query = stable_input(query_object);
    return checked_scores_per_target(items, [&](PyObject* target) {
        return score_local_pair(family, query.ptr(), target, match, mismatch, gaps, width);
    });
}

template <LocalFamily family>
Int64Array local_scores_entry(nb::handle query, nb::handle targets, int64_t match,
                              int64_t mismatch, int64_t gap_score, nb::handle gap_open_score,
                              nb::handle gap_extend_score, nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    return to_numpy_int64(local_scores(family, query, targets, match, mismatch, gaps, requested));
}

ffk::PreparedScoreObject prepare_smith_waterman_farrar_score(
    nb::handle query, nb::handle target, int64_t match, int64_t mismatch, int64_t gap_score,
    nb::handle gap_open_score, nb::handle gap_extend_score, nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    if (!gaps.linear()) raise_linear_gaps_required();
    return prepare_local_score(query.ptr(), target.ptr(), match, mismatch, gaps.open, requested);
}

int64_t smith_waterman_farrar_score_prepared(ffk::PreparedScoreObject& prepared) {
    require_backend_cpu();
    return run_kernel_polled(false, [&] { return ffk::local_prepared_score(prepared); });
}

// Equal gap scores are accepted: an affine object with open = extend.
ffk::PreparedAffineScoreObject prepare_smith_waterman_affine_score(
    nb::handle query, nb::handle target, int64_t match, int64_t mismatch, int64_t gap_score,
    nb::handle gap_open_score, nb::handle gap_extend_score, nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    return prepare_local_affine_score(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                      gaps.extend, requested);
}

int64_t smith_waterman_affine_score_prepared(ffk::PreparedAffineScoreObject& prepared) {
    require_backend_cpu();
    return run_kernel_polled(false, [&] { return ffk::local_prepared_affine_score(prepared); });
}

// The k targets with the largest local scores. `targets` is read first, then
// the width and gap scores; the scores are those of smith_waterman_scores.
nb::list smith_waterman_top_k(nb::handle query_object, nb::handle targets, uint64_t k,
                              int64_t match, int64_t mismatch, int64_t gap_score,
                              nb::handle gap_open_score, nb::handle gap_extend_score,
                              nb::handle width) {
    const nb::tuple items = target_sequence(targets);
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    nb::object query;
    std::vector<int64_t> scores;
#if !defined(MORVANE_MODULE_VEXB)
    if (gaps.open <= 0 && gaps.extend <= 0) {
        require_backend_cpu();
        query = stable_input(query_object);
        scores = gaps.linear() ? score_local_linear_batch(query.ptr(), items, match, mismatch,
                                                          gaps.open, requested)
                               : score_local_affine_batch(query.ptr(), items, match, mismatch,
                                                          gaps.open, gaps.extend, requested);
    }
#endif
    if (scores.empty()) {
        if (!query.is_valid()) query = stable_input(query_object);
        // Structured bindings are captured by copy.
        scores = checked_scores_per_target(items, [&, gaps = gaps, requested = requested](
                                                      PyObject* target) {
            return score_local_pair(LocalFamily::routed, query.ptr(), target, match, mismatch,
                                    gaps, requested);
        });
    }
    return top_k_int_results(items, scores, k, true);
}

}  // namespace

void register_smith_waterman_scores_row(nb::module_& m) {
    m.def("smith_waterman_scores", &local_scores_entry<LocalFamily::routed>, MORVANE_ARGS_TARGETS_ALIGN);
}

void register_smith_waterman_farrar_scores_row(nb::module_& m) {
    m.def("smith_waterman_farrar_scores", &local_scores_entry<LocalFamily::farrar>,
          MORVANE_ARGS_TARGETS_ALIGN);
}

void register_local_prepared_rows(nb::module_& m) {
    bind_prepared_class<ffk::PreparedScoreObject>(m, "_PreparedSmithWatermanFarrarScore");
    m.def("_prepare_smith_waterman_farrar_score", &prepare_smith_waterman_farrar_score,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_farrar_score_prepared", &smith_waterman_farrar_score_prepared,
          MORVANE_ARGS_PREPARED);
    bind_prepared_class<ffk::PreparedAffineScoreObject>(m, "_PreparedAffineScore");
    m.def("_prepare_smith_waterman_affine_score", &prepare_smith_waterman_affine_score,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_affine_score_prepared", &smith_waterman_affine_score_prepared,
          MORVANE_ARGS_PREPARED);
    m.def("_prepare_smith_waterman_affine_farrar_score", &prepare_smith_waterman_affine_score,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_affine_farrar_score_prepared", &smith_waterman_affine_score_prepared,
          MORVANE_ARGS_PREPARED);
}

}  // namespace morvane

namespace morvane {

void register_smith_waterman_top_k_row(nb::module_& m) {
    m.def("smith_waterman_top_k", &smith_waterman_top_k, MORVANE_ARGS_TARGETS_K_ALIGN);
}

}  // namespace morvane
