// Normalisers that turn a distance into a similarity.
#pragma once
#include <algorithm>
#include <cstdint>

namespace morvane {
namespace {

// 1 - d / len; an empty length gives 1.0, so two empty inputs count as equal. For example, d = 2
// and len = 8 give 0.75.
inline double normalize_by_length(uint64_t d, uint64_t len) {
    if (len == 0) return 1.0;
    return 1.0 - double(d) / double(len);
}

inline double normalize_by_sum(uint64_t d, uint64_t n, uint64_t m) {
    if (n + m == 0) return 1.0;
    return 1.0 - double(d) / double(n + m);
}

inline double normalize_by_max(uint64_t d, uint64_t n, uint64_t m) {
    uint64_t longest = std::max(n, m);
    if (longest == 0) return 1.0;
    double r = double(d) / double(longest);
    // The clamp keeps the result from going negative: d = 5, n = 3, m = 4 gives 0.0, and d = 1
    // gives 0.75.
    return r >= 1.0 ? 0.0 : 1.0 - r;
}

}  // namespace
}  // namespace morvane
