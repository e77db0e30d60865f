/*
 * Builds striped substitution profiles. Each row belongs to one symbol and holds segment_count * L
 * cells, where query position p sits in cell (p % segment_count) * L + p / segment_count; that
 * cell holds match where query[p] is the row's symbol and mismatch everywhere else, padding
 * included. fill_rows does the filling for both builders. build_striped_profile lays rows out for
 * a given symbol list. build_chunked_striped_profile gives each chunk of the target rows for its
 * own distinct symbols, and records for each target position the cell offset of its row. The
 * collectors and append_symbol_offsets build the same symbol-to-row numbering for whole targets or
 * batches.
 */
#include "scoring/striped_profile.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "scoring/checked_size.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

// Writes the match cells of symbol c into one row already filled with mismatch.
template <typename T>
void mark_row(T* row, const uint8_t* query, uint64_t n, uint8_t c, T match,
              uint64_t segment_count) {
    // k stays below L only while n <= segment_count * L, so the caller must size segment_count to
    // cover the query.
    constexpr uint64_t L = lane_count<T>;
    // Position p = k * segment_count + s lies in cell s * L + k; (s, k) is
    // stepped along with p rather than divided out of it.
    uint64_t s = 0, k = 0;
    // Example with segment_count 3 and L 4: p = 7 stops at s = 1, k = 2, which is cell 1 * 4 + 2 =
    // 6.
    for (uint64_t p = 0; p < n; ++p) {
        if (query[p] == c) row[s * L + k] = match;
        if (++s == segment_count) {
            s = 0;
            ++k;
        }
    }
}

template <typename T>
void fill_rows(T* out, const uint8_t* query, uint64_t n, const uint8_t* row_symbols,
               uint64_t m, T match, T mismatch, uint64_t segment_count) {
    // R is the number of cells in one row, so row r starts at out + r * R.
    const uint64_t R = segment_count * lane_count<T>;
    // A symbol's row is computed once; later rows of the same symbol copy it.
    std::array<uint64_t, 256> first_row;
    // UINT64_MAX marks a symbol that has no row yet.
    first_row.fill(UINT64_MAX);
    for (uint64_t r = 0; r < m; ++r) {
        T* row = out + r * R;
        const uint8_t c = row_symbols[r];
        if (first_row[c] != UINT64_MAX) {
            // A copy is enough because a row depends only on its symbol and the query.
            std::memcpy(row, out + first_row[c] * R, R * sizeof(T));
            continue;
        }
        first_row[c] = r;
        // mark_row writes only the match cells, so the rest of the row, padding included, has to
        // be mismatch first.
        std::fill(row, row + R, mismatch);
        mark_row(row, query, n, c, match, segment_count);
    }
}

}  // namespace

template <typename T>
AlignedVector<T> build_striped_profile(const uint8_t* query, uint64_t n,
                                       const uint8_t* row_symbols, uint64_t m, T match,
                                       T mismatch, uint64_t segment_count) {
    // Both products are checked, so an overflowing size is caught before any allocation.
    const uint64_t R = checked_size_product(segment_count, lane_count<T>);
    const uint64_t cells = checked_size_product(m, R);
    AlignedVector<T> profile;
    // When m or segment_count is zero, an empty profile is returned and fill_rows is never called.
    if (cells == 0) return profile;
    profile.resize(cells);
    fill_rows(profile.data(), query, n, row_symbols, m, match, mismatch, segment_count);
    return profile;
}

