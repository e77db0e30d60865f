/*
 * Each path function runs the full-matrix local or global CIGAR traceback for one lane type and
 * rebuilds its result as an AlignmentPath, expanding the CIGAR runs into per-column operations and
 * match, mismatch, insertion and deletion counts.
 */
#include "traceback/affine_traceback.hpp"

#include "traceback/affine_profile_traceback.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

// The full-matrix pass of the affine CIGAR tracebacks, read back as a path.
namespace {
// Takes the trace by rvalue so its CIGAR text is moved into the path rather than copied; the trace
// is left without its CIGAR afterwards.
AlignmentPath as_path(TraceResult&& trace) {
    return alignment_path_from_cigar(trace.score, trace.query_start, trace.query_end,
                                     trace.target_start, trace.target_end,
                                     std::move(trace.cigar));
}
}  // namespace

template <typename T>
void affine_traceback_local_path(AlignmentPath& out, const uint8_t* query,
                                 uint64_t query_length, const uint8_t* target,
                                 uint64_t target_length, T match, T mismatch, T gap_open,
                                 T gap_extend) {
    // Calls the full-matrix pass directly: no expected score and no banded attempt, so nothing
    // here can decline.
    out = as_path(full_local_traceback<T>(query, query_length, target, target_length, match,
                                          mismatch, gap_open, gap_extend));
}

template <typename T>
void affine_traceback_global_path(AlignmentPath& out, const uint8_t* query,
                                  uint64_t query_length, const uint8_t* target,
                                  uint64_t target_length, T match, T mismatch, T gap_open,
                                  T gap_extend) {
    out = as_path(full_global_traceback<T>(query, query_length, target, target_length, match,
                                           mismatch, gap_open, gap_extend));
}

// Explicit instantiations for every lane type the macro lists, matching the extern template
// declarations in the header.
#define MORVANE_INSTANCES(T)                                                                       \
    template void affine_traceback_local_path<T>(AlignmentPath&, const uint8_t*, uint64_t,         \
        const uint8_t*, uint64_t, T, T, T, T);                                                     \
    template void affine_traceback_global_path<T>(AlignmentPath&, const uint8_t*, uint64_t,        \
        const uint8_t*, uint64_t, T, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
