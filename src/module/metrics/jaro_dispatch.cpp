/*
 * Computes Jaro and Jaro-Winkler similarity for one pair or for a query against many targets. A
 * pair goes through run_metric_pair: JaroMetric handles tokens, and a byte lambda picks either a
 * one-word kernel or a blocked pattern. Jaro-Winkler first computes Jaro, then adds a boost from
 * the capped common prefix only when Jaro reaches prefix_threshold. For many gathered byte
 * targets, jaro_gathered sorts targets into classes by word count so each vector kernel call stays
 * narrow, and sends overlong targets to the blocked kernel. The jaro_dispatch functions are plain
 * per-target pair loops.
 */
#include "module/metrics/jaro_dispatch.hpp"

#include "metrics/blocked_pattern.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_simd.hpp"
#include "module/metrics/many_target.hpp"
#include "module/metrics/metric_pair.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

struct JaroMetric : LockFreeMetric<double> {
    static constexpr const char* mismatch_text = "jaro: mismatched token widths from preprocess";
    template <typename T>
    static double run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return jaro_scalar<T>(q, n, t, m);
    }
};

// The context carried through run_metric_pair is the prefix cap, and run returns
// capped_common_prefix of the token arrays.
struct JaroWinklerPrefixMetric {
    using result_type = uint64_t;
    using context_type = uint64_t;  // the prefix cap
    static constexpr const char* mismatch_text = "jaro: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const uint64_t& cap, const T* q, size_t n, const T* t, size_t m) {
        return capped_common_prefix<T>(q, n, t, m, cap);
    }
};

// This computes j + p·weight·(1 − j). For example, j = 0.9, p = 3 and weight 0.1 give 0.03 + 0.9 =
// 0.93.
double winkler_boost(double j, uint64_t p, double weight) {
    return (double(p) * weight) * (1.0 - j) + j;
}

}  // namespace

double jaro_pair_similarity(PyObject* query, PyObject* target) {
    return run_metric_pair<JaroMetric>(
        query, target, NoContext{}, [](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            // When both inputs are within 64 bytes, the one-word bit-parallel kernel is used.
            if (n <= 64 && m <= 64) return jaro_bitparallel64(q, n, t, m);
            // Past that point, an empty side scores 0.0. For example, n = 0 and m = 100 gives 0.0.
            if (n == 0 || m == 0) return n == m ? 1.0 : 0.0;
            BlockedPattern pattern(q, n);
            return jaro_blocked(pattern, q, t, m);
        });
}

double jaro_winkler_pair_similarity(PyObject* query, PyObject* target, const WinklerParams& p) {
    const double j = jaro_pair_similarity(query, target);
    // When Jaro is below the threshold, the value is returned unchanged and the prefix pass is
    // skipped.
    if (p.prefix_threshold > j) return j;
    const uint64_t cap = p.prefix_cap;
    // This is a second pass over the same inputs, on whichever path they take, to count the common
    // prefix up to the cap.
    const uint64_t prefix = run_metric_pair<JaroWinklerPrefixMetric>(
        query, target, cap, [cap](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            return capped_common_prefix<uint8_t>(q, n, t, m, cap);
        });
    return winkler_boost(j, prefix, p.prefix_weight);
}