template <typename T>
ChunkedStripedProfile<T> build_chunked_striped_profile(const uint8_t* query, uint64_t n,
                                                       const uint8_t* target, uint64_t t,
                                                       T match, T mismatch,
                                                       uint64_t segment_count, uint64_t chunk) {
    ChunkedStripedProfile<T> out;
    // The builder pushes exactly one offset per target position.
    out.target_offsets.reserve(t);
    const uint64_t R = checked_size_product(segment_count, lane_count<T>);
    // An empty target or zero-width rows give an empty profile and no offsets.
    if (t == 0 || R == 0) return out;
    const uint64_t c = chunk == 0 ? 64 : chunk;
    std::array<uint16_t, 256> table;
    std::vector<uint8_t> symbols;
    // A chunk cannot hold more distinct symbols than its length or the 256 byte values.
    symbols.reserve(std::min<uint64_t>(c, 256));
    // a advances one chunk at a time and lands exactly on t. Example with t = 150 and c = 64: the
    // chunks are [0, 64), [64, 128) and [128, 150).
    for (uint64_t a = 0; a < t; a = (t - a > c) ? a + c : t) {
        const uint64_t b = t - a > c ? a + c : t;
        // Row indices are local to each chunk, so a symbol seen in several chunks gets a separate
        // row in each one.
        table.fill(absent_symbol_row);
        symbols.clear();
        for (uint64_t j = a; j < b; ++j) {
            if (table[target[j]] == absent_symbol_row) {
                table[target[j]] = uint16_t(symbols.size());
                symbols.push_back(target[j]);
            }
        }
        // base counts the rows already built, and this chunk's rows follow them.
        const uint64_t base = out.profile.size() / R;
        const uint64_t grown =
            checked_size_sum(out.profile.size(), checked_size_product(symbols.size(), R));
        out.profile.resize(grown);
        // data() is read after the resize because the resize may reallocate.
        fill_rows(out.profile.data() + base * R, query, n, symbols.data(), symbols.size(), match,
                  mismatch, segment_count);
        // Example with base 5, local row 2 and R 64: the offset is (5 + 2) * 64 = 448.
        for (uint64_t j = a; j < b; ++j) out.target_offsets.push_back((base + table[target[j]]) * R);
    }
    return out;
}

// At most 256 distinct codes exist, so every index fits in uint16_t without reaching
// absent_symbol_row.
std::vector<uint8_t> collect_target_symbols(const uint8_t* codes, uint64_t length,
                                            SymbolRows& rows) {
    rows.fill(absent_symbol_row);
    std::vector<uint8_t> symbols;
    symbols.reserve(std::min<uint64_t>(length, 256));
    for (uint64_t j = 0; j < length; ++j) {
        if (rows[codes[j]] == absent_symbol_row) {
            rows[codes[j]] = uint16_t(symbols.size());
            symbols.push_back(codes[j]);
        }
    }
    return symbols;
}

// One numbering is shared by every target in the batch, so a code gets the same row in all of
// them.
std::vector<uint8_t> collect_batch_symbols(const std::vector<std::vector<uint8_t>>& targets,
                                           SymbolRows& rows) {
    rows.fill(absent_symbol_row);
    std::vector<uint8_t> symbols;
    for (const auto& codes : targets) {
        for (uint8_t code : codes) {
            if (rows[code] == absent_symbol_row) {
                rows[code] = uint16_t(symbols.size());
                symbols.push_back(code);
            }
        }
    }
    return symbols;
}

void append_symbol_offsets(const std::vector<std::vector<uint8_t>>& targets,
                           const SymbolRows& rows, uint64_t row_cells,
                           std::vector<std::vector<uint64_t>>& lists) {
    // One row offset per symbol, then one lookup per target position.
    std::array<uint64_t, 256> row_offset{};
    // Every one of the 256 codes gets its product computed in advance, so each position then costs
    // only one table read.
    for (size_t k = 0; k < 256; ++k) row_offset[k] = uint64_t(rows[k]) * row_cells;
    for (const auto& target : targets) {
        std::vector<uint64_t> offsets(target.size());
        for (size_t j = 0; j < target.size(); ++j) offsets[j] = row_offset[target[j]];
        lists.push_back(std::move(offsets));
    }
}

// Example with target_length 150 and chunk 64: two full chunks give 2 * 64 and the remainder gives
// 22, for 150 rows. With chunk 1000 and length 2500, the result is 2 * 256 + 256 = 768.
uint64_t chunked_profile_row_bound(uint64_t target_length, uint64_t chunk) {
    const uint64_t c = chunk == 0 ? 64 : chunk;
    const uint64_t per_chunk = std::min<uint64_t>(c, 256);
    const uint64_t full = target_length / c, rest = target_length % c;
    return full * per_chunk + std::min<uint64_t>(rest, 256);
}

#define MORVANE_INSTANCES(T)                                                                       \
    template AlignedVector<T> build_striped_profile(const uint8_t*, uint64_t, const uint8_t*,      \
        uint64_t, T, T, uint64_t);                                                                 \
    template ChunkedStripedProfile<T> build_chunked_striped_profile(const uint8_t*, uint64_t,      \
        const uint8_t*, uint64_t, T, T, uint64_t, uint64_t);
// Instantiates both builders for each lane type, matching the extern declarations in the header.
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::farrar_fixed_kernel
