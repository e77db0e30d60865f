#include "module/unlocked_kernels.hpp"

#include "cdist/cdist_runtime.hpp"
#include "module/errors.hpp"

namespace morvane {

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
    if (stop.released_ == nullptr) return PyErr_CheckSignals() != 0;
    // Once the interpreter is exiting the lock is not taken back: the kernel
    // runs on.
    return stop.released_->with_lock([] { return PyErr_CheckSignals() != 0; });
}

void SignalStop::raise_stop() {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
    raise_pending();
}

}  // namespace morvane
