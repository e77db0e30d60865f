// Single-query top-k rows of the metrics and extract.
#include "metrics/hamming_dispatch.hpp"
#include "metrics/indel_dispatch.hpp"
#include "metrics/jaro_dispatch.hpp"
#include "metrics/levenshtein_scores.hpp"
#include "metrics/osa_scores.hpp"
#include "metrics/true_damerau_dispatch.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/forms.hpp"
#include "module/registration.hpp"
#include "module/top_k_results.hpp"

namespace morvane {

using namespace forms;

namespace {

// Distances (integers) keep the k smallest; similarities (doubles) the k
// largest.
nb::list best_k(const nb::tuple& targets, const std::vector<int64_t>& scores, uint64_t k) {
    return top_k_int_results(targets, scores, k, false);
}

nb::list best_k(const nb::tuple& targets, const std::vector<double>& scores, uint64_t k) {
    return top_k_float_results(targets, scores, k, true);
}

// targets, then the processor check where the row has one, then the scores.
template <auto Scores, bool Checked>
nb::list metric_top_k(nb::handle query, nb::handle targets, uint64_t k) {
    nb::tuple seq = target_sequence(targets);
    if (Checked) require_backend_cpu();
    nb::object q = stable_input(query);
    return best_k(seq, Scores(q.ptr(), seq), k);
}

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

nb::list extract_by_scorer(nb::handle query, nb::handle targets, int32_t scorer, uint64_t k) {
    nb::tuple seq = target_sequence(targets);
    if (scorer < 0 || scorer > 11) raise_value_error("unknown Scorer value");
    const bool checked = scorer <= 3 || scorer == 6 || scorer == 7;
    if (checked) require_backend_cpu();
    nb::object q_owner = stable_input(query);
    PyObject* q = q_owner.ptr();
    switch (scorer) {
        case 0: return best_k(seq, levenshtein_scores(q, seq), k);
        case 1: return best_k(seq, levenshtein_normalized_scores(q, seq), k);
        case 2: return best_k(seq, osa_scores(q, seq), k);
        case 3: return best_k(seq, osa_normalized_scores(q, seq), k);
        case 4: return best_k(seq, hamming_dispatch::dispatch_scores(q, seq), k);
        case 5: return best_k(seq, hamming_dispatch::dispatch_normalized_scores(q, seq), k);
        case 6: return best_k(seq, jaro_similarities_any_route(q, seq), k);
        case 7: return best_k(seq, jaro_winkler_similarities_any_route(q, seq, WinklerParams{}), k);
        case 8: return best_k(seq, indel_dispatch::dispatch_scores(q, seq), k);
        case 9: return best_k(seq, indel_dispatch::dispatch_normalized_scores(q, seq), k);
        case 10: return best_k(seq, true_damerau_dispatch::dispatch_scores(q, seq), k);
        default:  // 11
            return best_k(seq, true_damerau_dispatch::dispatch_normalized_scores(q, seq), k);
    }
}

}  // namespace

void register_metric_top_k_rows(nb::module_& m) {
    m.def("levenshtein_top_k", metric_top_k<levenshtein_scores, true>, MORVANE_FORM_K);
    m.def("levenshtein_normalized_top_k", metric_top_k<levenshtein_normalized_scores, true>,
          MORVANE_FORM_K);
    m.def("damerau_levenshtein_top_k", metric_top_k<osa_scores, true>, MORVANE_FORM_K);
    m.def("damerau_levenshtein_normalized_top_k", metric_top_k<osa_normalized_scores, true>,
          MORVANE_FORM_K);
    m.def("hamming_top_k", metric_top_k<hamming_dispatch::dispatch_scores, false>,
          MORVANE_FORM_K);
    m.def("hamming_normalized_top_k",
          metric_top_k<hamming_dispatch::dispatch_normalized_scores, false>, MORVANE_FORM_K);
    m.def("indel_top_k", metric_top_k<indel_dispatch::dispatch_scores, false>, MORVANE_FORM_K);
    m.def("indel_normalized_top_k",
          metric_top_k<indel_dispatch::dispatch_normalized_scores, false>, MORVANE_FORM_K);
    m.def("true_damerau_levenshtein_top_k",
          metric_top_k<true_damerau_dispatch::dispatch_scores, false>, MORVANE_FORM_K);
    m.def("true_damerau_levenshtein_normalized_top_k",
          metric_top_k<true_damerau_dispatch::dispatch_normalized_scores, false>,
          MORVANE_FORM_K);
    m.def("jaro_top_k", metric_top_k<jaro_similarities_any_route, true>, MORVANE_FORM_K);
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
        MORVANE_FORM_KJ);
}

void register_extract_row(nb::module_& m) { m.def("extract", extract_by_scorer, MORVANE_FORM_E); }

}  // namespace morvane
