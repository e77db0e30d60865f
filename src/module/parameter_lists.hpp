// Parameter lists shared by the Python functions (names, defaults and the
// keyword-only marker exactly as the Python API shows them). A list is named
// after what it holds: PAIR = query, target; TARGETS = query, targets; then
// the keyword parameters that follow (alignment scores, score cutoff, Winkler
// prefix, k, scorer).
#pragma once
#include <nanobind/nanobind.h>

namespace morvane::parameter_lists {
namespace nb = nanobind;
using namespace nb::literals;
}  // namespace morvane::parameter_lists

// Sequence parameters take any object, None included: the bodies check them
// and give their own errors.
#define MORVANE_PAIR_OBJECTS "query"_a.none(), "target"_a.none()
#define MORVANE_TARGETS_OBJECTS "query"_a.none(), "targets"_a.none()

#define MORVANE_ALIGN_SCORE_ARGS                                                      \
    "match_score"_a = 2, "mismatch_score"_a = -1, "gap_score"_a = -1,                  \
    "gap_open_score"_a = nb::none(), "gap_extend_score"_a = nb::none(), "width"_a = nb::none()
#define MORVANE_PREFIX_ARGS "prefix_weight"_a = 0.1, "prefix_threshold"_a = 0.7, "prefix_cap"_a = 4

#define MORVANE_ARGS_PREPARED "prepared"_a
#define MORVANE_ARGS_PAIR MORVANE_PAIR_OBJECTS
#define MORVANE_ARGS_TARGETS MORVANE_TARGETS_OBJECTS
#define MORVANE_ARGS_PAIR_ALIGN MORVANE_PAIR_OBJECTS, nb::kw_only(), MORVANE_ALIGN_SCORE_ARGS
#define MORVANE_ARGS_TARGETS_ALIGN MORVANE_TARGETS_OBJECTS, nb::kw_only(), MORVANE_ALIGN_SCORE_ARGS
#define MORVANE_ARGS_PAIR_CUTOFF MORVANE_PAIR_OBJECTS, "score_cutoff"_a = nb::none()
#define MORVANE_ARGS_TARGETS_CUTOFF MORVANE_TARGETS_OBJECTS, "score_cutoff"_a = nb::none()
#define MORVANE_ARGS_PAIR_PREFIX MORVANE_PAIR_OBJECTS, nb::kw_only(), MORVANE_PREFIX_ARGS
#define MORVANE_ARGS_TARGETS_PREFIX MORVANE_TARGETS_OBJECTS, nb::kw_only(), MORVANE_PREFIX_ARGS
#define MORVANE_ARGS_TARGETS_K MORVANE_TARGETS_OBJECTS, "k"_a = 5
#define MORVANE_ARGS_TARGETS_K_PREFIX \
    MORVANE_TARGETS_OBJECTS, nb::kw_only(), "k"_a = 5, MORVANE_PREFIX_ARGS
#define MORVANE_ARGS_TARGETS_K_ALIGN \
    MORVANE_TARGETS_OBJECTS, nb::kw_only(), "k"_a = 5, MORVANE_ALIGN_SCORE_ARGS
// `scorer` of extract is an int.
#define MORVANE_ARGS_TARGETS_SCORER_K MORVANE_TARGETS_OBJECTS, nb::kw_only(), "scorer"_a, "k"_a = 5
