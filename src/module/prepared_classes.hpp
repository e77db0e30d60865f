// Binding of the opaque prepared classes: no constructor, no attributes; the
// binding layer's copy, move and destroy hooks come from the native type.
#pragma once
#include <nanobind/nanobind.h>

namespace morvane {

namespace nb = nanobind;

// A module executed again (a fresh import of the same definition) gets the
// class object bound the first time: the binding layer keeps one Python type
// per native type.
template <typename Native>
void bind_prepared_class(nb::module_& m, const char* name) {
    if (nb::handle existing = nb::type<Native>(); existing.is_valid()) {
        m.attr(name) = existing;
        return;
    }
    nb::class_<Native>(m, name);
}

}  // namespace morvane
