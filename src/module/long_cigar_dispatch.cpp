/*
 * Produces a CIGAR string for one pair. Each entry point encodes the query and target with
 * encode_alignment_pair. Then, inside run_alignment_kernel, by_lane_width picks the kernel
 * instance whose score type T matches pair.width, and the int64 scores are cast to T. The global
 * linear route first tries a banded kernel and falls back to the full profile traceback when it
 * declines. The local linear route passes the trade kernel's result on unchanged, empty or not.
 * The two affine routes share one template that picks the local or global checkpointed kernel at
 * compile time.
 */
#include "module/long_cigar_dispatch.hpp"

#include "module/farrar_preprocess.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/lane_width.hpp"
#include "traceback/checkpoint_cigar.hpp"
#include "traceback/linear_cigar.hpp"
#include "traceback/trade_cigar.hpp"
#include "traceback/banded_global_linear.hpp"

namespace morvane {

namespace {
// by_lane_width reports this message for a pair.width that has no kernel instance. It is shared by
// all four routes.
constexpr const char* unsupported_width = "unsupported profile traceback width";
}  // namespace

std::string global_linear_cigar_dispatch(PyObject* query, PyObject* target, int64_t match,
                                         int64_t mismatch, int64_t gap, uint32_t width) {
    // The same gap goes in as both open and extend because the encoder derives pair.width from the
    // scores.
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    return run_alignment_kernel(pair, [&] {
        // Each lane width maps to one score type T. The scores are cast to T only after the width
        // has been chosen from the score bound.
        return by_lane_width(pair.width, unsupported_width, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The banded kernel takes the int64 scores directly and no T. An empty result means it
            // declined this pair.
            auto cigar = profile_traceback::banded_global_cigar(
                pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                pair.target_codes.size(), match, mismatch, gap);
            // The banded string is moved rather than copied. Both branches must return std::string
            // so the lambda has one return type for every T.
            if (cigar) return std::move(*cigar);
            // This fallback runs the full profile traceback at the encoded width, with the scores
            // narrowed to T.
            return profile_traceback::global_linear_cigar<T>(
                pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                pair.target_codes.size(), T(match), T(mismatch), T(gap));
        });
    });
}

std::optional<std::string> smith_waterman_trade_cigar_dispatch(PyObject* query,
                                                               PyObject* target, int64_t match,
                                                               int64_t mismatch, int64_t gap,
                                                               uint32_t width) {
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, unsupported_width, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The kernel's optional is returned as it stands. An empty one tells the caller to
            // take the CIGAR router instead.
            return profile_traceback::smith_waterman_trade_cigar_impl<T>(
                pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                pair.target_codes.size(), T(match), T(mismatch), T(gap));
        });
    });
}

namespace {

// The checkpointed kernels of both modes take the same arguments.
template <bool local>
std::string checkpointed_cigar_dispatch(PyObject* query, PyObject* target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width) {
    // Both affine scores go to the encoder, so the width bound accounts for the open and the
    // extend score.
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, unsupported_width, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The choice is made at compile time. The conditional needs both kernels to have the
            // same function type, and they take identical arguments.
            constexpr auto kernel =
                local ? profile_traceback::smith_waterman_checkpointed_cigar<T>
                      : profile_traceback::needleman_wunsch_checkpointed_cigar<T>;
            // rows_per_block is passed as 0 in both modes.
            return kernel(pair.query_codes.data(), pair.query_codes.size(),
                          pair.target_codes.data(), pair.target_codes.size(), T(match),
                          T(mismatch), T(gap_open), T(gap_extend), /*rows_per_block=*/0);
        });
    });
}

}  // namespace

// Local mode of the shared template.
std::string smith_waterman_checkpointed_cigar_dispatch(PyObject* query, PyObject* target,
                                                       int64_t match, int64_t mismatch,
                                                       int64_t gap_open, int64_t gap_extend,
                                                       uint32_t width) {
    return checkpointed_cigar_dispatch<true>(query, target, match, mismatch, gap_open,
                                             gap_extend, width);
}

// Global mode of the shared template.
std::string needleman_wunsch_checkpointed_cigar_dispatch(PyObject* query, PyObject* target,
                                                         int64_t match, int64_t mismatch,
                                                         int64_t gap_open, int64_t gap_extend,
                                                         uint32_t width) {
    return checkpointed_cigar_dispatch<false>(query, target, match, mismatch, gap_open,
                                              gap_extend, width);
}

}  // namespace morvane
