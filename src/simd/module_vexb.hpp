// What the AVX10.1/256 module `_vexb` is made of, member for member against
// module_vexa.hpp: the other vector backend, no batch routes, no score-first
// masked or striped affine tracebacks (its affine paths come from the
// full-matrix kernels), no 1024-position kernels, and a processor check that
// reads the CPUID words. Constants only: baseline units include this header.
#pragma once

namespace morvane {

namespace backend_vexb {
struct SimdOps;
}

struct ModuleVexb {
    using SimdOps = backend_vexb::SimdOps;
    static constexpr bool batch_routes = false;
    static constexpr bool striped_tracebacks = false;
    static constexpr bool kernels_1024 = false;
    // The traceback driver's scalar score stands for the expected score.
    static constexpr bool cigar_routes_supply_expected = false;
    static constexpr bool checks_avx10 = true;
    // The test build skips the AVX10 bits so that the suite runs these
    // kernels on AVX-512 machines.
#if defined(MORVANE_SKIP_AVX10_CHECK)
    static constexpr bool requires_avx10_bits = false;
#else
    static constexpr bool requires_avx10_bits = true;
#endif
    static constexpr const char* backend_missing =
        "x86 AVX10.1 256-bit backend is not available on this machine";
};

}  // namespace morvane
