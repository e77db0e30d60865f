/*
 * Builds the striped linear-gap contexts used by the fixed-width kernels, for one target or for a
 * batch of targets against one query. Each build first tries a closed-form shortcut score. Unless
 * that shortcut or an empty sequence makes a profile needless, it lays out a striped substitution
 * profile with one row per distinct target symbol, one per target position, or a chunked layout,
 * and records for each target position the offset of its profile row. resolve_linear_profile_mode
 * picks the layout for a single pair and falls back to the alphabet layout when the chosen one
 * would exceed profile_byte_limit; batches make the same check on their total row count. The two H
 * work rows, and for local kernels the horizontal-gap column, are sized to one striped row.
 */
#include "scoring/linear_context.hpp"


#include "scoring/checked_size.hpp"
#include "scoring/closed_forms.hpp"
#include "scoring/striped_profile.hpp"
#include "simd/instances.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

// Multiplies rows by cells per row by lane bytes and answers false on any overflow, so a wrapped
// product cannot pass the limit.
bool profile_fits(uint64_t rows, uint64_t row_cells, unsigned lane_bytes) {
    uint64_t cells, bytes;
    if (__builtin_mul_overflow(rows, row_cells, &cells)) return false;
    if (__builtin_mul_overflow(cells, uint64_t(lane_bytes), &bytes)) return false;
    return bytes <= profile_byte_limit;
}

// Ceiling division: 10 positions over 8 lanes need 2 segments.
uint64_t segments_for(uint64_t query_length, uint64_t lanes) {
    return query_length / lanes + (query_length % lanes != 0);
}

// Global kinds go to the Needleman-Wunsch shortcut and every other kind to the Smith-Waterman one;
// an empty result means no shortcut.
OptionalScore closed_form(ScoreKind kind, const uint8_t* query, uint64_t query_length,
                          const uint8_t* target, uint64_t target_length, int64_t match,
                          int64_t mismatch, int64_t gap) {
    return kind == ScoreKind::global
               ? needleman_wunsch_shortcut(query, query_length, target, target_length, match,
                                           mismatch, gap)
               : smith_waterman_shortcut(query, query_length, target, target_length, match,
                                         mismatch, gap);
}

// The local kernels carry horizontal gaps in e_column; the global linear
// kernel reads only the two H rows.
template <typename Context>
void size_work_rows(Context& c, uint64_t cells, ScoreKind kind) {
    // Each row has cells = segment count times lanes values, one striped copy of the query length
    // padded to whole vectors.
    c.h_load.resize(cells);
    c.h_store.resize(cells);
    if (kind == ScoreKind::local) c.e_column.resize(cells);
}

}  // namespace

template <typename T>
StripedLinearContext<T> build_linear_context(lane_tag<T>, const EncodedPair& pair,
                                             int64_t match, int64_t mismatch, int64_t gap,
                                             int32_t mode, uint64_t chunk,
                                             uint32_t kernel_variant,
                                             bool prefer_position_profile, ScoreKind kind) {
    constexpr uint64_t L = lane_count<T>;
    StripedLinearContext<T> c;
    const uint8_t* q = pair.query_codes.data();
    const uint8_t* t = pair.target_codes.data();
    c.gap = T(gap);
    c.query_length = pair.query_codes.size();
    c.target_length = pair.target_codes.size();
    c.kernel_variant = kernel_variant;
    // With a closed-form score, the context carries only that score, the lengths, the gap and the
    // variant.
    if (OptionalScore shortcut =
            closed_form(kind, q, c.query_length, t, c.target_length, match, mismatch, gap)) {
        c.shortcut_score = *shortcut;
        c.has_shortcut = true;
    }
    // With a shortcut or an empty sequence, every symbol row is marked absent and no profile,
    // offsets or work rows are built.
    if (c.has_shortcut || c.query_length == 0 || c.target_length == 0) {
        c.symbol_rows.fill(absent_symbol_row);
        return c;
    }
    c.segment_count = segments_for(c.query_length, L);
    // R is the number of profile cells per row, a whole number of vectors; profile row r starts at
    // r * R.
    const uint64_t R = c.segment_count * L;
    // symbols is the row list of the alphabet profile, and symbol_rows[code] gives each code's row
    // in it, as the offsets below use it.
    const std::vector<uint8_t> symbols = collect_target_symbols(t, c.target_length, c.symbol_rows);
    c.target_offsets.reserve(c.target_length);
    const int32_t layout =
        resolve_linear_profile_mode(sizeof(T), mode, c.query_length, c.target_length,
                                    symbols.size(), chunk, prefer_position_profile);
    if (layout == profile_per_position) {
        // The per-position layout reuses the profile builder with the target itself as the row
        // list, so position j reads row j.
        c.profile = build_striped_profile<T>(q, c.query_length, t, c.target_length, T(match),
                                             T(mismatch), c.segment_count);
        for (uint64_t j = 0; j < c.target_length; ++j) c.target_offsets.push_back(j * R);
    } else if (layout == profile_chunked) {
        // The chunked builder returns its own per-position offsets along with the profile.
        ChunkedStripedProfile<T> chunked = build_chunked_striped_profile<T>(
            q, c.query_length, t, c.target_length, T(match), T(mismatch), c.segment_count, chunk);
        c.profile = std::move(chunked.profile);
        c.target_offsets = std::move(chunked.target_offsets);
    } else {
        // Alphabet layout: each position points at the row of its code; e.g. with code 2 at row 0
        // and code 5 at row 1, target codes 2, 5, 2 get offsets 0, R, 0.
        c.profile = build_striped_profile<T>(q, c.query_length, symbols.data(), symbols.size(),
                                             T(match), T(mismatch), c.segment_count);
        for (uint64_t j = 0; j < c.target_length; ++j)
            c.target_offsets.push_back(uint64_t(c.symbol_rows[t[j]]) * R);
    }
    size_work_rows(c, R, kind);
    return c;
}

