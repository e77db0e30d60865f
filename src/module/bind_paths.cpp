// Alignment records (AlignmentResult, AlignmentPath) and the path functions:
// smith_waterman_path and needleman_wunsch_path.
#include <nanobind/stl/string.h>

#include <string>

#include "module/arguments.hpp"
#include "module/errors.hpp"
#include "module/parameter_lists.hpp"
#include "module/path_dispatch.hpp"
#include "module/registration.hpp"

namespace morvane {

using namespace parameter_lists;

namespace {

// The text holds the score, the four coordinates and the operations under the label operations;
// aligned_query and aligned_target are not shown in it.
std::string result_repr(const AlignmentResult& r) {
    return alignment_repr_text("AlignmentResult", r.score, r.query_start, r.query_end,
                               r.target_start, r.target_end, "operations", r.operations);
}

// A module executed again gets the class objects bound the first time.
template <typename Native, typename Bind>
void bind_record_class(nb::module_& m, const char* name, Bind&& bind) {
    // nb::type gives a valid handle only once the C++ type has been bound; then the existing class
    // is attached under the name and bind is skipped, so the properties set the first time stay in
    // force.
    if (nb::handle existing = nb::type<Native>(); existing.is_valid()) {
        m.attr(name) = existing;
        return;
    }
    // No constructor is bound, so Python code gets these records only as return values of the
    // bound functions.
    nb::class_<Native> cls(m, name);
    bind(cls);
}

AlignmentResult smith_waterman_path(nb::handle query, nb::handle target, int64_t match,
                                    int64_t mismatch, int64_t gap_score,
                                    nb::handle gap_open_score, nb::handle gap_extend_score,
                                    nb::handle width) {
    // Conversion happens before the processor check, the same order as the score functions.
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    // A linear gap pair goes to the linear path route with only gaps.open; other pairs pass open
    // and extend to the affine route.
    if (gaps.linear())
        return dispatch_local_linear_path(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                          requested);
    return dispatch_local_affine_path(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                      gaps.extend, requested);
}

AlignmentResult needleman_wunsch_path(nb::handle query, nb::handle target, int64_t match,
                                      int64_t mismatch, int64_t gap_score,
                                      nb::handle gap_open_score, nb::handle gap_extend_score,
                                      nb::handle width) {
    // Same steps as smith_waterman_path, but with the global path routes.
    const auto [requested, gaps] =
        convert_alignment_arguments(width, gap_score, gap_open_score, gap_extend_score);
    require_backend_cpu();
    if (gaps.linear())
        return dispatch_global_linear_path(query.ptr(), target.ptr(), match, mismatch,
                                           gaps.open, requested);
    return dispatch_global_affine_path(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                       gaps.extend, requested);
}

}  // namespace

void register_alignment_record_classes(nb::module_& m) {
    // Every property is read-only and returns the matching member of the record; the class has no
    // setters.
    bind_record_class<AlignmentResult>(m, "AlignmentResult", [](auto& cls) {
        cls.def_prop_ro("score", [](const AlignmentResult& r) { return r.score; })
            .def_prop_ro("query_start", [](const AlignmentResult& r) { return r.query_start; })
            .def_prop_ro("query_end", [](const AlignmentResult& r) { return r.query_end; })
            .def_prop_ro("target_start", [](const AlignmentResult& r) { return r.target_start; })
            .def_prop_ro("target_end", [](const AlignmentResult& r) { return r.target_end; })
            .def_prop_ro("aligned_query",
                         [](const AlignmentResult& r) { return r.aligned_query; })
            .def_prop_ro("aligned_target",
                         [](const AlignmentResult& r) { return r.aligned_target; })
            .def_prop_ro("operations", [](const AlignmentResult& r) { return r.operations; })
            .def("__repr__", &result_repr);
    });
    // AlignmentPath adds the CIGAR text and the per-operation counts to the coordinates; its repr
    // comes from alignment_path_repr, not result_repr.
    bind_record_class<AlignmentPath>(m, "AlignmentPath", [](auto& cls) {
        cls.def_prop_ro("score", [](const AlignmentPath& p) { return p.score; })
            .def_prop_ro("query_start", [](const AlignmentPath& p) { return p.query_start; })
            .def_prop_ro("query_end", [](const AlignmentPath& p) { return p.query_end; })
            .def_prop_ro("target_start", [](const AlignmentPath& p) { return p.target_start; })
            .def_prop_ro("target_end", [](const AlignmentPath& p) { return p.target_end; })
            .def_prop_ro("operations", [](const AlignmentPath& p) { return p.operations; })
            .def_prop_ro("cigar", [](const AlignmentPath& p) { return p.cigar; })
            .def_prop_ro("matches", [](const AlignmentPath& p) { return p.matches; })
            .def_prop_ro("mismatches", [](const AlignmentPath& p) { return p.mismatches; })
            .def_prop_ro("insertions", [](const AlignmentPath& p) { return p.insertions; })
            .def_prop_ro("deletions", [](const AlignmentPath& p) { return p.deletions; })
            .def_prop_ro("aligned_length",
                         [](const AlignmentPath& p) { return p.aligned_length; })
            .def("__repr__", &alignment_path_repr);
    });
}

void register_smith_waterman_path_function(nb::module_& m) {
    // Each path function has its own registration function, called by the module's registration
    // code.
    m.def("smith_waterman_path", &smith_waterman_path, MORVANE_ARGS_PAIR_ALIGN);
}

void register_needleman_wunsch_path_function(nb::module_& m) {
    m.def("needleman_wunsch_path", &needleman_wunsch_path, MORVANE_ARGS_PAIR_ALIGN);
}

}  // namespace morvane
