// What the AVX2 module `_vexa` is made of: its vector backend, the routes
// only it carries and its processor check. Every difference between the two
// modules is a member here and in module_vexb.hpp; code asks
// `BuildModule::...` (simd_ops.hpp) instead of testing the module macro.
// Constants only: baseline units include this header.
#pragma once

namespace morvane {

namespace backend_vexa {
struct SimdOps;
}

struct ModuleVexa {
    using SimdOps = backend_vexa::SimdOps;
    // Many-target scoring over one shared profile and the prepared batch
    // objects (`_prepare_*_scores`, `*_scores_prepared`).
    static constexpr bool batch_routes = true;
    // Local linear CIGARs and paths with gap <= 0 traced score-first from
    // direction bits; affine paths by the striped affine traceback.
    static constexpr bool striped_tracebacks = true;
    // Local score kernels for a query of exactly 1024 positions.
    static constexpr bool kernels_1024 = true;
    // The CIGAR routes hand the traceback driver the expected score.
    static constexpr bool cigar_routes_supply_expected = true;
    // The processor check: the compiler runtime's AVX2 bit.
    static constexpr bool checks_avx10 = false;
    static constexpr bool requires_avx10_bits = false;
    static constexpr const char* backend_missing =
        "x86 AVX2 backend is not available on this machine";
};

}  // namespace morvane
