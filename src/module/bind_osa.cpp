// Optimal string alignment functions: damerau_levenshtein_score,
// damerau_levenshtein_normalized_score (pair), then the many-target functions.
#include "module/metrics/osa_dispatch.hpp"
#include "module/errors.hpp"
#include "module/numpy_result.hpp"
#include "module/parameter_lists.hpp"
#include "module/registration.hpp"

namespace morvane {

using namespace parameter_lists;

// These functions pass the raw handles on, with no stable_input; the many-target ones also pass
// targets.ptr() instead of a tuple from target_sequence, so reading the inputs is left to the OSA
// routines.
void register_osa_functions(nb::module_& m) {
    m.def(
        "damerau_levenshtein_score",
        [](nb::handle query, nb::handle target) -> int64_t {
            // The explicit conversion gives the binding an int64_t result whatever type
            // osa_pair_distance returns.
            return int64_t(osa_pair_distance(query.ptr(), target.ptr()));
        },
        MORVANE_ARGS_PAIR);
    m.def(
        "damerau_levenshtein_normalized_score",
        [](nb::handle query, nb::handle target) -> double {
            return osa_pair_normalized(query.ptr(), target.ptr());
        },
        MORVANE_ARGS_PAIR);
    m.def(
        "damerau_levenshtein_scores",
        [](nb::handle query, nb::handle targets) {
            // The processor check comes before either input is read.
            require_backend_cpu();
            return to_numpy_int64(osa_scores_simd(query.ptr(), targets.ptr()));
        },
        MORVANE_ARGS_TARGETS);
    m.def(
        "damerau_levenshtein_normalized_scores",
        [](nb::handle query, nb::handle targets) {
            require_backend_cpu();
            return to_numpy_float64(osa_normalized_scores_simd(query.ptr(), targets.ptr()));
        },
        MORVANE_ARGS_TARGETS);
}

}  // namespace morvane
