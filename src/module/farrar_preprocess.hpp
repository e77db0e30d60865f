// One-byte encoding of alignment inputs: bytes keep their values; str and
// object sequences get dense codes in order of first appearance (at most 256
// symbols per call), and the kernel width comes from the score bound.
#pragma once
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "scoring/encoded_pair.hpp"

namespace morvane {

// Linear-gap callers pass their gap score as both gap_open and gap_extend.
EncodedPair encode_alignment_pair(PyObject* query, PyObject* target, int64_t match,
                                  int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                  uint32_t requested_width);

// One alphabet and one width for the query and every target.
EncodedBatch prepare_farrar_batch_alignment(PyObject* query, PyObject* targets, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend, uint32_t requested_width);

// The query and `count` targets over one alphabet, when every pair of them
// would encode without error and the same way: all bytes, or all str with at
// most 256 distinct characters together. Otherwise nothing. Width and bound
// are left for the caller.
std::optional<EncodedBatch> encode_targets_together(PyObject* query, PyObject* const* items,
                                                    size_t count);

}  // namespace morvane
