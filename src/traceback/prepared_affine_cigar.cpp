/*
 * Maps a prepared affine record to CIGAR text through the profile traceback driver of the pair's
 * cell width. The four scores are narrowed to the cell type T. The optional best score goes in as
 * a value plus a flag, so an absent score reaches the driver as 0 with the flag false.
 */
#include "traceback/prepared_affine_cigar.hpp"

#include "scoring/lane_width.hpp"
#include "traceback/affine_profile_traceback.hpp"

namespace morvane::profile_traceback {

std::string prepared_local_affine_cigar(const PreparedAffineCigar& prepared) {
    const EncodedPair& pair = prepared.pair;
    // by_lane_width calls the lambda with a tag whose type member is the cell type for the width
    // byte, and raises the given message for a width without one.
    return by_lane_width(pair.width, "unsupported profile traceback width", [&](auto tag) {
        using T = typename decltype(tag)::type;
        return local_profile_traceback<T>(
                   pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                   pair.target_codes.size(), T(prepared.match), T(prepared.mismatch),
                   T(prepared.gap_open), T(prepared.gap_extend),
                   prepared.best_score.value_or(0), prepared.best_score.has_value())
            .cigar;
    });
}

std::string prepared_global_affine_cigar(const PreparedAffineCigar& prepared) {
    const EncodedPair& pair = prepared.pair;
    return by_lane_width(pair.width, "unsupported profile traceback width", [&](auto tag) {
        using T = typename decltype(tag)::type;
        return global_profile_traceback<T>(
                   pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                   pair.target_codes.size(), T(prepared.match), T(prepared.mismatch),
                   T(prepared.gap_open), T(prepared.gap_extend),
                   prepared.best_score.value_or(0), prepared.best_score.has_value())
            .cigar;
    });
}

}  // namespace morvane::profile_traceback
