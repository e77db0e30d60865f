/*
 * Turns a query and target into CIGAR text or path information by choosing, per gap model and
 * mode, which score and traceback kernels run. Each entry encodes the caller's two objects into
 * one EncodedPair and hands that pair to every later step, so the score pass and the traceback
 * read the same codes. Where the build flags ask for it, affine routes compute the best score
 * first and give it to the profile traceback as the score it must reproduce. Kernel work runs
 * inside run_alignment_kernel, and by_lane_width picks the integer lane type from the width chosen
 * at encoding.
 */
#include "module/cigar_routes.hpp"

#include <Python.h>

#include <cassert>
#include <utility>

#include "traceback/alignment_records.hpp"
#include "module/errors.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/path_dispatch.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/global_scores.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/local_affine_kernel.hpp"
#include "scoring/scalar_affine.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "module/long_cigar_dispatch.hpp"
#include "simd/simd_ops.hpp"

namespace morvane {

using profile_traceback::TraceResult;

namespace {

// supplied false means no score is handed over as known; value only means something when supplied
// is true.
struct ExpectedScore {
    int64_t value = 0;
    bool supplied = false;
};

// The four scores are cast to the lane type T. The width that selects T was chosen at encoding
// from these same scores and the summed lengths.
template <bool Local>
TraceResult affine_traceback(const EncodedPair& pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend, ExpectedScore expected) {
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, "unsupported profile traceback width", [&](auto tag) {
            using T = typename decltype(tag)::type;
            const uint8_t* q = pair.query_codes.data();
            const uint8_t* t = pair.target_codes.data();
            // Each symbol becomes one code, so n and m are the query and target lengths.
            const uint64_t n = pair.query_codes.size(), m = pair.target_codes.size();
            if constexpr (Local)
                return profile_traceback::local_profile_traceback<T>(
                    q, n, t, m, T(match), T(mismatch), T(gap_open), T(gap_extend), expected.value,
                    expected.supplied);
            else
                return profile_traceback::global_profile_traceback<T>(
                    q, n, t, m, T(match), T(mismatch), T(gap_open), T(gap_extend), expected.value,
                    expected.supplied);
        });
    });
}

}  // namespace

namespace {

// Holds what the best-score kernel needs, so a plain function pointer plus a context pointer can
// compute the score later. It stores only a pointer to the pair, so the pair must outlive any use.
struct LocalScoreRequest {
    const EncodedPair* pair;
    int64_t match, mismatch, gap_open, gap_extend;
};

// The kernel of local_affine_best_score, for callers already inside the
// unlocked kernel call.
int64_t local_affine_best_score_here(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                     int64_t gap_open, int64_t gap_extend) {
    // Any positive gap score takes the scalar recurrence at the pair's lane type. With both gap
    // scores at most 0, the striped narrow-first kernel runs instead.
    if (gap_open > 0 || gap_extend > 0)
        return by_lane_width(pair.width, "unsupported profile traceback width", [&](auto tag) {
            return scalar_local_affine_score(tag, pair.query_codes.data(),
                                             pair.query_codes.size(), pair.target_codes.data(),
                                             pair.target_codes.size(), match, mismatch,
                                             gap_open, gap_extend);
        });
    // Only the number matters here: narrow lanes first give the same exact
    // score at any width the pair was encoded for.
    return farrar_fixed_kernel::local_affine_score_narrow_first(pair, match, mismatch, gap_open,
                                                                gap_extend);
}

// C-style adapter for the traceback's callback. context must point to a live LocalScoreRequest.
int64_t local_score_of_request(const void* context) {
    const auto& r = *static_cast<const LocalScoreRequest*>(context);
    return local_affine_best_score_here(*r.pair, r.match, r.mismatch, r.gap_open, r.gap_extend);
}

// The local CIGAR with the best score computed only where the traceback
// needs it (see local_profile_traceback_unscored).
std::string local_affine_cigar_unscored(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                        int64_t gap_open, int64_t gap_extend) {
    // request lives on this frame for the whole traceback, so the context pointer in the callback
    // stays valid whenever the traceback calls it.
    const LocalScoreRequest request{&pair, match, mismatch, gap_open, gap_extend};
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, "unsupported profile traceback width", [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The braced pair is the function and its context. The callback runs inside this
            // kernel call, which is why it uses the _here kernel and does not enter
            // run_alignment_kernel again.
            return profile_traceback::local_profile_traceback_unscored<T>(
                pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                pair.target_codes.size(), T(match), T(mismatch), T(gap_open), T(gap_extend),
                {local_score_of_request, &request});
        });
    }).cigar;
}

}  // namespace

