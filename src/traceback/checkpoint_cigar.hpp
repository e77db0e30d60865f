// Affine-gap (Gotoh) CIGARs without a trace matrix of the whole problem: a
// forward pass keeps every R-th row of H and of the vertical-gap value, the
// walk recomputes one block of R rows at a time from the checkpoint above it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "simd/instances.hpp"

namespace morvane {
namespace profile_traceback {

// Rows between checkpoints for an n x m problem in cells of cell_bytes: at
// least the old fixed block (128 rows for short targets down to 16), and at
// least about sqrt(2 n cell_bytes), which balances checkpoint cells against
// the trace block so that memory grows with sqrt(n) x m, not n x m.
uint64_t checkpoint_rows_per_block(uint64_t n, uint64_t m, uint64_t cell_bytes);

template <typename T>
struct CheckpointStore {
    uint64_t rows_per_block;
    uint64_t checkpoint_count;
    uint64_t row_length;
    std::vector<T> h_rows;    // slot k: H of row k * rows_per_block
    std::vector<T> gap_rows;  // slot k: V of that row

    // rows_per_block 0 chooses checkpoint_rows_per_block.
    CheckpointStore(uint64_t n, uint64_t m, uint64_t rows_per_block = 0);
};

template <typename T>
struct CheckpointForwardResult {
    T score;
    uint64_t query_end;
    uint64_t target_end;
};

// rows_per_block 0 is the automatic choice; the text does not depend on it.
template <typename T>
std::string smith_waterman_checkpointed_cigar(const uint8_t* query, uint64_t n,
                                              const uint8_t* target, uint64_t m, T match,
                                              T mismatch, T gap_open, T gap_extend,
                                              uint64_t rows_per_block = 0);
template <typename T>
std::string needleman_wunsch_checkpointed_cigar(const uint8_t* query, uint64_t n,
                                                const uint8_t* target, uint64_t m, T match,
                                                T mismatch, T gap_open, T gap_extend,
                                                uint64_t rows_per_block = 0);

#define MORVANE_INSTANCES(T)                                                              \
    extern template struct CheckpointStore<T>;                                                    \
    extern template std::string smith_waterman_checkpointed_cigar<T>(                             \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t, T, T, T, T, uint64_t);                \
    extern template std::string needleman_wunsch_checkpointed_cigar<T>(                           \
        const uint8_t*, uint64_t, const uint8_t*, uint64_t, T, T, T, T, uint64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace profile_traceback
}  // namespace morvane
