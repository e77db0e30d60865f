// Parameter forms shared by the registration rows (names, defaults and the
// keyword-only marker exactly as the Python API shows them).
#pragma once
#include <nanobind/nanobind.h>

namespace morvane::forms {
namespace nb = nanobind;
using namespace nb::literals;
}  // namespace morvane::forms

#define MORVANE_ALIGN_SCORES                                                          \
    "match_score"_a = 2, "mismatch_score"_a = -1, "gap_score"_a = -1,                  \
    "gap_open_score"_a = nb::none(), "gap_extend_score"_a = nb::none(), "width"_a = nb::none()
#define MORVANE_FORM_A "query"_a, "target"_a, nb::kw_only(), MORVANE_ALIGN_SCORES
#define MORVANE_FORM_B "query"_a, "targets"_a, nb::kw_only(), MORVANE_ALIGN_SCORES
#define MORVANE_FORM_P "prepared"_a
#define MORVANE_FORM_C "query"_a, "target"_a, "score_cutoff"_a = nb::none()
#define MORVANE_FORM_CS "query"_a, "targets"_a, "score_cutoff"_a = nb::none()
#define MORVANE_FORM_D "query"_a, "target"_a
#define MORVANE_FORM_DS "query"_a, "targets"_a
#define MORVANE_PREFIX_ARGS "prefix_weight"_a = 0.1, "prefix_threshold"_a = 0.7, "prefix_cap"_a = 4
#define MORVANE_FORM_J "query"_a, "target"_a, nb::kw_only(), MORVANE_PREFIX_ARGS
#define MORVANE_FORM_JS "query"_a, "targets"_a, nb::kw_only(), MORVANE_PREFIX_ARGS
#define MORVANE_FORM_K "query"_a, "targets"_a, "k"_a = 5
#define MORVANE_FORM_KJ "query"_a, "targets"_a, nb::kw_only(), "k"_a = 5, MORVANE_PREFIX_ARGS
#define MORVANE_FORM_KA "query"_a, "targets"_a, nb::kw_only(), "k"_a = 5, MORVANE_ALIGN_SCORES
#define MORVANE_FORM_E "query"_a, "targets"_a, nb::kw_only(), "scorer"_a, "k"_a = 5
