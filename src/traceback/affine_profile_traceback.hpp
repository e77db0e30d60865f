// Affine (Gotoh) tracebacks of one encoded pair that produce CIGAR text:
// a banded pass, accepted only when it reproduces the expected best score,
// and a full-matrix pass it falls back to. Plain code bytes in, a plain
// record out; the lane type T is the pair's kernel width.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

// CIGAR text, score and the half-open ranges the alignment covers.
struct TraceResult {
    std::string cigar;
    int64_t score = 0;
    uint64_t query_start = 0;
    uint64_t query_end = 0;
    uint64_t target_start = 0;
    uint64_t target_end = 0;
};

// Local (Smith-Waterman) alignment. Without a supplied expected score the
// driver takes the scalar local affine score of the same lane type.
template <typename T>
TraceResult local_profile_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                    uint64_t m, T match, T mismatch, T gap_open, T gap_extend,
                                    int64_t expected, bool has_expected);
// The best local score computed on demand: the traceback below asks for it
// only when its saturating passes cannot settle the alignment themselves.
struct ExpectedScoreSource {
    int64_t (*compute)(const void* context);
    const void* context;
};

// The same alignment as local_profile_traceback with the exact expected
// score, for pairs whose best is small (unrelated pairs): saturating 8-bit
// banded and full passes decide it without the score pass where they can.
template <typename T>
TraceResult local_profile_traceback_unscored(const uint8_t* query, uint64_t n,
                                             const uint8_t* target, uint64_t m, T match,
                                             T mismatch, T gap_open, T gap_extend,
                                             ExpectedScoreSource expected);
template <typename T>
std::optional<TraceResult> banded_local_traceback(const uint8_t* query, uint64_t n,
                                                  const uint8_t* target, uint64_t m, T match,
                                                  T mismatch, T gap_open, T gap_extend,
                                                  int64_t expected);
template <typename T>
TraceResult full_local_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                 uint64_t m, T match, T mismatch, T gap_open, T gap_extend);

// Global (Needleman-Wunsch) alignment over the whole of both sides. Without a
// supplied expected score the driver takes global_affine_score_scalar.
template <typename T>
TraceResult global_profile_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                     uint64_t m, T match, T mismatch, T gap_open, T gap_extend,
                                     int64_t expected, bool has_expected);
template <typename T>
std::optional<TraceResult> banded_global_traceback(const uint8_t* query, uint64_t n,
                                                   const uint8_t* target, uint64_t m, T match,
                                                   T mismatch, T gap_open, T gap_extend,
                                                   int64_t expected);
template <typename T>
TraceResult full_global_traceback(const uint8_t* query, uint64_t n, const uint8_t* target,
                                  uint64_t m, T match, T mismatch, T gap_open, T gap_extend);

#define MORVANE_INSTANCES(T)                                                                       \
    extern template TraceResult local_profile_traceback<T>(const uint8_t*, uint64_t,               \
        const uint8_t*, uint64_t, T, T, T, T, int64_t, bool);                                      \
    extern template TraceResult local_profile_traceback_unscored<T>(const uint8_t*, uint64_t,     \
        const uint8_t*, uint64_t, T, T, T, T, ExpectedScoreSource);                                \
    extern template std::optional<TraceResult> banded_local_traceback<T>( const uint8_t*,          \
        uint64_t, const uint8_t*, uint64_t, T, T, T, T, int64_t);                                  \
    extern template TraceResult full_local_traceback<T>(const uint8_t*, uint64_t,                  \
        const uint8_t*, uint64_t, T, T, T, T);                                                     \
    extern template TraceResult global_profile_traceback<T>(const uint8_t*, uint64_t,              \
        const uint8_t*, uint64_t, T, T, T, T, int64_t, bool);                                      \
    extern template std::optional<TraceResult> banded_global_traceback<T>( const uint8_t*,         \
        uint64_t, const uint8_t*, uint64_t, T, T, T, T, int64_t);                                  \
    extern template TraceResult full_global_traceback<T>(const uint8_t*, uint64_t,                 \
        const uint8_t*, uint64_t, T, T, T, T);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback
