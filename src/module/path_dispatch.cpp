/*
 * Routes the alignment functions' path and CIGAR requests to traceback kernels. Each entry point
 * encodes the pair, and those returning an AlignmentResult tokenise it first. A kernel is then
 * chosen by local or global, linear or affine gaps, the gap sign and the compile-time
 * BuildModule::striped_tracebacks flag, and by_lane_width switches on the encoded pair's width to
 * pick the cell type. Linear routes pass their one gap score to the encoder as both gap_open and
 * gap_extend. The result-building routes encode from the same snapshots they tokenised, then
 * combine those tokens with the traced path.
 */
#include "module/path_dispatch.hpp"

#include "module/cigar_routes.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/preprocess.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/lane_width.hpp"
#include "traceback/affine_traceback.hpp"
#include "traceback/masked_traceback.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/striped_affine_traceback.hpp"
#include "traceback/banded_global_linear.hpp"
#include "scoring/affine_context.hpp"
#include "simd/simd_ops.hpp"

namespace morvane {

using namespace profile_traceback;

namespace {

// Error text for by_lane_width when the width has no profile or full-matrix kernel; used by the
// linear, non-striped affine, local CIGAR and full-matrix affine routes.
constexpr const char* profile_width = "unsupported profile traceback width";

// The cell type carried by the tag that by_lane_width hands its callback.
template <typename T>
using Lane = typename T::type;

// Linear-gap profile traceback of an encoded pair, scores narrowed to the
// cell type (the width rule guarantees they fit).
template <bool local>
AlignmentPath linear_path(const EncodedPair& pair, int64_t match, int64_t mismatch,
                          int64_t gap) {
    // The local flag picks the kernel at compile time, and the three scores are cast to T only
    // inside the width switch, after the width has been chosen for them.
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, profile_width, [&](auto tag) {
            using T = Lane<decltype(tag)>;
            const auto* q = pair.query_codes.data();
            const auto* t = pair.target_codes.data();
            const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
            if constexpr (local)
                return linear_traceback_local_path<T>(q, m, t, n, T(match), T(mismatch),
                                                      T(gap));
            else
                return linear_traceback_global_path<T>(q, m, t, n, T(match), T(mismatch),
                                                       T(gap));
        });
    });
}

// Tokenised first (its errors come first), then encoded, both from one
// reading of each input.
struct PathInputs {
    // The snapshot objects are kept so the later encoding reads exactly the objects the tokens
    // were made from.
    nb::object query;
    nb::object target;
    TokenizedPair tokens;
};

// Each input is snapshotted once; tokenising it before any encoding lets tokenisation errors, such
// as mixing bytes and str, surface first.
PathInputs tokenize_path_inputs(PyObject* query, PyObject* target, int64_t match,
                                int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                uint32_t width) {
    PathInputs in;
    in.query = snapshot_alignment_input(query);
    in.target = snapshot_alignment_input(target);
    in.tokens = tokenize_pair(in.query.ptr(), in.target.ptr(), match, mismatch, gap_open,
                              gap_extend, width);
    return in;
}

// The affine kernels fill the path through an out-parameter, unlike the linear ones, which return
// it; the caller supplies the unsupported-width text.
template <bool local>
AlignmentPath affine_path(const EncodedPair& pair, int64_t match, int64_t mismatch,
                          int64_t gap_open, int64_t gap_extend, const char* unsupported) {
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, unsupported, [&](auto tag) {
            using T = Lane<decltype(tag)>;
            AlignmentPath path;
            const auto* q = pair.query_codes.data();
            const auto* t = pair.target_codes.data();
            const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
            if constexpr (local)
                affine_traceback_local_path<T>(path, q, m, t, n, T(match), T(mismatch),
                                               T(gap_open), T(gap_extend));
            else
                affine_traceback_global_path<T>(path, q, m, t, n, T(match), T(mismatch),
                                                T(gap_open), T(gap_extend));
            return path;
        });
    });
}