template <typename T>
StripedLinearBatchContext<T> build_linear_batch_context(lane_tag<T>, const EncodedBatch& batch,
                                                        int64_t match, int64_t mismatch,
                                                        int64_t gap, int32_t mode, uint64_t chunk,
                                                        uint32_t kernel_variant, ScoreKind kind) {
    constexpr uint64_t L = lane_count<T>;
    StripedLinearBatchContext<T> c;
    const uint8_t* q = batch.query_codes.data();
    c.gap = T(gap);
    c.kernel_variant = kernel_variant;
    c.query_length = batch.query_codes.size();
    // Set even for an empty query, where it is 0.
    c.segment_count = segments_for(c.query_length, L);
    const size_t count = batch.target_codes.size();
    c.target_lengths.reserve(count);
    c.target_offset_lists.reserve(count);
    c.target_shortcuts.reserve(count);
    // Every target gets a length and a shortcut entry in batch order, even those that also get
    // profile rows; a missing shortcut is stored as score 0 with its flag false.
    for (const auto& target : batch.target_codes) {
        c.target_lengths.push_back(target.size());
        OptionalScore s = closed_form(kind, q, c.query_length, target.data(), target.size(),
                                      match, mismatch, gap);
        c.target_shortcuts.push_back({s.value_or(0), s.has_value()});
    }
    // Only an empty query or an empty batch skips the profile; a single empty target does not.
    if (c.query_length == 0 || count == 0) {
        c.symbol_rows.fill(absent_symbol_row);
        return c;
    }
    const std::vector<uint8_t> symbols = collect_batch_symbols(batch.target_codes, c.symbol_rows);
    const uint64_t R = c.segment_count * L;
    int32_t layout = profile_alphabet;
    // A batch considers only an explicit per-position or chunked mode; automatic and any other
    // mode give the alphabet layout. Rows are summed over all targets with overflow checking, and
    // if the total does not fit, the whole batch falls back.
    if (mode == profile_per_position || mode == profile_chunked) {
        uint64_t rows = 0;
        for (const auto& target : batch.target_codes) {
            rows = checked_size_sum(rows, mode == profile_per_position
                                              ? target.size()
                                              : chunked_profile_row_bound(target.size(), chunk));
        }
        // E.g. targets of 100 and 50 positions in per-position mode need 150 rows of R cells each.
        if (profile_fits(rows, R, sizeof(T))) layout = mode;
    }
    if (layout == profile_alphabet) {
        c.profile = build_striped_profile<T>(q, c.query_length, symbols.data(), symbols.size(),
                                             T(match), T(mismatch), c.segment_count);
        append_symbol_offsets(batch.target_codes, c.symbol_rows, R, c.target_offset_lists);
    } else {
        for (const auto& target : batch.target_codes) {
            // base counts the rows already appended, so this target's offsets point into the
            // concatenated profile; after a first target of 3 positions, position j of the second
            // reads (3 + j) * R.
            const uint64_t base = c.profile.size() / R;
            std::vector<uint64_t> offsets;
            AlignedVector<T> part;
            if (layout == profile_per_position) {
                part = build_striped_profile<T>(q, c.query_length, target.data(), target.size(),
                                                T(match), T(mismatch), c.segment_count);
                offsets.reserve(target.size());
                for (uint64_t j = 0; j < target.size(); ++j) offsets.push_back((base + j) * R);
            } else {
                ChunkedStripedProfile<T> chunked = build_chunked_striped_profile<T>(
                    q, c.query_length, target.data(), target.size(), T(match), T(mismatch),
                    c.segment_count, chunk);
                part = std::move(chunked.profile);
                offsets = std::move(chunked.target_offsets);
                for (uint64_t& o : offsets) o += base * R;
            }
            // Appending keeps earlier targets' rows in place, so their recorded offsets stay
            // valid.
            c.profile.insert(c.profile.end(), part.begin(), part.end());
            c.target_offset_lists.push_back(std::move(offsets));
        }
    }
    size_work_rows(c, R, kind);
    return c;
}

