// Global builders and kernels below the Python layer: the cached start
// column, the builders' fields, and kernel answers on contexts the Python
// functions cannot reach (an 8-bit context whose empty-side score leaves the
// lane range, a stored closed form over empty rows). Prints one line per check
// and a closing count; exits non-zero on any failure.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "scoring/affine_context.hpp"
#include "scoring/global_scores.hpp"
#include "scoring/striped_kernel_support.hpp"

#include "check.hpp"

using namespace morvane;
using namespace morvane::farrar_fixed_kernel;

namespace {

// The bytes of the text without its terminating zero, so "" gives an empty side.
std::vector<uint8_t> codes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The width field is stored as given; the checks below pass the lane width in bits, and the trials
// pass 64 for every lane type.
EncodedPair pair_of(const std::vector<uint8_t>& q, const std::vector<uint8_t>& t, uint8_t width) {
    EncodedPair pair;
    pair.width = width;
    pair.query_codes = q;
    pair.target_codes = t;
    return pair;
}

// Widened to long long so that rows of any lane type compare with one expected vector.
template <typename T>
std::vector<long long> cells(const AlignedVector<T>& row) {
    return std::vector<long long>(row.begin(), row.end());
}

// Padding cells hold the lane minimum. For example, int8_t with head {-5, -6, -7} and total 32
// gives three values, then 29 cells of -128.
template <typename T>
std::vector<long long> expect_row(std::vector<long long> head, size_t total) {
    head.resize(total, std::numeric_limits<T>::min());
    return head;
}

// Start column: H at query position p is open + p * extend, and E is H + open.
void start_column_values() {
    {
        // Open -5, extend -1: H is -5, -6, -7 and E is -10, -11, -12, in one segment of 32 int8_t
        // lanes.
        auto ctx = build_global_affine_context(lane_tag<int8_t>{}, pair_of(codes("abc"), codes("a"), 8),
                                               2, -1, -5, -1);
        check(ctx.segment_count == 1, "int8 m=3: one segment");
        check(cells(ctx.boundary_h) == expect_row<int8_t>({-5, -6, -7}, 32), "int8 m=3: boundary_h");
        check(cells(ctx.boundary_e) == expect_row<int8_t>({-10, -11, -12}, 32), "int8 m=3: boundary_e");
    }
    {
        // Four int64_t lanes and two segments. Cell segment * 4 + lane holds position lane * 2 +
        // segment, so segment 0 holds positions 0, 2, 4 (-3, -7, -11) and padding, and segment 1
        // holds positions 1, 3, 5 (-5, -9, -13) and padding.
        auto ctx = build_global_affine_context(lane_tag<int64_t>{},
                                               pair_of(codes("abcdef"), codes("a"), 64), 2, -1, -3, -2);
        const long long mn = std::numeric_limits<int64_t>::min();
        check(cells(ctx.boundary_h) == std::vector<long long>{-3, -7, -11, mn, -5, -9, -13, mn},
              "int64 m=6: boundary_h in striped order");
        check(cells(ctx.boundary_e) == std::vector<long long>{-6, -10, -14, mn, -8, -12, -16, mn},
              "int64 m=6: boundary_e in striped order");
    }
    {
        // 33 positions in 32 lanes need two segments. Lane 16 of segment 0 is position 32, giving
        // -1 - 32. The same lane in segment 1 would be position 33, past the end, so 64 - 33 = 31
        // cells are padding.
        auto ctx = build_global_affine_context(lane_tag<int8_t>{},
                                               pair_of(std::vector<uint8_t>(33, 1), codes("a"), 8),
                                               1, -1, -1, -1);
        check(ctx.segment_count == 2 && ctx.boundary_h.size() == 64, "int8 m=33: two segments");
        check(ctx.boundary_h[16] == -1 - 32 && ctx.boundary_h[48] == -128,
              "int8 m=33: lane 16 holds position 32 (segment 0) and padding (segment 1)");
        int padding = 0;
        for (auto v : ctx.boundary_h) padding += v == -128;
        check(padding == 31, "int8 m=33: 31 padding cells");
    }
    {
        // 32 positions fill two segments of 16 lanes exactly; cell 31 (segment 1, lane 15) is
        // position 31, giving -1 - 31.
        auto ctx = build_global_affine_context(lane_tag<int16_t>{},
                                               pair_of(std::vector<uint8_t>(32, 1), codes("a"), 16),
                                               1, -1, -1, -1);
        bool no_padding = true;
        for (auto v : ctx.boundary_h) no_padding &= v != -32768;
        check(no_padding && ctx.boundary_h[31] == -32, "int16 m=32: no padding, last cell position 31");
    }
    {
        // With open 2 and extend 1, H = 2 + p and E = H + 2 = 4 + p, so positive gap scores go
        // through the same formulas.
        auto ctx = build_global_affine_context(lane_tag<int32_t>{},
                                               pair_of(codes("abcd"), codes("a"), 32), 2, -1, 2, 1);
        check(cells(ctx.boundary_h) == expect_row<int32_t>({2, 3, 4, 5}, 8) &&
                  cells(ctx.boundary_e) == expect_row<int32_t>({4, 5, 6, 7}, 8),
              "positive gaps: H = 2 + p, E = 4 + p");
    }
    {
        // Position 1 gives H = 200, which wraps to -56, and E = 300, which wraps to 44. A
        // saturating build would hold 127 in both.
        auto ctx = build_global_affine_context(lane_tag<int8_t>{}, pair_of(codes("ab"), codes("a"), 8),
                                               1, -1, 100, 100);
        check(ctx.boundary_h[1] == -56 && ctx.boundary_e[1] == 44, "int8 values wrap, never saturate");
    }
}

void builder_fields() {
    {
        // 40 positions need two segments of 32 int8_t lanes, so every work row has 64 cells.
        auto ctx = build_global_affine_context(lane_tag<int8_t>{},
                                               pair_of(std::vector<uint8_t>(40, 7), codes("a"), 8),
                                               1, -1, -2, -1);
        check(ctx.segment_count == 2 && ctx.h_load.size() == 64 && ctx.h_store.size() == 64 &&
                  ctx.e_column.size() == 64 && ctx.boundary_e.size() == 64,
              "width 8, m=40: rows of 64 cells");
        // Lane k holds positions 2k and 2k + 1, so from lane 20 (position 40) on, both segments
        // are padding.
        bool padding = true;
        for (int s = 0; s < 2; ++s)
            for (int k = 20; k < 32; ++k)
                padding &= ctx.boundary_h[s * 32 + k] == -128 && ctx.boundary_e[s * 32 + k] == -128;
        check(padding, "width 8, m=40: lanes 20 to 31 are padding");
        // Open -2, extend -1: cell 1 is position 2 (-4) and cell 32 is position 1 (-3).
        check(ctx.boundary_h[1] == -2 - 2 && ctx.boundary_h[32] == -2 - 1,
              "width 8, m=40: cell 1 is position 2, cell 32 is position 1");
    }
    {
        auto ctx = build_global_affine_context(lane_tag<int16_t>{},
                                               pair_of(codes("abcd"), codes("CACB"), 16), 2, -1, -3, -1);
        const uint64_t s = ctx.segment_count * 16;
        // Profile rows are numbered by first appearance in the target. A symbol absent from the
        // target keeps 0xFFFF.
        check(ctx.symbol_rows['C'] == 0 && ctx.symbol_rows['A'] == 1 && ctx.symbol_rows['B'] == 2 &&
                  ctx.symbol_rows['a'] == 0xFFFF,
              "target C, A, C, B: rows C=0, A=1, B=2");
        // Each target position points at the profile block of its symbol, s cells per block, so
        // the two C positions share offset 0.
        check(ctx.target_offsets == std::vector<uint64_t>{0, s, 0, 2 * s} && ctx.profile.size() == 3 * s,
              "target C, A, C, B: offsets 0, s, 0, 2s; profile 3s");
        bool mismatch_only = true;
        // Every profile cell, padding included, holds the mismatch score here.
        for (auto v : ctx.profile) mismatch_only &= v == -1;
        check(mismatch_only, "query codes absent from the target score mismatch everywhere");
    }
    // One case with an empty query and one with an empty target.
    for (const char* q : {"", "ab"}) {
        auto ctx = build_global_affine_context(lane_tag<int8_t>{},
                                               pair_of(codes(q), codes(*q ? "" : "abc"), 8), 2, -1, -3, -1);
        bool absent = true;
        for (auto r : ctx.symbol_rows) absent &= r == 0xFFFF;
        check(absent && ctx.segment_count == 0 && ctx.profile.empty() && ctx.target_offsets.empty() &&
                  ctx.h_load.empty() && ctx.h_store.empty() && ctx.e_column.empty() &&
                  ctx.boundary_h.empty() && ctx.boundary_e.empty(),
              std::string("empty side builds nothing (query '") + q + "')");
        // The closed form open + extend * (k - 1): -3 - 2 = -5 for "abc" and -3 - 1 = -4 for "ab".
        check(global_affine_score(ctx) == (*q ? -4 : -5), "empty side: closed form");
    }
    {
        // A local-built context is valid global input; its caches stay empty,
        // and a global-built one keeps its caches through scoring.
        const EncodedPair pair = pair_of(codes("gattacagattaca"), codes("gatcagattca"), 16);
        // The local builder leaves the start-column caches empty. Scoring twice checks that the
        // global kernel neither fills them nor depends on them.
        auto local = build_local_affine_context(lane_tag<int16_t>{}, pair, 2, -1, -3, -1);
        auto global = build_global_affine_context(lane_tag<int16_t>{}, pair, 2, -1, -3, -1);
        const auto cached_h = cells(global.boundary_h);
        const int64_t a = global_affine_score(local), b = global_affine_score(global);
        check(a == b && a == global_affine_score(local) && b == global_affine_score(global),
              "local-built and global-built contexts give one global score, repeatedly");
        check(local.boundary_h.empty() && local.boundary_e.empty(), "local caches stay empty");
        check(cells(global.boundary_h) == cached_h, "global caches never change");
    }
}

// 2^60 segments of 32 int8_t lanes is 2^65 cells, past 64 bits.
void overflowing_row_size() {
    // A row size that does not fit in 64 bits is an allocation failure, never
    // a wrapped size.
    StripedAffineContext<int8_t> ctx{};
    ctx.gap_open = -3;
    ctx.gap_extend = -1;
    ctx.query_length = 5;
    ctx.target_length = 1;
    ctx.segment_count = uint64_t(1) << 60;
    ctx.target_offsets = {0};
    bool refused = false;
    try {
        global_affine_score(ctx);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    // The refusal comes before any row is sized, so h_load stays empty.
    check(refused && ctx.h_load.empty(), "row of segment_count x lanes cells overflowing: bad_alloc");
}

#if !defined(MORVANE_MODULE_VEXB)
// Batches exist in the first module only.
void batch_builders() {
    EncodedBatch batch;
    batch.width = 8;
    batch.query_codes = {1, 2, 3};
    batch.target_codes = {{7, 3, 7}, {9, 3}};
    // Rows are numbered by first appearance across the targets in order: 7 and 3 from the first,
    // then 9 from the second.
    auto ctx = build_global_affine_batch_context(lane_tag<int8_t>{}, batch, 1, -1, -2, -1);
    int others = 0;
    for (int c = 0; c < 256; ++c) others += c != 7 && c != 3 && c != 9 && ctx.symbol_rows[c] != 0xFFFF;
    check(ctx.symbol_rows[7] == 0 && ctx.symbol_rows[3] == 1 && ctx.symbol_rows[9] == 2 && others == 0,
          "batch rows: 7 -> 0, 3 -> 1, 9 -> 2, the rest absent");
    // A 3-symbol query needs one segment, so 32 cells per row. The target {9, 3} maps to rows 2
    // and 1, that is offsets 64 and 32.
    check(ctx.boundary_h.size() == 32 && ctx.target_offset_lists.size() == 2 &&
              ctx.target_offset_lists[1] == std::vector<uint64_t>{64, 32},
          "batch: start column cached, one offset list per target");

    batch.target_codes = {{}, {}};
    auto empty_targets = build_global_affine_batch_context(lane_tag<int8_t>{}, batch, 1, -1, -2, -1);
    // With m = 3, open -2 and extend -1, each empty target scores -2 - 2 = -4 without any profile.
    check(empty_targets.profile.empty() && run_global_affine_batch(empty_targets) ==
                                               std::vector<int64_t>{-4, -4},
          "every target empty: no profile, each scores open + extend * (m - 1)");

    batch.query_codes = {};
    batch.target_codes = {{1}, {}, {1, 2, 3}};
    // An empty query leaves each target to its closed form and length; no offsets or profile are
    // built.
    auto linear = build_global_linear_batch_context(lane_tag<int8_t>{}, batch, 2, -1, -1, 0, 64, 0);
    check(linear.target_shortcuts.size() == 3 && linear.target_lengths.size() == 3 &&
              linear.target_offset_lists.empty() && linear.profile.empty(),
          "linear batch, empty query: a closed form and a length per target, nothing else");
    batch.query_codes = {1, 2};
    auto built = build_global_linear_batch_context(lane_tag<int8_t>{}, batch, 2, -1, -1, 0, 64, 0);
    // A linear gap score keeps no E row, only the H rows that are read and written.
    check(built.e_column.empty() && built.h_load.size() == 32 && built.h_store.size() == 32,
          "linear batch: no E row, two H rows");
}

void linear_kernel_answers() {
    // Empty side: (m + n) x gap in 64 bits, beyond the 8-bit range.
    StripedLinearBatchContext<int8_t> ctx{};
    ctx.gap = -2;
    ctx.target_lengths = {100};
    ctx.target_shortcuts = {TargetShortcut{}};
    // A zero query length gives (0 + 100) x -2 = -200, which is out of int8_t range and comes back
    // in the int64_t result.
    check(run_global_linear_batch(ctx, true) == std::vector<int64_t>{-200},
          "int8, gap -2, m=0, n=100: -200");
    // A stored closed form is the answer, rows and profile unread.
    ctx.query_length = 5;
    // A flagged shortcut is returned as is, although the context has a query length and no rows or
    // profile.
    ctx.target_shortcuts = {TargetShortcut{77, true}};
    check(run_global_linear_batch(ctx, true) == std::vector<int64_t>{77}, "stored closed form first");
}
#endif

// The lane prefix maximum of the global kernels on trial: lane k takes the
// largest carry(l) + (k - l) * S * gap over l <= k, saturated at the lane
// minimum (which stays the minimum), also where (k - l) * S * gap is far
// beyond the lane range and goes in as several parts.
template <typename T>
void saturating_lane_prefix() {
    using V = detail::SaturatingOps<BuildSimdOps>::lanes<T>;
    constexpr int L = V::count;
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    // A fixed seed for the linear congruential generator, so that every run checks the same cases.
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    int wrong = 0, cases = 0;
    for (uint64_t segments : {1ull, 2ull, 7ull, 110ull, 219ull, 1875ull, 40000ull}) {
        for (int64_t gap : {int64_t(0), int64_t(-1), int64_t(-5), int64_t(-20), int64_t(-300), -hi}) {
            // Gaps below -hi are skipped; for int8_t this drops -300.
            if (gap < -hi) continue;
            for (int round = 0; round < 20; ++round) {
                alignas(32) T carry[L];
                alignas(32) T got[L];
                for (int k = 0; k < L; ++k) {
                    const uint64_t r = next();
                    // One carry in five is the lane minimum, to check that it stays the minimum.
                    // The others are drawn over the whole lane range.
                    carry[k] = r % 5 == 0 ? T(lo) : T(int64_t(r % uint64_t(hi - lo + 1)) + lo);
                }
                V::store(got, detail::lane_prefix_max<detail::PrefixPolicy::saturating, V>(
                                  V::load(carry), segments, T(gap)));
                for (int k = 0; k < L; ++k) {
                    // The reference works in 128 bits. Since gap <= 0, no term exceeds its carry
                    // and so none exceeds hi, leaving only the clamp at lo. Example: int8_t, carry
                    // 10 in lane 0, 7 segments, gap -5, lane 1 gives 10 - 35 = -25.
                    __int128 want = lo;
                    for (int l = 0; l <= k; ++l) {
                        const __int128 v = carry[l] == lo ? lo
                                                          : (__int128)carry[l] +
                                                                (__int128)(k - l) * segments * gap;
                        want = std::max<__int128>(want, std::max<__int128>(v, lo));
                    }
                    wrong += got[k] != (int64_t)want;
                }
                ++cases;
            }
        }
    }
    check(wrong == 0, std::to_string(sizeof(T) * 8) + "-bit saturating lane prefix: " +
                          std::to_string(wrong) + " wrong lanes in " + std::to_string(cases) +
                          " cases");
}

// Global linear score of codes, full matrix in 64 bits.
int64_t reference_global_linear(const std::vector<uint8_t>& q, const std::vector<uint8_t>& t,
                                int64_t match, int64_t mismatch, int64_t gap) {
    // Row 0 holds gap * j. Within a row, diagonal keeps the previous row's value at j - 1 before
    // it is overwritten.
    std::vector<int64_t> row(t.size() + 1);
    for (size_t j = 0; j <= t.size(); ++j) row[j] = gap * int64_t(j);
    for (size_t i = 1; i <= q.size(); ++i) {
        int64_t diagonal = row[0];
        row[0] = gap * int64_t(i);
        for (size_t j = 1; j <= t.size(); ++j) {
            const int64_t up = row[j];
            row[j] = std::max({diagonal + (q[i - 1] == t[j - 1] ? match : mismatch), up + gap,
                               row[j - 1] + gap});
            diagonal = up;
        }
    }
    return row[t.size()];
}

// Global affine score of codes, full matrix in 64 bits: a gap of k costs
// open + (k - 1) * extend.
int64_t reference_global_affine(const std::vector<uint8_t>& q, const std::vector<uint8_t>& t,
                                int64_t match, int64_t mismatch, int64_t open, int64_t extend) {
    // A quarter of the minimum leaves room to add a gap score without wrapping, and each max lifts
    // f and e back to real values.
    const int64_t none = std::numeric_limits<int64_t>::min() / 4;
    const size_t n = t.size();
    // For example, k = 3 with open -3 and extend -1 costs -3 - 2 = -5.
    auto run = [&](size_t k) { return k == 0 ? 0 : open + int64_t(k - 1) * extend; };
    std::vector<int64_t> h(n + 1), f(n + 1, none);  // f: vertical gaps into row i
    for (size_t j = 0; j <= n; ++j) h[j] = run(j);
    for (size_t i = 1; i <= q.size(); ++i) {
        int64_t diagonal = h[0];
        h[0] = run(i);
        int64_t e = none;  // horizontal gap into (i, j)
        for (size_t j = 1; j <= n; ++j) {
            // f[j] must read h[j] from the row above, so it comes before h[j] is replaced. e reads
            // h[j - 1], which already belongs to this row.
            f[j] = std::max(f[j] + extend, h[j] + open);
            e = std::max(e + extend, h[j - 1] + open);
            const int64_t up = h[j];
            h[j] = std::max({diagonal + (q[i - 1] == t[j - 1] ? match : mismatch), e, f[j]});
            diagonal = up;
        }
    }
    return h[n];
}

// The global trials in 8- and 16-bit lanes, with and without their early
// stops, on pairs built from runs of equal, mismatched and unpaired items (so
// that H climbs, falls through the lane minimum and climbs back, and long
// gaps follow the restarts): every score they report is the exact one, and
// they report some. Affine gap scores come in every order (open above or
// below extend).
template <typename T>
void global_trial_exact(uint64_t longest, int cases, bool affine) {
    constexpr int64_t hi = std::numeric_limits<T>::max();
    // The seed differs by lane type and gap model, so each of the four calls draws its own pairs.
    uint64_t state = 777 + sizeof(T) + 31 * affine;
    auto next = [&](uint64_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    };
    int wrong = 0, proven = 0, unproven_runs = 0;
    for (int c = 0; c < cases; ++c) {
        std::vector<uint8_t> q, t;
        const int runs = 1 + int(next(6));
        for (int r = 0; r < runs; ++r) {
            const uint64_t len = 1 + next(longest / 3 + 1);
            switch (next(5)) {
                case 0:  // equal items
                    for (uint64_t k = 0; k < len; ++k) {
                        const uint8_t x = uint8_t(2 + next(4));
                        q.push_back(x);
                        t.push_back(x);
                    }
                    break;
                case 1:  // mismatched items
                    q.insert(q.end(), len, 0);
                    t.insert(t.end(), len, 1);
                    break;
                case 2:  // query items alone
                    for (uint64_t k = 0; k < len; ++k) q.push_back(uint8_t(2 + next(4)));
                    break;
                case 3:  // target items alone
                    for (uint64_t k = 0; k < len; ++k) t.push_back(uint8_t(2 + next(4)));
                    break;
                default:  // random items on both sides
                    for (uint64_t k = 0; k < len; ++k) {
                        q.push_back(uint8_t(2 + next(4)));
                        t.push_back(uint8_t(2 + next(4)));
                    }
            }
        }
        // Trimmed to the longest length after the runs are joined. A coin flip then swaps the
        // sides, so either side can be the longer one.
        if (q.size() > longest) q.resize(longest);
        if (t.size() > longest) t.resize(longest);
        if (next(2)) std::swap(q, t);
        // Scores scale with a unit of at most hi / 16. Match lies in [1, unit], mismatch in [-(2 *
        // unit - 1), 0], and open and extend in [-(unit - 1), 0], in any order.
        const int64_t unit = 1 + int64_t(next(uint64_t(hi) / 16));
        const int64_t match = 1 + int64_t(next(uint64_t(unit)));
        const int64_t mismatch = -int64_t(next(uint64_t(2 * unit)));
        const int64_t open = -int64_t(next(uint64_t(unit)));
        const int64_t extend = affine ? -int64_t(next(uint64_t(unit))) : open;
        const EncodedPair pair = pair_of(q, t, 64);
        const int64_t want = affine ? reference_global_affine(q, t, match, mismatch, open, extend)
                                    : reference_global_linear(q, t, match, mismatch, open);
        for (bool stops : {false, true}) {
            const int64_t got =
                affine ? global_affine_trial_score(lane_tag<T>{}, pair, match, mismatch, open,
                                                   extend, stops)
                       : global_linear_trial_score(lane_tag<T>{}, pair, match, mismatch, open,
                                                   stops);
            // The int64_t minimum means the trial could not prove its score; it is counted only on
            // runs without early stops.
            if (got == std::numeric_limits<int64_t>::min()) {
                unproven_runs += !stops;
                continue;
            }
            proven += !stops;
            if (got != want) {
                if (wrong < 3)
                    std::printf("  %d-bit m=%zu n=%zu (%lld, %lld, %lld, %lld): %lld, exact %lld\n",
                                int(sizeof(T) * 8), q.size(), t.size(), (long long)match,
                                (long long)mismatch, (long long)open, (long long)extend,
                                (long long)got, (long long)want);
                ++wrong;
            }
        }
    }
    // Both proven and unproven outcomes must exceed a tenth of the cases, so that each path is
    // exercised.
    check(wrong == 0 && proven > cases / 10 && unproven_runs > cases / 10,
          std::to_string(sizeof(T) * 8) + "-bit global " + (affine ? "affine" : "linear") +
              " trial: " + std::to_string(wrong) + " wrong, " + std::to_string(proven) +
              " proven, " + std::to_string(unproven_runs) + " not, of " + std::to_string(cases));
}

}  // namespace

int main() {
    for (bool affine : {false, true}) {
        // int8_t: pairs up to 300 long, 4,000 cases. int16_t: pairs up to 1,500 long, 300 cases.
        global_trial_exact<int8_t>(300, 4000, affine);
        global_trial_exact<int16_t>(1500, 300, affine);
    }
    saturating_lane_prefix<int8_t>();
    saturating_lane_prefix<int16_t>();
    start_column_values();
    builder_fields();
    overflowing_row_size();
#if !defined(MORVANE_MODULE_VEXB)
    // Batch contexts exist in the first module only.
    batch_builders();
    linear_kernel_answers();
#endif
    return report();
}
