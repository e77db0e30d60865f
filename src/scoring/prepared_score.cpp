/*
 * Builds and scores prepared striped contexts for local alignment, each object holding one context
 * at the lane width its encoding chose. Every maker passes the encoding's width byte to
 * context_for_width, which picks the lane type and constructs that variant alternative in place
 * from the matching builder's result. The scorers std::visit the variant, so each call runs the
 * kernel instantiated for the lane type fixed at make time. Linear batch objects also record the
 * kind of scoring they were built for. Scoring one of another kind drops its stored closed forms
 * and resizes its work rows first.
 */
#include "scoring/prepared_score.hpp"

#include <stdexcept>
#include <utility>

#include "scoring/affine_context.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/linear_context.hpp"
#include "scoring/local_affine_kernel.hpp"
#include "scoring/local_linear_kernel.hpp"

namespace morvane::farrar_fixed_kernel {

namespace {

using detail::ScoreKind;
using detail::WidthContext;

// Builds the context of the width byte's lane type in place; `build` is called
// with the lane_tag of that type.
template <template <typename> class Context, typename Build>
WidthContext<Context> context_for_width(uint8_t width, const char* message, Build&& build) {
    // by_lane_width calls the lambda with the tag of the lane type for this width, and receives
    // the maker's message for widths it does not take.
    return by_lane_width(width, message, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // std::in_place_type names Context<T> as the alternative, so the builder's result
        // initialises exactly that alternative instead of picking one by conversion.
        return WidthContext<Context>(std::in_place_type<Context<T>>, build(tag));
    });
}

}  // namespace

PreparedScoreObject make_prepared_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                        int64_t gap, int32_t mode, uint64_t chunk,
                                        uint32_t kernel_variant, bool prefer_position_profile) {
    // The profile mode, chunk, kernel variant and position-profile preference reach the linear
    // builder unchanged; this file does not interpret them.
    return PreparedScoreObject{context_for_width<StripedLinearContext>(
        pair.width, "unsupported Farrar score width", [&](auto tag) {
            return build_local_linear_context(tag, pair, match, mismatch, gap, mode, chunk,
                                              kernel_variant, prefer_position_profile);
        })};
}

PreparedAffineScoreObject make_local_prepared_affine_score(const EncodedPair& pair, int64_t match,
                                                           int64_t mismatch, int64_t gap_open,
                                                           int64_t gap_extend) {
    return PreparedAffineScoreObject{context_for_width<StripedAffineContext>(
        pair.width, "unsupported affine Farrar score width", [&](auto tag) {
            return build_local_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
        })};
}

int64_t local_prepared_score(PreparedScoreObject& prepared) {
    return std::visit([](auto& context) { return farrar_local_linear_kernel(context); },
                      prepared.context);
}

int64_t local_prepared_affine_score(PreparedAffineScoreObject& prepared) {
    return std::visit(
        [](auto& context) {
            // The single target's row offsets go in as pointer and count, the same form the batch
            // driver hands the kernel for each target of a batch.
            return farrar_local_affine_kernel(context, context.target_offsets.data(),
                                              context.target_offsets.size());
        },
        prepared.context);
}

PreparedScoreBatchObject make_local_prepared_score_batch(const EncodedBatch& batch, int64_t match,
                                                         int64_t mismatch, int64_t gap,
                                                         int32_t mode, uint64_t chunk,
                                                         uint32_t kernel_variant) {
    PreparedScoreBatchObject prepared{context_for_width<StripedLinearBatchContext>(
        batch.width, "unsupported prepared batch Farrar score width", [&](auto tag) {
            return build_local_linear_batch_context(tag, batch, match, mismatch, gap, mode, chunk,
                                                    kernel_variant);
        })};
    // Marks the per-target closed forms as local ones; local_prepared_score_batch_scores checks
    // this before it lets the runner use them.
    prepared.kind = ScoreKind::local;
    return prepared;
}

PreparedAffineScoreBatchObject make_local_prepared_affine_score_batch(const EncodedBatch& batch,
                                                                      int64_t match,
                                                                      int64_t mismatch,
                                                                      int64_t gap_open,
                                                                      int64_t gap_extend) {
    return PreparedAffineScoreBatchObject{context_for_width<StripedAffineBatchContext>(
        batch.width, "unsupported prepared batch affine Farrar score width", [&](auto tag) {
            return build_local_affine_batch_context(tag, batch, match, mismatch, gap_open,
                                                    gap_extend);
        })};
}

namespace {

// Scores a batch prepared for global scoring with the local kernel: without
// the stored (global) closed forms, and with the horizontal-gap row, which
// the global maker leaves empty, at its full size.
template <typename T>
std::vector<int64_t> local_scores_of_global_batch(StripedLinearBatchContext<T>& context) {
    // One striped row holds S segments of L lanes, for example S = 3 with L = 8 gives 24 cells.
    const uint64_t row_cells = context.segment_count * lane_count<T>;
    // A global maker leaves e_column empty, while the local kernel works on full rows. Each row is
    // reassigned and zeroed only when its size differs, so rows that already fit are kept, because
    // the kernel rewrites them.
    if (context.e_column.size() != row_cells) context.e_column.assign(row_cells, T(0));
    if (context.h_load.size() != row_cells) context.h_load.assign(row_cells, T(0));
    if (context.h_store.size() != row_cells) context.h_store.assign(row_cells, T(0));
    // false keeps the stored closed forms out, since they hold global answers rather than local
    // ones.
    return run_local_score_batch(context, false);
}

}  // namespace

std::vector<int64_t> local_prepared_score_batch_scores(PreparedScoreBatchObject& prepared) {
    // Any kind other than local counts as foreign.
    const bool foreign = prepared.kind != ScoreKind::local;
    return std::visit(
        [foreign](auto& context) {
            return foreign ? local_scores_of_global_batch(context)
                           : run_local_score_batch(context);
        },
        prepared.context);
}

std::vector<int64_t> local_prepared_affine_batch_scores(PreparedAffineScoreBatchObject& prepared) {
    // Affine batches carry no kind; their closed-form loader does nothing, so one path serves
    // every object.
    return std::visit([](auto& context) { return run_local_affine_batch(context); },
                      prepared.context);
}

}  // namespace morvane::farrar_fixed_kernel
