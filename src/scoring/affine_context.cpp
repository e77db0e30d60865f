/*
 * Builds the reusable state of the striped affine local kernel, either for one pair or for one
 * query against many targets. The state holds gap scores narrowed to the lane type T and a striped
 * query profile with a row per symbol that occurs in the targets. It also holds each target
 * position's offset into that profile, and the H load, H store and E column buffers of R =
 * segment_count × L entries each. Explicit instances exist for every lane type.
 */
#include "scoring/affine_context.hpp"


#include "scoring/striped_profile.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

template <typename T>
StripedAffineContext<T> build_local_affine_context(lane_tag<T>, const EncodedPair& pair,
                                                   int64_t match, int64_t mismatch,
                                                   int64_t gap_open, int64_t gap_extend) {
    constexpr uint64_t L = lane_count<T>;
    StripedAffineContext<T> c;
    c.gap_open = T(gap_open);
    c.gap_extend = T(gap_extend);
    c.query_length = pair.query_codes.size();
    c.target_length = pair.target_codes.size();
    // When either side is empty, every symbol maps to absent_symbol_row and the function returns
    // early, with no profile, offsets or buffers built.
    if (c.query_length == 0 || c.target_length == 0) {
        c.symbol_rows.fill(absent_symbol_row);
        return c;
    }
    const uint8_t* t = pair.target_codes.data();
    // Ceiling division: with L = 16, a query of 10 gives 1 segment and R = 16, while a query of 33
    // gives 3 segments and R = 48. The positions past the query are striped padding.
    c.segment_count = (c.query_length + L - 1) / L;
    const uint64_t R = c.segment_count * L;
    // Fills symbol_rows with each target symbol's profile row and returns the symbols that get
    // rows, so the profile covers only symbols the target uses.
    const std::vector<uint8_t> symbols = collect_target_symbols(t, c.target_length, c.symbol_rows);
    c.profile = build_striped_profile<T>(pair.query_codes.data(), c.query_length, symbols.data(),
                                         symbols.size(), T(match), T(mismatch), c.segment_count);
    c.target_offsets.reserve(c.target_length);
    // A position's offset is its symbol's row times R, so the kernel reaches that symbol's profile
    // column with one addition: with R = 48, a symbol in row 2 starts at 96.
    for (uint64_t j = 0; j < c.target_length; ++j)
        c.target_offsets.push_back(uint64_t(c.symbol_rows[t[j]]) * R);
    // Each buffer holds one striped column of R lanes.
    c.h_load.resize(R);
    c.h_store.resize(R);
    c.e_column.resize(R);
    return c;
}

template <typename T>
StripedAffineBatchContext<T> build_local_affine_batch_context(lane_tag<T>,
                                                              const EncodedBatch& batch,
                                                              int64_t match, int64_t mismatch,
                                                              int64_t gap_open,
                                                              int64_t gap_extend) {
    constexpr uint64_t L = lane_count<T>;
    StripedAffineBatchContext<T> c;
    c.gap_open = T(gap_open);
    c.gap_extend = T(gap_extend);
    c.query_length = batch.query_codes.size();
    // The segment count and every target's length are recorded before the early return, so they
    // are filled even for an empty query. An empty target inside a non-empty batch does not take
    // the early return.
    c.segment_count = (c.query_length + L - 1) / L;
    c.target_lengths.reserve(batch.target_codes.size());
    c.target_offset_lists.reserve(batch.target_codes.size());
    for (const auto& target : batch.target_codes) c.target_lengths.push_back(target.size());
    if (c.query_length == 0 || batch.target_codes.empty()) {
        c.symbol_rows.fill(absent_symbol_row);
        return c;
    }
    // One symbol set spans all targets, so a single profile serves the whole batch, and
    // append_symbol_offsets writes one offset list per target.
    const std::vector<uint8_t> symbols = collect_batch_symbols(batch.target_codes, c.symbol_rows);
    const uint64_t R = c.segment_count * L;
    c.profile = build_striped_profile<T>(batch.query_codes.data(), c.query_length, symbols.data(),
                                         symbols.size(), T(match), T(mismatch), c.segment_count);
    append_symbol_offsets(batch.target_codes, c.symbol_rows, R, c.target_offset_lists);
    c.h_load.resize(R);
    c.h_store.resize(R);
    c.e_column.resize(R);
    return c;
}

// These explicit instantiations pair with the extern declarations in the header, so other units
// link to these instances.
#define MORVANE_INSTANCES(T)                                                                       \
    template StripedAffineContext<T> build_local_affine_context(lane_tag<T>, const EncodedPair&,   \
        int64_t, int64_t, int64_t, int64_t);                                                       \
    template StripedAffineBatchContext<T> build_local_affine_batch_context(lane_tag<T>,            \
        const EncodedBatch&, int64_t, int64_t, int64_t, int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::farrar_fixed_kernel
