#include "module/metrics/true_damerau_dispatch.hpp"

#include "module/metrics/many_target.hpp"
#include "module/metrics/metric_pair.hpp"
#include "metrics/normalize.hpp"
#include "metrics/true_damerau_kernels.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

struct TrueDamerauMetric : LockFreeMetric<uint64_t> {
    static constexpr const char* mismatch_text =
        "true_damerau_levenshtein: mismatched token widths";
    template <typename T>
    static uint64_t run(const NoContext&, const T* q, size_t n, const T* t, size_t m) {
        return true_damerau_distance<T>(q, n, t, m);
    }
};

}  // namespace

int64_t true_damerau_pair_distance(PyObject* query, PyObject* target) {
    return int64_t(run_metric_pair<TrueDamerauMetric>(query, target, NoContext{},
                                                      true_damerau_distance<uint8_t>));
}

double true_damerau_pair_normalized(PyObject* query, PyObject* target) {
    const uint64_t d = uint64_t(true_damerau_pair_distance(query, target));
    return normalize_by_max(d, python_length(query), python_length(target));
}

namespace true_damerau_dispatch {

std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets) {
    ByteTargets b;
    gather_byte_targets(query, targets, b);
    return score_gathered<int64_t>(
        b, targets,
        [](const ByteTargets& b, int64_t* out) {
            each_byte_target(b, out, true_damerau_distance<uint8_t>);
        },
        [query](PyObject* target) { return true_damerau_pair_distance(query, target); });
}

std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets) {
    // len(query) first; then, target by target, its distance and its len(),
    // as the pair function takes them: a sequence may count its symbols
    // differently from its len(). The gathered distances run first, where no
    // Python code runs, so no error comes out of order.
    const uint64_t qn = python_length(query);
    ByteTargets b;
    gather_byte_targets(query, targets, b);
    const std::vector<int64_t> gathered = score_gathered<int64_t>(
        b, targets,
        [](const ByteTargets& b, int64_t* out) {
            each_byte_target(b, out, true_damerau_distance<uint8_t>);
        },
        [](PyObject*) { return int64_t(-1); });  // scored in the loop below
    std::vector<double> out(gathered.size());
    for (size_t i = 0; i < out.size(); ++i) {
        PyObject* target = target_at(targets, i);
        const uint64_t d = uint64_t(gathered[i] >= 0 ? gathered[i]
                                                     : true_damerau_pair_distance(query, target));
        out[i] = normalize_by_max(d, qn, python_length(target));
    }
    return out;
}

}  // namespace true_damerau_dispatch

}  // namespace morvane
