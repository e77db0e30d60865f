// Global alignment score rows (not built yet).
#include "module/registration.hpp"

namespace morvane {

void register_global_prepared_affine_rows(nb::module_&) {}
void register_global_score_rows(nb::module_&) {}

}  // namespace morvane
