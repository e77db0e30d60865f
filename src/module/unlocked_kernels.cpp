#include "module/unlocked_kernels.hpp"

#include "cdist/cdist_runtime.hpp"
#include "module/errors.hpp"

namespace morvane {

namespace {
bool interpreter_exiting() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}
}  // namespace

SignalStop::SignalStop() : source_{&SignalStop::requested, this}, scope_(&source_) {}

bool SignalStop::requested(void* self) {
    SignalStop& stop = *static_cast<SignalStop*>(self);
    // The first question starts the clock: signals are looked at from one
    // interval on.
    const auto now = std::chrono::steady_clock::now();
    if (stop.next_poll_ == std::chrono::steady_clock::time_point{}) {
        stop.next_poll_ = now + cdist_runtime::poll_interval;
        return false;
    }
    if (now < stop.next_poll_) return false;
    stop.next_poll_ = now + cdist_runtime::poll_interval;
    if (stop.saved_ == nullptr) return PyErr_CheckSignals() != 0;
    // Taking the lock back during interpreter exit would end this thread
    // inside the kernel; the kernel runs on instead.
    if (interpreter_exiting()) return false;
    PyEval_RestoreThread(stop.saved_);
    const bool raised = PyErr_CheckSignals() != 0;
    stop.saved_ = PyEval_SaveThread();
    return raised;
}

void SignalStop::raise_stop() {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
    raise_pending();
}

}  // namespace morvane
