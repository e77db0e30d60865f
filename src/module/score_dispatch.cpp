/*
 * Sends each alignment score call to a kernel. The encoded routes first copy both Python inputs
 * into an owned EncodedPair and then run a striped kernel through run_alignment_kernel, which
 * releases the interpreter lock once the input is large enough. The positive-gap linear route
 * tokenises instead, then runs a closed-form shortcut or the anti-diagonal kernel at the token
 * width. A width of 0 means automatic selection, and a nonzero width is used as given.
 */
#include "module/score_dispatch.hpp"

#include <algorithm>
#include <optional>

#include "module/errors.hpp"
#include "module/farrar_preprocess.hpp"
#include "module/unlocked_kernels.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/antidiagonal.hpp"
#include "scoring/closed_forms.hpp"
#include "scoring/local_affine_kernel.hpp"
#include "scoring/local_linear_kernel.hpp"
#include "scoring/scalar_affine.hpp"

namespace morvane {

using namespace farrar_fixed_kernel;

int64_t dispatch_scalar_local_affine_score(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width) {
    // This route is not wrapped in run_alignment_kernel, so the lock is not released here, and
    // by_lane_width picks the scalar recurrence instance from the width the encoder settled on.
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return by_lane_width(pair.width, "unsupported profile traceback width", [&](auto tag) {
        return scalar_local_affine_score(tag, pair.query_codes.data(), pair.query_codes.size(),
                                         pair.target_codes.data(), pair.target_codes.size(),
                                         match, mismatch, gap_open, gap_extend);
    });
}

int64_t dispatch_local_affine_score(PyObject* query, PyObject* target, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                    uint32_t width) {
    // One positive gap score is enough to go scalar: gap_open = 2 with gap_extend = -1 takes the
    // scalar route, while -3 and -1 take the striped one.
    if (gap_open > 0 || gap_extend > 0)
        return dispatch_scalar_local_affine_score(query, target, match, mismatch, gap_open,
                                                  gap_extend, width);
    return dispatch_local_affine_farrar_score(query, target, match, mismatch, gap_open,
                                              gap_extend, width);
}

int64_t dispatch_local_affine_farrar_score(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width) {
    // Encoding reads the Python objects, so it happens before the lambda, which may run without
    // the lock and touches only the owned pair.
    const EncodedPair pair =
        encode_alignment_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    // An automatic width tries narrower lanes first; a requested one runs as asked.
    return run_alignment_kernel(pair, [&] {
        if (width == 0)
            return local_affine_score_narrow_first(pair, match, mismatch, gap_open, gap_extend);
        return dispatch_one_shot_local_affine_score(pair, match, mismatch, gap_open, gap_extend);
    });
}

int64_t dispatch_local_linear_farrar_score(PyObject* query, PyObject* target, int64_t match,
                                           int64_t mismatch, int64_t gap, uint32_t width) {
    // The single linear gap fills both the open and the extend slot of the shared encoder.
    const EncodedPair pair = encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
    return run_alignment_kernel(pair, [&] {
        if (width == 0) return local_linear_score_narrow_first(pair, match, mismatch, gap);
        return dispatch_one_shot_local_linear_score(pair, match, mismatch, gap);
    });
}

// Maps the str storage kind to bits per character. On older interpreters a str may first need
// readying, and a failure there raises the pending Python error.
unsigned unicode_storage_bits(PyObject* string) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(string) != 0) raise_pending();
#endif
    switch (PyUnicode_KIND(string)) {
        case PyUnicode_1BYTE_KIND: return 8;
        case PyUnicode_2BYTE_KIND: return 16;
        case PyUnicode_4BYTE_KIND: return 32;
        // Any other kind raises, so every path that returns gives 8, 16 or 32.
        default: raise_type_error("unsupported Python Unicode storage kind");
    }
}

