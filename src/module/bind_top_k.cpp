// Single-query top-k rows of the metrics and extract.
#include "cdist/cdist_topk.hpp"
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

namespace morvane {

using namespace forms;

namespace {

using IntScores = std::vector<int64_t> (*)(PyObject*, const nb::tuple&);
using FloatScores = std::vector<double> (*)(PyObject*, const nb::tuple&);

// Distances keep the k smallest; similarities the k largest.
template <IntScores Scores, bool Checked>
nb::list distance_top_k(nb::handle query, nb::handle targets, uint64_t k) {
    nb::tuple seq = target_sequence(targets);
    if (Checked) require_backend_cpu();
    nb::object q = stable_input(query);
    return top_k_int_results(seq, Scores(q.ptr(), seq), k, false);
}

template <FloatScores Scores, bool Checked>
nb::list similarity_top_k(nb::handle query, nb::handle targets, uint64_t k) {
    nb::tuple seq = target_sequence(targets);
    if (Checked) require_backend_cpu();
    nb::object q = stable_input(query);
    return top_k_float_results(seq, Scores(q.ptr(), seq), k, true);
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
        case 0: return top_k_int_results(seq, levenshtein_scores(q, seq), k, false);
        case 1: return top_k_float_results(seq, levenshtein_normalized_scores(q, seq), k, true);
        case 2: return top_k_int_results(seq, osa_scores(q, seq), k, false);
        case 3: return top_k_float_results(seq, osa_normalized_scores(q, seq), k, true);
        case 4: return top_k_int_results(seq, hamming_dispatch::dispatch_scores(q, seq), k, false);
        case 5:
            return top_k_float_results(seq, hamming_dispatch::dispatch_normalized_scores(q, seq), k,
                                       true);
        case 6: return top_k_float_results(seq, jaro_similarities_any_route(q, seq), k, true);
        case 7:
            return top_k_float_results(
                seq, jaro_winkler_similarities_any_route(q, seq, WinklerParams{}), k, true);
        case 8: return top_k_int_results(seq, indel_dispatch::dispatch_scores(q, seq), k, false);
        case 9:
            return top_k_float_results(seq, indel_dispatch::dispatch_normalized_scores(q, seq), k,
                                       true);
        case 10:
            return top_k_int_results(seq, true_damerau_dispatch::dispatch_scores(q, seq), k, false);
        default:  // 11
            return top_k_float_results(
                seq, true_damerau_dispatch::dispatch_normalized_scores(q, seq), k, true);
    }
}

}  // namespace

void register_metric_top_k_rows(nb::module_& m) {
    m.def("levenshtein_top_k", distance_top_k<levenshtein_scores, true>, MORVANE_FORM_K);
    m.def("levenshtein_normalized_top_k", similarity_top_k<levenshtein_normalized_scores, true>,
          MORVANE_FORM_K);
    m.def("damerau_levenshtein_top_k", distance_top_k<osa_scores, true>, MORVANE_FORM_K);
    m.def("damerau_levenshtein_normalized_top_k", similarity_top_k<osa_normalized_scores, true>,
          MORVANE_FORM_K);
    m.def("hamming_top_k", distance_top_k<hamming_dispatch::dispatch_scores, false>,
          MORVANE_FORM_K);
    m.def("hamming_normalized_top_k",
          similarity_top_k<hamming_dispatch::dispatch_normalized_scores, false>, MORVANE_FORM_K);
    m.def("indel_top_k", distance_top_k<indel_dispatch::dispatch_scores, false>, MORVANE_FORM_K);
    m.def("indel_normalized_top_k",
          similarity_top_k<indel_dispatch::dispatch_normalized_scores, false>, MORVANE_FORM_K);
    m.def("true_damerau_levenshtein_top_k",
          distance_top_k<true_damerau_dispatch::dispatch_scores, false>, MORVANE_FORM_K);
    m.def("true_damerau_levenshtein_normalized_top_k",
          similarity_top_k<true_damerau_dispatch::dispatch_normalized_scores, false>,
          MORVANE_FORM_K);
    m.def("jaro_top_k", similarity_top_k<jaro_similarities_any_route, true>, MORVANE_FORM_K);
    m.def(
        "jaro_winkler_top_k",
        [](nb::handle query, nb::handle targets, uint64_t k, double prefix_weight,
           double prefix_threshold, uint64_t prefix_cap) {
            nb::tuple seq = target_sequence(targets);
            require_backend_cpu();
            nb::object q = stable_input(query);
            const WinklerParams p{prefix_cap, prefix_weight, prefix_threshold};
            return top_k_float_results(seq, jaro_winkler_similarities_any_route(q.ptr(), seq, p),
                                       k, true);
        },
        MORVANE_FORM_KJ);
}

void register_extract_row(nb::module_& m) { m.def("extract", extract_by_scorer, MORVANE_FORM_E); }

}  // namespace morvane
