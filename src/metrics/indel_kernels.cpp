/*
 * Defines the indel entry points on top of the one-word LCS helpers from its header. A single pair
 * picks the one-word, blocked or anti-diagonal kernel by token width and query length. A batch
 * form scores many byte targets against one query of at most 64 bytes and steps four targets at a
 * time. The batch builds its match table once and reads it for every target.
 */
#include "metrics/indel_kernels.hpp"

#include <algorithm>
#include <unordered_map>

#include "metrics/blocked_pattern.hpp"
#include "metrics/diagonal_sweep.hpp"
#include "simd/instances.hpp"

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
    // Each query position takes one bit of pm, so n cannot exceed 64.
    uint64_t pm[256] = {};
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    const auto word = [&pm](uint8_t c) { return pm[c]; };
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const uint8_t *t0 = targets[k], *t1 = targets[k + 1], *t2 = targets[k + 2],
                      *t3 = targets[k + 3];
        // The four chains only run together up to the shortest length. For example, lengths 5, 3,
        // 7 and 4 give 3 joint steps, then 2, 0, 4 and 1 steps alone.
        const uint64_t common =
            std::min(std::min(lengths[k], lengths[k + 1]), std::min(lengths[k + 2], lengths[k + 3]));
        uint64_t v0 = query_mask(n), v1 = v0, v2 = v0, v3 = v0;
        // The four chains share no state, so their steps can overlap in the processor instead of
        // waiting on one another.
        for (uint64_t j = 0; j < common; ++j) {
            v0 = lcs_step(v0, pm[t0[j]]);
            v1 = lcs_step(v1, pm[t1[j]]);
            v2 = lcs_step(v2, pm[t2[j]]);
            v3 = lcs_step(v3, pm[t3[j]]);
        }
        uint64_t v[4] = {v0, v1, v2, v3};
        for (size_t x = 0; x < 4; ++x) {
            const uint8_t* t = targets[k + x];
            // Each target finishes its own tail from the common length on, then turns its LCS word
            // into a distance.
            for (uint64_t j = common; j < lengths[k + x]; ++j) v[x] = lcs_step(v[x], pm[t[j]]);
            out[k + x] = int64_t(indel_from_lcs_word(v[x], n, lengths[k + x]));
        }
    }
    // Targets left over when count is not a multiple of four run one at a time.
    for (; k < count; ++k) out[k] = int64_t(indel_one_word(n, targets[k], lengths[k], word));
}

uint64_t indel_distance_bytes(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    if (n == 0) return m;
    if (n <= 64) return indel_bitparallel64(q, n, t, m);
    // The empty-target check comes before the blocked table is built, and the one-word path
    // handles it itself.
    if (m == 0) return n;
    BlockedPattern pattern(q, n);
    return indel_blocked(pattern, t, m);
}

template <typename T>
uint64_t indel_distance(const T* q, size_t n, const T* t, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    // Over 64 symbols, wide tokens go to the anti-diagonal sweep, because a hashed mask holds only
    // one word.
    if (n > 64) return indel_three_diagonals(q, n, t, m);
    std::unordered_map<T, uint64_t> pm;
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](T c) {
        auto it = pm.find(c);
        return it == pm.end() ? uint64_t(0) : it->second;
    });
}

// Instantiates indel_distance for each width that MORVANE_FOR_EACH_WORD lists.
#define MORVANE_INSTANCES(T)                                                                       \
    template uint64_t indel_distance<T>(const T*, size_t, const T*, size_t);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane
