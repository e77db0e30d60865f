// Shared steps of the many-target bodies that have a vector kernel over byte
// strings. Baseline units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "metrics/blocked_pattern.hpp"
#include "metrics/packed_patterns_simd.hpp"
#include "module/arguments.hpp"
#include "module/byte_view.hpp"
#include "module/errors.hpp"
#include "module/metric_codes.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/stop_poll.hpp"

namespace morvane {

namespace nb = nanobind;

using ByteTargetsKernel = void (*)(const uint8_t* query, uint64_t query_length,
                                   const uint8_t* const* targets,
                                   const uint64_t* target_lengths, uint64_t count,
                                   const int64_t* cutoffs, int64_t* out);

// Below this much work (query length x targets, or cells of one pair) the
// interpreter lock is kept: releasing it costs more than it frees.
constexpr uint64_t release_threshold = 12000;
constexpr uint64_t pair_release_cells = uint64_t(1) << 16;

// Runs fn() with the interpreter lock released and Ctrl-C polled when
// `release` holds (run_kernel_polled). fn must read no Python object: only
// buffers its caller keeps alive.
template <typename Fn>
void run_unlocked_if(bool release, Fn&& fn) {
    if (release)
        run_kernel_polled(true, std::forward<Fn>(fn));
    else
        fn();
}

// The targets of one call that the byte kernels can take, with the query as
// bytes: the objects' own buffers when the query and a target are
// byte-compatible; when a str query or some str target is wide, the query's
// codes (MetricCoder) and, for each str target, its own buffer where the
// codes keep its values, else its codes. `others` lists, in order, the
// targets left to the pair procedure. `targets` keeps every object alive, and
// bytes and str buffers never change, so kernels may read these views with
// the interpreter lock released.
struct ByteTargets {
    bool usable = false;  // the query is given as bytes
    ByteView query;
    std::vector<const uint8_t*> data;
    std::vector<uint64_t> lengths;
    std::vector<size_t> places;  // index in `targets` of data[k]
    std::vector<size_t> others;
    uint64_t longest = 0;
    std::vector<uint8_t> query_codes, target_codes;

    bool in_order = true;  // places[k] == k for every k

    size_t size() const { return data.size(); }
    // Reorders the gathered targets by length (stable), so that the four
    // lanes of a vector group end at about the same step; results still land
    // in their targets' places.
    void order_by_length();
    bool worth_releasing() const {
        return uint64_t(query.size) * data.size() > release_threshold;
    }
};

void gather_byte_targets(PyObject* query, const nb::tuple& targets, ByteTargets& out);

// Runs `kernel` on the query and the gathered targets (result k for data[k])
// with the lock released when worth it.
void run_byte_targets_kernel(ByteTargetsKernel kernel, const ByteTargets& b, int64_t cutoff,
                             int64_t* packed);

// Roles swapped for a query longer than one word: the gathered targets of 1
// to 64 symbols are packed one per lane as bit-parallel patterns and the
// query runs through them once per group as the text (Levenshtein, OSA and
// Indel distances are symmetric). A width whose targets are too few to fill
// its lanes keeps the query-as-pattern route. Writes out[k] for each target
// scored here, a distance above `cutoff` (when not -1) as cutoff + 1, and
// lists the others, in order, in `rest`; false when no target is scored
// here (`rest` left empty).
bool score_short_targets_swapped(cdist_simd::PackedMetric metric, const ByteTargets& b,
                                 int64_t cutoff, int64_t* out, std::vector<size_t>& rest);

// Queries of up to four words take the word-lane vector kernels; longer ones
// (up to `limit`) only for at least `min_targets` targets, since with fewer
// of the four lanes busy the scalar blocked kernels are as fast.
inline bool word_lanes_route(const ByteTargets& b, uint64_t limit, size_t min_targets) {
    return b.query.size <= 256 || (b.query.size <= limit && b.size() >= min_targets);
}

// The swapped route where the query is longer than one word and the vector
// kernels run on this processor, body(targets, out) for the others (and for
// every target otherwise). No Python: runs with the lock released.
template <typename Body>
void score_byte_targets_swapped_first(cdist_simd::PackedMetric metric, const ByteTargets& b,
                                      int64_t cutoff, int64_t* out, Body&& body) {
    if (b.query.size <= 64 || !backend_cpu_usable()) return body(b, out);
    std::vector<size_t> rest;
    if (!score_short_targets_swapped(metric, b, cutoff, out, rest)) return body(b, out);
    if (rest.empty()) return;
    ByteTargets others;
    others.usable = true;
    others.query = b.query;
    others.data.reserve(rest.size());
    others.lengths.reserve(rest.size());
    for (size_t k : rest) {
        others.data.push_back(b.data[k]);
        others.lengths.push_back(b.lengths[k]);
    }
    std::vector<int64_t> scores(rest.size());
    body(static_cast<const ByteTargets&>(others), scores.data());
    for (size_t i = 0; i < rest.size(); ++i) out[rest[i]] = scores[i];
}

// Scores every target: the gathered ones by batch(b, packed) (packed[k] for
// data[k], run with the lock released when worth it), the others by
// pair(target) with the lock held, in target order.
template <typename R, typename BatchFn, typename PairFn>
std::vector<R> score_gathered(const ByteTargets& b, const nb::tuple& targets, BatchFn&& batch,
                              PairFn&& pair) {
    const size_t count = targets.size();
    std::vector<R> result(count);
    if (b.size() != 0) {
        if (b.size() == count && b.in_order) {
            run_unlocked_if(b.worth_releasing(), [&] { batch(b, result.data()); });
        } else {
            std::vector<R> packed(b.size());
            run_unlocked_if(b.worth_releasing(), [&] { batch(b, packed.data()); });
            for (size_t k = 0; k < b.size(); ++k) result[b.places[k]] = packed[k];
        }
    }
    for (size_t i : b.others) result[i] = R(pair(target_at(targets, i)));
    return result;
}

// Each gathered target through a pair kernel kernel(q, n, t, m).
template <typename R, typename PairKernel>
void each_byte_target(const ByteTargets& b, R* out, PairKernel&& kernel) {
    StopPoll poll;  // many short targets: the kernel's own count never runs out
    for (size_t k = 0; k < b.size(); ++k) {
        out[k] = R(kernel(b.query.data, b.query.size, b.data[k], b.lengths[k]));
        poll.cells(b.query.size * b.lengths[k]);
    }
}

// Every target against one blocked pattern of the query:
// out[k] = blocked(pattern, target k), and an empty target is the query's
// length away.
template <typename BlockedKernel>
void each_blocked_target(const ByteTargets& b, int64_t* out, BlockedKernel&& blocked) {
    BlockedPattern pattern(b.query.data, b.query.size);
    for (size_t k = 0; k < b.size(); ++k)
        out[k] = b.lengths[k] == 0 ? int64_t(b.query.size)
                                   : int64_t(blocked(pattern, b.data[k], b.lengths[k]));
}

// The per-target loop of every many-target body: result[i] = pair(target i).
template <typename R, typename PairFn>
std::vector<R> pair_scores_per_target(const nb::tuple& targets, PairFn&& pair) {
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