template <typename T>
StripedLinearContext<T> build_local_linear_context(lane_tag<T> tag, const EncodedPair& pair,
                                                   int64_t match, int64_t mismatch, int64_t gap,
                                                   int32_t mode, uint64_t chunk,
                                                   uint32_t kernel_variant,
                                                   bool prefer_position_profile) {
    // Fixes the kind to local; the local kind also sizes e_column.
    return build_linear_context(tag, pair, match, mismatch, gap, mode, chunk, kernel_variant,
                                prefer_position_profile, ScoreKind::local);
}

template <typename T>
StripedLinearBatchContext<T> build_local_linear_batch_context(lane_tag<T> tag,
                                                              const EncodedBatch& batch,
                                                              int64_t match, int64_t mismatch,
                                                              int64_t gap, int32_t mode,
                                                              uint64_t chunk,
                                                              uint32_t kernel_variant) {
    return build_linear_batch_context(tag, batch, match, mismatch, gap, mode, chunk,
                                      kernel_variant, ScoreKind::local);
}

// Explicit instantiations of all four builders for each lane type.
#define MORVANE_INSTANCES(T)                                                                       \
    template StripedLinearContext<T> build_linear_context(lane_tag<T>, const EncodedPair&,         \
        int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t, bool, ScoreKind);                  \
    template StripedLinearBatchContext<T> build_linear_batch_context(lane_tag<T>,                  \
        const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t, ScoreKind);   \
    template StripedLinearContext<T> build_local_linear_context(lane_tag<T>, const EncodedPair&,   \
        int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t, bool);                             \
    template StripedLinearBatchContext<T> build_local_linear_batch_context(lane_tag<T>,            \
        const EncodedBatch&, int64_t, int64_t, int64_t, int32_t, uint64_t, uint32_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

int32_t resolve_linear_profile_mode(unsigned lane_bytes, int32_t mode, uint64_t query_length,
                                    uint64_t target_length, uint64_t symbol_count,
                                    uint64_t chunk, bool prefer_position_profile) {
    // The alphabet layout is the default for any mode other than the two explicit ones and
    // automatic.
    int32_t layout = profile_alphabet;
    if (mode == profile_per_position || mode == profile_chunked) {
        layout = mode;
    } else if (mode == profile_automatic && (lane_bytes == 2 || lane_bytes == 4)) {
        const uint64_t wide_alphabet = lane_bytes == 2 ? 31 : 47;
        // E.g. a target of 200 positions with 150 symbols gives 600 >= 600 and counts as dense.
        const bool dense = target_length > 127 && 4 * symbol_count >= 3 * target_length;
        // Otherwise per-position is chosen only when the caller prefers it and the symbol count
        // exceeds 31 for 2-byte or 47 for 4-byte lanes.
        if (dense || (symbol_count > wide_alphabet && prefer_position_profile))
            layout = profile_per_position;
    }
    if (layout == profile_alphabet) return layout;
    // Lanes are counted here as 32 bytes divided by the lane width, and each row is padded to
    // whole vectors of that size.
    const uint64_t lanes = 32 / lane_bytes;
    const uint64_t row_cells = segments_for(query_length, lanes) * lanes;
    const uint64_t rows = layout == profile_per_position
                              ? target_length
                              : chunked_profile_row_bound(target_length, chunk);
    // A requested or automatic layout falls back to alphabet when it exceeds profile_byte_limit;
    // e.g. 2-byte lanes, query 100, target 200: 16 lanes, 7 segments, 112 cells per row, 200 rows,
    // 44800 bytes.
    return profile_fits(rows, row_cells, lane_bytes) ? layout : int32_t(profile_alphabet);
}


}  // namespace morvane::farrar_fixed_kernel
