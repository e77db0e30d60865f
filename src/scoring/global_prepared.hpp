// Global makers and scorers of the prepared objects. Declarations only;
// defined in a kernel unit.
#pragma once
#include <cstdint>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/prepared_score.hpp"

namespace morvane::farrar_fixed_kernel {

// The global builder's context (start column cached) at the pair's width;
// RuntimeError "unsupported affine Farrar score width" otherwise.
PreparedAffineScoreObject make_global_prepared_affine_score(const EncodedPair& pair,
                                                            int64_t match, int64_t mismatch,
                                                            int64_t gap_open,
                                                            int64_t gap_extend);

// Global score of any affine object, whichever maker built it.
int64_t prepared_affine_global_score(PreparedAffineScoreObject& prepared);

PreparedAffineScoreBatchObject make_global_prepared_affine_score_batch(const EncodedBatch& batch,
                                                                       int64_t match,
                                                                       int64_t mismatch,
                                                                       int64_t gap_open,
                                                                       int64_t gap_extend);
std::vector<int64_t> prepared_affine_batch_global_scores(PreparedAffineScoreBatchObject& prepared);

PreparedScoreBatchObject make_global_prepared_score_batch(const EncodedBatch& batch,
                                                          int64_t match, int64_t mismatch,
                                                          int64_t gap, int32_t mode,
                                                          uint64_t chunk,
                                                          uint32_t kernel_variant);
// One global score per target. An object made for local scoring holds local
// closed forms, which are not used here.
std::vector<int64_t> prepared_score_batch_global_scores(PreparedScoreBatchObject& prepared);

}  // namespace morvane::farrar_fixed_kernel
