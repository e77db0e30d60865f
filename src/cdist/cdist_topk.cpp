#include "cdist/cdist_topk.hpp"

#include <algorithm>

namespace morvane {

namespace cdist_topk {

namespace {

template <typename Score, typename Outranks, typename Beats>
std::vector<TopKEntry<Score>> heap_select(const std::vector<Score>& scores, size_t k,
                                          Beats beats) {
    using Heap = TopKHeap<TopKEntry<Score>, Outranks>;
    std::vector<TopKEntry<Score>> heap(k);
    for (size_t i = 0; i < k; ++i) heap[i] = {scores[i], i};
    Heap::make(heap.data(), k);
    for (size_t i = k; i < scores.size(); ++i) {
        if (beats(heap[0].score, scores[i])) Heap::replace_root(heap.data(), k, {scores[i], i});
    }
    return heap;
}

}  // namespace

template <typename Score>
std::vector<TopKEntry<Score>> select_top_k(const std::vector<Score>& scores, uint64_t k,
                                           bool largest) {
    const size_t count = scores.size();
    std::vector<TopKEntry<Score>> out;
    if (k == 0 || count == 0) return out;
    if (k >= count) {
        out.resize(count);
        for (size_t i = 0; i < count; ++i) out[i] = {scores[i], i};
        return out;
    }
    // Only strictly better scores displace the root: earlier targets win ties
    // and NaN compares false.
    if (largest)
        return heap_select<Score, ScoreGreater<Score>>(
            scores, size_t(k), [](Score root, Score v) { return root < v; });
    return heap_select<Score, ScoreLess<Score>>(scores, size_t(k),
                                                [](Score root, Score v) { return root > v; });
}

template std::vector<TopKEntry<int64_t>> select_top_k(const std::vector<int64_t>&, uint64_t, bool);
template std::vector<TopKEntry<double>> select_top_k(const std::vector<double>&, uint64_t, bool);

}  // namespace cdist_topk

namespace {

template <typename Score>
nb::list build_results(const nb::tuple& targets, const std::vector<Score>& scores, uint64_t k,
                       bool largest) {
    nb::list out;
    for (const auto& e : cdist_topk::select_top_k(scores, k, largest)) {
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
