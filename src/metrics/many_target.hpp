// Shared steps of the many-target bodies that have a vector kernel over byte
// strings. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "module/arguments.hpp"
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

// The per-target loop of every many-target body: result[i] = pair(target i).
template <typename R, typename PairFn>
std::vector<R> score_each_target(const nb::tuple& targets, PairFn&& pair) {
    const size_t count = targets.size();
    std::vector<R> result(count);
    for (size_t i = 0; i < count; ++i) result[i] = R(pair(target_at(targets, i)));
    return result;
}

// Similarities from distances and the Python lengths of the query and of each
// target: normalize(d, len(query), len(target)).
template <typename Normalizer>
std::vector<double> normalize_with_lengths(PyObject* query, const nb::tuple& targets,
                                           const std::vector<int64_t>& distances,
                                           Normalizer&& normalize) {
    const uint64_t qn = python_length(query);
    std::vector<double> out(distances.size());
    for (size_t i = 0; i < distances.size(); ++i)
        out[i] = normalize(uint64_t(distances[i]), qn, python_length(target_at(targets, i)));
    return out;
}

// 1 - d / max(len(query), len(target)) per target, from the Python lengths.
std::vector<double> normalize_by_max_lengths(PyObject* query, const nb::tuple& targets,
                                             const std::vector<int64_t>& distances);

}  // namespace morvane
