// CIGAR and path-information functions: path information, CIGAR text and its
// digest, and the prepared affine CIGAR class with its functions
// (register_local_cigar_functions, register_global_cigar_functions).
#include <nanobind/stl/string.h>

#include "traceback/alignment_records.hpp"
#include "module/arguments.hpp"
#include "module/cigar_routes.hpp"
#include "module/errors.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/parameter_lists.hpp"
#include "module/path_dispatch.hpp"
#include "module/prepared_classes.hpp"
#include "module/registration.hpp"
#include "module/unlocked_kernels.hpp"
#include "traceback/cigar_digest.hpp"
#include "traceback/prepared_affine_cigar.hpp"

namespace morvane {

using namespace parameter_lists;
using profile_traceback::PreparedAffineCigar;

namespace {

// Scores one local alignment and returns its path information, choosing between a linear and an
// affine route from the gap pair. On the linear route only gaps.open is passed, so gaps.extend has
// no effect there.
AlignmentPath smith_waterman_path_info(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, GapPair gaps, uint32_t requested) {
    // The backend check runs before either route, so a non-CPU backend fails before any sequence
    // is converted.
    require_backend_cpu();
    if (gaps.linear())
        return dispatch_local_linear_path_info(query.ptr(), target.ptr(), match, mismatch,
                                               gaps.open, requested);
    // Affine gaps go to local_affine_path_info, which takes the open and extend scores separately.
    return local_affine_path_info(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                  gaps.extend, requested);
}

// This is the global counterpart of smith_waterman_path_info. Its linear route reuses the global
// traceback-path dispatcher and passes only gaps.open.
AlignmentPath needleman_wunsch_path_info(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, GapPair gaps, uint32_t requested) {
    require_backend_cpu();
    if (gaps.linear())
        return dispatch_global_linear_traceback_path(query.ptr(), target.ptr(), match, mismatch,
                                                     gaps.open, requested);
    return global_affine_path_info(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                   gaps.extend, requested);
}

// The routers run the processor check themselves.
std::string smith_waterman_cigar(nb::handle query, nb::handle target, int64_t match,
                                 int64_t mismatch, GapPair gaps, uint32_t requested) {
    // The Python handles are passed on as raw object pointers. The requested value is forwarded
    // unchanged for the router to interpret.
    return smith_waterman_cigar_impl(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                     gaps.extend, requested);
}

std::string needleman_wunsch_cigar(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, GapPair gaps, uint32_t requested) {
    return needleman_wunsch_cigar_impl(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                       gaps.extend, requested);
}

// The digest is taken from the complete CIGAR string. It costs as much as building the CIGAR, and
// equal arguments give an equal digest.
uint64_t smith_waterman_cigar_digest(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, GapPair gaps, uint32_t requested) {
    return profile_traceback::cigar_digest(
        smith_waterman_cigar(query, target, match, mismatch, gaps, requested));
}

// This is the global counterpart of the digest above, hashing the needleman_wunsch_cigar text with
// the same cigar_digest function.
uint64_t needleman_wunsch_cigar_digest(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, GapPair gaps, uint32_t requested) {
    return profile_traceback::cigar_digest(
        needleman_wunsch_cigar(query, target, match, mismatch, gaps, requested));
}

// The pair is encoded once and scored from its codes, so a one-shot iterable
// yields the same items to the score and to the stored pair.
PreparedAffineCigar prepare_affine_cigar(bool local, nb::handle query, nb::handle target,
                                         int64_t match, int64_t mismatch, GapPair gaps,
                                         uint32_t requested) {
    // The backend is checked before encoding, so a failed check leaves no partly filled object
    // behind.
    require_backend_cpu();
    PreparedAffineCigar prepared;
    prepared.pair = encode_alignment_pair(query.ptr(), target.ptr(), match, mismatch, gaps.open,
                                          gaps.extend, requested);
    // The scoring parameters are stored next to the encoded pair so the prepared traceback can run
    // later without the original arguments.
    prepared.match = match;
    prepared.mismatch = mismatch;
    prepared.gap_open = gaps.open;
    prepared.gap_extend = gaps.extend;
    // The local flag is the only thing the two *_prepared functions check to reject an object made
    // by the other preparation function.
    prepared.local = local;
    // The best score is computed now, from the stored encoded pair rather than from the Python
    // inputs. It uses the local or the global affine scorer according to the flag set just above.
    prepared.best_score = local ? local_affine_best_score(prepared.pair, match, mismatch,
                                                          gaps.open, gaps.extend)
                                : global_affine_best_score(prepared.pair, match, mismatch,
                                                           gaps.open, gaps.extend);
    return prepared;
}

// This wrapper fixes local to true. The Python binding below exposes it as
// _prepare_smith_waterman_affine_cigar.
PreparedAffineCigar prepare_smith_waterman_affine_cigar(nb::handle query, nb::handle target,
                                                        int64_t match, int64_t mismatch,
                                                        GapPair gaps, uint32_t requested) {
    return prepare_affine_cigar(true, query, target, match, mismatch, gaps, requested);
}

// This wrapper fixes local to false, preparing the object for the needleman_wunsch traceback.
PreparedAffineCigar prepare_needleman_wunsch_affine_cigar(nb::handle query, nb::handle target,
                                                        int64_t match, int64_t mismatch,
                                                        GapPair gaps, uint32_t requested) {
    return prepare_affine_cigar(false, query, target, match, mismatch, gaps, requested);
}

// A prepared object serves one call at a time: the lock is kept, Ctrl-C polled.
std::string smith_waterman_affine_cigar_prepared(const PreparedAffineCigar& prepared) {
    // An object prepared for global alignment is refused with a TypeError. The error message names
    // the function that should be used with it.
    if (!prepared.local)
        raise_type_error(
            "_smith_waterman_affine_cigar_prepared: the object was prepared for global "
            "alignment (_prepare_needleman_wunsch_affine_cigar)");
    // The lambda captures the prepared object by reference. The string returned by
    // run_kernel_polled is the CIGAR.
    return run_kernel_polled(
        false, [&] { return profile_traceback::prepared_local_affine_cigar(prepared); });
}

std::string needleman_wunsch_affine_cigar_prepared(const PreparedAffineCigar& prepared) {
    // This is the mirror check: an object prepared for local alignment cannot be traced globally.
    if (prepared.local)
        raise_type_error(
            "_needleman_wunsch_affine_cigar_prepared: the object was prepared for local "
            "alignment (_prepare_smith_waterman_affine_cigar)");
    return run_kernel_polled(
        false, [&] { return profile_traceback::prepared_global_affine_cigar(prepared); });
}

}  // namespace

// This exposes PreparedAffineCigar to Python as _PreparedAffineCigar, so the objects returned by
// the prepare functions can be held and passed back.
void bind_prepared_affine_cigar_class(nb::module_& m) {
    bind_prepared_class<PreparedAffineCigar>(m, "_PreparedAffineCigar");
}

// Functions after smith_waterman_path.
void register_local_cigar_functions(nb::module_& m) {
    m.def("smith_waterman_path_info",
          alignment_binding<smith_waterman_path_info>, MORVANE_ARGS_PAIR_ALIGN);
    m.def("smith_waterman_cigar", alignment_binding<smith_waterman_cigar>, MORVANE_ARGS_PAIR_ALIGN);
    m.def("_smith_waterman_cigar_digest", alignment_binding<smith_waterman_cigar_digest>,
          MORVANE_ARGS_PAIR_ALIGN);
    register_smith_waterman_checkpointed_cigar_function(m);
    m.def("_prepare_smith_waterman_affine_cigar",
          alignment_binding<prepare_smith_waterman_affine_cigar>,
          MORVANE_ARGS_PAIR_ALIGN);
    // The prepared form takes only the object made by _prepare_smith_waterman_affine_cigar, with
    // the MORVANE_ARGS_PREPARED argument list.
    m.def("_smith_waterman_affine_cigar_prepared", &smith_waterman_affine_cigar_prepared,
          MORVANE_ARGS_PREPARED);
    // smith_waterman_trace_cigar is bound to the same smith_waterman_cigar as
    // smith_waterman_cigar. Both names give identical strings for identical arguments.
    m.def("smith_waterman_trace_cigar",
          alignment_binding<smith_waterman_cigar>, MORVANE_ARGS_PAIR_ALIGN);
    // The local trade variant is registered by its own function, unlike the global one below.
    register_smith_waterman_trade_cigar_function(m);
}

// Functions after needleman_wunsch_path.
void register_global_cigar_functions(nb::module_& m) {
    m.def("needleman_wunsch_path_info",
          alignment_binding<needleman_wunsch_path_info>, MORVANE_ARGS_PAIR_ALIGN);
    // The plain, trace and trade CIGAR names for global alignment all bind needleman_wunsch_cigar.
    m.def("needleman_wunsch_cigar",
          alignment_binding<needleman_wunsch_cigar>, MORVANE_ARGS_PAIR_ALIGN);
    m.def("_needleman_wunsch_cigar_digest", alignment_binding<needleman_wunsch_cigar_digest>,
          MORVANE_ARGS_PAIR_ALIGN);
    register_needleman_wunsch_checkpointed_cigar_function(m);
    m.def("_prepare_needleman_wunsch_affine_cigar",
          alignment_binding<prepare_needleman_wunsch_affine_cigar>,
          MORVANE_ARGS_PAIR_ALIGN);
    m.def("_needleman_wunsch_affine_cigar_prepared", &needleman_wunsch_affine_cigar_prepared,
          MORVANE_ARGS_PREPARED);
    m.def("needleman_wunsch_trace_cigar",
          alignment_binding<needleman_wunsch_cigar>, MORVANE_ARGS_PAIR_ALIGN);
    // needleman_wunsch_trade_cigar is bound directly to needleman_wunsch_cigar, so it returns the
    // same text as needleman_wunsch_cigar.
    m.def("needleman_wunsch_trade_cigar",
          alignment_binding<needleman_wunsch_cigar>, MORVANE_ARGS_PAIR_ALIGN);
}

}  // namespace morvane
