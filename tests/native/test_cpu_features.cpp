// Table test of the second module's processor predicate. Prints one line per
// case and a closing count; exits non-zero on any failure.
#include <cstdio>

#include "module/cpu_features.hpp"

#include "check.hpp"

using namespace morvane;

namespace {

// Sets every bit the predicate reads. The XCR0 value holds the SSE, AVX, opmask, ZMM_Hi256 and
// Hi16_ZMM bits that the cases below clear one at a time.
CpuidSnapshot all_present() {
    CpuidSnapshot s;
    s.max_leaf = 0x24;
    s.leaf1_ecx = cpu_bits::osxsave;
    s.leaf7_ebx = cpu_bits::avx512f | cpu_bits::avx512bw | cpu_bits::avx512vl;
    s.leaf7_1_edx = cpu_bits::avx10;
    s.leaf24_ebx = cpu_bits::avx10_vl256;
    s.xcr0 = 0xE7;
    return s;
}

// One edit of the full snapshot with the results expected from the predicate with the AVX10 bits
// required (strict) and waived.
struct Case {
    const char* name;
    void (*edit)(CpuidSnapshot&);
    bool strict;  // expected with the AVX10 bits required
    bool waived;  // expected in the test build
};

// Cases that lose only an AVX10 requirement (the AVX10 bit, max leaf 0x23 which leaves leaf 0x24
// unread, or the 256-bit length) fail strict but pass waived. Every AVX-512 or XCR0 case fails
// both.
const Case cases[] = {
    {"all present", [](CpuidSnapshot&) {}, true, true},
    {"no OSXSAVE", [](CpuidSnapshot& s) { s.leaf1_ecx = 0; }, false, false},
    {"XCR0 without opmask", [](CpuidSnapshot& s) { s.xcr0 &= ~uint64_t(0x20); }, false, false},
    {"XCR0 without ZMM_Hi256", [](CpuidSnapshot& s) { s.xcr0 &= ~uint64_t(0x40); }, false, false},
    {"XCR0 without Hi16_ZMM", [](CpuidSnapshot& s) { s.xcr0 &= ~uint64_t(0x80); }, false, false},
    {"XCR0 without AVX", [](CpuidSnapshot& s) { s.xcr0 &= ~uint64_t(0x4); }, false, false},
    {"XCR0 without SSE", [](CpuidSnapshot& s) { s.xcr0 &= ~uint64_t(0x2); }, false, false},
    {"no AVX512F", [](CpuidSnapshot& s) { s.leaf7_ebx &= ~cpu_bits::avx512f; }, false, false},
    {"no AVX512BW", [](CpuidSnapshot& s) { s.leaf7_ebx &= ~cpu_bits::avx512bw; }, false, false},
    {"no AVX512VL", [](CpuidSnapshot& s) { s.leaf7_ebx &= ~cpu_bits::avx512vl; }, false, false},
    {"no AVX10 bit", [](CpuidSnapshot& s) { s.leaf7_1_edx = 0; }, false, true},
    {"max leaf 0x23", [](CpuidSnapshot& s) { s.max_leaf = 0x23; }, false, true},
    {"no 256-bit length", [](CpuidSnapshot& s) { s.leaf24_ebx = 1u << 18; }, false, true},
    {"version bits ignored", [](CpuidSnapshot& s) { s.leaf24_ebx |= 0xFF; }, true, true},
    {"AVX10 without AVX-512 state",
     [](CpuidSnapshot& s) { s.xcr0 = 0x7; }, false, false},
};

}  // namespace

int main() {
    for (const Case& c : cases) {
        // A fresh snapshot for each case, so that edits never add up.
        CpuidSnapshot s = all_present();
        c.edit(s);
        // The second argument selects whether the AVX10 bits are required.
        bool strict = vexb_backend_usable(s, true);
        bool waived = vexb_backend_usable(s, false);
        bool ok = strict == c.strict && waived == c.waived;
        check(ok, c.name);
    }
    return report();
}