void check_requested_width_against_str(PyObject* query, PyObject* target, uint32_t width) {
    if (width == 0) return;
    // The required width is the wider of the two str sides. A side that is not a str adds nothing,
    // so with no str at all required stays 0 and any width passes. Example: an 8-bit query, a
    // target needing 16-bit storage and width 8 give required 16, and 8 < 16 raises ValueError.
    unsigned required = 0;
    if (PyUnicode_Check(target)) required = unicode_storage_bits(target);
    if (PyUnicode_Check(query)) required = std::max(required, unicode_storage_bits(query));
    if (required != 0 && width < required)
        raise_value_error("width cannot be narrower than the automatically selected kernel width");
}

int64_t smith_waterman_pair_score(PyObject* query, PyObject* target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width) {
    // Only this gap <= 0 branch checks the requested width against str storage; a positive gap
    // goes straight to tokenize_pair with the width as given.
    if (gap <= 0) {
        check_requested_width_against_str(query, target, width);
        const EncodedPair pair =
            encode_alignment_pair(query, target, match, mismatch, gap, gap, width);
        return run_alignment_kernel(pair, [&] {
            if (width == 0) return local_linear_score_narrow_first(pair, match, mismatch, gap);
            return dispatch_one_shot_local_linear_score(pair, match, mismatch, gap);
        });
    }
    const TokenizedPair pair = tokenize_pair(query, target, match, mismatch, gap, gap, width);
    return smith_waterman_scalar_score(pair, match, mismatch, gap);
}

namespace {

// The token-width instance of a closed form, then of the anti-diagonal
// kernel, with the scores narrowed to the token width.
template <bool Local>
int64_t scalar_linear_score(const TokenizedPair& pair, int64_t a, int64_t b, int64_t g) {
    // Visits the query's token vector and fetches the target with std::get at the same element
    // type, so both sides must have been tokenised to one type, or std::get throws
    // std::bad_variant_access.
    return std::visit(
        [&](const auto& query) -> int64_t {
            using U = typename std::decay_t<decltype(query)>::value_type;
            using P = std::make_signed_t<U>;
            const auto& target = std::get<std::vector<U>>(pair.target_tokens);
            const uint64_t n = query.size(), m = target.size();
            OptionalScore shortcut;
            // With one-byte tokens the narrowed scores go to the shortcut widened to int64_t;
            // wider tokens pass them as P.
            if constexpr (sizeof(U) == 1) {
                shortcut = Local ? smith_waterman_shortcut(query.data(), n, target.data(), m,
                                                           int64_t(P(a)), int64_t(P(b)),
                                                           int64_t(P(g)))
                                 : needleman_wunsch_shortcut(query.data(), n, target.data(), m,
                                                             int64_t(P(a)), int64_t(P(b)),
                                                             int64_t(P(g)));
            } else {
                shortcut = Local ? smith_waterman_shortcut(query.data(), n, target.data(), m, P(a),
                                                           P(b), P(g))
                                 : needleman_wunsch_shortcut(query.data(), n, target.data(), m,
                                                             P(a), P(b), P(g));
            }
            // A closed form that applies answers directly. Otherwise the full anti-diagonal sweep
            // over n × m cells runs.
            if (shortcut) return *shortcut;
            return Local ? antidiagonal_local_score(query.data(), n, target.data(), m, P(a), P(b),
                                                    P(g))
                         : antidiagonal_global_score(query.data(), n, target.data(), m, P(a),
                                                     P(b), P(g));
        },
        pair.query_tokens);
}

void require_token_width(const TokenizedPair& pair) {
    // A width outside 8, 16, 32 and 64 raises RuntimeError before any visit.
    if (pair.width != 8 && pair.width != 16 && pair.width != 32 && pair.width != 64)
        raise_runtime_error("unsupported kernel width");
}

}  // namespace

int64_t smith_waterman_scalar_score(const TokenizedPair& pair, int64_t match, int64_t mismatch,
                                    int64_t gap) {
    require_token_width(pair);
    return scalar_linear_score<true>(pair, match, mismatch, gap);
}

int64_t needleman_wunsch_scalar_score(const TokenizedPair& pair, int64_t match,
                                      int64_t mismatch, int64_t gap) {
    require_token_width(pair);
    return scalar_linear_score<false>(pair, match, mismatch, gap);
}

}  // namespace morvane
