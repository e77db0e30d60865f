// Prepared score objects: one striped context per object, at the lane width
// the encoding chose, kept for repeated scoring. The classes are shared by
// baseline units (the Python classes hold them) and kernel units (makers and
// scorers); their members hold no vector registers, only plain buffers.
#pragma once
#include <cstdint>
#include <variant>
#include <vector>

#include "scoring/encoded_pair.hpp"
#include "scoring/striped_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

namespace detail {

// Alternative 0, 1, 2, 3 = kernel width 8, 16, 32, 64.
template <template <typename> class Context>
using WidthContext =
    std::variant<Context<int8_t>, Context<int16_t>, Context<int32_t>, Context<int64_t>>;

using farrar_fixed_kernel::ScoreKind;

// One query against one target, linear gaps; made for local scoring only.
template <typename SimdOps>
struct PreparedScore {
    WidthContext<StripedLinearContext> context;
};

// One query against one target, affine gaps; serves local and global scoring
// (the local kernels ignore the boundary rows, the global scorers compute them
// when absent).
template <typename SimdOps>
struct PreparedAffineScore {
    WidthContext<StripedAffineContext> context;
};

// One query against many targets, linear gaps. The per-target closed forms
// are those of `kind`, and a global maker leaves `e_column` empty: a scorer of
// the other kind ignores the closed forms and sizes its own work rows.
template <typename SimdOps>
struct PreparedScoreBatch {
    WidthContext<StripedLinearBatchContext> context;
    ScoreKind kind = ScoreKind::local;
};

// One query against many targets, affine gaps; serves both kinds like
// PreparedAffineScore.
template <typename SimdOps>
struct PreparedAffineScoreBatch {
    WidthContext<StripedAffineBatchContext> context;
};

}  // namespace detail

using PreparedScoreObject = detail::PreparedScore<BuildSimdOps>;
using PreparedAffineScoreObject = detail::PreparedAffineScore<BuildSimdOps>;
using PreparedScoreBatchObject = detail::PreparedScoreBatch<BuildSimdOps>;
using PreparedAffineScoreBatchObject = detail::PreparedAffineScoreBatch<BuildSimdOps>;

// Local makers, defined in a kernel unit. A width byte other than 8, 16, 32,
// 64 throws std::runtime_error with the maker's text ("unsupported Farrar score
// width", "unsupported affine Farrar score width", "unsupported prepared batch
// Farrar score width", "unsupported prepared batch affine Farrar score width").
PreparedScoreObject make_prepared_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                        int64_t gap, int32_t mode, uint64_t chunk,
                                        uint32_t kernel_variant, bool prefer_position_profile);
PreparedAffineScoreObject make_local_prepared_affine_score(const EncodedPair& pair, int64_t match,
                                                           int64_t mismatch, int64_t gap_open,
                                                           int64_t gap_extend);

// Local scorers; each rewrites the object's work rows.
int64_t local_prepared_score(PreparedScoreObject& prepared);
int64_t local_prepared_affine_score(PreparedAffineScoreObject& prepared);

// Many-target objects (first module only).
PreparedScoreBatchObject make_local_prepared_score_batch(const EncodedBatch& batch, int64_t match,
                                                         int64_t mismatch, int64_t gap,
                                                         int32_t mode, uint64_t chunk,
                                                         uint32_t kernel_variant);
PreparedAffineScoreBatchObject make_local_prepared_affine_score_batch(const EncodedBatch& batch,
                                                                      int64_t match,
                                                                      int64_t mismatch,
                                                                      int64_t gap_open,
                                                                      int64_t gap_extend);

// One score per target in input order. An object a global maker built is
// scored without its (global) closed forms.
std::vector<int64_t> local_prepared_score_batch_scores(PreparedScoreBatchObject& prepared);
std::vector<int64_t> local_prepared_affine_batch_scores(PreparedAffineScoreBatchObject& prepared);

}  // namespace morvane::farrar_fixed_kernel
