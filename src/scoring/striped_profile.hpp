// Striped query profiles: for each scoring row, the substitution score of
// every query position against one symbol, in striped order, so that a kernel
// adds one aligned vector per segment. Kernel units only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scoring/striped_context.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

template <typename T>
struct ChunkedStripedProfile {
    AlignedVector<T> profile;
    std::vector<uint64_t> target_offsets;  // one row offset per target position
};

// Rows of `row_symbols` (m of them) over the query, S segments of L lanes:
// cell r*S*L + s*L + k holds match when p = k*S + s < n and query[p] is the
// row's symbol, mismatch otherwise (padding included).
template <typename T>
AlignedVector<T> build_striped_profile(const uint8_t* query, uint64_t n,
                                       const uint8_t* row_symbols, uint64_t m, T match,
                                       T mismatch, uint64_t segment_count);

// Per chunk of target positions (0 means 64), one row per distinct symbol of
// the chunk in order of first appearance.
template <typename T>
ChunkedStripedProfile<T> build_chunked_striped_profile(const uint8_t* query, uint64_t n,
                                                       const uint8_t* target, uint64_t t,
                                                       T match, T mismatch,
                                                       uint64_t segment_count, uint64_t chunk);

// Distinct codes in order of first appearance; `rows` maps each to its index
// (every other entry 0xFFFF).
std::vector<uint8_t> collect_target_symbols(const uint8_t* codes, uint64_t length,
                                            SymbolRows& rows);
std::vector<uint8_t> collect_batch_symbols(const std::vector<std::vector<uint8_t>>& targets,
                                           SymbolRows& rows);

// Appends, per target, the profile row offset of each position: a profile
// of the symbols `rows` numbers, `row_cells` values per row.
void append_symbol_offsets(const std::vector<std::vector<uint8_t>>& targets,
                           const SymbolRows& rows, uint64_t row_cells,
                           std::vector<std::vector<uint64_t>>& lists);

// Upper bound on the rows of a chunked profile (a chunk has at most
// min(chunk, 256) distinct symbols).
uint64_t chunked_profile_row_bound(uint64_t target_length, uint64_t chunk);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template AlignedVector<T> build_striped_profile(const uint8_t*, uint64_t,               \
        const uint8_t*, uint64_t, T, T, uint64_t);                                                 \
    extern template ChunkedStripedProfile<T> build_chunked_striped_profile(const uint8_t*,         \
        uint64_t, const uint8_t*, uint64_t, T, T, uint64_t, uint64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::farrar_fixed_kernel
