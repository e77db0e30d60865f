/*
 * Routes one global alignment score to a kernel. A linear gap below 1 and every affine gap are
 * encoded to one-byte codes and run on the striped fixed-width kernels inside
 * run_alignment_kernel. A linear gap of 1 or more is tokenised and scored by
 * needleman_wunsch_scalar_score. The per-target route compares gap_open with gap_extend for each
 * target to choose between the two one-pair routes.
 */
#include "module/global_routes.hpp"

#include <vector>

#include "module/arguments.hpp"
#include "module/batch_dispatch.hpp"
#include "module/errors.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/preprocess.hpp"
#include "module/score_dispatch.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/global_scores.hpp"

namespace morvane {

int64_t needleman_wunsch_pair_score(PyObject* query, PyObject* target, int64_t match,
                                    int64_t mismatch, int64_t gap, uint32_t width) {
    // A gap of exactly 0 counts as below 1 and takes the encoded striped route.
    if (gap < 1) {
        check_requested_width_against_str(query, target, width);
        const EncodedPair pair =
            encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
        // An automatic width tries narrower lanes first; a requested one runs as asked.
        return run_alignment_kernel(pair, [&] {
            if (width == 0)
                return farrar_fixed_kernel::global_linear_score_narrow_first(pair, match,
                                                                             mismatch, gap);
            return farrar_fixed_kernel::dispatch_global_linear_score(pair, match, mismatch, gap);
        });
    }
    // The requested width still reaches tokenize_pair, but the scalar scorer below is given no
    // width.
    const TokenizedPair pair = tokenize_pair(query, target, match, mismatch, gap, gap, width);
    return needleman_wunsch_scalar_score(pair, match, mismatch, gap);
}

// Unlike the linear route, this one has no sign test on the gaps and no width check against str
// inputs, so every affine pair is encoded.
int64_t dispatch_global_affine_score(PyObject* query, PyObject* target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width) {
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return run_alignment_kernel(pair, [&] {
        if (width == 0)
            return farrar_fixed_kernel::global_affine_score_narrow_first(pair, match, mismatch,
                                                                         gap_open, gap_extend);
        return farrar_fixed_kernel::dispatch_global_affine_encoded_score(pair, match, mismatch,
                                                                         gap_open, gap_extend);
    });
}

Int64Array global_scores_per_target(nb::handle query, nb::handle targets, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                    uint32_t width) {
    // The targets are walked from this tuple.
    const nb::tuple items = target_sequence(targets);
    // A one-shot iterable as query is read once, not once per target.
    const nb::object stable_query = stable_input(query);
    // The lambda yields one int64 score per target for the returned array.
    return call_score_many(items, [&](PyObject* target) {
        // Equal open and extend scores are a linear gap. For example, -1/-1 goes to
        // needleman_wunsch_pair_score with gap -1 and the striped kernel, while -2/-1 takes the
        // affine route.
        if (gap_open == gap_extend)
            return needleman_wunsch_pair_score(stable_query.ptr(), target, match, mismatch,
                                               gap_open, width);
        return dispatch_global_affine_score(stable_query.ptr(), target, match, mismatch,
                                            gap_open, gap_extend, width);
    });
}

}  // namespace morvane
