// Single-query top-k functions of the metrics and extract.
#include "module/metrics/hamming_dispatch.hpp"
#include "module/metrics/indel_dispatch.hpp"
#include "module/metrics/jaro_dispatch.hpp"
#include "module/metrics/levenshtein_dispatch.hpp"
#include "module/metrics/osa_dispatch.hpp"
#include "module/metrics/true_damerau_dispatch.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/parameter_lists.hpp"
#include "module/registration.hpp"
#include "cdist/scorer_id.hpp"
#include "module/top_k_results.hpp"

namespace morvane {

using namespace parameter_lists;

namespace {

// Distances (integers) keep the k smallest; similarities (doubles) the k
// largest.
nb::list best_k(const nb::tuple& targets, const std::vector<int64_t>& scores, uint64_t k) {
    // The overload is picked by the score vector's element type, so only a scorer's return type
    // decides the direction: hamming_dispatch::dispatch_normalized_scores returns doubles and so
    // takes this path's sibling, keeping the k largest.
    return top_k_int_results(targets, scores, k, false);
}

nb::list best_k(const nb::tuple& targets, const std::vector<double>& scores, uint64_t k) {
    // All double-valued scores, normalised distances included, pass true here, the same flag
    // integer local scores pass in smith_waterman_top_k.
    return top_k_float_results(targets, scores, k, true);
}

// targets, then the processor check where the function has one, then the scores.
template <auto Scores, bool Checked>
nb::list metric_top_k(nb::handle query, nb::handle targets, uint64_t k) {
    // Order: targets, then the processor check where Checked is set, then the query; an error in
    // reading the targets therefore comes before a processor error.
    nb::tuple seq = target_sequence(targets);
    if (Checked) require_backend_cpu();
    nb::object q = stable_input(query);
    return best_k(seq, Scores(q.ptr(), seq), k);
}

// These wrappers fix the extra argument so each scorer fits the two-argument form metric_top_k and
// extract_by_scorer call.
std::vector<int64_t> levenshtein_scores(PyObject* query, const nb::tuple& targets) {
    return levenshtein_scores_simd(query, targets, -1);
}

std::vector<double> levenshtein_normalized_scores(PyObject* query, const nb::tuple& targets) {
    return levenshtein_normalized_scores_simd(query, targets, -1);
}

std::vector<int64_t> osa_scores(PyObject* query, const nb::tuple& targets) {
    return osa_scores_simd(query, targets);
}

std::vector<double> osa_normalized_scores(PyObject* query, const nb::tuple& targets) {
    return osa_normalized_scores_simd(query, targets);
}

// The scorers whose many-target routes have vector kernels check the
// processor; the others run scalar code only.
bool scorer_checks_processor(ScorerId id) {
    // Six ids return true; hamming, indel and true Damerau-Levenshtein, and any other id, return
    // false and run without the check.
    switch (id) {
        case ScorerId::levenshtein:
        case ScorerId::levenshtein_normalized:
        case ScorerId::osa:
        case ScorerId::osa_normalized:
        case ScorerId::jaro:
        case ScorerId::jaro_winkler:
            return true;
        default:
            return false;
    }
}

nb::list extract_by_scorer(nb::handle query, nb::handle targets, int32_t scorer_value, uint64_t k) {
    // The targets are read before the scorer value is checked, so unreadable targets raise before
    // an unknown scorer does.
    nb::tuple seq = target_sequence(targets);
    // valid_scorer_id rejects any value outside the known ids before the conversion below, so the
    // switch sees only accepted ids.
    if (!valid_scorer_id(scorer_value)) raise_value_error("unknown Scorer value");
    const ScorerId scorer = ScorerId(scorer_value);
    // The check follows the same list the top-k functions use, so extract and the matching *_top_k
    // raise in the same cases.
    if (scorer_checks_processor(scorer)) require_backend_cpu();
    // q_owner keeps the stable query alive while the raw pointer q is used in the switch.
    nb::object q_owner = stable_input(query);
    PyObject* q = q_owner.ptr();
    switch (scorer) {
        case ScorerId::levenshtein: return best_k(seq, levenshtein_scores(q, seq), k);
        case ScorerId::levenshtein_normalized:
            return best_k(seq, levenshtein_normalized_scores(q, seq), k);
        case ScorerId::osa: return best_k(seq, osa_scores(q, seq), k);
        case ScorerId::osa_normalized: return best_k(seq, osa_normalized_scores(q, seq), k);
        case ScorerId::hamming: return best_k(seq, hamming_dispatch::dispatch_scores(q, seq), k);
        case ScorerId::hamming_normalized:
            return best_k(seq, hamming_dispatch::dispatch_normalized_scores(q, seq), k);
        case ScorerId::jaro: return best_k(seq, jaro_similarities_any_route(q, seq), k);
        case ScorerId::jaro_winkler:
            // extract uses default WinklerParams; only jaro_winkler_top_k and
            // jaro_winkler_similarities take the prefix parameters from the caller.
            return best_k(seq, jaro_winkler_similarities_any_route(q, seq, WinklerParams{}), k);
        case ScorerId::indel: return best_k(seq, indel_dispatch::dispatch_scores(q, seq), k);
        case ScorerId::indel_normalized:
            return best_k(seq, indel_dispatch::dispatch_normalized_scores(q, seq), k);
        case ScorerId::true_damerau:
            return best_k(seq, true_damerau_dispatch::dispatch_scores(q, seq), k);
        case ScorerId::true_damerau_normalized:
            return best_k(seq, true_damerau_dispatch::dispatch_normalized_scores(q, seq), k);
    }
    return nb::list();  // not reached: the id was checked above
}

}  // namespace

void register_metric_top_k_functions(nb::module_& m) {
    // The Checked flags here match scorer_checks_processor: true for Levenshtein, OSA and Jaro,
    // false for Hamming, Indel and true Damerau-Levenshtein.
    m.def("levenshtein_top_k", metric_top_k<levenshtein_scores, true>, MORVANE_ARGS_TARGETS_K);
    m.def("levenshtein_normalized_top_k", metric_top_k<levenshtein_normalized_scores, true>,
          MORVANE_ARGS_TARGETS_K);
    m.def("damerau_levenshtein_top_k", metric_top_k<osa_scores, true>, MORVANE_ARGS_TARGETS_K);
    m.def("damerau_levenshtein_normalized_top_k", metric_top_k<osa_normalized_scores, true>,
          MORVANE_ARGS_TARGETS_K);
    m.def("hamming_top_k", metric_top_k<hamming_dispatch::dispatch_scores, false>,
          MORVANE_ARGS_TARGETS_K);
    m.def("hamming_normalized_top_k",
          metric_top_k<hamming_dispatch::dispatch_normalized_scores, false>, MORVANE_ARGS_TARGETS_K);
    m.def("indel_top_k", metric_top_k<indel_dispatch::dispatch_scores, false>, MORVANE_ARGS_TARGETS_K);
    m.def("indel_normalized_top_k",
          metric_top_k<indel_dispatch::dispatch_normalized_scores, false>, MORVANE_ARGS_TARGETS_K);
    m.def("true_damerau_levenshtein_top_k",
          metric_top_k<true_damerau_dispatch::dispatch_scores, false>, MORVANE_ARGS_TARGETS_K);
    m.def("true_damerau_levenshtein_normalized_top_k",
          metric_top_k<true_damerau_dispatch::dispatch_normalized_scores, false>,
          MORVANE_ARGS_TARGETS_K);
    m.def("jaro_top_k", metric_top_k<jaro_similarities_any_route, true>, MORVANE_ARGS_TARGETS_K);
    // A lambda is needed because this function takes the three prefix parameters after k; it keeps
    // the order targets, processor check, query.
    m.def(
        "jaro_winkler_top_k",
        [](nb::handle query, nb::handle targets, uint64_t k, double prefix_weight,
           double prefix_threshold, uint64_t prefix_cap) {
            nb::tuple seq = target_sequence(targets);
            require_backend_cpu();
            nb::object q = stable_input(query);
            const WinklerParams p{prefix_cap, prefix_weight, prefix_threshold};
            return best_k(seq, jaro_winkler_similarities_any_route(q.ptr(), seq, p), k);
        },
        MORVANE_ARGS_TARGETS_K_PREFIX);
}

// extract takes the scorer as an int32 value and checks it at call time, not at binding time.
void register_extract_function(nb::module_& m) { m.def("extract", extract_by_scorer, MORVANE_ARGS_TARGETS_SCORER_K); }

}  // namespace morvane
