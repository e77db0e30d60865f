#include "metrics/indel_dispatch.hpp"

#include "metrics/diagonal_sweep.hpp"
#include "metrics/indel_kernels.hpp"
#include "metrics/many_target.hpp"
#include "metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

struct IndelMetric {
    using result_type = uint64_t;
    using context_type = NoContext;
    static constexpr const char* mismatch_text = "indel: mismatched token widths from preprocess";
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return indel_distance<T>(q, n, t, m);
    }
};

}  // namespace

int64_t indel_pair_distance(PyObject* query, PyObject* target) {
    return int64_t(run_metric_pair<IndelMetric>(query, target, NoContext{}, indel_distance_bytes));
}

double indel_pair_normalized(PyObject* query, PyObject* target) {
    const uint64_t d = uint64_t(indel_pair_distance(query, target));
    return normalize_by_sum(d, python_length(query), python_length(target));
}

namespace indel_dispatch {

std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets) {
    const auto pair = [query](PyObject* target) { return indel_pair_distance(query, target); };
    ByteView q;
    if (!try_view(query, &q) || q.size == 0) return pair_scores_per_target<int64_t>(targets, pair);
    if (q.size > 64) {
        return score_long_byte_query(
            q, targets, pair,
            [&q](const ByteView& t) { return indel_distance_bytes(q.data, q.size, t.data, t.size); },
            [&q](const ByteView& t0, const ByteView& t1, uint64_t& r0, uint64_t& r1) {
                sweep_byte_tables<SweepRule::indel>(q.data, q.size, t0.data, t0.size, t1.data,
                                                    t1.size, r0, r1);
            });
    }
    // A short byte query: its match table is built once for all byte targets.
    uint64_t pm[256] = {};
    for (size_t i = 0; i < q.size; ++i) pm[q.data[i]] |= uint64_t(1) << i;
    const size_t count = targets.size();
    std::vector<int64_t> result(count);
    for (size_t i = 0; i < count; ++i) {
        PyObject* target = target_at(targets, i);
        ByteView t;
        if (!try_view(target, &t)) {
            result[i] = indel_pair_distance(query, target);
        } else if (t.size == 0) {
            result[i] = int64_t(q.size);
        } else {
            result[i] = int64_t(indel_one_word(q.size, t.data, t.size,
                                               [&pm](uint8_t c) { return pm[c]; }));
        }
    }
    return result;
}

std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets) {
    return normalize_with_lengths(query, targets, dispatch_scores(query, targets),
                                  normalize_by_sum);
}

}  // namespace indel_dispatch

}  // namespace morvane
