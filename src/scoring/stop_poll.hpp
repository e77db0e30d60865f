// Stop requests for long kernels (Ctrl-C in the middle of one call).
//
// A kernel that can run for more than a few milliseconds counts its work in
// cells as it goes, once per row, column or block, never per cell:
//
//     StopPoll poll;                      // on the kernel's stack
//     for (uint64_t j = 0; j < n; ++j) {
//         ... one column of m cells ...
//         poll.cells(m);
//     }
//
// About every poll_cells cells, poll.cells asks the stop source installed on
// the calling thread; when the source says stop it throws StopRequested.
// A kernel adds nothing else: its buffers are containers, freed as the
// exception unwinds. The hottest loops (a column of a few vectors) keep even
// the rare call out of the loop, whose registers it would cost: they run in
// blocks of poll_block_columns(column cells) columns and poll between blocks.
// The count is the StopPoll's own (no thread-local access per kernel call):
// a loop over many short kernel calls (a batch of targets) keeps one StopPoll
// and counts each call's cells, or hands the kernels one StopPoll to share
// (BlockedPattern::poll).
//
// The binding layer installs the source for the duration of a call with
// StopSourceScope (module/unlocked_kernels.hpp: run_kernel_polled, which runs
// the kernel, with or without the interpreter lock, and turns StopRequested
// into the pending Python error). Without a source (worker threads, native
// tests) polling costs a counter and nothing stops.
//
// No Python here: a source is a plain function pointer and its context.
#pragma once
#include <cstdint>

namespace morvane {

// Asks whether the running call must end; may take a while (e.g. briefly
// take the interpreter lock), so it is asked rarely.
struct StopSource {
    bool (*requested)(void* context);
    void* context;
};

// Thrown by a polling kernel when its source asked it to stop. Deliberately
// not a std::exception: nothing but the installing scope catches it.
struct StopRequested {};

// Cells between two questions to the source: well under a millisecond of
// vector work, a few tens of milliseconds for the slowest scalar kernels.
inline constexpr uint64_t poll_cells = uint64_t(1) << 22;

// Columns between polls of a kernel that polls between blocks of columns.
inline uint64_t poll_block_columns(uint64_t column_cells) {
    return column_cells >= poll_cells ? 1 : poll_cells / column_cells;
}

namespace stop_detail {
// Read only when a count runs out.
inline thread_local const StopSource* thread_source = nullptr;
}  // namespace stop_detail

// Installs `source` on this thread for the scope's life (nested scopes
// restore the one before).
class StopSourceScope {
public:
    explicit StopSourceScope(const StopSource* source) : previous_(stop_detail::thread_source) {
        stop_detail::thread_source = source;
    }
    ~StopSourceScope() { stop_detail::thread_source = previous_; }
    StopSourceScope(const StopSourceScope&) = delete;
    StopSourceScope& operator=(const StopSourceScope&) = delete;

private:
    const StopSource* previous_;
};

// The kernel side: a countdown of cells.
class StopPoll {
public:
    // Counts `work` cells; asks the source once the count runs out.
    void cells(uint64_t work) {
        if (__builtin_expect(work < left_, 1)) {
            left_ -= work;
            return;
        }
        ask();
    }

private:
    [[gnu::noinline, gnu::cold]] void ask() {
        left_ = poll_cells;
        const StopSource* source = stop_detail::thread_source;
        if (source != nullptr && source->requested(source->context)) throw StopRequested{};
    }

    uint64_t left_ = poll_cells;
};

}  // namespace morvane
