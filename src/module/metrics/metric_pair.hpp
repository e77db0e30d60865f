// The pair procedure every metric shares: two byte-compatible inputs go to the
// byte kernel on the objects' own buffers; two str objects of which one is
// wide go to the same kernel on one-byte codes when the query has at most 255
// distinct code points; anything else is tokenised and sent through the
// metric's width table. Baseline units only.
#pragma once
#include <Python.h>

#include <type_traits>
#include <vector>

#include "module/metrics/many_target.hpp"
#include "module/metrics/width_table.hpp"
#include "module/byte_view.hpp"
#include "module/metric_codes.hpp"
#include "module/preprocess.hpp"

namespace morvane {

struct PairLengths {
    uint64_t query = 0;
    uint64_t target = 0;
};

// Metrics whose kernels raise no Python error and read no Python object set
// `static constexpr bool lock_free = true`: their long pairs run with the
// interpreter lock released.
template <typename Metric, typename = void>
struct releases_lock : std::false_type {};
template <typename Metric>
struct releases_lock<Metric, std::void_t<decltype(Metric::lock_free)>>
    : std::bool_constant<Metric::lock_free> {};

template <typename Metric, typename Fn>
auto run_pair_kernel(uint64_t n, uint64_t m, Fn&& fn) {
    using R = decltype(fn());
    if constexpr (releases_lock<Metric>::value) {
        if (m != 0 && n > pair_release_cells / m) {
            R r{};
            run_unlocked_if(true, [&] { r = fn(); });
            return r;
        }
    }
    return fn();
}

// `byte_kernel(q, n, t, m)` runs on the byte path; `Metric` on the token path.
template <typename Metric, typename ByteKernel>
typename Metric::result_type run_metric_pair(PyObject* query, PyObject* target,
                                             const typename Metric::context_type& ctx,
                                             ByteKernel&& byte_kernel,
                                             PairLengths* lengths = nullptr) {
    ByteView q, t;
    const bool query_bytes = try_view(query, &q);
    const bool target_bytes = try_view(target, &t);
    if (query_bytes && target_bytes) {
        if (lengths) *lengths = {q.size, t.size};
        return run_pair_kernel<Metric>(q.size, t.size,
                                       [&] { return byte_kernel(q.data, q.size, t.data, t.size); });
    }
    // Two str objects here (try_view made them ready): at least one is wide.
    if (PyUnicode_Check(query) && PyUnicode_Check(target)) {
        MetricCoder coder;
        if (coder.set_query(query)) {
            // A one-byte side whose values the codes keep is read in place.
            if (!query_bytes || !coder.keeps_latin1())
                q = {coder.query_codes().data(), coder.query_codes().size()};
            std::vector<uint8_t> tc;
            if (!target_bytes ||
                !(coder.keeps_latin1() || (coder.keeps_ascii() && PyUnicode_IS_ASCII(target)))) {
                tc.resize(coded_length(target));
                coder.code(target, tc.data());
                t = {tc.data(), tc.size()};
            }
            if (lengths) *lengths = {q.size, t.size};
            return run_pair_kernel<Metric>(
                q.size, t.size, [&] { return byte_kernel(q.data, q.size, t.data, t.size); });
        }
    }
    TokenizedPair pair = tokenize_metric_pair(query, target);
    const uint64_t n = token_count(pair.query_tokens), m = token_count(pair.target_tokens);
    if (lengths) *lengths = {n, m};
    if (pair.query_tokens.index() != pair.target_tokens.index())
        return WidthTable<Metric>::visit(ctx, pair.query_tokens, pair.target_tokens);
    return run_pair_kernel<Metric>(n, m, [&] {
        return WidthTable<Metric>::visit(ctx, pair.query_tokens, pair.target_tokens);
    });
}

}  // namespace morvane
