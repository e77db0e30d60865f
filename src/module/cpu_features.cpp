/*
 * Reads processor feature words through CPUID and XGETBV into a snapshot, then decides from that
 * snapshot alone whether the vexb backend can run. The predicates build on each other. The OS must
 * first enable the register state, then the AVX-512 instruction bits must be present, then
 * AVX10/256 unless that requirement is waived.
 */
#include "module/cpu_features.hpp"

#include <cpuid.h>

namespace morvane {

bool avx512_state_usable(const CpuidSnapshot& s) {
    if (!(s.leaf1_ecx & cpu_bits::osxsave)) return false;
    // Every bit of the mask must be set, so the OS must save the opmask and upper ZMM state, not
    // just AVX.
    return (s.xcr0 & cpu_bits::xcr0_avx512_state) == cpu_bits::xcr0_avx512_state;
}

bool avx512_f_vl_bw_usable(const CpuidSnapshot& s) {
    const uint32_t need = cpu_bits::avx512f | cpu_bits::avx512bw | cpu_bits::avx512vl;
    return avx512_state_usable(s) && (s.leaf7_ebx & need) == need;
}

bool avx10_256_usable(const CpuidSnapshot& s) {
    // leaf24_ebx is only trusted when max_leaf reaches that leaf; on an older processor it stays 0
    // and the test fails.
    return avx512_state_usable(s) && (s.leaf7_1_edx & cpu_bits::avx10) &&
           s.max_leaf >= cpu_bits::avx10_leaf && (s.leaf24_ebx & cpu_bits::avx10_vl256);
}

bool vexb_backend_usable(const CpuidSnapshot& s, bool require_avx10) {
    if (!avx512_f_vl_bw_usable(s)) return false;
    return !require_avx10 || avx10_256_usable(s);
}

CpuidSnapshot read_cpuid_snapshot() {
    CpuidSnapshot s;
    unsigned a, b, c, d;
    s.max_leaf = __get_cpuid_max(0, nullptr);
    if (s.max_leaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) s.leaf1_ecx = c;
    if (s.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        s.leaf7_ebx = b;
        __cpuid_count(7, 1, a, b, c, d);
        s.leaf7_1_edx = d;
    }
    if (s.max_leaf >= cpu_bits::avx10_leaf) {
        __cpuid_count(cpu_bits::avx10_leaf, 0, a, b, c, d);
        s.leaf24_ebx = b;
    }
    // XGETBV faults unless the OS has enabled it (OSXSAVE).
    if (s.leaf1_ecx & cpu_bits::osxsave) {
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        s.xcr0 = (uint64_t(hi) << 32) | lo;
    }
    return s;
}

}  // namespace morvane
