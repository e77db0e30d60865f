// Entry routes of the linear-gap global CIGAR, the linear-space local CIGAR
// and the checkpointed affine CIGARs: encode the pair, then pick the kernel
// instance by its width ("unsupported profile traceback width" otherwise).
// Baseline code (src/module/long_cigar_dispatch.cpp); the callers have
// resolved the gap scores and run the processor check.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

typedef struct _object PyObject;  // no Python headers beside the kernels

namespace morvane {

// Global alignment, one gap score (the router sends gap <= 0 here).
std::string global_linear_cigar_dispatch(PyObject* query, PyObject* target, int64_t match,
                                         int64_t mismatch, int64_t gap, uint32_t width);

// Local alignment, one gap score <= 0, in linear memory; no value when the
// route declines and the caller must take the CIGAR router.
std::optional<std::string> smith_waterman_trade_cigar_dispatch(PyObject* query,
                                                               PyObject* target, int64_t match,
                                                               int64_t mismatch, int64_t gap,
                                                               uint32_t width);

std::string smith_waterman_checkpointed_cigar_dispatch(PyObject* query, PyObject* target,
                                                       int64_t match, int64_t mismatch,
                                                       int64_t gap_open, int64_t gap_extend,
                                                       uint32_t width);
std::string needleman_wunsch_checkpointed_cigar_dispatch(PyObject* query, PyObject* target,
                                                         int64_t match, int64_t mismatch,
                                                         int64_t gap_open, int64_t gap_extend,
                                                         uint32_t width);

}  // namespace morvane
