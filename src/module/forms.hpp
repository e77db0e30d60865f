// Parameter lists shared by the registration rows (names, defaults and the
// keyword-only marker exactly as the Python API shows them). A list is named
// after what it holds: PAIR = query, target; TARGETS = query, targets; then
// the keyword parameters that follow (alignment scores, score cutoff, Winkler
// prefix, k, scorer).
#pragma once
#include <nanobind/nanobind.h>

namespace morvane::forms {
namespace nb = nanobind;
using namespace nb::literals;
}  // namespace morvane::forms

#define MORVANE_ALIGN_SCORE_ARGS                                                      \
    "match_score"_a = 2, "mismatch_score"_a = -1, "gap_score"_a = -1,                  \
    "gap_open_score"_a = nb::none(), "gap_extend_score"_a = nb::none(), "width"_a = nb::none()
#define MORVANE_PREFIX_ARGS "prefix_weight"_a = 0.1, "prefix_threshold"_a = 0.7, "prefix_cap"_a = 4

#define MORVANE_ARGS_PREPARED "prepared"_a
#define MORVANE_ARGS_PAIR "query"_a, "target"_a
#define MORVANE_ARGS_TARGETS "query"_a, "targets"_a
#define MORVANE_ARGS_PAIR_ALIGN "query"_a, "target"_a, nb::kw_only(), MORVANE_ALIGN_SCORE_ARGS
#define MORVANE_ARGS_TARGETS_ALIGN "query"_a, "targets"_a, nb::kw_only(), MORVANE_ALIGN_SCORE_ARGS
#define MORVANE_ARGS_PAIR_CUTOFF "query"_a, "target"_a, "score_cutoff"_a = nb::none()
#define MORVANE_ARGS_TARGETS_CUTOFF "query"_a, "targets"_a, "score_cutoff"_a = nb::none()
#define MORVANE_ARGS_PAIR_PREFIX "query"_a, "target"_a, nb::kw_only(), MORVANE_PREFIX_ARGS
#define MORVANE_ARGS_TARGETS_PREFIX "query"_a, "targets"_a, nb::kw_only(), MORVANE_PREFIX_ARGS
#define MORVANE_ARGS_TARGETS_K "query"_a, "targets"_a, "k"_a = 5
#define MORVANE_ARGS_TARGETS_K_PREFIX \
    "query"_a, "targets"_a, nb::kw_only(), "k"_a = 5, MORVANE_PREFIX_ARGS
#define MORVANE_ARGS_TARGETS_K_ALIGN \
    "query"_a, "targets"_a, nb::kw_only(), "k"_a = 5, MORVANE_ALIGN_SCORE_ARGS
#define MORVANE_ARGS_TARGETS_SCORER_K "query"_a, "targets"_a, nb::kw_only(), "scorer"_a, "k"_a = 5
