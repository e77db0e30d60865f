/*
 * Converts the optional Python arguments of the alignment entries into plain values, and turns
 * one-shot inputs and target collections into tuples that are read once per call.
 */
#include "module/arguments.hpp"

#include "module/errors.hpp"

namespace morvane {

uint32_t convert_width(nb::handle width) {
    if (width.is_none()) return 0;
    return nb::cast<uint32_t>(width);
}

GapPair resolve_gap_scores(int64_t gap_score, nb::handle gap_open_score,
                           nb::handle gap_extend_score) {
    GapPair gaps;
    // Missing gap_open falls back to gap_score and missing gap_extend falls back to the open
    // score. So gap_score=-2 alone gives open=extend=-2, which is linear.
    gaps.open = gap_open_score.is_none() ? gap_score : nb::cast<int64_t>(gap_open_score);
    gaps.extend = gap_extend_score.is_none() ? gaps.open : nb::cast<int64_t>(gap_extend_score);
    return gaps;
}

int64_t convert_score_cutoff(nb::handle score_cutoff) {
    if (score_cutoff.is_none()) return -1;
    int64_t cutoff = nb::cast<int64_t>(score_cutoff);
    // Every negative cutoff collapses to the same -1 that None gives.
    return cutoff < 0 ? -1 : cutoff;
}

nb::object stable_input(nb::handle input) {
    PyObject* o = input.ptr();
    if (PyBytes_Check(o) || PyUnicode_Check(o) || PyList_Check(o) || PyTuple_Check(o))
        return nb::borrow(input);
    // Not iterable: leave it for the caller's own error message.
    if (Py_TYPE(o)->tp_iter == nullptr && !PySequence_Check(o)) return nb::borrow(input);
    PyObject* tuple = PySequence_Tuple(o);
    if (!tuple) raise_pending();
    return nb::steal(tuple);
}

nb::tuple target_sequence(nb::handle targets) {
    PyObject* o = targets.ptr();
    // An exact tuple is already fixed and is borrowed. Anything else goes through PySequence_Fast,
    // which raises TypeError with the given message when the object is not iterable.
    if (PyTuple_CheckExact(o)) return nb::borrow<nb::tuple>(targets);
    PyObject* fast = PySequence_Fast(o, "targets must be a sequence of target sequences");
    if (!fast) raise_pending();
    nb::object owner = nb::steal(fast);
    // A list result is copied into a new tuple, and a tuple result is used as is.
    PyObject* tuple = PyList_Check(fast) ? PyList_AsTuple(fast) : PySequence_Tuple(fast);
    if (!tuple) raise_pending();
    return nb::steal<nb::tuple>(tuple);
}

uint64_t python_length_of_any(PyObject* object) {
    Py_ssize_t n = PyObject_Size(object);
    // PyObject_Size returns -1 with a Python error set, which is raised here.
    if (n < 0) raise_pending();
    return uint64_t(n);
}

}  // namespace morvane
