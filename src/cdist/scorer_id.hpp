// Ids of the built-in scoring functions, shared by registration, extract and
// the many-to-many engine. No Python here: worker code includes it.
#pragma once
#include <cstdint>

namespace morvane {

enum class ScorerId : int32_t {
    levenshtein = 0,
    levenshtein_normalized = 1,
    osa = 2,  // damerau_levenshtein_scores
    osa_normalized = 3,
    hamming = 4,
    hamming_normalized = 5,
    jaro = 6,
    jaro_winkler = 7,
    indel = 8,
    indel_normalized = 9,
    true_damerau = 10,
    true_damerau_normalized = 11,
};

constexpr int32_t scorer_id_count = 12;

inline bool valid_scorer_id(int32_t id) { return id >= 0 && id < scorer_id_count; }

// Distances come out as integers, everything else as similarities in [0, 1].
inline bool is_distance_scorer(ScorerId id) {
    switch (id) {
        case ScorerId::levenshtein:
        case ScorerId::osa:
        case ScorerId::hamming:
        case ScorerId::indel:
        case ScorerId::true_damerau:
            return true;
        default:
            return false;
    }
}

}  // namespace morvane
