// The one style of explicit instantiation lists: a unit defines
// MORVANE_INSTANCES(T) for one type, applies it to the family, and undefines
// it. Lanes are the signed cell types of the alignment kernels; words the
// unsigned ones of the bit-parallel and packed metric kernels.
#pragma once
#include <cstdint>

#define MORVANE_FOR_EACH_LANE(M) M(int8_t) M(int16_t) M(int32_t) M(int64_t)
#define MORVANE_FOR_EACH_WORD(M) M(uint8_t) M(uint16_t) M(uint32_t) M(uint64_t)
