/*
 * Turns C++ error paths into Python exceptions. Each helper sets the Python error indicator and
 * then throws nanobind's python_error, which carries that pending error back to Python. It also
 * answers whether this build's instruction set runs on the current processor.
 */
#include "module/errors.hpp"

#include <nanobind/nanobind.h>

#include "module/cpu_features.hpp"
#include "simd/simd_ops.hpp"

namespace nb = nanobind;

namespace morvane {

namespace {
[[noreturn]] void raise_with(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

bool backend_usable() {
    if constexpr (BuildModule::checks_avx10) {
        // The snapshot is probed once per process on first use; the function-local static saves
        // later calls from reading CPUID again.
        static const bool usable =
            vexb_backend_usable(read_cpuid_snapshot(), BuildModule::requires_avx10_bits);
        return usable;
    } else {
        // Builds without the AVX10 check only need AVX2.
        return __builtin_cpu_supports("avx2");
    }
}
}  // namespace

void raise_value_error(const char* message) { raise_with(PyExc_ValueError, message); }
void raise_overflow_error(const char* message) { raise_with(PyExc_OverflowError, message); }
void raise_type_error(const char* message) { raise_with(PyExc_TypeError, message); }
void raise_runtime_error(const char* message) { raise_with(PyExc_RuntimeError, message); }
void raise_not_implemented_error(const char* message) {
    raise_with(PyExc_NotImplementedError, message);
}

void raise_memory_error() {
    PyErr_NoMemory();
    throw nb::python_error();
}

void raise_linear_gaps_required() {
    raise_value_error(
        "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
        "gap_extend_score must match");
}

// Assumes a Python error is already set by the failing call.
void raise_pending() { throw nb::python_error(); }

bool backend_cpu_usable() { return backend_usable(); }

void require_backend_cpu() {
    if (!backend_usable()) raise_runtime_error(BuildModule::backend_missing);
}

}  // namespace morvane
