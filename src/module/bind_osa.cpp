// Optimal string alignment rows (not built yet).
#include "module/registration.hpp"

namespace morvane {

void register_osa_rows(nb::module_&) {}

}  // namespace morvane