// The expected score that accepts or rejects the banded pass comes from the
// pair the traceback reads: a one-shot iterable cannot be encoded twice.
int64_t local_affine_best_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                int64_t gap_open, int64_t gap_extend) {
    // Wraps the same kernel in its own run_alignment_kernel call.
    return run_alignment_kernel(pair, [&] {
        return local_affine_best_score_here(pair, match, mismatch, gap_open, gap_extend);
    });
}

// Global scores always take the striped narrow-first kernel, whatever the signs of the gap scores.
int64_t global_affine_best_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                 int64_t gap_open, int64_t gap_extend) {
    return run_alignment_kernel(pair, [&] {
        return farrar_fixed_kernel::global_affine_score_narrow_first(pair, match, mismatch,
                                                                     gap_open, gap_extend);
    });
}

namespace {

// Shared body of both affine CIGAR entries; local picks the Smith-Waterman kernels. The pair is
// encoded once here and reused by the score and the traceback.
template <bool local>
std::string affine_cigar(PyObject* query, PyObject* target, int64_t match, int64_t mismatch,
                         int64_t gap_open, int64_t gap_extend, uint32_t width) {
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    // With the flag set, a local CIGAR takes the unscored traceback. That traceback asks for the
    // score through its callback, so no score pass runs up front.
    if constexpr (local)
        if (BuildModule::cigar_routes_supply_expected)
            return local_affine_cigar_unscored(pair, match, mismatch, gap_open, gap_extend);
    // Chosen at compile time. Both functions share one signature, so the conditional yields a
    // single function pointer type.
    constexpr auto best_score = local ? local_affine_best_score : global_affine_best_score;
    ExpectedScore expected;
    // Without the flag, expected stays {0, false} and the traceback gets no score beforehand. With
    // the flag set, only the global case reaches this line, because local returned above.
    if (BuildModule::cigar_routes_supply_expected)
        expected = {best_score(pair, match, mismatch, gap_open, gap_extend), true};
    return affine_traceback<local>(pair, match, mismatch, gap_open, gap_extend, expected).cigar;
}

}  // namespace

std::string local_affine_cigar(PyObject* query, PyObject* target, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                               uint32_t width) {
    return affine_cigar<true>(query, target, match, mismatch, gap_open, gap_extend, width);
}

std::string global_affine_cigar(PyObject* query, PyObject* target, int64_t match,
                                int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                uint32_t width) {
    return affine_cigar<false>(query, target, match, mismatch, gap_open, gap_extend, width);
}

