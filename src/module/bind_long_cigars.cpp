// Long-alignment CIGAR functions with routes of their own: the checkpointed affine
// CIGARs (local and global) and the linear-space local CIGAR.
#include <nanobind/stl/string.h>

#include <utility>

#include "module/arguments.hpp"
#include "module/cigar_routes.hpp"
#include "module/errors.hpp"
#include "module/parameter_lists.hpp"
#include "module/registration.hpp"
#include "module/long_cigar_dispatch.hpp"

namespace morvane {

using namespace parameter_lists;

namespace {

// Equal gap scores need no route of their own: the affine recurrence with
// open = extend is the linear model.
std::string smith_waterman_affine_checkpointed_cigar(nb::handle query, nb::handle target,
                                                     int64_t match, int64_t mismatch,
                                                     int64_t gap_score, nb::handle gap_open_score,
                                                     nb::handle gap_extend_score,
                                                     nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    return smith_waterman_checkpointed_cigar_dispatch(query.ptr(), target.ptr(), match, mismatch,
                                                      gaps.open, gaps.extend, requested);
}

std::string needleman_wunsch_affine_checkpointed_cigar(nb::handle query, nb::handle target,
                                                       int64_t match, int64_t mismatch,
                                                       int64_t gap_score,
                                                       nb::handle gap_open_score,
                                                       nb::handle gap_extend_score,
                                                       nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    return needleman_wunsch_checkpointed_cigar_dispatch(query.ptr(), target.ptr(), match,
                                                        mismatch, gaps.open, gaps.extend,
                                                        requested);
}

// Linear gaps of 0 or less take the linear-space route first; everything
// else, and a route that declines, the Smith-Waterman CIGAR router.
std::string smith_waterman_trade_cigar(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_score,
                                       nb::handle gap_open_score, nb::handle gap_extend_score,
                                       nb::handle width) {
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    if (gaps.linear() && gaps.open <= 0) {
        require_backend_cpu();
        // A declined route falls back on the same items: a one-shot iterable
        // is read once.
        const nb::object q = stable_input(query), t = stable_input(target);
        if (auto text = smith_waterman_trade_cigar_dispatch(q.ptr(), t.ptr(), match, mismatch,
                                                            gaps.open, requested))
            return std::move(*text);
        return smith_waterman_cigar_impl(q.ptr(), t.ptr(), match, mismatch, gaps.open,
                                         gaps.extend, requested);
    }
    return smith_waterman_cigar_impl(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                     gaps.extend, requested);
}

}  // namespace

void register_smith_waterman_trade_cigar_function(nb::module_& m) {
    m.def("smith_waterman_trade_cigar", &smith_waterman_trade_cigar, MORVANE_ARGS_PAIR_ALIGN);
}

void register_smith_waterman_checkpointed_cigar_function(nb::module_& m) {
    m.def("_smith_waterman_affine_checkpointed_cigar", &smith_waterman_affine_checkpointed_cigar,
          MORVANE_ARGS_PAIR_ALIGN);
}

void register_needleman_wunsch_checkpointed_cigar_function(nb::module_& m) {
    m.def("_needleman_wunsch_affine_checkpointed_cigar",
          &needleman_wunsch_affine_checkpointed_cigar, MORVANE_ARGS_PAIR_ALIGN);
}

}  // namespace morvane
