// Result lists of the single-query top-k functions: (target, score, index)
// tuples for the k best scores of one query.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// `largest` keeps the k largest scores, otherwise the k smallest. `targets`
// is the snapshot the scores were computed from; RuntimeError when there are
// more scores than targets.
nb::list top_k_int_results(const nb::tuple& targets, const std::vector<int64_t>& scores,
                           uint64_t k, bool largest);
nb::list top_k_float_results(const nb::tuple& targets, const std::vector<double>& scores,
                             uint64_t k, bool largest);

}  // namespace morvane
