/*
 * Scores Jaro and Jaro-Winkler similarity of Python objects, for one pair or for one query against
 * a tuple of targets. Pair scoring goes through run_metric_pair, given a metric struct with the
 * typed kernel and a lambda for byte buffers. The many-target routes first try the vector path,
 * which returns an empty vector to decline, and on an empty result score each target through the
 * pair route. Winkler scoring computes Jaro first and adds the prefix boost only where Jaro is at
 * least prefix_threshold.
 */
#include "metrics/jaro_dispatch.hpp"

#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_simd.hpp"
#include "metrics/many_target.hpp"
#include "metrics/metric_pair.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

// Typed scalar kernel handed to run_metric_pair; Jaro needs no parameter, hence NoContext.
struct JaroMetric {
    using result_type = double;
    using context_type = NoContext;
    static constexpr const char* mismatch_text = "jaro: mismatched token widths from preprocess";
    template <typename T>
    static double run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return jaro_scalar<T>(q, n, t, m);
    }
};

// Common-prefix length under the same dispatch, with the prefix cap carried as the context.
struct JaroWinklerPrefixMetric {
    using result_type = uint64_t;
    using context_type = uint64_t;  // the prefix cap
    static constexpr const char* mismatch_text = "jaro: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const uint64_t& cap, const T* q, size_t n, const T* t, size_t m) {
        return capped_common_prefix<T>(q, n, t, m, cap);
    }
};

double winkler_boost(double j, uint64_t p, double weight) {
    return (double(p) * weight) * (1.0 - j) + j;
}

}  // namespace

double jaro_pair_similarity(PyObject* query, PyObject* target) {
    return run_metric_pair<JaroMetric>(
        query, target, NoContext{}, [](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            // The bit-parallel kernel keeps one bit per query position and one per target position
            // in 64-bit words, so either side longer than 64 bytes goes to the scalar kernel.
            return n > 64 || m > 64 ? jaro_scalar<uint8_t>(q, n, t, m)
                                    : jaro_bitparallel64(q, n, t, m);
        });
}

double jaro_winkler_pair_similarity(PyObject* query, PyObject* target, const WinklerParams& p) {
    const double j = jaro_pair_similarity(query, target);
    // Below the threshold Jaro is returned unchanged and no prefix is computed; a value equal to
    // the threshold still gets the boost.
    if (p.prefix_threshold > j) return j;
    const uint64_t cap = p.prefix_cap;
    const uint64_t prefix = run_metric_pair<JaroWinklerPrefixMetric>(
        query, target, cap, [cap](const uint8_t* q, size_t n, const uint8_t* t, size_t m) {
            return capped_common_prefix<uint8_t>(q, n, t, m, cap);
        });
    return winkler_boost(j, prefix, p.prefix_weight);
}

std::vector<double> jaro_similarities_simd(PyObject* query, const nb::tuple& targets) {
    ByteView q;
    // An empty result declines the whole tuple, so the caller falls back to pair scoring for every
    // target.
    if (!try_view(query, &q) || q.size > jaro_simd_max_length) return {};
    const size_t count = targets.size();
    std::vector<const uint8_t*> data(count);
    std::vector<uint64_t> lengths(count);
    uint64_t longest = 0;
    for (size_t i = 0; i < count; ++i) {
        ByteView t;
        if (!try_view(target_at(targets, i), &t) || t.size > jaro_simd_max_length) return {};
        data[i] = t.data;
        lengths[i] = t.size;
        // The longest target sets the number of target words the vector kernel runs with.
        longest = std::max<uint64_t>(longest, t.size);
    }
    std::vector<double> result(count, 0.0);
    jaro_simd_dispatch(q.data, q.size, data.data(), lengths.data(), count, longest, result.data());
    return result;
}

std::vector<double> jaro_winkler_similarities_simd(PyObject* query, const nb::tuple& targets,
                                                   const WinklerParams& p) {
    std::vector<double> r = jaro_similarities_simd(query, targets);
    if (r.empty()) return r;
    ByteView q;
    // A non-empty r means this view and each target view already succeeded in
    // jaro_similarities_simd, so the return values are not checked again.
    try_view(query, &q);
    for (size_t i = 0; i < r.size(); ++i) {
        if (p.prefix_threshold > r[i]) continue;
        ByteView t;
        try_view(target_at(targets, i), &t);
        const uint64_t prefix = capped_common_prefix<uint8_t>(q.data, q.size, t.data, t.size,
                                                              p.prefix_cap);
        r[i] = winkler_boost(r[i], prefix, p.prefix_weight);
    }
    return r;
}

namespace jaro_dispatch {

std::vector<double> dispatch_similarities(PyObject* query, const nb::tuple& targets) {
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
    std::vector<double> r = jaro_similarities_simd(query, targets);
    // Empty means the vector route declined; each target is then scored by the pair route.
    if (r.empty()) r = jaro_dispatch::dispatch_similarities(query, targets);
    return r;
}

std::vector<double> jaro_winkler_similarities_any_route(PyObject* query, const nb::tuple& targets,
                                                        const WinklerParams& p) {
    std::vector<double> r = jaro_winkler_similarities_simd(query, targets, p);
    if (r.empty()) r = jaro_dispatch::dispatch_winkler_similarities(query, targets, p);
    return r;
}

}  // namespace morvane
