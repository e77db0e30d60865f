// The vector backend of this build. Kernel units only.
#pragma once
#include "simd/simd_ops.hpp"

#if defined(MORVANE_MODULE_VEXB)
#include "simd/backend_vexb.hpp"
#else
#include "simd/backend_vexa.hpp"
#endif
