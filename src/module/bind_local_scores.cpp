// Local alignment score rows (not built yet).
#include "module/registration.hpp"

namespace morvane {

void register_local_score_rows(nb::module_&) {}
void register_local_farrar_rows(nb::module_&) {}
void register_smith_waterman_top_k_row(nb::module_&) {}

}  // namespace morvane
