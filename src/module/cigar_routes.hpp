// CIGAR routes of the alignment functions: the two routers that pick a route
// by gap model and sign, and the affine routes behind them. Query and target
// are the caller's objects; the gap scores are resolved. The routers run the
// processor check themselves, at the head of each route.
#pragma once
#include <cstdint>
#include <string>

#include "scoring/encoded_pair.hpp"

typedef struct _object PyObject;

namespace morvane {

struct AlignmentPath;

// Local (Smith-Waterman) CIGAR text: unequal gap scores take the affine
// traceback, equal ones the linear route of their sign.
std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width);

// Global (Needleman-Wunsch) CIGAR text, routed the same way.
std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width);

// Affine path information: in the first module the banded traceback with
// full-matrix fallback (defined here), in the second its full-matrix kernels
// (defined with the path dispatch).
AlignmentPath local_affine_path_info(PyObject* query, PyObject* target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width);
AlignmentPath global_affine_path_info(PyObject* query, PyObject* target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width);

// Affine CIGAR text: banded traceback with full-matrix fallback.
std::string local_affine_cigar(PyObject* query, PyObject* target, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                               uint32_t width);
std::string global_affine_cigar(PyObject* query, PyObject* target, int64_t match,
                                int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                uint32_t width);

// Best scores of an encoded pair, as the affine scores of the score
// functions compute them: local with a positive gap score by the scalar
// recurrence, otherwise by the striped kernels.
int64_t local_affine_best_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                int64_t gap_open, int64_t gap_extend);
int64_t global_affine_best_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                 int64_t gap_open, int64_t gap_extend);

}  // namespace morvane
