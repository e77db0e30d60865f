// Processor probe for the second module's check: a snapshot of the CPUID and
// XGETBV words, and pure predicates over it so the rules can be table-tested.
#pragma once
#include <cstdint>

namespace morvane {

struct CpuidSnapshot {
    uint32_t max_leaf = 0;      // leaf 0 EAX
    uint32_t leaf1_ecx = 0;     // leaf 1 ECX (bit 27 OSXSAVE)
    uint32_t leaf7_ebx = 0;     // leaf 7 subleaf 0 EBX (AVX512F/BW/VL)
    uint32_t leaf7_1_edx = 0;   // leaf 7 subleaf 1 EDX (bit 19 AVX10)
    uint32_t leaf24_ebx = 0;    // leaf 0x24 subleaf 0 EBX (bit 17: 256-bit vectors)
    uint64_t xcr0 = 0;          // XGETBV(0), only read when OSXSAVE is set
};

namespace cpu_bits {
constexpr uint32_t osxsave = 1u << 27;
constexpr uint64_t xcr0_avx512_state = 0xE6;  // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
constexpr uint32_t avx512f = 1u << 16;
constexpr uint32_t avx512bw = 1u << 30;
constexpr uint32_t avx512vl = 1u << 31;
constexpr uint32_t avx10 = 1u << 19;
constexpr uint32_t avx10_vl256 = 1u << 17;
constexpr uint32_t avx10_leaf = 0x24;
}  // namespace cpu_bits

bool avx512_state_usable(const CpuidSnapshot& s);
bool avx512_f_vl_bw_usable(const CpuidSnapshot& s);
bool avx10_256_usable(const CpuidSnapshot& s);

// The second module's rule: AVX512F, VL and BW, then AVX10.1/256 unless the
// caller (the test build) waives the AVX10 bits.
bool vexb_backend_usable(const CpuidSnapshot& s, bool require_avx10);

CpuidSnapshot read_cpuid_snapshot();

}  // namespace morvane
