// Top-k selection: the binary heap over (score, index) entries that keeps the
// k largest or the k smallest scores, the selection of one query's scores,
// and the k best pairs of two collections on worker threads. No Python here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdist/cdist_runtime.hpp"

namespace morvane {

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

// Keep-largest form: parents score at most their children.
struct ScoreGreater {
    template <typename Entry>
    bool operator()(const Entry& a, const Entry& b) const {
        return a.score > b.score;
    }
};

// Keep-smallest form: parents score at least their children.
struct ScoreLess {
    template <typename Entry>
    bool operator()(const Entry& a, const Entry& b) const {
        return a.score < b.score;
    }
};

// Entries of the k best scores in heap array order (root first), or every
// index in order when k >= scores.size(). Only a strictly better score
// displaces the root, so a NaN never replaces a kept entry; which of several
// tied scores at the k-th place stay follows the heap's layout, not their
// positions (distances 4,4,3,5,1,1,4,1,0 with k=3 keep indices 5, 7, 8).
template <typename Score>
std::vector<TopKEntry<Score>> select_top_k(const std::vector<Score>& scores, uint64_t k,
                                           bool largest);

extern template std::vector<TopKEntry<int64_t>> select_top_k(const std::vector<int64_t>&, uint64_t,
                                                             bool);
extern template std::vector<TopKEntry<double>> select_top_k(const std::vector<double>&, uint64_t,
                                                            bool);

// One kept pair of cdist_top_k: positions in the caller's collections.
struct PairEntry {
    double score;
    uint32_t query_index;
    uint32_t target_index;
};

struct TopKRun {
    const cdist_runtime::ByteItems* queries = nullptr;
    const cdist_runtime::ByteItems* targets = nullptr;  // the queries in self mode
    bool self_mode = false;
    cdist_runtime::RowParams params;  // a similarity scorer
    uint64_t k = 0;
    bool reject_duplicates = false;
    bool progress_enabled = false;
};

// The k best pairs in heap array order (lowest kept score first; a NaN
// score ranks below every number, so NaN pairs fill only places no scored
// pair takes), computed
// by `workers` threads (at least one) without the interpreter lock. Each
// collection holds at most 2^32 - 1 items. False when the caller's link
// stopped the run; a worker's error is rethrown after all are joined.
bool cdist_top_k_run(const TopKRun& run, uint64_t workers, cdist_runtime::CallerLink& link,
                     std::vector<PairEntry>& out);

}  // namespace cdist_topk

}  // namespace morvane