namespace {

// Jaro of the query and every gathered target: targets within the vector
// limit by the vector kernels, one call per target word count so that a few
// long targets do not widen the kernel of all the others; longer ones by the
// pair kernel.
void jaro_gathered(const ByteTargets& b, double* out) {
    const ByteView q = b.query;
    // A query beyond the vector limit scores every target with one blocked pattern. Empty targets
    // get 0.0 without a kernel call.
    if (q.size > jaro_simd_max_length) {
        BlockedPattern pattern(q.data, q.size);
        for (size_t k = 0; k < b.size(); ++k)
            out[k] = b.lengths[k] == 0 ? 0.0
                                       : jaro_blocked(pattern, q.data, b.data[k], b.lengths[k]);
        return;
    }
    // Class 0..3: targets of 1..4 words (empty ones go with the shortest);
    // class 4: beyond the vector limit.
    const auto class_of = [](uint64_t length) {
        // For example, length 0 or 64 falls in class 0, length 100 gives (99)/64 = 1, and length
        // 129 gives class 2.
        return length <= 64 ? 0 : length > jaro_simd_max_length ? 4 : int((length - 1) / 64);
    };
    size_t in_class[5] = {};
    for (uint64_t length : b.lengths) ++in_class[class_of(length)];
    for (int c = 0; c < 5; ++c) {
        if (in_class[c] == 0) continue;
        // When one vector class holds every target, a single call uses b's own arrays and
        // b.longest, with no copying.
        if (in_class[c] == b.size() && c < 4) {
            jaro_simd_dispatch(q.data, q.size, b.data.data(), b.lengths.data(), b.size(),
                               b.longest, out);
            return;
        }
        // Otherwise the class's targets are copied out, and `places` records where each result
        // goes back.
        std::vector<const uint8_t*> data;
        std::vector<uint64_t> lengths;
        std::vector<size_t> places;
        data.reserve(in_class[c]);
        lengths.reserve(in_class[c]);
        places.reserve(in_class[c]);
        uint64_t longest = 0;
        for (size_t k = 0; k < b.size(); ++k) {
            if (class_of(b.lengths[k]) != c) continue;
            data.push_back(b.data[k]);
            lengths.push_back(b.lengths[k]);
            places.push_back(k);
            longest = std::max<uint64_t>(longest, b.lengths[k]);
        }
        if (c == 4) {
            // An empty query scores 0.0 against these long targets.
            if (q.size == 0) {
                for (size_t j = 0; j < data.size(); ++j) out[places[j]] = 0.0;
                continue;
            }
            BlockedPattern pattern(q.data, q.size);
            for (size_t j = 0; j < data.size(); ++j)
                out[places[j]] = jaro_blocked(pattern, q.data, data[j], lengths[j]);
            continue;
        }
        std::vector<double> packed(data.size());
        jaro_simd_dispatch(q.data, q.size, data.data(), lengths.data(), data.size(), longest,
                           packed.data());
        // The packed results are scattered back to their gathered positions.
        for (size_t j = 0; j < packed.size(); ++j) out[places[j]] = packed[j];
    }
}

}  // namespace

namespace jaro_dispatch {

std::vector<double> dispatch_similarities(PyObject* query, const nb::tuple& targets) {
    // One full pair call per target, with no gathering.
    return pair_scores_per_target<double>(
        targets, [query](PyObject* target) { return jaro_pair_similarity(query, target); });
}

std::vector<double> dispatch_winkler_similarities(PyObject* query, const nb::tuple& targets,
                                                  const WinklerParams& p) {
    return pair_scores_per_target<double>(targets, [query, &p](PyObject* target) {
        return jaro_winkler_pair_similarity(query, target, p);
    });
}

}  // namespace jaro_dispatch

std::vector<double> jaro_similarities_any_route(PyObject* query, const nb::tuple& targets) {
    ByteTargets b;
    gather_byte_targets(query, targets, b);
    // Ordering by length is done only when jaro_gathered will use the vector kernels, which means
    // the query is within their limit.
    if (b.query.size <= jaro_simd_max_length) b.order_by_length();
    return score_gathered<double>(b, targets, jaro_gathered, [query](PyObject* target) {
        return jaro_pair_similarity(query, target);
    });
}

std::vector<double> jaro_winkler_similarities_any_route(PyObject* query, const nb::tuple& targets,
                                                        const WinklerParams& p) {
    ByteTargets b;
    gather_byte_targets(query, targets, b);
    if (b.query.size <= jaro_simd_max_length) b.order_by_length();
    return score_gathered<double>(
        b, targets,
        [&p](const ByteTargets& b, double* out) {
            jaro_gathered(b, out);
            for (size_t k = 0; k < b.size(); ++k) {
                // The boost follows the same threshold rule as the pair form, and the prefix is
                // read from the gathered byte buffers.
                if (p.prefix_threshold > out[k]) continue;
                const uint64_t prefix = capped_common_prefix<uint8_t>(
                    b.query.data, b.query.size, b.data[k], b.lengths[k], p.prefix_cap);
                out[k] = winkler_boost(out[k], prefix, p.prefix_weight);
            }
        },
        [query, &p](PyObject* target) { return jaro_winkler_pair_similarity(query, target, p); });
}

}  // namespace morvane
