#include "cdist/cdist_topk.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "metrics/packed_patterns_simd.hpp"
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

// Pairs rank by score, and a NaN score (a NaN or infinite prefix_weight
// makes them) below every number, so NaN pairs are kept only while fewer
// than k scored pairs exist and never push a number out, whichever worker or
// heap position they land in. Among numbers this is the plain keep-largest
// order.
inline bool better(double a, double b) { return a > b || (std::isnan(b) && !std::isnan(a)); }

struct PairBetter {
    bool operator()(const PairEntry& a, const PairEntry& b) const { return better(a.score, b.score); }
};

using PairHeap = TopKHeap<PairEntry, PairBetter>;

// Keep-largest offer with limit k: fill up to k, then replace the root only
// with a strictly better score.
inline void offer(std::vector<PairEntry>& heap, uint64_t k, const PairEntry& v) {
    if (heap.size() < k) {
        heap.push_back(v);
        PairHeap::sift_up(heap.data(), heap.size() - 1, v, 0);
    } else if (k > 0 && better(v.score, heap[0].score)) {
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
    explicit Shared(const TopKRun& r) : run(r) {}

    const TopKRun& run;
    std::vector<uint32_t> query_order;  // longest query first
    std::vector<RowUnit> units;
    // Targets in column order (the query order in self mode).
    std::vector<uint32_t> column_index;
    std::vector<const uint8_t*> column_data;
    std::vector<uint64_t> column_lengths;
    std::vector<uint64_t> weight_from;  // sum of w over columns c.. for progress
    std::atomic<uint64_t> next_unit{0};
    std::atomic<double> score_floor{-std::numeric_limits<double>::infinity()};
};

struct TopKWorker {
    Shared& shared;
    const TopKRun& run;
    std::vector<PairEntry>& heap;
    uint64_t nt;
    std::vector<double> out;
    std::vector<const uint8_t*> cand_data;
    std::vector<uint64_t> cand_lengths;
    std::vector<uint64_t> cand_column;
    RowScratch scratch;
    std::vector<uint16_t> distances;
    const WorkerGroup* group = nullptr;  // checked within long rows

    TopKWorker(Shared& s, std::vector<PairEntry>& h)
        : shared(s), run(s.run), heap(h), nt(s.column_index.size()) {
        checked_buffer_elements(nt, sizeof(double) + 3 * sizeof(uint64_t));
        cand_data.resize(nt);
        cand_lengths.resize(nt);
        cand_column.resize(nt);
    }

    uint64_t first_column(uint64_t p) const { return run.self_mode ? p + 1 : 0; }

    // The floor a pair must beat: the shared one, or this heap's root when
    // higher; -inf while nothing is known.
    double floor() const {
        double f = shared.score_floor.load(std::memory_order_relaxed);
        // A NaN root is beaten by every number: it sets no floor.
        if (run.k > 0 && heap.size() == run.k && heap[0].score > f) f = heap[0].score;
        return f;
    }

    void keep(double s, uint32_t q, const uint8_t* qdata, uint64_t qlen, uint64_t column) {
        const uint32_t t = shared.column_index[column];
        if (run.reject_duplicates && s == 1.0 && qlen != 0 && shared.column_lengths[column] == qlen &&
            std::memcmp(qdata, shared.column_data[column], qlen) == 0)
            return;
        offer(heap, run.k, PairEntry{s, q, t});
        if (run.self_mode) offer(heap, run.k, PairEntry{s, t, q});
    }

    void publish_floor() {
        // raise_floor ignores a NaN root.
        if (run.k > 0 && heap.size() == run.k) raise_floor(shared.score_floor, heap[0].score);
    }

    template <typename Bound>
    uint64_t gather(uint64_t first, double floor, Bound&& bound, uint64_t* longest) {
        const bool bounded = floor > -std::numeric_limits<double>::infinity();
        uint64_t count = 0;
        for (uint64_t c = first; c < nt; ++c) {
            const uint64_t tlen = shared.column_lengths[c];
            if (bounded && floor >= bound(tlen)) continue;
            cand_data[count] = shared.column_data[c];
            cand_lengths[count] = tlen;
            cand_column[count] = c;
            *longest = std::max(*longest, tlen);
            ++count;
        }
        return count;
    }

    void single(uint64_t p) {
        const uint32_t q = shared.query_order[p];
        const uint8_t* qdata = run.queries->data[q];
        const uint64_t qlen = run.queries->lengths[q];
        const uint64_t first = first_column(p);
        if (first >= nt) return injected_failure_check(qdata, qlen);
        const double f = floor();
        uint64_t longest = 0;
        const RowParams& params = run.params;
        const uint64_t count = gather(first, f, [&](uint64_t tlen) {
            return similarity_upper_bound(params.scorer, qlen, tlen, params.prefix_weight,
                                          params.prefix_cap);
        }, &longest);
        out.resize(std::max<uint64_t>(out.size(), count));
        const bool whole = score_row_in_chunks(
            count, row_chunk_for(params.scorer, qlen, longest),
            [this] { return !group || !group->stop_requested(); },
            [&](uint64_t done, uint64_t n) {
                compute_double_row(params, qdata, qlen, cand_data.data() + done,
                                   cand_lengths.data() + done, n, std::max(f, 0.0), longest,
                                   out.data() + done, scratch);
            });
        if (!whole) return;  // stopped: nothing of this run is kept
        for (uint64_t i = 0; i < count; ++i) {
            // k pairs at or above the floor exist already, so a pair below it
            // is never kept (and below a positive cutoff a value is not exact).
            if (out[i] < f) continue;
            keep(out[i], q, qdata, qlen, cand_column[i]);
        }
        publish_floor();
    }

    void block(const RowUnit& unit) {
        const uint8_t* qdata[32];
        uint64_t qlen[32];
        uint64_t lo = UINT64_MAX, hi = 0;
        for (uint32_t i = 0; i < unit.count; ++i) {
            const uint32_t q = shared.query_order[unit.first + i];
            qdata[i] = run.queries->data[q];
            qlen[i] = run.queries->lengths[q];
            lo = std::min(lo, qlen[i]);
            hi = std::max(hi, qlen[i]);
        }
        const uint64_t first = first_column(unit.first);
        if (first >= nt) {
            for (uint32_t i = 0; i < unit.count; ++i) injected_failure_check(qdata[i], qlen[i]);
            return;
        }
        const double f = floor();
        uint64_t longest = 0;
        const uint64_t count = gather(first, f, [&](uint64_t tlen) {
            return block_upper_bound(run.params, lo, hi, tlen);
        }, &longest);
        const size_t lanes = cdist_simd::packed_lane_count(unit.bits);
        out.resize(std::max<uint64_t>(out.size(), checked_size_product(count, lanes)));
        compute_double_block(run.params, unit.bits, qdata, qlen, unit.count,
                             cand_data.data(), cand_lengths.data(), count, out.data(), distances);
        for (uint32_t i = 0; i < unit.count; ++i) {
            const uint64_t p = unit.first + i;
            const uint32_t q = shared.query_order[p];
            for (uint64_t j = 0; j < count; ++j) {
                // In self mode each lane owns only the columns after its own.
                if (run.self_mode && cand_column[j] <= p) continue;
                const double s = out[j * lanes + i];
                if (s < f) continue;
                keep(s, q, qdata[i], qlen[i], cand_column[j]);
            }
        }
        publish_floor();
    }

    // Progress units of each row of the unit, reported once the unit is done.
    void push_row_weights(const RowUnit& unit, ProgressQueue& progress) const {
        for (uint64_t p = unit.first; p < unit.first + unit.count; ++p) {
            const uint64_t len = run.queries->lengths[shared.query_order[p]];
            progress.push((len == 0 ? 1 : len) * shared.weight_from[std::min(first_column(p), nt)]);
        }
    }
};

void top_k_worker(Shared& shared, std::vector<PairEntry>& heap, ProgressQueue& progress,
                  const WorkerGroup& group) {
    TopKWorker worker(shared, heap);
    worker.group = &group;
    while (!group.stop_requested()) {
        const uint64_t u = shared.next_unit.fetch_add(1, std::memory_order_relaxed);
        if (u >= shared.units.size()) break;
        const RowUnit& unit = shared.units[u];
        if (unit.bits == 0)
            worker.single(unit.first);
        else
            worker.block(unit);
        if (shared.run.progress_enabled) worker.push_row_weights(unit, progress);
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
    Shared shared(run);
    shared.query_order.resize(nq);
    std::iota(shared.query_order.begin(), shared.query_order.end(), 0u);
    const auto& qlens = run.queries->lengths;
    std::stable_sort(shared.query_order.begin(), shared.query_order.end(),
                     [&](uint32_t a, uint32_t b) { return qlens[a] > qlens[b]; });
    shared.units = plan_units(shared.query_order, *run.queries, packable_scorer(run.params.scorer));
    shared.column_index.resize(nt);
    shared.column_data.resize(nt);
    shared.column_lengths.resize(nt);
    for (uint64_t c = 0; c < nt; ++c) {
        const uint32_t t = run.self_mode ? shared.query_order[c] : uint32_t(c);
        shared.column_index[c] = t;
        shared.column_data[c] = run.targets->data[t];
        shared.column_lengths[c] = run.targets->lengths[t];
    }
    shared.weight_from.assign(nt + 1, 0);
    for (uint64_t c = nt; c-- > 0;) {
        const uint64_t len = shared.column_lengths[c];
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
