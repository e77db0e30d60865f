// A pair encoded once with its scores and best score, traced back as often as
// the caller asks. Plain record; the binding layer fills it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "scoring/encoded_pair.hpp"

namespace morvane::profile_traceback {

struct PreparedAffineCigar {
    EncodedPair pair;
    int64_t match = 0;
    int64_t mismatch = 0;
    int64_t gap_open = 0;
    int64_t gap_extend = 0;
    // The expected score handed to the traceback driver.
    std::optional<int64_t> best_score;
    // Local or global: the best score is only valid for the mode it was
    // computed for, so the object answers only that mode's traceback.
    bool local = true;
};

// CIGAR text of the local, respectively global, affine alignment of the
// prepared pair; RuntimeError "unsupported profile traceback width" for a
// width byte other than 8, 16, 32, 64.
std::string prepared_local_affine_cigar(const PreparedAffineCigar& prepared);
std::string prepared_global_affine_cigar(const PreparedAffineCigar& prepared);

}  // namespace morvane::profile_traceback
