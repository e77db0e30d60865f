// The interpreter lock released around long native work on a thread that may
// still be inside that work when the interpreter exits (a daemon thread).
// Once finalisation has begun, a thread other than the finalising one that
// takes the lock back is ended by the interpreter (pthread_exit): unwinding
// that from a destructor, or through frames that re-take the lock while they
// unwind, aborts the process. So once the interpreter is exiting these
// helpers never take the lock: the thread is parked for good instead (with
// whatever its frames keep alive), and the process exit ends it.
#pragma once
#include <Python.h>

namespace morvane {

// The interpreter has begun finalising.
bool interpreter_exiting() noexcept;

// Never returns. The caller holds no interpreter lock and no other lock.
[[noreturn]] void park_thread_forever() noexcept;

// Runs fn, a call into Python made with the lock held. Python code inside it
// can release and re-take the lock (file output of a progress bar, an
// import); once the interpreter is exiting that re-take ends this thread by
// unwinding it, which the binding layer's frames cannot pass through, so the
// thread is parked instead.
template <typename Fn>
decltype(auto) call_into_python(Fn&& fn);

class LockRelease {
public:
    // Releases the lock (held by the caller).
    LockRelease() noexcept;
    // Takes the lock back, or parks this thread when the interpreter began
    // exiting after the release.
    ~LockRelease();
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;

    // Taking the lock back would end this thread. A thread that released the
    // lock while the interpreter was already exiting is the finalising one
    // and keeps the lock's use.
    bool exit_began() const noexcept { return !finalizer_ && interpreter_exiting(); }

    // Runs fn() (returning bool) with the lock held and releases it again;
    // false without running fn when exit_began(). An exception from fn
    // propagates with the lock released.
    template <typename Fn>
    bool with_lock(Fn&& fn) {
        if (exit_began()) return false;
        retake();
        bool result;
        try {
            result = call_into_python(fn);
        } catch (...) {
            state_ = PyEval_SaveThread();
            throw;
        }
        state_ = PyEval_SaveThread();
        return result;
    }

private:
    void retake() noexcept;

    PyThreadState* state_;
    bool finalizer_;
};

}  // namespace morvane

#if defined(__GLIBCXX__)
#include <cxxabi.h>

template <typename Fn>
decltype(auto) morvane::call_into_python(Fn&& fn) {
    try {
        return fn();
    } catch (abi::__forced_unwind&) {
        park_thread_forever();
    }
}
#else
template <typename Fn>
decltype(auto) morvane::call_into_python(Fn&& fn) {
    return fn();
}
#endif
