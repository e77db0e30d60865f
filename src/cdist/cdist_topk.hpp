// Top-k selection of one query's scores: a binary heap over (score, index)
// entries that keeps the k largest or the k smallest scores, and the builders
// of the (target, score, index) result lists.
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

namespace cdist_topk {

template <typename Score>
struct TopKEntry {
    Score score;
    uint64_t index;
};

// Heap over entries with `Outranks(parent, child)` holding along every edge;
// the root is the kept entry to evict next. Array order is part of the
// result, so the procedures are spelled out rather than left to a library.
template <typename Entry, typename Outranks>
struct TopKHeap {
    static void sift_up(Entry* heap, size_t hole, Entry v, size_t top) {
        while (hole > top) {
            const size_t parent = (hole - 1) / 2;
            if (!Outranks()(heap[parent], v)) break;
            heap[hole] = heap[parent];
            hole = parent;
        }
        heap[hole] = v;
    }

    static void adjust(Entry* heap, size_t top, size_t len, Entry v) {
        size_t hole = top;
        while (len > 0 && hole < (len - 1) / 2) {
            size_t child = 2 * hole + 2;
            if (Outranks()(heap[child], heap[child - 1])) --child;
            heap[hole] = heap[child];
            hole = child;
        }
        if (len % 2 == 0 && len >= 2 && hole == (len - 2) / 2) {
            heap[hole] = heap[2 * hole + 1];
            hole = 2 * hole + 1;
        }
        sift_up(heap, hole, v, top);
    }

    static void make(Entry* heap, size_t len) {
        if (len < 2) return;
        for (size_t p = (len - 2) / 2 + 1; p-- > 0;) adjust(heap, p, len, heap[p]);
    }

    // Takes the root out and inserts v.
    static void replace_root(Entry* heap, size_t len, Entry v) {
        if (len > 1) {
            const Entry last = heap[len - 1];
            heap[len - 1] = heap[0];
            adjust(heap, 0, len - 1, last);
        }
        heap[len - 1] = v;
        sift_up(heap, len - 1, v, 0);
    }
};

template <typename Score>
struct ScoreGreater {
    bool operator()(const TopKEntry<Score>& a, const TopKEntry<Score>& b) const {
        return a.score > b.score;
    }
};

template <typename Score>
struct ScoreLess {
    bool operator()(const TopKEntry<Score>& a, const TopKEntry<Score>& b) const {
        return a.score < b.score;
    }
};

// Entries of the k best scores in heap array order (root first), or every
// index in order when k >= scores.size(). Equal scores keep the earlier
// index; a NaN never replaces a kept entry.
template <typename Score>
std::vector<TopKEntry<Score>> select_top_k(const std::vector<Score>& scores, uint64_t k,
                                           bool largest);

extern template std::vector<TopKEntry<int64_t>> select_top_k(const std::vector<int64_t>&, uint64_t,
                                                             bool);
extern template std::vector<TopKEntry<double>> select_top_k(const std::vector<double>&, uint64_t,
                                                            bool);

}  // namespace cdist_topk

// Lists of (targets[index], score, index) tuples for the k best scores:
// `largest` keeps the k largest, otherwise the k smallest.
nb::list top_k_int_results(const nb::tuple& targets, const std::vector<int64_t>& scores,
                           uint64_t k, bool largest);
nb::list top_k_float_results(const nb::tuple& targets, const std::vector<double>& scores,
                             uint64_t k, bool largest);

}  // namespace morvane
