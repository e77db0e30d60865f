// Native tests of the alignment records, operation runs and the traceback
// kernels on plain code buffers: the builders no Python call reaches with
// arbitrary input, and the kernels at every cell width. Built once per
// backend; prints a closing count and exits non-zero on any failure.
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "traceback/alignment_records.hpp"
#include "traceback/op_runs.hpp"
#include "traceback/affine_traceback.hpp"
#include "traceback/masked_traceback.hpp"
#include "traceback/striped_affine_traceback.hpp"
#include "scoring/affine_context.hpp"
#include "traceback/profile_traceback.hpp"

#include "check.hpp"

using namespace morvane;
using namespace morvane::profile_traceback;

namespace {

// Copies the text's bytes without the terminator, so "" yields an empty vector.
std::vector<uint8_t> codes(const char* text) {
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// Besides the coordinates and operations, it checks that the CIGAR and aligned_length match ops.
// Every path check therefore also verifies the derived fields.
bool same(const AlignmentPath& p, int64_t score, uint64_t qs, uint64_t qe, uint64_t ts,
          uint64_t te, const std::string& ops) {
    return p.score == score && p.query_start == qs && p.query_end == qe &&
           p.target_start == ts && p.target_end == te && p.operations == ops &&
           p.cigar == cigar_from_operations(ops) && p.aligned_length == ops.size();
}

void test_records() {
    // "==XD=I" holds three '=', one X, one D and one I. That gives the counts checked below and
    // the CIGAR 2=1X1D1=1I.
    AlignmentPath p = make_alignment_path(4, 0, 5, 0, 5, "==XD=I");
    check(p.cigar == "2=1X1D1=1I" && p.matches == 3 && p.mismatches == 1 && p.deletions == 1 &&
              p.insertions == 1 && p.aligned_length == 6,
          "make_alignment_path counts");
    // '?' is not counted as any kind of operation, yet it stays in the CIGAR as its own run.
    p = make_alignment_path(0, 0, 0, 0, 0, "=?=");
    check(p.matches == 2 && p.aligned_length == 3 && p.cigar == "1=1?1=",
          "another character counts only in aligned_length");

    // Runs are expanded back into one operation character each.
    p = alignment_path_from_cigar(5, 1, 5, 2, 6, "3=1X");
    check(p.operations == "===X" && p.matches == 3 && p.mismatches == 1 &&
              p.aligned_length == 4 && p.cigar == "3=1X" && p.query_start == 1 &&
              p.target_end == 6,
          "alignment_path_from_cigar");
    check(alignment_path_from_cigar(0, 0, 0, 0, 0, "10=").operations == std::string(10, '='),
          "ten matches");
    p = alignment_path_from_cigar(0, 0, 0, 0, 0, "");
    check(p.operations.empty() && p.aligned_length == 0 && p.matches == 0, "empty CIGAR");
    // The leading '=' has no count, so it adds nothing. "2D" becomes "DD" and the trailing "3" is
    // dropped, while the CIGAR string is kept exactly as given.
    p = alignment_path_from_cigar(0, 0, 0, 0, 0, "=2D3");
    check(p.operations == "DD" && p.deletions == 2 && p.cigar == "=2D3",
          "letter without digits adds nothing, trailing digits ignored");

    // The third argument is charged once and the fourth for each further position. Three deletions
    // at -5, -1 therefore score -5 - 1 - 1 = -7, and two insertions at -3, -1 score -4. A local
    // path is always empty with score 0.
    p = make_edge_alignment_path(0, 0, -5, -1, false);
    check(same(p, 0, 0, 0, 0, 0, ""), "edge path, both empty");
    p = make_edge_alignment_path(7, 9, -5, -1, true);
    check(same(p, 0, 0, 0, 0, 0, "") && p.deletions == 0, "edge path, local");
    p = make_edge_alignment_path(3, 0, -5, -1, false);
    check(same(p, -7, 0, 3, 0, 0, "DDD") && p.cigar == "3D" && p.deletions == 3,
          "edge path, empty target");
    p = make_edge_alignment_path(0, 2, -3, -1, false);
    check(same(p, -4, 0, 0, 0, 2, "II") && p.insertions == 2, "edge path, empty query");

    // Coordinates are printed as full unsigned 64-bit values.
    p = make_alignment_path(-3, 0, UINT64_MAX, 0, UINT64_MAX, "");
    check(alignment_path_repr(p) ==
              "AlignmentPath(score=-3, query=[0, 18446744073709551615), target=[0, "
              "18446744073709551615), cigar='')",
          "repr with a negative score and the largest coordinates");
    check(alignment_path_repr(make_alignment_path(6, 0, 3, 1, 4, "===")) ==
              "AlignmentPath(score=6, query=[0, 3), target=[1, 4), cigar='3=')",
          "repr example");
    // The first argument supplies the type name and the two last ones the field label and its
    // text. INT64_MIN must print without overflow.
    check(alignment_repr_text("AlignmentResult", INT64_MIN, UINT64_MAX, UINT64_MAX, 0, 1,
                              "operations", "==D=") ==
              "AlignmentResult(score=-9223372036854775808, query=[18446744073709551615, "
              "18446744073709551615), target=[0, 1), operations='==D=')",
          "result repr text");
}

// Runs are pushed from the alignment's end backward. Consecutive equal operations merge, so
// pushing =, =, I, = gives {=,2}, {I,1}, {=,1}, and cigar_from_runs reads them in reverse.
void test_op_runs() {
    OpRuns runs;
    reserve_op_runs(runs);
    check(runs.empty() && runs.capacity() >= 64, "reserve_op_runs");
    for (char op : {'=', '=', 'I', '='}) push_op_run(runs, op);
    check(runs.size() == 3 && runs[0].length == 2 && runs[1].op == 'I' && runs[2].length == 1,
          "runs stored back to front");
    check(cigar_from_runs(runs) == "1=1I2=", "CIGAR written front to back");
    check(cigar_from_runs(OpRuns{}).empty(), "empty runs");
    check(cigar_from_runs(OpRuns{{'D', 1000}}) == "1000D", "one long run");
    check(cigar_from_runs(OpRuns{{'=', 10000000000000000000ull}}) == "10000000000000000000=",
          "twenty digits");
    // Runs built directly are never merged. They are only written in reverse order.
    check(cigar_from_runs(OpRuns{{'=', 1}, {'=', 2}}) == "2=1=", "equal neighbours not merged");
    check(cigar_from_operations("==X=") == "2=1X1=" && cigar_from_operations("I") == "1I" &&
              cigar_from_operations("").empty(),
          "cigar_from_operations");
}

void test_expansion() {
    check(expand_cigar_for_ranges("2=1D1I", 3, 6, 0, 3) == "==DI", "expansion");
    check(expand_cigar_for_ranges("", 0, 0, 0, 0).empty(), "empty expansion");
    // Returns true only if the expansion throws runtime_error.
    auto refused = [](const char* cigar, uint64_t qs, uint64_t qe, uint64_t ts, uint64_t te) {
        try {
            expand_cigar_for_ranges(cigar, qs, qe, ts, te);
        } catch (const std::runtime_error&) {
            return true;
        }
        return false;
    };
    check(refused("3=", 0, 2, 0, 3), "more query items than the range");
    check(refused("1=", 0, 2, 0, 1), "fewer query items than the range");
    // A count of twenty nines does not fit in 64 bits.
    check(refused("99999999999999999999=", 0, 1, 0, 1), "run count past 64 bits");
    // A run of 2^64 - 1 insertions against a 5-item target range must be refused without first
    // building that string.
    check(refused("18446744073709551615I", 0, 0, 0, 5), "huge run refused before expansion");
    check(refused("", 2, 1, 0, 0), "reversed range");
    // "=DI" consumes 2 query and 2 target items, so [4, 6) fits and [4, 7) does not.
    check(consumes_ranges("=DI", 1, 3, 4, 6) && !consumes_ranges("=DI", 1, 3, 4, 7),
          "consumes_ranges");
}

template <typename T>
void test_profile_traceback(const char* name) {
    const std::string w = std::string(" (") + name + ")";
    // The arguments a, b and g are the match score, the mismatch score and the score charged per
    // gap position.
    auto local = [](const char* q, const char* t, T a, T b, T g) {
        auto qc = codes(q), tc = codes(t);
        return linear_traceback_local_path<T>(qc.data(), qc.size(), tc.data(), tc.size(), a, b,
                                              g);
    };
    auto global = [](const char* q, const char* t, T a, T b, T g) {
        auto qc = codes(q), tc = codes(t);
        return linear_traceback_global_path<T>(qc.data(), qc.size(), tc.data(), tc.size(), a,
                                               b, g);
    };
    auto cigar = [](const char* q, const char* t, T a, T b, T g) {
        auto qc = codes(q), tc = codes(t);
        return linear_traceback_local_cigar<T>(qc.data(), qc.size(), tc.data(), tc.size(), a,
                                               b, g);
    };
    check(same(local("", "AB", 2, -1, -1), 0, 0, 0, 0, 0, ""), "local empty query" + w);
    check(same(local("AB", "", 2, -1, -1), 0, 0, 0, 0, 0, ""), "local empty target" + w);
    check(same(local("AAA", "BBB", 2, -1, -1), 0, 0, 0, 0, 0, ""), "no positive cell" + w);
    // Score 1 is reached at more than one cell. The first one is used, so query [0, 1) aligns to
    // target [1, 2).
    check(same(local("AB", "BA", 1, -1, 0), 1, 0, 1, 1, 2, "="), "first maximum wins" + w);
    // With a positive gap score, three gap positions (+3) beat any mismatch.
    check(same(local("AB", "CD", 2, -1, 1), 3, 0, 2, 1, 2, "DID"), "positive gap" + w);
    check(cigar("AB", "CD", 2, -1, 1) == "1D1I1D", "local CIGAR kernel" + w);
    check(same(local("A", "A", 2, -1, -1), 2, 0, 1, 0, 1, "="), "single pair" + w);
    check(same(global("", "ABC", 2, -1, -2), -6, 0, 0, 0, 3, "III"), "global empty query" + w);
    check(same(global("AB", "", 2, -1, -2), -4, 0, 2, 0, 0, "DD"), "global empty target" + w);
    check(same(global("", "", 2, -1, -2), 0, 0, 0, 0, 0, ""), "global both empty" + w);
    // Two matches (4) and one gap (-1) give 3, and the gap is placed before the matches.
    check(same(global("AAA", "AA", 2, -1, -1), 3, 0, 3, 0, 2, "D=="), "gaps toward start" + w);
    check(same(global("AA", "AAA", 2, -1, -1), 3, 0, 2, 0, 3, "I=="), "gaps toward start" + w);
    // When a match and a mismatch score the same, "=X" scores 1 + 1 = 2.
    check(same(global("AB", "AC", 1, 1, -1), 2, 0, 2, 0, 2, "=X"), "match equal mismatch" + w);
    const char* q = "GATTACAGATTACA";
    const char* t = "GCATGCTTACAGA";
    check(cigar(q, t, 2, -1, -1) == local(q, t, 2, -1, -1).cigar, "CIGAR equals path" + w);
}

template <typename T>
void test_affine_traceback(const char* name) {
    const std::string w = std::string(" (") + name + ")";
    // A single-position gap costs o, and each further position adds e.
    auto run = [](bool local, const char* q, const char* t, T a, T b, T o, T e) {
        auto qc = codes(q), tc = codes(t);
        AlignmentPath out;
        if (local)
            affine_traceback_local_path<T>(out, qc.data(), qc.size(), tc.data(), tc.size(), a,
                                           b, o, e);
        else
            affine_traceback_global_path<T>(out, qc.data(), qc.size(), tc.data(), tc.size(), a,
                                            b, o, e);
        return out;
    };
    check(same(run(false, "A", "B", 1, -5, -2, -1), -4, 0, 1, 0, 1, "ID"), "vertical tie" + w);
    // One two-position gap costs -2 - 1 = -3, and with two matches the total is -1. That beats two
    // separate gaps at -2 each.
    check(same(run(false, "AAAA", "AA", 1, -1, -2, -1), -1, 0, 4, 0, 2, "DD=="),
          "one gap in front" + w);
    // With o = -1 and e = -2, two one-position gaps (-2 in total) plus two matches give 0. A
    // joined gap would cost -3.
    check(same(run(false, "AAAA", "AA", 1, -1, -1, -2), 0, 0, 4, 0, 2, "D=D="),
          "two one-position gaps" + w);
    check(same(run(false, "ACGT", "AGT", 2, -1, -3, -1), 3, 0, 4, 0, 3, "=D=="), "global" + w);
    // Locally only "GT" against "GT" survives, scoring 4 at query [2, 4) and target [1, 3).
    check(same(run(true, "ACGT", "AGT", 2, -1, -3, -1), 4, 2, 4, 1, 3, "=="), "local" + w);
    check(same(run(true, "ABAB", "AB", 2, -1, -3, -1), 4, 0, 2, 0, 2, "=="), "first best" + w);
    check(same(run(true, "AAA", "BBB", 2, -1, -3, -1), 0, 0, 0, 0, 0, ""), "no positive" + w);
    // A positive gap of two positions scores 2 + 3 = 5. The path ends at target 1 without
    // consuming any target item.
    check(same(run(true, "AB", "B", 1, -1, 2, 3), 5, 0, 2, 1, 1, "DD"), "positive gaps" + w);
    check(same(run(false, "", "ABC", 2, -1, -3, -1), -5, 0, 0, 0, 3, "III"), "empty query" + w);
    check(same(run(false, "ABC", "", 2, -1, -3, -1), -5, 0, 3, 0, 0, "DDD"), "empty target" + w);
    check(same(run(false, "", "", 2, -1, -3, -1), 0, 0, 0, 0, 0, ""), "both empty" + w);
    check(same(run(true, "", "AB", 2, -1, -3, -1), 0, 0, 0, 0, 0, ""), "local empty" + w);
}

// A trace larger than physical memory is refused before the fill.
void test_trace_limits() {
    const uint8_t code = 0;
    bool refused = false;
    try {
        linear_traceback_global_path<int64_t>(&code, uint64_t(1) << 40, &code, uint64_t(1) << 40,
                                              1, -1, -1);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    check(refused, "profile trace past physical memory");
    refused = false;
    try {
        AlignmentPath out;
        // A query of UINT64_MAX - 1 makes the trace size overflow. That must surface as bad_alloc,
        // not as a small wrapped allocation.
        affine_traceback_local_path<int64_t>(out, &code, UINT64_MAX - 1, &code, 3, 1, -1, -2,
                                             -1);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    check(refused, "affine trace size that overflows");
    // A work row past the container's limit is the container's length error.
    bool length_error = false;
    try {
        linear_traceback_local_path<int64_t>(&code, 1, &code, uint64_t(1) << 62, 1, -1, -1);
    } catch (const std::length_error& e) {
        // The comparison matches the standard library's exact wording of the message.
        length_error = std::string(e.what()) == "cannot create std::vector larger than max_size()";
    }
    check(length_error, "work row past the vector limit");
}

#if !defined(MORVANE_MODULE_VEXB)
template <typename T>
void test_masked_traceback(uint8_t width, const char* name) {
    const std::string w = std::string(" (") + name + ")";
    // Each call builds a fresh pair with the given lane width and scores it through the masked
    // kernel.
    auto run = [&](const char* q, const char* t, int64_t a, int64_t b, int64_t g) {
        EncodedPair pair;
        pair.width = width;
        pair.query_codes = codes(q);
        pair.target_codes = codes(t);
        return score_first_masked_cigar<T>(pair, a, b, g);
    };
    auto same_raw = [](const RawAlignment& r, int64_t score, uint64_t qs, uint64_t qe,
                       uint64_t ts, uint64_t te, const char* cigar) {
        return r.score == score && r.query_start == qs && r.query_end == qe &&
               r.target_start == ts && r.target_end == te && r.cigar == cigar;
    };
    // The mismatch score is positive here, so any padding lane that took part would raise the
    // score above 3.
    check(same_raw(run("A", "AA", 3, 1, -1), 3, 0, 1, 0, 1, "1="), "padding never counts" + w);
    // The best score 1 is reached at more than one cell, and the first one is reported.
    check(same_raw(run("AB", "BA", 1, -1, 0), 1, 0, 1, 1, 2, "1="), "first best cell" + w);
    check(same_raw(run("", "AB", 2, -1, -1), 0, 0, 0, 0, 0, ""), "empty query" + w);
    check(same_raw(run("AAA", "BBB", 2, -1, -1), 0, 0, 0, 0, 0, ""), "no positive cell" + w);
    // A vertical gap across every lane boundary of the query.
    std::string q = "AC" + std::string(70, 'G') + "TT";
    auto qc = codes(q.c_str());
    auto tc = codes("ACTT");
    EncodedPair pair;
    pair.width = width;
    pair.query_codes = qc;
    pair.target_codes = tc;
    // Match 9 against gap -1 is scored by both the masked kernel and the profile traceback. Their
    // CIGAR, score and start coordinates must agree.
    const RawAlignment raw = score_first_masked_cigar<T>(pair, 9, -1, -1);
    const AlignmentPath full =
        linear_traceback_local_path<T>(qc.data(), qc.size(), tc.data(), tc.size(), 9, -1, -1);
    check(raw.cigar == full.cigar && raw.score == full.score &&
              raw.query_start == full.query_start && raw.target_start == full.target_start,
          "long vertical gap equals the profile traceback" + w);
}

template <typename T>
void test_striped_affine(uint8_t width, const char* name) {
    const std::string w = std::string(" (") + name + ")";
    auto run = [&](bool local, const char* q, const char* t, int64_t o, int64_t e) {
        EncodedPair pair;
        pair.width = width;
        pair.query_codes = codes(q);
        pair.target_codes = codes(t);
        // The same context, with match 2 and mismatch -1, drives both the local and the global
        // traceback.
        auto context = farrar_fixed_kernel::build_local_affine_context(lane_tag<T>{}, pair, 2, -1,
                                                                       o, e);
        const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
        return local ? striped_affine_traceback_local<T>(context, pair.query_codes.data(), m,
                                                         pair.target_codes.data(), n)
                     : striped_affine_traceback_global<T>(context, pair.query_codes.data(), m,
                                                          pair.target_codes.data(), n);
    };
    check(same(run(false, "ACG", "", -3, -1), -5, 0, 3, 0, 0, "DDD"), "global empty target" + w);
    check(same(run(false, "", "AC", -3, -1), -4, 0, 0, 0, 2, "II"), "global empty query" + w);
    check(same(run(true, "", "AC", -3, -1), 0, 0, 0, 0, 0, ""), "local empty query" + w);
    // Two matches (4) plus one three-position gap (-3 - 1 - 1 = -5) give -1.
    check(same(run(false, "CAAAC", "CA", -3, -1), -1, 0, 5, 0, 2, "==DDD"),
          "vertical gap across lanes" + w);
    // With e = 0, the gap of three costs only -2. Four matches give 8, so the total is 6 over
    // query [0, 7) and target [1, 5).
    check(same(run(true, "CAAAGGC", "GCAGCG", -2, 0), 6, 0, 7, 1, 5, "==DDD=="),
          "walk stays in the vertical gap" + w);
    // Target positions 0 and 1 both reach score 2. The reported path ends at target 1, the smaller
    // end.
    check(same(run(true, "A", "AA", -3, -1), 2, 0, 1, 0, 1, "="), "smaller target end" + w);
    // Four deletions score -1 + 3 * 2 = 5.
    check(same(run(true, "AAAA", "C", -1, 2), 5, 0, 4, 1, 1, "DDDD"), "positive extension" + w);
}

void test_masked_width_switch() {
    EncodedPair pair;
    // A width of 12 is not one of the 8, 16, 32 or 64 used above. The call must be refused with
    // the exact message whichever order narrow_first selects.
    pair.width = 12;
    for (bool narrow_first : {false, true}) {
        bool refused = false;
        try {
            dispatch_score_first_masked_cigar(pair, 2, -1, -1, narrow_first);
        } catch (const std::runtime_error& e) {
            refused = std::string(e.what()) == "unsupported score-first masked linear SW CIGAR width";
        }
        check(refused, narrow_first ? "masked width switch, narrow first" : "masked width switch");
    }
}
#endif

}  // namespace

// The kernels are run at each cell type. The masked and striped checks are compiled only when
// MORVANE_MODULE_VEXB is undefined.
int main() {
    test_records();
    test_op_runs();
    test_expansion();
    test_profile_traceback<int8_t>("int8");
    test_profile_traceback<int16_t>("int16");
    test_profile_traceback<int32_t>("int32");
    test_profile_traceback<int64_t>("int64");
    test_affine_traceback<int8_t>("int8");
    test_affine_traceback<int16_t>("int16");
    test_affine_traceback<int32_t>("int32");
    test_affine_traceback<int64_t>("int64");
    test_trace_limits();
#if !defined(MORVANE_MODULE_VEXB)
    test_masked_traceback<int8_t>(8, "int8");
    test_masked_traceback<int16_t>(16, "int16");
    test_masked_traceback<int32_t>(32, "int32");
    test_masked_traceback<int64_t>(64, "int64");
    test_masked_width_switch();
    test_striped_affine<int8_t>(8, "int8");
    test_striped_affine<int16_t>(16, "int16");
    test_striped_affine<int32_t>(32, "int32");
    test_striped_affine<int64_t>(64, "int64");
#endif
    return report();
}
