// Alignment kernels run on owned encodings (EncodedPair, EncodedBatch) and
// read no Python object, so with enough work they run with the interpreter
// lock released and calls on several threads proceed side by side. Prepared
// objects keep the lock: one object serves one call at a time. Baseline
// units only.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>

#include "scoring/encoded_pair.hpp"

namespace morvane {

// Below this many cells the lock is kept: releasing it costs more than it frees.
inline constexpr uint64_t alignment_release_cells = uint64_t(1) << 16;

inline uint64_t alignment_cells(const EncodedPair& pair) {
    const unsigned __int128 c =
        (unsigned __int128)pair.query_codes.size() * pair.target_codes.size();
    return c > UINT64_MAX ? UINT64_MAX : uint64_t(c);
}

inline uint64_t alignment_cells(const EncodedBatch& batch) {
    unsigned __int128 total = 0;
    for (const auto& t : batch.target_codes) total += t.size();
    const unsigned __int128 c = total * batch.query_codes.size();
    return c > UINT64_MAX ? UINT64_MAX : uint64_t(c);
}

// fn() with the lock released when the input is large enough; fn must touch
// only the encoding (and plain values).
template <typename Input, typename Fn>
auto run_alignment_kernel(const Input& input, Fn&& fn) {
    if (alignment_cells(input) > alignment_release_cells) {
        nanobind::gil_scoped_release unlocked;
        return fn();
    }
    return fn();
}

}  // namespace morvane
