// Prepared batch rows, first module only (not built yet).
#include "module/registration.hpp"

namespace morvane {

void register_batch_rows(nb::module_&) {}

}  // namespace morvane
