// Python-facing error helpers and the processor check of the running module.
// Binding-layer code only: kernel units report failures with standard
// exceptions, which the binding layer translates.
#pragma once

namespace morvane {

[[noreturn]] void raise_value_error(const char* message);
[[noreturn]] void raise_overflow_error(const char* message);
[[noreturn]] void raise_type_error(const char* message);
[[noreturn]] void raise_runtime_error(const char* message);
[[noreturn]] void raise_not_implemented_error(const char* message);
[[noreturn]] void raise_memory_error();
[[noreturn]] void raise_linear_gaps_required();

// Throws the binding layer's error-already-set exception for the pending error.
[[noreturn]] void raise_pending();

// RuntimeError when this module's instruction set is not usable here.
void require_backend_cpu();

// The same test without raising: unchecked functions use it to pick a kernel
// of this build's instruction set or their baseline loop.
bool backend_cpu_usable();

}  // namespace morvane
