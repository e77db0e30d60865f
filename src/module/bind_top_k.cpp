// Single-query top-k rows and extract (not built yet).
#include "module/registration.hpp"

namespace morvane {

void register_metric_top_k_rows(nb::module_&) {}
void register_extract_row(nb::module_&) {}

}  // namespace morvane
