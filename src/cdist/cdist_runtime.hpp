// The engine shared by cdist, cdist_top_k and the threshold stream: length
// bounds, progress units, the row engine and the worker threads. No Python
// here: all of it runs on worker threads without the interpreter lock, and
// failures travel as C++ exceptions.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cdist/scorer_id.hpp"

namespace morvane::cdist_runtime {

// Longest item the row engine takes, in bytes.
constexpr uint64_t simd_cap = 256;

// Byte strings read in place from the caller's objects (kept alive by the
// binding layer for as long as any worker runs).
struct ByteItems {
    std::vector<const uint8_t*> data;
    std::vector<uint64_t> lengths;
    size_t size() const { return lengths.size(); }
};

struct RowParams {
    ScorerId scorer = ScorerId::levenshtein;
    double prefix_weight = 0.1;
    double prefix_threshold = 0.7;
    uint64_t prefix_cap = 4;
};

// The best score a pair of lengths q and t can reach under a similarity
// scorer, computed with the metric's own formula for its best case so that
// it is never below an attainable value; +infinity when nothing can be said.
double similarity_upper_bound(ScorerId scorer, uint64_t q, uint64_t t, double prefix_weight,
                              uint64_t prefix_cap);

// Queries in some order, cut into units of work: runs of up to one vector of
// short queries of the same lane width (`bits`), every other query alone
// (`bits` 0). Packing needs the order to keep each lane width together.
struct RowUnit {
    uint64_t first;  // position in the order
    uint32_t count;
    unsigned bits;
};
std::vector<RowUnit> plan_units(const std::vector<uint32_t>& order, const ByteItems& queries,
                                bool pack);

// Scorers whose queries can be packed several to a vector.
bool packable_scorer(ScorerId scorer);

// Similarities of a packed unit's queries (lane width `bits`, queries of 1
// to `bits` bytes) against `count` targets, all exact:
// out[j * (256 / bits) + i] for query i and target j.
void compute_double_block(const RowParams& params, unsigned bits, const uint8_t* const* queries,
                          const uint64_t* query_lengths, size_t query_count,
                          const uint8_t* const* targets, const uint64_t* target_lengths,
                          uint64_t count, double* out, std::vector<uint16_t>& distances);

// The bound of similarity_upper_bound over every query length from lo to hi
// against a target of t bytes, for the packable scorers.
double block_upper_bound(const RowParams& params, uint64_t lo, uint64_t hi, uint64_t t);

// Progress units of one pair: max(1, q) x max(1, t), wrapping.
inline uint64_t pair_weight(uint64_t q, uint64_t t) {
    return (q == 0 ? 1 : q) * (t == 0 ? 1 : t);
}

// Sum of pair_weight over all pairs (self mode: pairs i < j), wrapping.
uint64_t total_weight(const ByteItems& queries, const ByteItems& targets, bool self_mode);

// Per-worker scratch of the row engine, grown as rows need it.
struct RowScratch {
    std::vector<int64_t> distances;
    std::vector<int64_t> cutoffs;
};

// Similarities of one query against `count` targets (every length at most
// simd_cap; `longest` at least every target length). Values at or above
// `cutoff` are exact; a value below it may come out anywhere below it.
void compute_double_row(const RowParams& params, const uint8_t* query, uint64_t query_length,
                        const uint8_t* const* targets, const uint64_t* target_lengths,
                        uint64_t count, double cutoff, uint64_t longest, double* out,
                        RowScratch& scratch);

// A row of a slow scorer on long items can take seconds: rows are scored in
// chunks of at most this many targets, and a stop request is honoured
// between them.
constexpr uint64_t row_chunk_targets = 1024;

// Targets per chunk for a row of `scorer`: the full-matrix kernel of the
// unrestricted Damerau-Levenshtein scorers costs a few nanoseconds per cell,
// so its chunks are cut to about 2^22 cells (some milliseconds); the
// bit-parallel kernels take row_chunk_targets.
uint64_t row_chunk_for(ScorerId scorer, uint64_t query_length, uint64_t longest_target);

// Calls score(first, n) over [0, count) in chunks of `chunk` targets (once
// with n = 0 for an empty row, so per-row checks still run); false when
// keep_going() said stop.
template <typename KeepGoing, typename Score>
bool score_row_in_chunks(uint64_t count, uint64_t chunk, KeepGoing&& keep_going, Score&& score) {
    if (count == 0) {
        score(uint64_t(0), uint64_t(0));
        return true;
    }
    if (chunk == 0) chunk = 1;
    for (uint64_t done = 0; done < count; done += chunk) {
        if (done != 0 && !keep_going()) return false;
        score(done, count - done < chunk ? count - done : chunk);
    }
    return true;
}

// Integer distances of one query against `count` targets (distance scorers).
void compute_int_row(ScorerId scorer, const uint8_t* query, uint64_t query_length,
                     const uint8_t* const* targets, const uint64_t* target_lengths,
                     uint64_t count, int64_t* out);

// The calling thread's side of a run, provided by the binding layer. Both
// run on the calling thread with the interpreter lock released; each takes
// the lock itself. False stops the run: the workers are stopped and joined,
// and the caller raises the error it kept.
class CallerLink {
public:
    virtual bool report(uint64_t units) = 0;  // units > 0
    virtual bool poll() = 0;                  // pending signals, at least every poll_interval
protected:
    ~CallerLink() = default;
};

constexpr std::chrono::milliseconds poll_interval{100};

// Progress units handed from workers to the calling thread. The wait also
// ends once every worker has exited, so a worker that fails can never leave
// the caller waiting.
class ProgressQueue {
public:
    explicit ProgressQueue(size_t workers) : workers_(workers) {}
    void push(uint64_t units);
    void worker_exited() noexcept;
    enum class Wait { units, finished, timeout };
    // Moves every queued value into `out`; waits up to `timeout` for one.
    Wait take(std::vector<uint64_t>& out, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint64_t> queue_;
    size_t workers_;
    size_t exited_ = 0;
};

// Worker threads of one call. Each worker catches everything, keeps the
// first error and raises the stop flag; `exited` always runs last on each.
// The destructor stops and joins whatever was started.
class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup() {
        request_stop();
        join();
    }

