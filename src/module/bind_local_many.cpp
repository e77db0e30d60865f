// Local score functions for many targets and for prepared pairs:
// smith_waterman_scores (function after smith_waterman_score),
// smith_waterman_farrar_scores, the prepared pair classes with their makers and
// scorers (functions after smith_waterman_farrar_score), and smith_waterman_top_k.
#include <algorithm>
#include <optional>
#include <utility>

#include "module/batch_dispatch.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/parameter_lists.hpp"
#include "module/preprocess.hpp"
#include "module/prepared_classes.hpp"
#include "module/registration.hpp"
#include "simd/simd_ops.hpp"
#include "module/score_dispatch.hpp"
#include "module/top_k_results.hpp"
#include "module/unlocked_kernels.hpp"

namespace morvane {

using namespace parameter_lists;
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

// The first module's batch route: every target on one encoding and one width.
std::vector<int64_t> score_local_batch(PyObject* query, const nb::tuple& items, int64_t match,
                                       int64_t mismatch, GapPair gaps, uint32_t width) {
    if (gaps.linear())
        return score_local_linear_batch(query, items, match, mismatch, gaps.open, width);
    return score_local_affine_batch(query, items, match, mismatch, gaps.open, gaps.extend,
                                    width);
}

// The one switch between the modules' many-target local routes for gap
// scores of 0 or less. The first module codes the query and all targets
// together and applies the encoding's and the width rule's errors to them
// together, after one processor check. The second answers exactly as if each
// target were scored on its own by the pair routine: target by target, the
// processor check, then that pair's own checks; its query and targets still
// share one encoding and one striped query profile per lane width wherever no
// pair could fail or differ in the pair encoding.
constexpr bool check_targets_together = BuildModule::batch_routes;

// The pair routines' answers for gap scores <= 0 from the batch kernels, or
// nothing where the targets cannot share one encoding (then each pair is
// scored on its own). Per target, in order: the processor check, the str
// width check of the routed linear pair routine, and the width rule on the
// query and that target alone, each raising what the pair routine raises
// there. Every score equals its pair's: the kernels are exact at any width
// the rule allows, and the batch runs at the width of its longest target
// (at least each pair's own, and within the rule, since that target passed
// it), on codes that keep every pair's symbol equalities.
std::optional<std::vector<int64_t>> scores_on_shared_profile(LocalFamily family, PyObject* query,
                                                             const nb::tuple& items,
                                                             int64_t match, int64_t mismatch,
                                                             GapPair gaps, uint32_t width) {
    const size_t count = items.size();
    if (count == 0 || gaps.open > 0 || gaps.extend > 0) return std::nullopt;
    std::optional<EncodedBatch> batch =
        encode_targets_together(query, PySequence_Fast_ITEMS(items.ptr()), count);
    if (!batch) return std::nullopt;
    const uint64_t n = batch->query_codes.size();
    uint64_t longest = 0;
    for (size_t i = 0; i < count; ++i) {
        require_backend_cpu();
        if (family == LocalFamily::routed && gaps.linear())
            check_requested_width_against_str(query, target_at(items, i), width);
        const uint64_t m = batch->target_codes[i].size();
        select_kernel_width(n + m, match, mismatch, gaps.open, gaps.extend, false, 0, width);
        longest = std::max(longest, m);
    }
    const KernelWidth rule =
        select_kernel_width(n + longest, match, mismatch, gaps.open, gaps.extend, false, 0, width);
    batch->width = rule.width;
    batch->score_bound = rule.score_bound;
    return local_batch_kernel_scores(*batch, match, mismatch, gaps.open, gaps.extend, width);
}

// Each target as the pair routine scores it (see scores_on_shared_profile).
std::vector<int64_t> scores_target_by_target(LocalFamily family, PyObject* query,
                                             const nb::tuple& items, int64_t match,
                                             int64_t mismatch, GapPair gaps, uint32_t width) {
    if (auto shared = scores_on_shared_profile(family, query, items, match, mismatch, gaps, width))
        return std::move(*shared);
    return checked_scores_per_target(items, [&](PyObject* target) {
        return score_local_pair(family, query, target, match, mismatch, gaps, width);
    });
}

std::vector<int64_t> local_scores(LocalFamily family, nb::handle query_object,
                                  nb::handle targets, int64_t match, int64_t mismatch,
                                  GapPair gaps, uint32_t width) {
    // A one-shot iterable as query is read once, then serves every target.
    if constexpr (check_targets_together) {
        if (gaps.open <= 0 && gaps.extend <= 0) {
            require_backend_cpu();
            const nb::tuple items = target_sequence(targets);
            const nb::object query = stable_input(query_object);
            return score_local_batch(query.ptr(), items, match, mismatch, gaps, width);
        }
    }
    const nb::tuple items = target_sequence(targets);
    const nb::object query = stable_input(query_object);
    return scores_target_by_target(family, query.ptr(), items, match, mismatch, gaps, width);
}

template <LocalFamily family>
Int64Array local_scores_entry(nb::handle query, nb::handle targets, int64_t match, int64_t mismatch,
                              GapPair gaps, uint32_t requested) {
    return to_numpy_int64(local_scores(family, query, targets, match, mismatch, gaps, requested));
}

ffk::PreparedScoreObject prepare_smith_waterman_farrar_score(
    nb::handle query, nb::handle target, int64_t match, int64_t mismatch, GapPair gaps,
    uint32_t requested) {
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
    nb::handle query, nb::handle target, int64_t match, int64_t mismatch, GapPair gaps,
    uint32_t requested) {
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
    std::vector<int64_t> scores;
    if constexpr (check_targets_together) {
        if (gaps.open <= 0 && gaps.extend <= 0) {
            require_backend_cpu();
            const nb::object query = stable_input(query_object);
            scores = score_local_batch(query.ptr(), items, match, mismatch, gaps, requested);
            return top_k_int_results(items, scores, k, true);
        }
    }
    const nb::object query = stable_input(query_object);
    scores = scores_target_by_target(LocalFamily::routed, query.ptr(), items, match, mismatch,
                                     gaps, requested);
    return top_k_int_results(items, scores, k, true);
}

}  // namespace

