/*
 * Builds the global prepared scoring objects and scores them. Each maker turns the input's width
 * into a lane type through by_lane_width, builds the global context for that type and stores it in
 * the object's variant. Each scorer visits that variant and runs the global kernel for whichever
 * lane type it holds. The linear batch maker also tags the object as global, and its scorer reads
 * that tag to decide whether cached closed forms may stand in for the kernel.
 */
#include "scoring/global_prepared.hpp"

#include <stdexcept>
#include <utility>
#include <variant>

#include "scoring/global_scores.hpp"
#include "scoring/lane_width.hpp"

namespace morvane::farrar_fixed_kernel {

PreparedAffineScoreObject make_global_prepared_affine_score(const EncodedPair& pair,
                                                            int64_t match, int64_t mismatch,
                                                            int64_t gap_open,
                                                            int64_t gap_extend) {
    PreparedAffineScoreObject prepared;
    // The lambda fills `prepared` by reference; an unsupported width is rejected with this message
    // before anything is assigned.
    by_lane_width(pair.width, "unsupported affine Farrar score width", [&](auto tag) {
        prepared.context =
            build_global_affine_context(tag, pair, match, mismatch, gap_open, gap_extend);
    });
    return prepared;
}

int64_t prepared_affine_global_score(PreparedAffineScoreObject& prepared) {
    // The start column is computed when the context has none cached, so an object from a local
    // maker scores correctly here too.
    return std::visit([](auto& context) { return global_affine_score(context); },
                      prepared.context);
}

PreparedAffineScoreBatchObject make_global_prepared_affine_score_batch(const EncodedBatch& batch,
                                                                       int64_t match,
                                                                       int64_t mismatch,
                                                                       int64_t gap_open,
                                                                       int64_t gap_extend) {
    PreparedAffineScoreBatchObject prepared;
    by_lane_width(batch.width, "unsupported prepared batch affine Farrar score width", [&](auto tag) {
        prepared.context =
            build_global_affine_batch_context(tag, batch, match, mismatch, gap_open, gap_extend);
    });
    return prepared;
}

std::vector<int64_t> prepared_affine_batch_global_scores(PreparedAffineScoreBatchObject& prepared) {
    return std::visit([](auto& context) { return run_global_affine_batch(context); },
                      prepared.context);
}

PreparedScoreBatchObject make_global_prepared_score_batch(const EncodedBatch& batch,
                                                          int64_t match, int64_t mismatch,
                                                          int64_t gap, int32_t mode,
                                                          uint64_t chunk,
                                                          uint32_t kernel_variant) {
    PreparedScoreBatchObject prepared;
    by_lane_width(batch.width, "unsupported prepared batch Farrar score width", [&](auto tag) {
        // Mode and chunk pass through unused: the global linear builder always takes the alphabet
        // profile.
        prepared.context = build_global_linear_batch_context(tag, batch, match, mismatch, gap,
                                                             mode, chunk, kernel_variant);
    });
    // Set after the build so the scorer sees the global kind and keeps the closed forms.
    prepared.kind = detail::ScoreKind::global;
    return prepared;
}

std::vector<int64_t> prepared_score_batch_global_scores(PreparedScoreBatchObject& prepared) {
    // A local maker's closed forms are local scores; the kernel alone gives
    // the global score of every target.
    const bool use_shortcuts = prepared.kind == detail::ScoreKind::global;
    // The visit instantiates the runner once per lane type the variant can hold.
    return std::visit(
        [&](auto& context) { return run_global_linear_batch(context, use_shortcuts); },
        prepared.context);
}

}  // namespace morvane::farrar_fixed_kernel
