// Levenshtein functions: levenshtein_score, levenshtein_normalized_score (pair);
// the many-target functions follow them.
#include "module/metrics/levenshtein_dispatch.hpp"
#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/numpy_result.hpp"
#include "module/parameter_lists.hpp"
#include "module/registration.hpp"

namespace morvane {

using namespace parameter_lists;

// All four functions convert score_cutoff first. Any error from that conversion therefore arises
// before the sequences are handled.
void register_levenshtein_functions(nb::module_& m) {
    m.def(
        "levenshtein_score",
        [](nb::handle query, nb::handle target, nb::handle score_cutoff) -> int64_t {
            int64_t cutoff = convert_score_cutoff(score_cutoff);
            // The pair distance is cast to int64_t for the Python result.
            return int64_t(levenshtein_pair_distance(query.ptr(), target.ptr(), cutoff));
        },
        MORVANE_ARGS_PAIR_CUTOFF);
    m.def(
        "levenshtein_normalized_score",
        [](nb::handle query, nb::handle target, nb::handle score_cutoff) -> double {
            int64_t cutoff = convert_score_cutoff(score_cutoff);
            return levenshtein_pair_normalized(query.ptr(), target.ptr(), cutoff);
        },
        MORVANE_ARGS_PAIR_CUTOFF);
    m.def(
        "levenshtein_scores",
        [](nb::handle query, nb::handle targets, nb::handle score_cutoff) {
            int64_t cutoff = convert_score_cutoff(score_cutoff);
            // The many-target functions check the CPU backend after converting the cutoff and
            // before reading targets. The pair functions make no such call here.
            require_backend_cpu();
            return to_numpy_int64(levenshtein_scores_simd(query.ptr(), targets.ptr(), cutoff));
        },
        MORVANE_ARGS_TARGETS_CUTOFF);
    m.def(
        "levenshtein_normalized_scores",
        [](nb::handle query, nb::handle targets, nb::handle score_cutoff) {
            int64_t cutoff = convert_score_cutoff(score_cutoff);
            require_backend_cpu();
            // The normalized many-target scores come back as a NumPy float64 array, while the
            // plain distances above come back as int64.
            return to_numpy_float64(levenshtein_normalized_scores_simd(query.ptr(), targets.ptr(), cutoff));
        },
        MORVANE_ARGS_TARGETS_CUTOFF);
}

}  // namespace morvane
