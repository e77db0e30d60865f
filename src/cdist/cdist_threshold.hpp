// The threshold stream of cdist_above_threshold: worker threads score rows
// and feed a bounded queue of results and progress units, which the
// iterator drains. No Python here.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "cdist/cdist_runtime.hpp"

namespace morvane::cdist_threshold {

struct ThresholdItem {
    enum Kind : uint8_t { result = 0, progress = 1 };
    uint8_t kind;
    double score;
    uint64_t row;     // query position of a result
    uint64_t column;  // target position of a result
    uint64_t count;   // progress units
};

constexpr size_t queue_capacity = 1024;

// One stream. Workers refer to it until close() has joined them, so it must
// outlive them: the destructor closes.
class ThresholdRun {
public:
    ThresholdRun(cdist_runtime::ByteItems queries, cdist_runtime::ByteItems targets,
                 bool self_mode, cdist_runtime::RowParams params, double threshold,
                 bool progress_enabled);
    ThresholdRun(const ThresholdRun&) = delete;
    ThresholdRun& operator=(const ThresholdRun&) = delete;
    ~ThresholdRun() { close(); }

    // Plans the rows and starts the workers; throws when a thread cannot
    // start (close() then stops the ones already running). One worker
    // streams the rows in ascending query position (windows of neighbouring
    // rows, packed by lane width within a window and sent in order); several
    // take the longest query first and send rows as they finish.
    void start(uint64_t workers);

    // False in a child process made by fork() after the run was created: its
    // workers do not exist there and its locks may be held by no one. Such a
    // run must not be read, closed or destroyed in the child.
    bool in_owner_process() const noexcept;
    int owner_pid() const noexcept { return owner_pid_; }

    enum class Take { items, end, timeout };
    // Moves up to `limit` queued items to `out`, waiting up to `timeout` for
    // the first. `end`: every worker has finished and the queue is empty.
    Take take(std::deque<ThresholdItem>& out, size_t limit, std::chrono::milliseconds timeout);

    // Stops the workers, wakes any waiting on a full queue and joins them.
    void close() noexcept;

    // After the end of the stream: the first worker error, once.
    void rethrow_error();

private:
    void worker();
    bool push(const ThresholdItem* items, size_t count);
    void worker_exited() noexcept;

    cdist_runtime::ByteItems queries_;
    cdist_runtime::ByteItems targets_;  // empty in self mode
    bool self_mode_;
    // Query positions in processing order (see start); in self mode the
    // columns follow the same order.
    std::vector<uint32_t> order_;
    std::vector<cdist_runtime::RowUnit> units_;
    // What a worker claims at a time: units [unit_begin, unit_end) covering
    // the positions [row_begin, row_end) of order_, whose results it sends
    // together.
    struct Batch {
        uint64_t unit_begin, unit_end, row_begin, row_end;
    };
    std::vector<Batch> batches_;
    bool ordered_ = false;
    std::vector<uint64_t> column_index_;
    std::vector<const uint8_t*> column_data_;
    std::vector<uint64_t> column_lengths_;
    std::vector<uint64_t> weight_from_;  // progress units of columns c.., wrapping
    cdist_runtime::RowParams params_;
    double threshold_;
    bool progress_enabled_;

    std::atomic<uint64_t> next_batch_{0};
    std::atomic<uint64_t> active_workers_{0};

    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<ThresholdItem> items_;
    bool closed_ = false;
    bool done_ = false;
    bool error_taken_ = false;

    int owner_pid_;
    uint64_t owner_fork_count_;

    cdist_runtime::WorkerGroup group_;  // last: joined before the rest goes
};

}  // namespace morvane::cdist_threshold
