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
// exception unwinds. The count lives on across kernel calls on one thread, so
// a batch of many small calls is polled as often as one long call.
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

namespace stop_detail {
struct ThreadState {
    const StopSource* source = nullptr;
    uint64_t left = poll_cells;
};
inline thread_local ThreadState thread_state;
}  // namespace stop_detail

// Installs `source` on this thread for the scope's life (nested scopes
// restore the one before).
class StopSourceScope {
public:
    explicit StopSourceScope(const StopSource* source)
        : previous_(stop_detail::thread_state.source) {
        stop_detail::thread_state.source = source;
    }
    ~StopSourceScope() { stop_detail::thread_state.source = previous_; }
    StopSourceScope(const StopSourceScope&) = delete;
    StopSourceScope& operator=(const StopSourceScope&) = delete;

private:
    const StopSource* previous_;
};

// The kernel side: a countdown kept in a register, taken from and given back
// to the thread's count.
class StopPoll {
public:
    StopPoll() : left_(stop_detail::thread_state.left) {}
    ~StopPoll() { stop_detail::thread_state.left = left_; }
    StopPoll(const StopPoll&) = delete;
    StopPoll& operator=(const StopPoll&) = delete;

    // Counts `work` cells; asks the source once the count runs out.
    void cells(uint64_t work) {
        if (work < left_) {
            left_ -= work;
            return;
        }
        ask();
    }

    // Asks the source now (before a step too long to count in advance).
    void now() { ask(); }

private:
    [[gnu::noinline]] void ask() {
        left_ = poll_cells;
        const StopSource* source = stop_detail::thread_state.source;
        if (source != nullptr && source->requested(source->context)) throw StopRequested{};
    }

    uint64_t left_;
};

}  // namespace morvane
