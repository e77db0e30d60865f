#include "cdist/cdist_topk.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "scoring/checked_size.hpp"

namespace morvane {

namespace cdist_topk {

using namespace cdist_runtime;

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

using PairHeap = TopKHeap<PairEntry, ScoreGreater>;

// Keep-largest offer with limit k: fill up to k, then replace the root only
// with a strictly higher score.
inline void offer(std::vector<PairEntry>& heap, uint64_t k, const PairEntry& v) {
    if (heap.size() < k) {
        heap.push_back(v);
        PairHeap::sift_up(heap.data(), heap.size() - 1, v, 0);
    } else if (k > 0 && heap[0].score < v.score) {
        PairHeap::replace_root(heap.data(), heap.size(), v);
    }
}

void raise_floor(std::atomic<double>& floor, double value) {
    double current = floor.load(std::memory_order_relaxed);
    while (value > current &&
           !floor.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

struct Shared {
    const TopKRun& run;
    std::vector<uint32_t> query_order;   // longest query first
    std::vector<uint32_t> target_order;  // the query order in self mode
    std::vector<uint64_t> weight_from;   // sum of w(target order[c..]) for progress
    std::atomic<uint64_t> next_row{0};
    std::atomic<double> score_floor{-std::numeric_limits<double>::infinity()};
};

void top_k_worker(Shared& shared, std::vector<PairEntry>& heap, ProgressQueue& progress,
                  const WorkerGroup& group) {
    const TopKRun& run = shared.run;
    const ByteItems& queries = *run.queries;
    const ByteItems& targets = *run.targets;
    const uint64_t nq = queries.size();
    const uint64_t nt = targets.size();
    const uint64_t k = run.k;

    checked_buffer_elements(nt, sizeof(double) + 2 * sizeof(uint64_t) + sizeof(uint32_t));
    std::vector<double> out(nt);
    std::vector<const uint8_t*> cand_data(nt);
    std::vector<uint64_t> cand_lengths(nt);
    std::vector<uint32_t> cand_index(nt);
    RowScratch scratch;

    while (!group.stop_requested()) {
        const uint64_t p = shared.next_row.fetch_add(1, std::memory_order_relaxed);
        if (p >= nq) break;
        const uint32_t q = shared.query_order[p];
        const uint8_t* qdata = queries.data[q];
        const uint64_t qlen = queries.lengths[q];
        const uint64_t first = run.self_mode ? p + 1 : 0;
        if (first < nt) {
            double floor = shared.score_floor.load(std::memory_order_relaxed);
            if (k > 0 && heap.size() == k) floor = std::max(heap[0].score, floor);
            uint64_t count = 0, longest = 0;
            const bool bounded = floor > -std::numeric_limits<double>::infinity();
            for (uint64_t c = first; c < nt; ++c) {
                const uint32_t t = shared.target_order[c];
                const uint64_t tlen = targets.lengths[t];
                if (bounded && floor >= similarity_upper_bound(run.params.scorer, qlen, tlen,
                                                               run.params.prefix_weight,
                                                               run.params.prefix_cap))
                    continue;
                cand_data[count] = targets.data[t];
                cand_lengths[count] = tlen;
                cand_index[count] = t;
                longest = std::max(longest, tlen);
                ++count;
            }
            const double cutoff = std::max(floor, 0.0);
            compute_double_row(run.params, qdata, qlen, cand_data.data(), cand_lengths.data(),
                               count, cutoff, longest, out.data(), scratch);
            for (uint64_t i = 0; i < count; ++i) {
                const double s = out[i];
                // k pairs at or above the floor exist already, so a pair below
                // it is never kept (and below a positive cutoff a value is
                // not exact).
                if (s < floor) continue;
                const uint32_t t = cand_index[i];
                if (run.reject_duplicates && s == 1.0 && qlen != 0 &&
                    cand_lengths[i] == qlen && std::memcmp(qdata, cand_data[i], qlen) == 0)
                    continue;
                offer(heap, k, PairEntry{s, q, t});
                if (run.self_mode) offer(heap, k, PairEntry{s, t, q});
            }
            if (k > 0 && heap.size() == k) raise_floor(shared.score_floor, heap[0].score);
        } else {
            injected_failure_check(qdata, qlen);
        }
        if (run.progress_enabled) {
            const uint64_t wq = qlen == 0 ? 1 : qlen;
            progress.push(wq * shared.weight_from[first < nt ? first : nt]);
        }
    }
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
    // Only strictly better scores displace the root; NaN compares false.
    if (largest)
        return heap_select<Score, ScoreGreater>(scores, size_t(k),
                                                [](Score root, Score v) { return root < v; });
    return heap_select<Score, ScoreLess>(scores, size_t(k),
                                         [](Score root, Score v) { return root > v; });
}

template std::vector<TopKEntry<int64_t>> select_top_k(const std::vector<int64_t>&, uint64_t, bool);
template std::vector<TopKEntry<double>> select_top_k(const std::vector<double>&, uint64_t, bool);

bool cdist_top_k_run(const TopKRun& run, uint64_t workers, CallerLink& link,
                     std::vector<PairEntry>& out) {
    const uint64_t nq = run.queries->size();
    const uint64_t nt = run.targets->size();
    Shared shared{run, {}, {}, {}};
    shared.query_order.resize(nq);
    std::iota(shared.query_order.begin(), shared.query_order.end(), 0u);
    const auto& qlens = run.queries->lengths;
    std::stable_sort(shared.query_order.begin(), shared.query_order.end(),
                     [&](uint32_t a, uint32_t b) { return qlens[a] > qlens[b]; });
    if (run.self_mode) {
        shared.target_order = shared.query_order;
    } else {
        shared.target_order.resize(nt);
        std::iota(shared.target_order.begin(), shared.target_order.end(), 0u);
    }
    shared.weight_from.assign(nt + 1, 0);
    for (uint64_t c = nt; c-- > 0;) {
        const uint64_t len = run.targets->lengths[shared.target_order[c]];
        shared.weight_from[c] = shared.weight_from[c + 1] + (len == 0 ? 1 : len);
    }

    // Room for the kept pairs: never more than k, nor more than there are
    // pairs (each self-mode pair counts in both orientations).
    uint64_t pairs = 0;
    if (__builtin_mul_overflow(nq, run.self_mode ? (nq == 0 ? 0 : nq - 1) : nt, &pairs))
        pairs = UINT64_MAX;
    // Each worker keeps only the pairs it scores, so its heap grows on demand
    // past a first block.
    const uint64_t room = std::min<uint64_t>({run.k, pairs, 1u << 16});
    std::vector<std::vector<PairEntry>> heaps(workers);
    for (auto& heap : heaps) heap.reserve(checked_buffer_elements(room, sizeof(PairEntry)));

    ProgressQueue progress(workers);
    WorkerGroup group;
    std::atomic<size_t> slot_counter{0};
    auto body = [&] {
        const size_t slot = slot_counter.fetch_add(1, std::memory_order_relaxed);
        top_k_worker(shared, heaps[slot], progress, group);
    };
    auto exited = [&progress]() noexcept { progress.worker_exited(); };
    group.start(workers, body, exited);
    if (!wait_for_workers(group, progress, link)) return false;

    std::vector<PairEntry> merged;
    uint64_t kept = 0;
    for (const auto& heap : heaps) kept += heap.size();
    merged.reserve(std::min(run.k, kept));
    for (const auto& heap : heaps)
        for (const PairEntry& e : heap) offer(merged, run.k, e);
    out = std::move(merged);
    return true;
}

}  // namespace cdist_topk

}  // namespace morvane
