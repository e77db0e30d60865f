#include "metrics/many_target.hpp"

#include "metrics/normalize.hpp"
#include "module/arguments.hpp"

namespace morvane {

namespace {

// Below this much work the lock is kept: releasing it costs more than it frees.
constexpr uint64_t release_threshold = 12000;

}  // namespace

bool run_byte_targets_kernel(ByteTargetsKernel kernel, const ByteView& query,
                             const nb::tuple& targets, int64_t cutoff,
                             std::vector<int64_t>& out) {
    const size_t n = nb::len(targets);
    std::vector<const uint8_t*> pointers(n);
    std::vector<uint64_t> lengths(n);
    for (size_t i = 0; i < n; ++i) {
        ByteView t;
        if (!try_view(target_at(targets, i), &t)) return false;
        pointers[i] = t.data;
        lengths[i] = t.size;
    }
    std::vector<int64_t> cutoffs;
    if (cutoff != -1) cutoffs.assign(n, cutoff);
    out.assign(n, 0);
    const int64_t* cut = cutoff != -1 ? cutoffs.data() : nullptr;
    if (uint64_t(query.size) * n > release_threshold) {
        nb::gil_scoped_release unlocked;
        kernel(query.data, query.size, pointers.data(), lengths.data(), n, cut, out.data());
    } else {
        kernel(query.data, query.size, pointers.data(), lengths.data(), n, cut, out.data());
    }
    return true;
}

std::vector<double> normalize_by_max_lengths(PyObject* query, const nb::tuple& targets,
                                             const std::vector<int64_t>& distances) {
    return normalize_with_lengths(query, targets, distances, normalize_by_max);
}

}  // namespace morvane