void register_smith_waterman_scores_function(nb::module_& m) {
    m.def("smith_waterman_scores",
          alignment_binding<local_scores_entry<LocalFamily::routed>>, MORVANE_ARGS_TARGETS_ALIGN);
}

void register_smith_waterman_farrar_scores_function(nb::module_& m) {
    m.def("smith_waterman_farrar_scores",
          alignment_binding<local_scores_entry<LocalFamily::farrar>>,
          MORVANE_ARGS_TARGETS_ALIGN);
}

void register_local_prepared_functions(nb::module_& m) {
    bind_prepared_class<ffk::PreparedScoreObject>(m, "_PreparedSmithWatermanFarrarScore");
    m.def("_prepare_smith_waterman_farrar_score",
          alignment_binding<prepare_smith_waterman_farrar_score>,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_farrar_score_prepared", &smith_waterman_farrar_score_prepared,
          MORVANE_ARGS_PREPARED);
    bind_prepared_class<ffk::PreparedAffineScoreObject>(m, "_PreparedAffineScore");
    m.def("_prepare_smith_waterman_affine_score",
          alignment_binding<prepare_smith_waterman_affine_score>,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_affine_score_prepared", &smith_waterman_affine_score_prepared,
          MORVANE_ARGS_PREPARED);
    m.def("_prepare_smith_waterman_affine_farrar_score",
          alignment_binding<prepare_smith_waterman_affine_score>,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_affine_farrar_score_prepared", &smith_waterman_affine_score_prepared,
          MORVANE_ARGS_PREPARED);
}

}  // namespace morvane

namespace morvane {

void register_smith_waterman_top_k_function(nb::module_& m) {
    m.def("smith_waterman_top_k", &smith_waterman_top_k, MORVANE_ARGS_TARGETS_K_ALIGN);
}

}  // namespace morvane
