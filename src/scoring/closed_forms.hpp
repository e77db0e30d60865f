// Closed-form linear-gap scores for degenerate parameters and inputs. Each
// gives exactly the kernel's answer, or no value (the kernel must run).
// Pure scalar functions.
#pragma once
#include <cstdint>
#include <optional>

namespace morvane {

using OptionalScore = std::optional<int64_t>;

// One-byte codes (and 8-bit tokens), parameters as signed 64-bit values.
OptionalScore smith_waterman_shortcut(const uint8_t* query, uint64_t n, const uint8_t* target,
                                      uint64_t m, int64_t match, int64_t mismatch, int64_t gap);
// Wider tokens, parameters narrowed to the token width.
OptionalScore smith_waterman_shortcut(const uint16_t* query, uint64_t n, const uint16_t* target,
                                      uint64_t m, int16_t match, int16_t mismatch, int16_t gap);
OptionalScore smith_waterman_shortcut(const uint32_t* query, uint64_t n, const uint32_t* target,
                                      uint64_t m, int32_t match, int32_t mismatch, int32_t gap);
OptionalScore smith_waterman_shortcut(const uint64_t* query, uint64_t n, const uint64_t* target,
                                      uint64_t m, int64_t match, int64_t mismatch, int64_t gap);

OptionalScore needleman_wunsch_shortcut(const uint8_t* query, uint64_t n, const uint8_t* target,
                                        uint64_t m, int64_t match, int64_t mismatch, int64_t gap);
OptionalScore needleman_wunsch_shortcut(const uint16_t* query, uint64_t n,
                                        const uint16_t* target, uint64_t m, int16_t match,
                                        int16_t mismatch, int16_t gap);
OptionalScore needleman_wunsch_shortcut(const uint32_t* query, uint64_t n,
                                        const uint32_t* target, uint64_t m, int32_t match,
                                        int32_t mismatch, int32_t gap);
OptionalScore needleman_wunsch_shortcut(const uint64_t* query, uint64_t n,
                                        const uint64_t* target, uint64_t m, int64_t match,
                                        int64_t mismatch, int64_t gap);

// Best local score of any inputs of lengths n and m when every aligned pair
// scores `score`.
int64_t uniform_substitution_local_score(uint64_t n, uint64_t m, int64_t score, int64_t gap);

// Length of the longest common subsequence; `a` is held in bit vectors.
uint64_t bit_parallel_lcs_length(const uint8_t* a, uint64_t n, const uint8_t* b, uint64_t m);
uint64_t bit_parallel_lcs_length(const uint16_t* a, uint64_t n, const uint16_t* b, uint64_t m);
uint64_t bit_parallel_lcs_length(const uint32_t* a, uint64_t n, const uint32_t* b, uint64_t m);
uint64_t bit_parallel_lcs_length(const uint64_t* a, uint64_t n, const uint64_t* b, uint64_t m);

}  // namespace morvane
