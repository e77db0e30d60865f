// Score routes of the alignment functions: encode (or tokenise), pick the
// route by gap model and sign, switch on the kernel width. The callers have
// resolved the gap scores and run the processor check.
#pragma once
#include <Python.h>

#include <cstdint>

#include "module/preprocess.hpp"

namespace morvane {

// Local affine scores.
int64_t dispatch_scalar_local_affine_score(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width);
// Positive gap scores take the scalar recurrence, the others the striped kernel.
int64_t dispatch_local_affine_score(PyObject* query, PyObject* target, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                    uint32_t width);
// Always the striped kernel, any gap signs.
int64_t dispatch_local_affine_farrar_score(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width);
int64_t dispatch_local_linear_farrar_score(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap, uint32_t width);

// Linear-gap pair scores: gap <= 0 encodes and runs the striped kernels, a
// positive gap tokenises and runs a closed form or the anti-diagonal kernel.
int64_t smith_waterman_pair_score(PyObject* query, PyObject* target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width);
int64_t smith_waterman_scalar_score(const TokenizedPair& pair, int64_t match, int64_t mismatch,
                                    int64_t gap);
int64_t needleman_wunsch_scalar_score(const TokenizedPair& pair, int64_t match,
                                      int64_t mismatch, int64_t gap);

// Storage width of a str: 8, 16 or 32 bits per character.
unsigned unicode_storage_bits(PyObject* string);

// The storage-width check of an explicit width on the encoded route: a
// requested width narrower than a str side's storage is refused before any
// encoding.
void check_requested_width_against_str(PyObject* query, PyObject* target, uint32_t width);

}  // namespace morvane