namespace {

// What the path-information routes hand the traceback dispatch.
struct AffineRouteParameters {
    int64_t match;
    int64_t mismatch;
    int64_t gap_open;
    int64_t gap_extend;
    // The best score computed before the traceback; both dispatchers pass it as supplied.
    int64_t expected_score;
};

// The path reports the trace's own score: the banded pass reproduces the
// expected score, while the full pass, when it ran, is the authority.
AlignmentPath path_from_trace(TraceResult trace, int64_t expected_score) {
    // The check exists only when NDEBUG is not defined; the cast below silences the unused
    // parameter in release builds. The path always carries trace.score.
    assert(trace.score == expected_score);
    (void)expected_score;
    // trace is taken by value, so its cigar string can be handed on with std::move instead of
    // being copied.
    return alignment_path_from_cigar(trace.score, trace.query_start, trace.query_end,
                                     trace.target_start, trace.target_end,
                                     std::move(trace.cigar));
}

// Runs the local traceback with the precomputed score marked as supplied, then turns the trace
// into a path.
AlignmentPath local_profile_traceback_dispatch(const EncodedPair& pair,
                                               const AffineRouteParameters& p) {
    return path_from_trace(affine_traceback<true>(pair, p.match, p.mismatch, p.gap_open,
                                                  p.gap_extend, {p.expected_score, true}),
                           p.expected_score);
}

// Global counterpart of the dispatcher above, with the same flow.
AlignmentPath global_profile_traceback_dispatch(const EncodedPair& pair,
                                                const AffineRouteParameters& p) {
    return path_from_trace(affine_traceback<false>(pair, p.match, p.mismatch, p.gap_open,
                                                   p.gap_extend, {p.expected_score, true}),
                           p.expected_score);
}

// Affine path information: the second module's comes from its full-matrix
// kernels, the first's from the profile tracebacks given the best score.
template <bool local>
AlignmentPath affine_path_info(PyObject* query, PyObject* target, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                               uint32_t width) {
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    // Builds without striped tracebacks get the path straight from the full-matrix kernels, and no
    // score pass runs.
    if constexpr (!BuildModule::striped_tracebacks)
        return full_matrix_affine_path(pair, local, match, mismatch, gap_open, gap_extend);
    // The best score for the chosen mode comes from the same encoded pair and becomes the
    // traceback's expected score.
    const int64_t expected =
        local ? local_affine_best_score(pair, match, mismatch, gap_open, gap_extend)
              : global_affine_best_score(pair, match, mismatch, gap_open, gap_extend);
    const AffineRouteParameters p{match, mismatch, gap_open, gap_extend, expected};
    return local ? local_profile_traceback_dispatch(pair, p)
                 : global_profile_traceback_dispatch(pair, p);
}

}  // namespace

AlignmentPath local_affine_path_info(PyObject* query, PyObject* target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width) {
    return affine_path_info<true>(query, target, match, mismatch, gap_open, gap_extend, width);
}

AlignmentPath global_affine_path_info(PyObject* query, PyObject* target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width) {
    return affine_path_info<false>(query, target, match, mismatch, gap_open, gap_extend, width);
}

namespace {

// CIGAR routes by gap kind: affine gaps, linear gaps of at most 0 (linear
// memory), and positive linear gaps through the path information.
template <bool local>
std::string cigar_route(PyObject* query, PyObject* target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width) {
    // The processor check runs before any encoding, so an unusable instruction set raises
    // RuntimeError before the inputs are read.
    require_backend_cpu();
    constexpr auto affine = local ? local_affine_cigar : global_affine_cigar;
    constexpr auto linear = local ? dispatch_local_linear_cigar : global_linear_cigar_dispatch;
    constexpr auto path =
        local ? dispatch_local_linear_path_info : dispatch_global_linear_traceback_path;
    // Unequal open and extend scores mean affine gaps. Example: open -5 with extend -1 goes
    // affine. open = extend = -2 goes to the linear CIGAR. open = extend = 3 goes through the path
    // information.
    if (gap_open != gap_extend)
        return affine(query, target, match, mismatch, gap_open, gap_extend, width);
    if (gap_open <= 0) return linear(query, target, match, mismatch, gap_open, width);
    // The path result is a temporary, so its cigar can be moved out rather than copied.
    return std::move(path(query, target, match, mismatch, gap_open, width).cigar);
}

}  // namespace

// Local entry: every gap model is routed by cigar_route with local set.
std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width) {
    return cigar_route<true>(query, target, match, mismatch, gap_open, gap_extend, width);
}

// Global entry, routed the same way with local cleared.
std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width) {
    return cigar_route<false>(query, target, match, mismatch, gap_open, gap_extend, width);
}

}  // namespace morvane
