// Levenshtein rows: levenshtein_score, levenshtein_normalized_score (pair);
// the many-target rows follow them.
#include "metrics/levenshtein.hpp"
#include "module/arguments.hpp"
#include "module/forms.hpp"
#include "module/registration.hpp"

namespace morvane {

using namespace forms;

void register_levenshtein_rows(nb::module_& m) {
    m.def(
        "levenshtein_score",
        [](nb::handle query, nb::handle target, nb::handle score_cutoff) -> int64_t {
            int64_t cutoff = convert_score_cutoff(score_cutoff);
            return int64_t(levenshtein_pair_distance(query.ptr(), target.ptr(), cutoff));
        },
        MORVANE_FORM_C);
    m.def(
        "levenshtein_normalized_score",
        [](nb::handle query, nb::handle target, nb::handle score_cutoff) -> double {
            int64_t cutoff = convert_score_cutoff(score_cutoff);
            return levenshtein_pair_normalized(query.ptr(), target.ptr(), cutoff);
        },
        MORVANE_FORM_C);
}

}  // namespace morvane
