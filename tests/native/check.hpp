// check() of the native test programs: prints each failed check, counts
// them all; main() ends with `return report();`, which prints the closing
// count and gives the exit status (non-zero on any failure).
#pragma once
#include <cstdio>
#include <string>

namespace native_test {

inline int passed = 0;
inline int failed = 0;

inline void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
}

inline int report() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace native_test

using native_test::check;
using native_test::report;