// Affine paths: the striped affine traceback in the first module, the
// full-matrix kernels in the second.
template <bool local>
AlignmentResult affine_result(PyObject* query, PyObject* target, int64_t match,
                              int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                              uint32_t width) {
    // Tokenised before encoding, so its errors are reported first.
    const PathInputs in =
        tokenize_path_inputs(query, target, match, mismatch, gap_open, gap_extend, width);
    AlignmentPath path;
    {
        // Scoped so the encoded pair is destroyed before the result is built from the tokens and
        // the path.
        const EncodedPair pair = encode_alignment_pair(in.query.ptr(), in.target.ptr(), match,
                                                       mismatch, gap_open, gap_extend, width);
        // A compile-time choice: striped builds run a striped kernel fed by a context built from
        // the pair and scores, other builds run the full-matrix affine kernels.
        if constexpr (BuildModule::striped_tracebacks) {
            path = run_alignment_kernel(pair, [&] {
                return by_lane_width(
                    pair.width, "unsupported affine striped traceback width", [&](auto tag) {
                        using T = Lane<decltype(tag)>;
                        // The same context builder serves both the local and the global striped
                        // kernel.
                        auto context = farrar_fixed_kernel::build_local_affine_context(
                            tag, pair, match, mismatch, gap_open, gap_extend);
                        const auto* q = pair.query_codes.data();
                        const auto* t = pair.target_codes.data();
                        const uint64_t m = pair.query_codes.size();
                        const uint64_t n = pair.target_codes.size();
                        if constexpr (local)
                            return striped_affine_traceback_local<T>(context, q, m, t, n);
                        else
                            return striped_affine_traceback_global<T>(context, q, m, t, n);
                    });
            });
        } else {
            path = affine_path<local>(pair, match, mismatch, gap_open, gap_extend, profile_width);
        }
    }
    // The tokens, not the encoded codes, give the result its aligned sequences.
    return build_alignment_result(in.tokens, path);
}

// The first module traces local linear alignments with gap <= 0 score first,
// in narrow lanes first when the caller asked for no width.
RawAlignment masked_alignment(const EncodedPair& pair, int64_t match, int64_t mismatch,
                              int64_t gap, const char* unsupported, bool narrow_first) {
    // With narrow_first set, width selection is left to score_first_masked_narrow_first, which
    // gets the same error text; otherwise the encoded width fixes the lane type.
    return run_alignment_kernel(pair, [&] {
        if (narrow_first)
            return score_first_masked_narrow_first(pair, match, mismatch, gap, unsupported);
        return by_lane_width(pair.width, unsupported, [&](auto tag) {
            return score_first_masked_cigar<Lane<decltype(tag)>>(pair, match, mismatch, gap);
        });
    });
}

}  // namespace

AlignmentPath dispatch_local_linear_traceback_path(PyObject* query, PyObject* target,
                                                   int64_t match, int64_t mismatch, int64_t gap,
                                                   uint32_t width) {
    // Passing gap twice lets the encoder's width rule see the linear gap as an affine pair with
    // equal scores.
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    return linear_path<true>(pair, match, mismatch, gap);
}

AlignmentPath dispatch_global_linear_traceback_path(PyObject* query, PyObject* target,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap, uint32_t width) {
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    // The banded global traceback is tried first; an empty result falls back to the full profile
    // traceback below.
    auto path = run_alignment_kernel(pair, [&] {
        return banded_global_path(pair.query_codes.data(), pair.query_codes.size(),
                                  pair.target_codes.data(), pair.target_codes.size(), match,
                                  mismatch, gap);
    });
    if (path) return std::move(*path);
    return linear_path<false>(pair, match, mismatch, gap);
}

AlignmentPath dispatch_local_linear_path_info(PyObject* query, PyObject* target, int64_t match,
                                              int64_t mismatch, int64_t gap, uint32_t width) {
    // Only non-positive gaps take the score-first masked route; a positive gap goes to the profile
    // traceback.
    if (BuildModule::striped_tracebacks && gap <= 0) {
        const EncodedPair pair =
            encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
        // width == 0 means the caller asked for no width, which lets the masked route try narrow
        // lanes first.
        RawAlignment raw =
            masked_alignment(pair, match, mismatch, gap,
                             "unsupported score-first masked linear SW path-info width", width == 0);
        // The raw CIGAR and its ranges are turned into the path form the other routes return.
        return alignment_path_from_cigar(raw.score, raw.query_start, raw.query_end,
                                         raw.target_start, raw.target_end, std::move(raw.cigar));
    }
    return dispatch_local_linear_traceback_path(query, target, match, mismatch, gap, width);
}

