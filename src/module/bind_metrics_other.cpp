// Hamming, Indel, unrestricted Damerau-Levenshtein and Jaro functions.
#include "module/metrics/hamming_dispatch.hpp"
#include "module/metrics/indel_dispatch.hpp"
#include "module/metrics/jaro_dispatch.hpp"
#include "module/metrics/true_damerau_dispatch.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/numpy_result.hpp"
#include "module/parameter_lists.hpp"
#include "module/registration.hpp"

namespace morvane {

using namespace parameter_lists;

namespace {

using IntScores = std::vector<int64_t> (*)(PyObject*, const nb::tuple&);
using FloatScores = std::vector<double> (*)(PyObject*, const nb::tuple&);

// The four functions of a distance family: pair, normalised pair, and their
// many-target twins (no processor check in these families).
template <int64_t (*Pair)(PyObject*, PyObject*), double (*Normalized)(PyObject*, PyObject*),
          IntScores Scores, FloatScores NormalizedScores>
void register_distance_functions(nb::module_& m, const char* score, const char* normalized_score,
                            const char* scores, const char* normalized_scores) {
    m.def(
        score,
        [](nb::handle query, nb::handle target) -> int64_t {
            // q and t hold the stable objects until Pair returns, so the raw pointers passed to
            // Pair stay valid for the whole call.
            nb::object q = stable_input(query), t = stable_input(target);
            return Pair(q.ptr(), t.ptr());
        },
        MORVANE_ARGS_PAIR);
    m.def(
        normalized_score,
        [](nb::handle query, nb::handle target) -> double {
            nb::object q = stable_input(query), t = stable_input(target);
            return Normalized(q.ptr(), t.ptr());
        },
        MORVANE_ARGS_PAIR);
    // The scores vector from the family's many-target routine becomes an int64 NumPy array with
    // one entry per target, in target order.
    m.def(
        scores,
        [](nb::handle query, nb::handle targets) {
            // targets are read before the query is made stable, so an error in the targets is
            // raised before any error in the query.
            nb::tuple seq = target_sequence(targets);
            nb::object q = stable_input(query);
            return to_numpy_int64(Scores(q.ptr(), seq));
        },
        MORVANE_ARGS_TARGETS);
    m.def(
        normalized_scores,
        [](nb::handle query, nb::handle targets) {
            nb::tuple seq = target_sequence(targets);
            nb::object q = stable_input(query);
            // Normalised results become a float64 array; the vector element type (double) fixes
            // the array dtype.
            return to_numpy_float64(NormalizedScores(q.ptr(), seq));
        },
        MORVANE_ARGS_TARGETS);
}

}  // namespace

void register_hamming_functions(nb::module_& m) {
    // The template arguments must follow the order of the name arguments: pair, normalised pair,
    // many, many normalised; swapping two would bind a routine under the wrong name.
    register_distance_functions<hamming_pair_distance, hamming_pair_normalized,
                           hamming_dispatch::dispatch_scores,
                           hamming_dispatch::dispatch_normalized_scores>(
        m, "hamming_score", "hamming_normalized_score", "hamming_scores",
        "hamming_normalized_scores");
}

void register_indel_functions(nb::module_& m) {
    register_distance_functions<indel_pair_distance, indel_pair_normalized,
                           indel_dispatch::dispatch_scores,
                           indel_dispatch::dispatch_normalized_scores>(
        m, "indel_score", "indel_normalized_score", "indel_scores", "indel_normalized_scores");
}

void register_true_damerau_functions(nb::module_& m) {
    // These Python names carry the word true_ to keep this unrestricted family apart from the
    // damerau_levenshtein names, which bind_osa.cpp gives to the optimal string alignment
    // functions.
    register_distance_functions<true_damerau_pair_distance, true_damerau_pair_normalized,
                           true_damerau_dispatch::dispatch_scores,
                           true_damerau_dispatch::dispatch_normalized_scores>(
        m, "true_damerau_levenshtein_score", "true_damerau_levenshtein_normalized_score",
        "true_damerau_levenshtein_scores", "true_damerau_levenshtein_normalized_scores");
    // The two top-k functions of this family are registered with the other
    // top-k functions, in registration order (bind_top_k.cpp).
}

void register_jaro_functions(nb::module_& m) {
    m.def(
        "jaro_similarity",
        [](nb::handle query, nb::handle target) -> double {
            // No processor check here: the pair Jaro functions go straight to the pair routine,
            // while the many-target versions below check first.
            nb::object q = stable_input(query), t = stable_input(target);
            return jaro_pair_similarity(q.ptr(), t.ptr());
        },
        MORVANE_ARGS_PAIR);
    m.def(
        "jaro_winkler_similarity",
        [](nb::handle query, nb::handle target, double prefix_weight, double prefix_threshold,
           uint64_t prefix_cap) -> double {
            nb::object q = stable_input(query), t = stable_input(target);
            // The braces put prefix_cap first, then weight and threshold; the Python arguments
            // arrive as weight, threshold, cap, and every WinklerParams built in these files uses
            // the cap-first order.
            return jaro_winkler_pair_similarity(q.ptr(), t.ptr(),
                                                {prefix_cap, prefix_weight, prefix_threshold});
        },
        MORVANE_ARGS_PAIR_PREFIX);
    m.def(
        "jaro_similarities",
        [](nb::handle query, nb::handle targets) {
            // Here the processor check runs before the targets are read, the reverse of the top-k
            // functions, so on a failing check the targets are never consumed.
            require_backend_cpu();
            nb::tuple seq = target_sequence(targets);
            nb::object q = stable_input(query);
            return to_numpy_float64(jaro_similarities_any_route(q.ptr(), seq));
        },
        MORVANE_ARGS_TARGETS);
    m.def(
        "jaro_winkler_similarities",
        [](nb::handle query, nb::handle targets, double prefix_weight, double prefix_threshold,
           uint64_t prefix_cap) {
            require_backend_cpu();
            nb::tuple seq = target_sequence(targets);
            nb::object q = stable_input(query);
            // The same three parameters as the pair function, built once and applied to every
            // target.
            const WinklerParams p{prefix_cap, prefix_weight, prefix_threshold};
            return to_numpy_float64(jaro_winkler_similarities_any_route(q.ptr(), seq, p));
        },
        MORVANE_ARGS_TARGETS_PREFIX);
}

}  // namespace morvane
