/*
 * Pair Jaro kernels on plain buffers, plus the capped common prefix used by the Winkler boost. The
 * bit-parallel kernel takes byte strings of at most 64 symbols: each target position takes the
 * lowest unmatched query position of the same byte within the match window. The scalar template
 * takes any token width: each query position takes the first unflagged target position within the
 * window. Both then pair matched positions in ascending order to count transpositions and finish
 * with jaro_from_counts.
 */
#include "metrics/jaro_kernels.hpp"

#include <algorithm>
#include <vector>

#include "metrics/bit_count.hpp"
#include "scoring/stop_poll.hpp"
#include "simd/instances.hpp"

namespace morvane {

double jaro_bitparallel64(const uint8_t* a, size_t n, const uint8_t* b, size_t m) {
    if (n == 0 && m == 0) return 1.0;
    if (n == 0 || m == 0) return 0.0;
    // Bit i of pattern[x] is set where query byte i equals x.
    uint64_t pattern[256] = {};
    for (size_t i = 0; i < n; ++i) pattern[a[i]] |= uint64_t(1) << i;
    const uint64_t w = jaro_window(n, m);
    uint64_t q_matched = 0, t_matched = 0;
    for (size_t j = 0; j < m; ++j) {
        const uint64_t lo = j > w ? j - w : 0;
        // Window spans query bits lo to hi - 1: with n = m = 10, w = 4 and j = 2, lo = 0 and hi =
        // 7, bits 0 to 6.
        const uint64_t hi = std::min<uint64_t>(j + w + 1, n);
        if (lo >= hi) continue;
        // hi can be 64, and shifting a 64-bit one by 64 is undefined, so the full mask is taken
        // directly.
        const uint64_t upper = hi == 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
        const uint64_t window = upper & (~uint64_t(0) << lo);
        const uint64_t cand = pattern[b[j]] & ~q_matched & window;
        if (cand) {
            // cand & -cand isolates the lowest candidate bit, the smallest matching query
            // position.
            q_matched |= cand & (0 - cand);
            t_matched |= uint64_t(1) << j;
        }
    }
    const uint64_t c = count_bits(q_matched);
    if (c == 0) return 0.0;
    uint64_t t = 0;
    // The k-th matched query position pairs with the k-th matched target position; each differing
    // pair counts, and jaro_from_counts halves the count.
    while (q_matched) {
        const int qi = __builtin_ctzll(q_matched), ti = __builtin_ctzll(t_matched);
        t += uint64_t(a[qi] != b[ti]);
        q_matched &= q_matched - 1;
        t_matched &= t_matched - 1;
    }
    return jaro_from_counts(c, t, n, m);
}

template <typename T>
double jaro_scalar(const T* a, size_t n, const T* b, size_t m) {
    if (n == 0 && m == 0) return 1.0;
    if (n == 0 || m == 0) return 0.0;
    const uint64_t w = jaro_window(n, m);
    std::vector<uint8_t> q_flag(n, 0), t_flag(m, 0);
    uint64_t c = 0;
    StopPoll poll;
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i > w ? i - w : 0;
        const size_t hi = std::min<uint64_t>(m, uint64_t(i) + w + 1);
        poll.cells(hi > lo ? hi - lo : 0);
        for (size_t j = lo; j < hi; ++j) {
            if (!t_flag[j] && b[j] == a[i]) {
                q_flag[i] = t_flag[j] = 1;
                ++c;
                break;
            }
        }
    }
    if (c == 0) return 0.0;
    uint64_t t = 0;
    size_t k = 0;
    // Query and target flags are set in pairs, so each flagged query position finds one flagged
    // target position ahead of k.
    for (size_t i = 0; i < n; ++i) {
        if (!q_flag[i]) continue;
        while (!t_flag[k]) ++k;
        t += uint64_t(a[i] != b[k]);
        ++k;
    }
    return jaro_from_counts(c, t, n, m);
}

template <typename T>
uint64_t capped_common_prefix(const T* a, size_t n, const T* b, size_t m, uint64_t cap) {
    uint64_t limit = std::min<uint64_t>(n, m);
    // The prefix length never exceeds the shorter length or cap.
    if (cap < limit) limit = cap;
    uint64_t p = 0;
    while (p < limit && a[p] == b[p]) ++p;
    return p;
}

// Explicit instantiations for each word type, matching the extern template declarations in the
// header.
#define MORVANE_INSTANCES(T)                                                                       \
    template double jaro_scalar<T>(const T*, size_t, const T*, size_t);                            \
    template uint64_t capped_common_prefix<T>(const T*, size_t, const T*, size_t, uint64_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
