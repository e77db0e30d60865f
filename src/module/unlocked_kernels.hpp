// Alignment kernels run on owned encodings (EncodedPair, EncodedBatch) and
// read no Python object, so with enough work they run with the interpreter
// lock released and calls on several threads proceed side by side. Prepared
// objects keep the lock: one object serves one call at a time. Baseline
// units only.
//
// Ctrl-C: every kernel call made through run_kernel_polled has a stop source
// installed (scoring/stop_poll.hpp). The polling kernel asks it every few
// million cells; the source looks at the clock and, at most once per
// cdist_runtime::poll_interval, runs Python's pending signal handlers, taking
// the lock for that moment when it was released. A handler's error (the
// KeyboardInterrupt) stops the kernel, which unwinds and frees its buffers;
// the error is then raised as itself with the lock held again.
#pragma once
#include <Python.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "module/lock_release.hpp"
#include "scoring/encoded_pair.hpp"
#include "scoring/stop_poll.hpp"

namespace morvane {

// The stop source of one call, installed on the calling thread for its life.
class SignalStop {
public:
    SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // The lock is released (LockRelease, module/lock_release.hpp) while
    // `released` is set; the source then takes it back only for a moment
    // when it polls, and not at all once the interpreter is exiting.
    void set_released(LockRelease* released) { released_ = released; }

    // With the lock held, after StopRequested: raises the error the signal
    // handler left pending.
    [[noreturn]] static void raise_stop();

private:
    static bool requested(void* self);

    StopSource source_;
    StopSourceScope scope_;
    LockRelease* released_ = nullptr;
    std::chrono::steady_clock::time_point next_poll_;
};

// fn() with Ctrl-C polled, with the interpreter lock released when `release`
// holds (then fn must read no Python object: only buffers its caller keeps
// alive, and plain values).
template <typename Fn>
auto run_kernel_polled(bool release, Fn&& fn) -> decltype(fn()) {
    // Inside another polled call with the lock released: its source serves.
    if (!PyGILState_Check()) return fn();
    SignalStop stop;
    try {
        if (!release) return fn();
        LockRelease released;
        stop.set_released(&released);
        return fn();
    } catch (const StopRequested&) {
        SignalStop::raise_stop();
    }
}

// Below this many cells the lock is kept: releasing it costs more than it frees.
inline constexpr uint64_t alignment_release_cells = uint64_t(1) << 16;

inline uint64_t alignment_cells(const EncodedPair& pair) {
    const unsigned __int128 c =
        (unsigned __int128)pair.query_codes.size() * pair.target_codes.size();
    return c > UINT64_MAX ? UINT64_MAX : uint64_t(c);
}

inline uint64_t alignment_cells(const EncodedBatch& batch) {
    unsigned __int128 total = 0;
    for (const auto& t : batch.target_codes) total += t.size();
    const unsigned __int128 c = total * batch.query_codes.size();
    return c > UINT64_MAX ? UINT64_MAX : uint64_t(c);
}

// fn() with the lock released and Ctrl-C polled when the input is large
// enough; fn must touch only the encoding (and plain values). A small call
// is left to the interpreter's own signal check after it.
template <typename Input, typename Fn>
auto run_alignment_kernel(const Input& input, Fn&& fn) {
    if (alignment_cells(input) > alignment_release_cells)
        return run_kernel_polled(true, std::forward<Fn>(fn));
    return fn();
}

}  // namespace morvane
