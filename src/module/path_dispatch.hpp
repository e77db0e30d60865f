// Path routes of the alignment functions: encode (and, for the functions that
// return aligned sequences, tokenise), pick the traceback by gap model and
// sign, switch on the kernel width. The callers have resolved the gap scores
// and run the processor check.
#pragma once
#include <Python.h>

#include <cstdint>
#include <string>

#include "traceback/alignment_records.hpp"
#include "module/alignment_result.hpp"

namespace morvane {

// Profile traceback of the best local linear-gap alignment, any gap sign.
AlignmentPath dispatch_local_linear_traceback_path(PyObject* query, PyObject* target,
                                                   int64_t match, int64_t mismatch, int64_t gap,
                                                   uint32_t width);

// Global linear-gap alignment by the profile traceback, any gap sign.
AlignmentPath dispatch_global_linear_traceback_path(PyObject* query, PyObject* target,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap, uint32_t width);

// Local linear-gap path and CIGAR text: a gap <= 0 takes the score-first
// masked traceback in the first module, everything else the profile
// traceback.
AlignmentPath dispatch_local_linear_path_info(PyObject* query, PyObject* target, int64_t match,
                                              int64_t mismatch, int64_t gap, uint32_t width);
std::string dispatch_local_linear_cigar(PyObject* query, PyObject* target, int64_t match,
                                        int64_t mismatch, int64_t gap, uint32_t width);

// The routes of smith_waterman_path and needleman_wunsch_path.
AlignmentResult dispatch_local_linear_path(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap, uint32_t width);
AlignmentResult dispatch_local_affine_path(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width);
AlignmentResult dispatch_global_linear_path(PyObject* query, PyObject* target, int64_t match,
                                            int64_t mismatch, int64_t gap, uint32_t width);
AlignmentResult dispatch_global_affine_path(PyObject* query, PyObject* target, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend, uint32_t width);

}  // namespace morvane
