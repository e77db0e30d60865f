#include "module/lock_release.hpp"

#include <chrono>
#include <thread>

namespace morvane {

bool interpreter_exiting() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

void park_thread_forever() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

LockRelease::LockRelease() noexcept : state_(nullptr), finalizer_(interpreter_exiting()) {
    state_ = PyEval_SaveThread();
}

LockRelease::~LockRelease() {
    if (exit_began()) park_thread_forever();
    retake();
}

void LockRelease::retake() noexcept {
#if defined(__GLIBCXX__)
    // Exit can begin between the check and the call: the interpreter then
    // ends this thread from inside the call.
    try {
        PyEval_RestoreThread(state_);
    } catch (abi::__forced_unwind&) {
        park_thread_forever();
    }
#else
    PyEval_RestoreThread(state_);
#endif
}

}  // namespace morvane