    // Throws when a thread cannot be started; those already started run on
    // (the caller stops and joins them).
    void start(size_t count, const std::function<void()>& body,
               const std::function<void()>& exited);
    void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    void join() noexcept;
    // After join: rethrows the first worker error, if any.
    void rethrow_error();
    bool failed();

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::mutex error_mutex_;
    std::exception_ptr error_;
};

// Waits for the workers of `group` that report through `progress`, driving
// the caller's link meanwhile; then joins them and rethrows a worker error.
// Returns false when the link stopped the run.
bool wait_for_workers(WorkerGroup& group, ProgressQueue& progress, CallerLink& link);

// The all-pairs matrix of cdist: rows handed out one at a time to worker
// threads, or computed on the calling thread for one worker.
struct CdistRun {
    const ByteItems* queries = nullptr;
    const ByteItems* targets = nullptr;  // the queries in self mode
    bool self_mode = false;
    RowParams params;
    bool result_is_float = false;
    void* matrix = nullptr;  // queries x targets, row-major, int64 or double
    bool progress_enabled = false;
};

// Fills every cell of the matrix (in self mode the diagonal too) with
// `workers` threads, or on the calling thread when `workers` is 1. Runs
// without the interpreter lock. False when the caller's link stopped the
// run; a worker's error is rethrown after every worker has been joined.
bool run_cdist(const CdistRun& run, uint64_t workers, CallerLink& link);

// Test build only: a row whose query is this marker fails as an allocation
// failure would, on whichever thread computes it.
void injected_failure_check(const uint8_t* query, uint64_t length);

}  // namespace morvane::cdist_runtime
