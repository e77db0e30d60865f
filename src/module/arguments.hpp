// Argument conversion shared by the Python entries: width, cutoffs, gap
// scores, and inputs that must be read more than once per call.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>

namespace morvane {

namespace nb = nanobind;

struct GapPair {
    int64_t open;
    int64_t extend;
    bool linear() const { return open == extend; }
};

// None -> 0 (automatic); otherwise the binding layer's unsigned 32-bit cast.
uint32_t convert_width(nb::handle width);

GapPair resolve_gap_scores(int64_t gap_score, nb::handle gap_open_score,
                           nb::handle gap_extend_score);

// Width and gap scores of an alignment function, converted in this order
// (a bad width is reported before bad gap scores).
struct AlignmentArguments {
    uint32_t width;
    GapPair gaps;
};

inline AlignmentArguments convert_alignment_arguments(nb::handle width, int64_t gap_score,
                                                      nb::handle gap_open_score,
                                                      nb::handle gap_extend_score) {
    const uint32_t requested = convert_width(width);
    return {requested, resolve_gap_scores(gap_score, gap_open_score, gap_extend_score)};
}

// The one binding of the alignment argument block (match_score,
// mismatch_score, gap_score, gap_open_score, gap_extend_score, width) that
// follows an alignment function's own leading arguments: converts width and
// gap scores once, in that order, then calls
// `Body(leading..., match, mismatch, gaps, width)`.
template <auto Body, typename... Leading>
auto alignment_entry(Leading... leading, int64_t match, int64_t mismatch, int64_t gap_score,
                     nb::handle gap_open_score, nb::handle gap_extend_score, nb::handle width) {
    const AlignmentArguments converted =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    return Body(leading..., match, mismatch, converted.gaps, converted.width);
}

// Query and target (or targets) first: the Python signature of every
// alignment function but the top-k one, which reads its targets first.
template <auto Body>
inline constexpr auto alignment_binding = &alignment_entry<Body, nb::handle, nb::handle>;

// None -> -1 (no cutoff); every negative value also means no cutoff.
int64_t convert_score_cutoff(nb::handle score_cutoff);

// Inputs other than bytes, str, list and tuple (generators and other one-shot
// iterables) become a tuple once, so every later step reads the same items.
nb::object stable_input(nb::handle input);

// `targets` as one tuple holding its own reference to every target, made once
// per call ("targets must be a sequence of target sequences" otherwise).
nb::tuple target_sequence(nb::handle targets);

inline PyObject* target_at(const nb::tuple& targets, size_t i) {
    return PyTuple_GET_ITEM(targets.ptr(), Py_ssize_t(i));
}

uint64_t python_length_of_any(PyObject* object);

// Python len() of an object as the normalisers use it; read directly from
// exact str and bytes objects, whose len() is their stored length.
inline uint64_t python_length(PyObject* object) {
    if (PyBytes_CheckExact(object)) return uint64_t(PyBytes_GET_SIZE(object));
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_CheckExact(object) && PyUnicode_IS_READY(object))
        return uint64_t(PyUnicode_GET_LENGTH(object));
#else
    if (PyUnicode_CheckExact(object)) return uint64_t(PyUnicode_GET_LENGTH(object));
#endif
    return python_length_of_any(object);
}

}  // namespace morvane
