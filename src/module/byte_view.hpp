// Byte-compatible inputs: bytes objects and one-byte-storage str objects are
// compared on their own buffers.
#pragma once
#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace morvane {

// 0 = not byte-compatible, 1 = bytes (or subclass), 2 = ready one-byte str.
int classify(PyObject* object);

// Pointer and length of a byte-compatible object; `code` is classify's answer.
size_t view(PyObject* object, int code, const uint8_t** data);

struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// classify + view in one step; false when the object is not byte-compatible.
bool try_view(PyObject* object, ByteView* out);

}  // namespace morvane
