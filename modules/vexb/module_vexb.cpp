// Entry point of the AVX10.1/256 module: the same sources built with the
// other vector backend and without the batch routes.
#include "module/registration.hpp"

NB_MODULE(_vexb, m) { morvane::define_module(m, "x86 AVX10.1 256-bit alignment backend."); }
