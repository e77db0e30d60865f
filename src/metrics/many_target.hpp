// Shared steps of the many-target bodies that have a vector kernel over byte
// strings. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "module/byte_view.hpp"

namespace morvane {

namespace nb = nanobind;

using ByteTargetsKernel = void (*)(const uint8_t* query, uint64_t query_length,
                                   const uint8_t* const* targets,
                                   const uint64_t* target_lengths, uint64_t count,
                                   const int64_t* cutoffs, int64_t* out);

// Runs `kernel` on the query and every target when all targets are
// byte-compatible and writes `out`; false (nothing written) at the first
// target that is not. The interpreter lock is released around the kernel
// when query length x target count exceeds the threshold; `targets` holds a
// reference to every target meanwhile, so their buffers stay valid.
bool run_byte_targets_kernel(ByteTargetsKernel kernel, const ByteView& query,
                             const nb::tuple& targets, int64_t cutoff,
                             std::vector<int64_t>& out);

// 1 - d / max(len(query), len(target)) per target, from the Python lengths.
std::vector<double> normalize_by_max_lengths(PyObject* query, const nb::tuple& targets,
                                             const std::vector<int64_t>& distances);

}  // namespace morvane
