/*
 * Computes indel distance for a query against one or many targets and chooses a kernel by token
 * width and query length. Queries of up to 64 symbols use a one-word bit-parallel LCS. Longer byte
 * queries use the word-blocked kernel, and longer wider tokens use the anti-diagonal table sweep.
 * Pair calls go through run_metric_pair, which receives the per-width metric and the byte kernel.
 * Batch calls gather byte targets and reuse one match table for all of them. Normalized scores
 * rescale the raw distances with both Python lengths.
 */
#include "metrics/indel_dispatch.hpp"

#include <algorithm>
#include <unordered_map>

#include "metrics/blocked_pattern.hpp"
#include "metrics/diagonal_sweep.hpp"
#include "metrics/many_target.hpp"
#include "metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

// One LCS step per target symbol; `word(c)` is the query's match mask of c.
// Bits above the query never reach the bits below it (carries only rise), so
// the query mask is applied once at the end instead of in every step.
template <typename T, typename Word>
uint64_t indel_one_word(size_t n, const T* t, size_t m, Word&& word) {
    // A shift by 64 is undefined, so a full-word query takes the all-ones mask directly. Callers
    // settle n == 0 before this point.
    const uint64_t mask = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    uint64_t v = mask;
    for (size_t j = 0; j < m; ++j) {
        const uint64_t u = v & word(t[j]);
        // u is a subset of v, so v - u never borrows, and v + u carries each matched run up to the
        // next free bit. For query ab and target b: v = 3 and u = 2, so (3 + 2) | (3 - 2) = 5, and
        // bit 1 (the matched b) drops out.
        v = (v + u) | (v - u);
    }
    // Zero bits inside the mask are LCS positions, so zeros = n - LCS and n + m - 2 LCS = m + 2
    // zeros - n. LCS is at most m, so the unsigned result cannot wrap. The ab/b trace gives 1 + 2
    // - 2 = 1.
    return m + 2 * uint64_t(__builtin_popcountll(v & mask)) - n;
}

// Long queries: the insertion/deletion table, one anti-diagonal at a time.
template <typename T>
uint64_t indel_three_diagonals(const T* q, size_t n, const T* t, size_t m) {
    // sweep_edit_table picks the narrowest counter that holds n + m plus the headroom of the
    // intermediate sums.
    return sweep_edit_table<SweepRule::indel>(q, n, t, m);
}

struct IndelMetric {
    using result_type = uint64_t;
    using context_type = NoContext;
    static constexpr bool lock_free = true;
    static constexpr const char* mismatch_text = "indel: mismatched token widths from preprocess";
    // Forwards to indel_distance at token width T. The context is ignored.
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return indel_distance<T>(q, n, t, m);
    }
};

}  // namespace

uint64_t indel_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    // Empty inputs are settled before the table is built, and the distance is then the other
    // length. Each query position needs its own bit, so n must not exceed 64.
    if (n == 0) return m;
    if (m == 0) return n;
    uint64_t pm[256] = {};
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](uint8_t c) { return pm[c]; });
}

uint64_t indel_distance_bytes(const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
    // An empty query returns m. Queries of up to 64 bytes take the one-word path. Longer ones
    // check for an empty target before building a blocked table of 256 rows that serves only this
    // call.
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
    // Wide tokens have no blocked pattern, so their long queries use the anti-diagonal sweep.
    if (n > 64) return indel_three_diagonals(q, n, t, m);
    // Wide tokens cannot index a 256-entry table, so the match masks live in a hash map. A target
    // symbol absent from the query maps to 0 and matches nothing.
    std::unordered_map<T, uint64_t> pm;
    for (size_t i = 0; i < n; ++i) pm[q[i]] |= uint64_t(1) << i;
    return indel_one_word(n, t, m, [&](T c) {
        auto it = pm.find(c);
        return it == pm.end() ? uint64_t(0) : it->second;
    });
}

// These match the header's extern declarations. Any other width would find no definition.
template uint64_t indel_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*, size_t);
template uint64_t indel_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*, size_t);
template uint64_t indel_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*, size_t);
template uint64_t indel_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*, size_t);

int64_t indel_pair_distance(PyObject* query, PyObject* target) {
    // indel_distance_bytes is passed as the kernel for byte-wide tokens.
    return int64_t(run_metric_pair<IndelMetric>(query, target, NoContext{}, indel_distance_bytes));
}

double indel_pair_normalized(PyObject* query, PyObject* target) {
    // The raw distance is computed first, then rescaled with the Python lengths of query and
    // target.
    const uint64_t d = uint64_t(indel_pair_distance(query, target));
    return normalize_by_sum(d, python_length(query), python_length(target));
}

namespace indel_dispatch {

std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets) {
    // gather_byte_targets fills b with the byte views. The first lambda scores all gathered
    // targets at once, and the second scores one target as a pair.
    ByteTargets b;
    gather_byte_targets(query, targets, b);
    return score_gathered<int64_t>(
        b, targets,
        [](const ByteTargets& b, int64_t* out) {
            const ByteView q = b.query;
            // An empty query costs each target its full length.
            if (q.size == 0) {
                for (size_t k = 0; k < b.size(); ++k) out[k] = int64_t(b.lengths[k]);
                return;
            }
            if (q.size > 64) {
                // One blocked table serves every target. An empty target scores the query length
                // without running the kernel.
                BlockedPattern pattern(q.data, q.size);
                for (size_t k = 0; k < b.size(); ++k)
                    out[k] = b.lengths[k] == 0
                                 ? int64_t(q.size)
                                 : int64_t(indel_blocked(pattern, b.data[k], b.lengths[k]));
                return;
            }
            // A short query: its match table is built once for all targets.
            uint64_t pm[256] = {};
            for (size_t i = 0; i < q.size; ++i) pm[q.data[i]] |= uint64_t(1) << i;
            for (size_t k = 0; k < b.size(); ++k) {
                out[k] = b.lengths[k] == 0
                             ? int64_t(q.size)
                             : int64_t(indel_one_word(q.size, b.data[k], b.lengths[k],
                                                      [&pm](uint8_t c) { return pm[c]; }));
            }
        },
        [query](PyObject* target) { return indel_pair_distance(query, target); });
}

std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets) {
    // Distances come first, and normalize_by_sum then rescales each one with the Python lengths,
    // as the pair form does.
    return normalize_with_lengths(query, targets, dispatch_scores(query, targets),
                                  normalize_by_sum);
}

}  // namespace indel_dispatch

}  // namespace morvane
