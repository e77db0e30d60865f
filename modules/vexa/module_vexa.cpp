// Entry point of the AVX2 module.
#include "module/registration.hpp"

NB_MODULE(_vexa, m) { morvane::define_module(m, "x86 AVX2 alignment backend."); }
