#include "metrics/indel_kernels.hpp"

#include <algorithm>
#include <unordered_map>

#include "metrics/blocked_pattern.hpp"
#include "metrics/diagonal_sweep.hpp"

namespace morvane {

namespace {

// Long queries: the insertion/deletion table, one anti-diagonal at a time.
template <typename T>
uint64_t indel_three_diagonals(const T* q, size_t n, const T* t, size_t m) {
    return sweep_edit_table<SweepRule::indel>(q, n, t, m);
}

}  // namespace

uint64_t indel_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    uint64_t pm[256] = {};
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](uint8_t c) { return pm[c]; });
}

void indel_one_word_many(const uint8_t* q, size_t n, const uint8_t* const* targets,
                         const uint64_t* lengths, size_t count, int64_t* out) {
    uint64_t pm[256] = {};
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    const uint64_t mask = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    const auto finish = [&](uint64_t v, uint64_t m) { return int64_t(m + 2 * count_bits(v & mask) - n); };
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const uint8_t *t0 = targets[k], *t1 = targets[k + 1], *t2 = targets[k + 2],
                      *t3 = targets[k + 3];
        const uint64_t common =
            std::min(std::min(lengths[k], lengths[k + 1]), std::min(lengths[k + 2], lengths[k + 3]));
        uint64_t v0 = mask, v1 = mask, v2 = mask, v3 = mask;
        for (uint64_t j = 0; j < common; ++j) {
            const uint64_t u0 = v0 & pm[t0[j]], u1 = v1 & pm[t1[j]], u2 = v2 & pm[t2[j]],
                           u3 = v3 & pm[t3[j]];
            v0 = (v0 + u0) | (v0 - u0);
            v1 = (v1 + u1) | (v1 - u1);
            v2 = (v2 + u2) | (v2 - u2);
            v3 = (v3 + u3) | (v3 - u3);
        }
        uint64_t v[4] = {v0, v1, v2, v3};
        for (size_t x = 0; x < 4; ++x) {
            const uint8_t* t = targets[k + x];
            for (uint64_t j = common; j < lengths[k + x]; ++j) {
                const uint64_t u = v[x] & pm[t[j]];
                v[x] = (v[x] + u) | (v[x] - u);
            }
            out[k + x] = finish(v[x], lengths[k + x]);
        }
    }
    for (; k < count; ++k) {
        uint64_t v = mask;
        for (uint64_t j = 0; j < lengths[k]; ++j) {
            const uint64_t u = v & pm[targets[k][j]];
            v = (v + u) | (v - u);
        }
        out[k] = finish(v, lengths[k]);
    }
}

uint64_t indel_distance_bytes(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    if (n == 0) return m;
    if (n <= 64) return indel_bitparallel64(q, n, t, m);
    if (m == 0) return n;
    BlockedPattern pattern(q, n);
    return indel_blocked(pattern, t, m);
}

template <typename T>
uint64_t indel_distance(const T* q, size_t n, const T* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    if (n > 64) return indel_three_diagonals(q, n, t, m);
    std::unordered_map<T, uint64_t> pm;
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](T c) {
        auto it = pm.find(c);
        return it == pm.end() ? uint64_t(0) : it->second;
    });
}

template uint64_t indel_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*, size_t);
template uint64_t indel_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*, size_t);
template uint64_t indel_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*, size_t);
template uint64_t indel_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*, size_t);

}  // namespace morvane
