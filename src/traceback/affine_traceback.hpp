// Full-matrix affine-gap (Gotoh) tracebacks: H, V and E per cell, one
// AffineTraceByte per cell, a scalar row-by-row fill and a three-state walk.
// Cell type T (int8 .. int64) is the kernel width of the encoded pair; codes
// compare as bytes. Declared for every unit, instantiated in the kernel unit.
#pragma once
#include <cstdint>

#include "traceback/alignment_records.hpp"

namespace morvane::profile_traceback {

// One byte per cell: origin of H in bits 0-1 (stop, diagonal, vertical gap
// 'D', horizontal gap 'I'); bit 2 set when the vertical gap extends the one
// above, bit 3 when the horizontal gap extends the one to the left.
enum AffineTraceByte : uint8_t {
    affine_origin_stop = 0,
    affine_origin_diagonal = 1,
    affine_origin_vertical = 2,
    affine_origin_horizontal = 3,
    affine_origin_mask = 3,
    affine_vertical_extends = 4,
    affine_horizontal_extends = 8,
};

// Local: the best cell, first in row-major order; all zero when no cell is
// positive. Global: (0, 0) to (query_length, target_length).
template <typename T>
void affine_traceback_local_path(AlignmentPath& out, const uint8_t* query,
                                 uint64_t query_length, const uint8_t* target,
                                 uint64_t target_length, T match, T mismatch, T gap_open,
                                 T gap_extend);
template <typename T>
void affine_traceback_global_path(AlignmentPath& out, const uint8_t* query,
                                  uint64_t query_length, const uint8_t* target,
                                  uint64_t target_length, T match, T mismatch, T gap_open,
                                  T gap_extend);

extern template void affine_traceback_local_path<int8_t>(AlignmentPath&, const uint8_t*,
                                                         uint64_t, const uint8_t*, uint64_t,
                                                         int8_t, int8_t, int8_t, int8_t);
extern template void affine_traceback_local_path<int16_t>(AlignmentPath&, const uint8_t*,
                                                          uint64_t, const uint8_t*, uint64_t,
                                                          int16_t, int16_t, int16_t, int16_t);
extern template void affine_traceback_local_path<int32_t>(AlignmentPath&, const uint8_t*,
                                                          uint64_t, const uint8_t*, uint64_t,
                                                          int32_t, int32_t, int32_t, int32_t);
extern template void affine_traceback_local_path<int64_t>(AlignmentPath&, const uint8_t*,
                                                          uint64_t, const uint8_t*, uint64_t,
                                                          int64_t, int64_t, int64_t, int64_t);
extern template void affine_traceback_global_path<int8_t>(AlignmentPath&, const uint8_t*,
                                                          uint64_t, const uint8_t*, uint64_t,
                                                          int8_t, int8_t, int8_t, int8_t);
extern template void affine_traceback_global_path<int16_t>(AlignmentPath&, const uint8_t*,
                                                           uint64_t, const uint8_t*, uint64_t,
                                                           int16_t, int16_t, int16_t, int16_t);
extern template void affine_traceback_global_path<int32_t>(AlignmentPath&, const uint8_t*,
                                                           uint64_t, const uint8_t*, uint64_t,
                                                           int32_t, int32_t, int32_t, int32_t);
extern template void affine_traceback_global_path<int64_t>(AlignmentPath&, const uint8_t*,
                                                           uint64_t, const uint8_t*, uint64_t,
                                                           int64_t, int64_t, int64_t, int64_t);

}  // namespace morvane::profile_traceback
