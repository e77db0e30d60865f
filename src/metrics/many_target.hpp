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
std::vector<R> pair_scores_per_target(const nb::tuple& targets, PairFn&& pair) {
    const size_t count = targets.size();
    std::vector<R> result(count);
    for (size_t i = 0; i < count; ++i) result[i] = R(pair(target_at(targets, i)));
    return result;
}

// The per-target loop for a byte query too long for one machine word: byte
// targets are scored two at a time by `two(t0, t1, r0, r1)` (the last odd one
// by `one(t)`), an empty byte target gives the query length, and every other
// target `pair(target)`. Each result lands in its target's place.
template <typename PairFn, typename OneFn, typename TwoFn>
std::vector<int64_t> score_long_byte_query(const ByteView& query, const nb::tuple& targets,
                                           PairFn&& pair, OneFn&& one, TwoFn&& two) {
    const size_t count = targets.size();
    std::vector<int64_t> result(count);
    size_t waiting = count;
    ByteView held;
    for (size_t i = 0; i < count; ++i) {
        PyObject* target = target_at(targets, i);
        ByteView t;
        if (!try_view(target, &t)) {
            result[i] = int64_t(pair(target));
        } else if (t.size == 0) {
            result[i] = int64_t(query.size);
        } else if (waiting == count) {
            waiting = i;
            held = t;
        } else {
            uint64_t r0 = 0, r1 = 0;
            two(held, t, r0, r1);
            result[waiting] = int64_t(r0);
            result[i] = int64_t(r1);
            waiting = count;
        }
    }
    if (waiting != count) result[waiting] = int64_t(one(held));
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
