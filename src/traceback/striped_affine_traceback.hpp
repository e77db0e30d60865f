// Affine-gap tracebacks on the striped layout of a StripedAffineContext: the
// fill records one AffineTraceByte per striped cell, a walk follows the
// bytes back from the end cell. First module only. Declared for every unit,
// instantiated in the kernel unit.
#pragma once
#include <cstdint>
#include <vector>

#include "traceback/alignment_records.hpp"
#include "scoring/striped_context.hpp"

namespace morvane::profile_traceback {

// Best local alignment; the context must come from the local affine builder
// for the same pair. An empty side gives the all-zero path.
template <typename T>
AlignmentPath striped_affine_traceback_local(
    farrar_fixed_kernel::StripedAffineContext<T>& context, const uint8_t* query,
    uint64_t query_length, const uint8_t* target, uint64_t target_length);

// Global alignment on a context from the same local builder: the work rows
// are reset to the global start column first. An empty side gives the other
// side as one gap.
template <typename T>
AlignmentPath striped_affine_traceback_global(
    farrar_fixed_kernel::StripedAffineContext<T>& context, const uint8_t* query,
    uint64_t query_length, const uint8_t* target, uint64_t target_length);

// The walk over a trace of (target_length + 1) blocks of S * L bytes; the
// byte of cell (i, j) is at j*S*L + ((i-1) mod S)*L + (i-1) div S.
AlignmentPath striped_affine_traceback_walk(const uint8_t* query, uint64_t query_length,
                                            const uint8_t* target, uint64_t target_length,
                                            const std::vector<uint8_t>& trace, int64_t score,
                                            uint64_t query_end, uint64_t target_end, bool local,
                                            uint64_t segment_count, uint64_t lanes);

extern template AlignmentPath striped_affine_traceback_local<int8_t>(
    farrar_fixed_kernel::StripedAffineContext<int8_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_local<int16_t>(
    farrar_fixed_kernel::StripedAffineContext<int16_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_local<int32_t>(
    farrar_fixed_kernel::StripedAffineContext<int32_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_local<int64_t>(
    farrar_fixed_kernel::StripedAffineContext<int64_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_global<int8_t>(
    farrar_fixed_kernel::StripedAffineContext<int8_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_global<int16_t>(
    farrar_fixed_kernel::StripedAffineContext<int16_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_global<int32_t>(
    farrar_fixed_kernel::StripedAffineContext<int32_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);
extern template AlignmentPath striped_affine_traceback_global<int64_t>(
    farrar_fixed_kernel::StripedAffineContext<int64_t>&, const uint8_t*, uint64_t,
    const uint8_t*, uint64_t);

}  // namespace morvane::profile_traceback
