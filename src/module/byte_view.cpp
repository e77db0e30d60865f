/*
 * Exposes the raw storage of a bytes object, or of a str kept one byte per character, as a pointer
 * and a length. classify picks the case, view reads the buffer for that case, and try_view chains
 * the two. view expects a nonzero code from classify.
 */
#include "module/byte_view.hpp"

#include "module/errors.hpp"

namespace morvane {

int classify(PyObject* object) {
    if (PyBytes_Check(object)) return 1;
    if (!PyUnicode_Check(object)) return 0;
#if PY_VERSION_HEX < 0x030C0000
    // Legacy wide strings are made ready before their storage kind is read.
    if (PyUnicode_READY(object) != 0) {
        PyErr_Clear();
        return 0;
    }
#endif
    return PyUnicode_KIND(object) == PyUnicode_1BYTE_KIND ? 2 : 0;
}

size_t view(PyObject* object, int code, const uint8_t** data) {
    if (code == 1) {
        char* buffer = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(object, &buffer, &size) != 0) raise_pending();
        *data = reinterpret_cast<const uint8_t*>(buffer);
        return static_cast<size_t>(size);
    }
    *data = static_cast<const uint8_t*>(PyUnicode_DATA(object));
    return static_cast<size_t>(PyUnicode_GET_LENGTH(object));
}

bool try_view(PyObject* object, ByteView* out) {
    int code = classify(object);
    if (!code) return false;
    out->size = view(object, code, &out->data);
    return true;
}

}  // namespace morvane
