// Hamming, Indel, unrestricted Damerau-Levenshtein and Jaro rows (not built yet).
#include "module/registration.hpp"

namespace morvane {

void register_hamming_rows(nb::module_&) {}
void register_indel_rows(nb::module_&) {}
void register_true_damerau_rows(nb::module_&) {}
void register_jaro_rows(nb::module_&) {}

}  // namespace morvane
