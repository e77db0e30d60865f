/*
 * Turns one query's score vector into a Python list of (target, score, index) tuples.
 * cdist_topk::select_top_k picks the k best, and each picked index is looked up in the target
 * tuple the scores came from. The integer and floating entry points share one template.
 */
#include "module/top_k_results.hpp"

#include "cdist/cdist_topk.hpp"
#include "module/errors.hpp"

namespace morvane {

namespace {

template <typename Score>
nb::list build_results(const nb::tuple& targets, const std::vector<Score>& scores, uint64_t k,
                        bool largest) {
    // An index past the snapshot would read outside the tuple.
    if (scores.size() > targets.size()) raise_runtime_error("top_k: more scores than targets");
    nb::list out;
    for (const auto& e : cdist_topk::select_top_k(scores, k, largest)) {
        // PyTuple_GET_ITEM gives a borrowed reference with no bounds check. nb::borrow takes a new
        // reference, so each result tuple holds its target independently of the snapshot.
        nb::handle target(PyTuple_GET_ITEM(targets.ptr(), Py_ssize_t(e.index)));
        out.append(nb::make_tuple(nb::borrow(target), e.score, e.index));
    }
    return out;
}

}  // namespace

nb::list top_k_int_results(const nb::tuple& targets, const std::vector<int64_t>& scores,
                           uint64_t k, bool largest) {
    return build_results(targets, scores, k, largest);
}

nb::list top_k_float_results(const nb::tuple& targets, const std::vector<double>& scores,
                             uint64_t k, bool largest) {
    return build_results(targets, scores, k, largest);
}

}  // namespace morvane