std::string dispatch_local_linear_cigar(PyObject* query, PyObject* target, int64_t match,
                                        int64_t mismatch, int64_t gap, uint32_t width) {
    // Encoded before branching because both the masked and the profile route need it.
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    if (BuildModule::striped_tracebacks && gap <= 0)
        return run_alignment_kernel(pair, [&] {
            return dispatch_score_first_masked_cigar(pair, match, mismatch, gap, width == 0);
        });
    return run_alignment_kernel(pair, [&] {
        return by_lane_width(pair.width, profile_width, [&](auto tag) {
            using T = Lane<decltype(tag)>;
            return linear_traceback_local_cigar<T>(
                pair.query_codes.data(), pair.query_codes.size(), pair.target_codes.data(),
                pair.target_codes.size(), T(match), T(mismatch), T(gap));
        });
    });
}

AlignmentResult dispatch_local_linear_path(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap, uint32_t width) {
    // Tokenised first so its errors come first and both branches below read the same snapshots.
    const PathInputs in = tokenize_path_inputs(query, target, match, mismatch, gap, gap, width);
    if (BuildModule::striped_tracebacks && gap <= 0) {
        AlignmentPath path;
        {
            const EncodedPair pair = encode_alignment_pair(in.query.ptr(), in.target.ptr(), match,
                                                           mismatch, gap, gap, width);
            const RawAlignment raw =
                masked_alignment(pair, match, mismatch, gap,
                                 "unsupported score-first masked linear SW CIGAR width", width == 0);
            // Score and ranges are copied from the masked result; only the operations need
            // expanding.
            path.score = raw.score;
            path.query_start = raw.query_start;
            path.query_end = raw.query_end;
            path.target_start = raw.target_start;
            path.target_end = raw.target_end;
            // Refused unless the runs consume exactly the two ranges.
            path.operations = expand_cigar_for_ranges(raw.cigar, raw.query_start, raw.query_end,
                                                      raw.target_start, raw.target_end);
        }
        return build_alignment_result(in.tokens, path);
    }
    // Passing the snapshot pointers makes the traceback route encode the same objects the tokens
    // came from.
    const AlignmentPath path = dispatch_local_linear_traceback_path(
        in.query.ptr(), in.target.ptr(), match, mismatch, gap, width);
    return build_alignment_result(in.tokens, path);
}

AlignmentResult dispatch_global_linear_path(PyObject* query, PyObject* target, int64_t match,
                                            int64_t mismatch, int64_t gap, uint32_t width) {
    // Global linear paths have no masked route: banded first, then the profile traceback.
    const PathInputs in = tokenize_path_inputs(query, target, match, mismatch, gap, gap, width);
    const AlignmentPath path = dispatch_global_linear_traceback_path(
        in.query.ptr(), in.target.ptr(), match, mismatch, gap, width);
    return build_alignment_result(in.tokens, path);
}

AlignmentResult dispatch_local_affine_path(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width) {
    return affine_result<true>(query, target, match, mismatch, gap_open, gap_extend, width);
}

AlignmentResult dispatch_global_affine_path(PyObject* query, PyObject* target, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend, uint32_t width) {
    return affine_result<false>(query, target, match, mismatch, gap_open, gap_extend, width);
}

// Maps a runtime local flag to the two template instantiations; these are always the full-matrix
// kernels, whatever the striped flag.
AlignmentPath full_matrix_affine_path(const EncodedPair& pair, bool local, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    return local ? affine_path<true>(pair, match, mismatch, gap_open, gap_extend, profile_width)
                 : affine_path<false>(pair, match, mismatch, gap_open, gap_extend, profile_width);
}

}  // namespace morvane
