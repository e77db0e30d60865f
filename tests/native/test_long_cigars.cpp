// Long-alignment CIGAR kernels below the Python layer: the divide and
// conquer against the full matrix at and around its cell limits, reversed
// spans, the checkpointed CIGARs with forced block heights (the text must not
// depend on them), the block height rule, and sizes that must be refused
// before anything is read. Prints one line per check and a closing count;
// exits non-zero on any failure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "scoring/gotoh_rows.hpp"
#include "scoring/linear_rows.hpp"
#include "traceback/op_runs.hpp"
#include "traceback/checkpoint_cigar.hpp"
#include "traceback/linear_cigar.hpp"
#include "traceback/trade_cigar.hpp"
#include "traceback/banded_global_linear.hpp"

#include "check.hpp"

using namespace morvane;
using namespace morvane::profile_traceback;

namespace {

// Copies the bytes of a C string, without its terminator, as symbol codes. An empty string gives
// an empty vector, which the reference cases use for empty sides.
std::vector<uint8_t> codes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Each code is drawn uniformly from [0, alphabet) by a modulus, so alphabet must be at least 1. A
// fixed seed in each caller makes every run repeat the same inputs.
std::vector<uint8_t> random_codes(std::mt19937_64& rng, uint64_t n, unsigned alphabet) {
    std::vector<uint8_t> out(n);
    for (auto& c : out) c = uint8_t(rng() % alphabet);
    return out;
}

// Views the whole vector in its stored order, from 0 to size, with the last field false. The
// reversed views elsewhere pass true instead.
CodeSpan forward(const std::vector<uint8_t>& v) { return CodeSpan{v.data(), 0, v.size(), false}; }

// Score of an operation string over two spans with a linear gap; -1 items
// consumed marks a string that does not cover both spans exactly.
long long rescore(const std::string& ops, CodeSpan q, CodeSpan t, long long match,
                  long long mismatch, long long gap, bool* covers) {
    // i walks the query and j the target. D consumes one query symbol and any other letter (I)
    // consumes one target symbol. Worked: "=D==" over ACGT/AGT with 2/-1/-1 scores 2 - 1 + 2 + 2 =
    // 5.
    uint64_t i = 0, j = 0;
    long long score = 0;
    bool ok = true;
    for (char op : ops) {
        if (op == '=' || op == 'X') {
            // The bound tests come first, so the short-circuit never reads q or t past their ends.
            // An '=' must pair equal symbols and an 'X' unequal ones, or the string is marked as
            // not covering.
            if (i >= q.size() || j >= t.size() || (q[i] == t[j]) != (op == '=')) ok = false;
            score += op == '=' ? match : mismatch;
            ++i, ++j;
        } else if (op == 'D') {
            score += gap, ++i;
        } else {
            score += gap, ++j;
        }
    }
    *covers = ok && i == q.size() && j == t.size();
    return score;
}

// Turns run-length text into one letter per operation, e.g. "2=1D" becomes "==D". A letter with no
// digits before it appends nothing.
std::string expand(const std::string& cigar) {
    std::string ops;
    uint64_t count = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            count = count * 10 + uint64_t(c - '0');
        } else {
            ops.append(count, c);
            count = 0;
        }
    }
    return ops;
}

// The global optimum is the last entry of the final row filled by linear_last_row, the score with
// both spans fully consumed. It is the yardstick for the CIGAR routes.
template <typename T>
long long optimum(CodeSpan q, CodeSpan t, T match, T mismatch, T gap) {
    std::vector<T> row;
    linear_last_row(q, t, match, mismatch, gap, row);
    return (long long)row.back();
}

// Fixed expectations with match 2, mismatch -1 and gap -1 pin the exact text among equal-scoring
// alignments. "A"/"AA" scores 1 either way, and the expected "1I1=" puts the insertion first.
// GATTACA/GCATGCU scores 2-1+2-1+2-1+2-1 = 4.
void global_linear_reference_values() {
    const struct {
        const char *q, *t, *cigar;
    } cases[] = {
        {"A", "AA", "1I1="},       {"AA", "A", "1D1="},      {"ACGT", "AGT", "1=1D2="},
        {"GATTACA", "GCATGCU", "1=1I1=1D1=1X1=1X"},         {"", "abc", "3I"},
        {"abc", "", "3D"},         {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto q = codes(c.q), t = codes(c.t);
        const std::string got =
            global_linear_cigar<int16_t>(q.data(), q.size(), t.data(), t.size(), 2, -1, -1);
        check(got == c.cigar, std::string("global linear ") + c.q + "/" + c.t + " -> " + got);
        std::string ops;
        // The recursion writes one letter per operation, so its output is compressed with
        // cigar_from_operations before comparing. This means both routes must choose the same
        // alignment, not just an equally good one.
        hirschberg_cigar<int16_t>(forward(q), forward(t), 2, -1, -1, ops);
        check(cigar_from_operations(ops) == c.cigar,
              std::string("recursion block ") + c.q + "/" + c.t);
    }
}

// Reversed spans are read from the end and split at the same positions in
// span order: the recursion over reversed views of q and t writes exactly
// what it writes over forward copies of reversed q and t.
void reversed_spans_split_alike() {
    // Lengths run from 60 to 259 over a three-letter alphabet.
    std::mt19937_64 rng(13);
    int differ = 0;
    for (int round = 0; round < 12; ++round) {
        const auto q = random_codes(rng, 60 + rng() % 200, 3), t = random_codes(rng, 60 + rng() % 200, 3);
        const std::vector<uint8_t> rq(q.rbegin(), q.rend()), rt(t.rbegin(), t.rend());
        // Windows inside longer vectors, so that begin and end both matter.
        std::vector<uint8_t> padded_q = {7, 7};
        padded_q.insert(padded_q.end(), q.begin(), q.end());
        padded_q.push_back(7);
        std::vector<uint8_t> padded_t = {8};
        padded_t.insert(padded_t.end(), t.begin(), t.end());
        padded_t.insert(padded_t.end(), {8, 8});
        std::string viewed, copied;
        // The window is [2, 2 + q.size()) in padded_q and [1, 1 + t.size()) in padded_t, both read
        // from the end because the last field is true.
        hirschberg_cigar<int32_t>(CodeSpan{padded_q.data(), 2, 2 + q.size(), true},
                                  CodeSpan{padded_t.data(), 1, 1 + t.size(), true}, 2, -1, -1,
                                  viewed);
        hirschberg_cigar<int32_t>(forward(rq), forward(rt), 2, -1, -1, copied);
        // Counts rounds where the two texts differ by even one letter. Equal scores are not enough
        // here.
        if (viewed != copied) ++differ;
    }
    check(differ == 0, "reversed spans split like forward copies of the reversed inputs");
}

// The recursion against the full matrix on random spans, forward and
// reversed, with block splits forced by sizes above 4096 cells.
void recursion_is_optimal() {
    std::mt19937_64 rng(7);
    // The score sets include a zero gap, a positive mismatch and a zero match, so ties and free
    // gaps are exercised. The test runs 60 rounds in both directions, giving 120 cases of up to
    // 300 x 300 cells.
    const long long params[][3] = {{2, -1, -1}, {1, -1, 0}, {3, -2, -2}, {1, 1, -1}, {0, -1, -1}};
    int mismatches = 0, total = 0;
    for (int round = 0; round < 60; ++round) {
        const auto& p = params[round % 5];
        const uint64_t n = 1 + rng() % 300, m = 1 + rng() % 300;
        const auto q = random_codes(rng, n, 2 + round % 5), t = random_codes(rng, m, 2 + round % 5);
        for (bool reversed : {false, true}) {
            CodeSpan qs = forward(q), ts = forward(t);
            // flipped turns the same vectors into reversed views, so the reversed cases read the
            // data from the end without copying it.
            if (reversed) qs = qs.flipped(), ts = ts.flipped();
            std::string ops;
            hirschberg_cigar<int32_t>(qs, ts, p[0], p[1], p[2], ops);
            bool covers = false;
            const long long got = rescore(ops, qs, ts, p[0], p[1], p[2], &covers);
            // The full-matrix traceback may pick a different alignment of equal score. For that
            // reason only scores and coverage are compared, never text.
            const std::string full = linear_block_traceback<int32_t>(qs, ts, p[0], p[1], p[2]);
            bool full_covers = false;
            const long long want = rescore(full, qs, ts, p[0], p[1], p[2], &full_covers);
            ++total;
            // A case fails if either string misses a symbol, the scores differ, or both fall short
            // of the row-pass optimum.
            if (!(covers && full_covers && got == want &&
                  got == optimum<int32_t>(qs, ts, p[0], p[1], p[2])))
                ++mismatches;
        }
    }
    check(mismatches == 0, "recursion: optimal, covering, forward and reversed (" +
                               std::to_string(total) + " cases)");
}

// 4095 x 4097 = 2^24 - 1 cells takes the full matrix, 4096 x 4096 the
// recursion; both optimal.
void full_matrix_limit() {
    std::mt19937_64 rng(11);
    // 4095 x 4097 = 4096^2 - 1 = 2^24 - 1 cells, one cell below 4096 x 4096 = 2^24. The two shapes
    // sit on either side of the full-matrix limit.
    const uint64_t shapes[][2] = {{4095, 4097}, {4096, 4096}};
    for (const auto& s : shapes) {
        const auto q = random_codes(rng, s[0], 4), t = random_codes(rng, s[1], 4);
        const std::string cigar =
            global_linear_cigar<int32_t>(q.data(), q.size(), t.data(), t.size(), 2, -1, -1);
        bool covers = false;
        // The CIGAR is run-length text, so it is expanded back to single operations before it is
        // rescored.
        const long long got = rescore(expand(cigar), forward(q), forward(t), 2, -1, -1, &covers);
        check(covers && got == optimum<int32_t>(forward(q), forward(t), 2, -1, -1),
              std::to_string(s[0]) + " x " + std::to_string(s[1]) + ": optimal");
    }
}

void thin_problems() {
    // One query symbol against a long target: one block, matched at the
    // symbol's last occurrence.
    std::vector<uint8_t> t(20000000, 1);
    // Both zeros score the same, 2 - 19,999,999, because every alignment with one match has the
    // same gap count.
    t[123] = 0;
    t[19000000] = 0;
    const std::vector<uint8_t> q{0};
    const std::string one =
        global_linear_cigar<int32_t>(q.data(), 1, t.data(), t.size(), 2, -1, -1);
    // The expected text takes the later zero: 19,000,000 insertions, the match, and 20,000,000 -
    // 19,000,001 = 999,999 insertions after it.
    check(one == "19000000I1=999999I", "one symbol against 20,000,000: " + one.substr(0, 30));
    // Two symbols: one split into two one-symbol blocks.
    std::vector<uint8_t> t2(10000000, 2);
    t2[5] = 0;
    t2[9000000] = 1;
    const std::vector<uint8_t> q2{0, 1};
    const std::string two =
        global_linear_cigar<int32_t>(q2.data(), 2, t2.data(), t2.size(), 2, -1, -1);
    // Here only the score is fixed. It is two matches (+4) and 10,000,000 - 2 target symbols left
    // as gaps, checked by rescoring rather than by text.
    bool covers = false;
    const long long got = rescore(expand(two), forward(q2), forward(t2), 2, -1, -1, &covers);
    check(covers && got == 4 - (10000000 - 2), "two symbols against 10,000,000: " + two);
}

template <typename T>
void checkpoint_height_independent(bool local) {
    // Each score set has four values, passed in order to both checkpointed kernels. Query lengths
    // run from 0 to 69 and target lengths from 0 to 49, so empty sides occur.
    std::mt19937_64 rng(local ? 3 : 5);
    const long long params[][4] = {{2, -1, -3, -1}, {2, -2, -1, -3}, {1, -1, -1, -1},
                                   {1, 0, 1, -1},   {3, -2, -4, 0}};
    int differ = 0, total = 0;
    for (int round = 0; round < 40; ++round) {
        const auto& p = params[round % 5];
        const uint64_t n = rng() % 70, m = rng() % 50;
        const auto q = random_codes(rng, n, 3), t = random_codes(rng, m, 3);
        // rows is the forced block height. The same inputs and scores run through the local or
        // global kernel, depending on the flag.
        auto run = [&](uint64_t rows) {
            return local ? smith_waterman_checkpointed_cigar<T>(q.data(), n, t.data(), m, T(p[0]),
                                                                T(p[1]), T(p[2]), T(p[3]), rows)
                         : needleman_wunsch_checkpointed_cigar<T>(q.data(), n, t.data(), m,
                                                                  T(p[0]), T(p[1]), T(p[2]),
                                                                  T(p[3]), rows);
        };
        // n + 1 rows per block holds every row of the matrix in one block. Its text is the
        // reference every other height must reproduce.
        const std::string reference = run(n + 1);  // one block: the full matrix
        // The heights include 1, a few small values, the query length (1 when the query is empty)
        // and 0. The test has 40 rounds with 7 heights each, 280 runs in all.
        for (uint64_t rows : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(7), uint64_t(16),
                              n == 0 ? uint64_t(1) : n, uint64_t(0)}) {
            ++total;
            if (run(rows) != reference) ++differ;
        }
    }
    check(differ == 0, std::string(local ? "local" : "global") +
                           " checkpointed text independent of block height (" +
                           std::to_string(total) + " runs)");
}

void block_heights() {
    const uint64_t targets[] = {511, 512, 600, 4095, 4096};
    // The height returned for a 20-symbol query falls as the target grows. The two longest targets
    // share the same height.
    const uint64_t expect[] = {128, 127, 109, 16, 16};
    for (int k = 0; k < 5; ++k)
        check(checkpoint_rows_per_block(20, targets[k], 4) == expect[k],
              "block height for a short query, target " + std::to_string(targets[k]));
    // Long queries: at least ceil(sqrt(n)) rows, so checkpoints grow with
    // sqrt(n) x m.
    const uint64_t rows = checkpoint_rows_per_block(100000, 100000, 4);
    check(rows >= 317 && rows <= 1000, "block height at 10^5 x 10^5: " + std::to_string(rows));
    // For 1000 query rows and a 10-symbol target, a row holds 11 cells. There is one checkpoint
    // per block boundary plus one, and h_rows stores every checkpoint row back to back.
    CheckpointStore<int32_t> store(1000, 10, 0);
    check(store.checkpoint_count == 1000 / store.rows_per_block + 1 && store.row_length == 11 &&
              store.h_rows.size() == store.checkpoint_count * 11,
          "store geometry");
}

template <typename Fn>
bool refused(Fn&& fn) {
    // This is true only when the call throws std::bad_alloc. A normal return gives false, and any
    // other exception passes through to the caller.
    try {
        fn();
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

// Sizes whose products wrap or exceed physical memory fail before any
// symbol is read (the code pointers here point at one byte).
void impossible_sizes() {
    // Every length is far beyond the single byte behind these pointers. Any read would leave the
    // buffer, so the refusal has to come from the size check alone.
    const uint8_t one = 0;
    // 2^32 x 2^32 = 2^64, which wraps to 0 in 64-bit arithmetic. A cell count computed naively
    // would therefore look tiny.
    const uint64_t huge = uint64_t(1) << 32;
    check(refused([&] { global_linear_cigar<int64_t>(&one, huge, &one, huge, 2, -1, -1); }),
          "global linear 2^32 x 2^32 refused");
    // This call differs from the one above only in its gap of 1, which the label ties to the
    // full-matrix route.
    check(refused([&] { global_linear_cigar<int64_t>(&one, huge, &one, huge, 2, -1, 1); }),
          "global linear full matrix 2^32 x 2^32 refused");
    check(refused([&] {
              smith_waterman_checkpointed_cigar<int64_t>(&one, huge, &one, huge, 2, -1, -3, -1);
          }),
          "local checkpointed 2^32 x 2^32 refused");
    check(refused([&] {
              // ~uint64_t(0) is 2^64 - 1 on both sides, so even a single length plus one wraps.
              needleman_wunsch_checkpointed_cigar<int64_t>(&one, ~uint64_t(0), &one, ~uint64_t(0),
                                                           2, -1, -3, -1);
          }),
          "global checkpointed 2^64-1 x 2^64-1 refused");
    check(refused([&] {
              smith_waterman_trade_cigar_impl<int64_t>(&one, huge, &one, ~uint64_t(0), 2, -1, -1);
          }),
          "trade 2^32 x 2^64-1 refused");
}

void trade_reference_values() {
    // The expected local CIGARs hold only the aligned core, with unaligned ends left out. Results
    // are optional, and each case here must yield a value.
    const struct {
        const char *q, *t;
        int match, mismatch, gap;
        const char* cigar;
    } cases[] = {
        {"xxABCyy", "zABCz", 2, -1, -1, "3="}, {"ABAB", "AB", 2, -1, -1, "2="},
        {"GATTACA", "GCATGCU", 2, -1, -1, "1=1I2="}, {"ACGT", "AGT", 2, -1, -1, "1=1D2="},
        {"AXB", "AB", 2, -1, 0, "1=1D1="}, {"abc", "xyz", 2, -1, -1, ""},
        {"abc", "abc", -1, -1, -1, ""},        {"", "abc", 2, -1, -1, ""},
    };
    for (const auto& c : cases) {
        const auto q = codes(c.q), t = codes(c.t);
        const auto got = smith_waterman_trade_cigar_impl<int16_t>(
            q.data(), q.size(), t.data(), t.size(), int16_t(c.match), int16_t(c.mismatch),
            int16_t(c.gap));
        check(got.has_value() && *got == c.cigar,
              std::string("trade ") + c.q + "/" + c.t + " -> " + (got ? *got : "(none)"));
    }
    const auto q = codes("ABAB"), t = codes("AB");
    // The score 4 is reached both at query 2 / target 2 and at query 4 / target 2. The expected
    // cell is the first one met scanning rows in order.
    const auto best = local_forward_best<int16_t>(q.data(), 4, t.data(), 2, 2, -1, -1);
    check(best.score == 4 && best.query_end == 2 && best.target_end == 2,
          "forward best: first maximum in row-major order");
}

std::vector<uint8_t> mutated(std::mt19937_64& rng, const std::vector<uint8_t>& from,
                             unsigned percent, unsigned alphabet) {
    std::vector<uint8_t> out;
    for (uint8_t c : from) {
        // Each event has a chance of percent in 300: substitution, deletion, then insertion after
        // the kept symbol. With percent 10 each event has a 10/300 chance. A substitution may
        // redraw the same symbol.
        const unsigned roll = unsigned(rng() % 300);
        if (roll < percent) {
            out.push_back(uint8_t(rng() % alphabet));  // substitution
        } else if (roll < 2 * percent) {
            // deletion
        } else if (roll < 3 * percent) {
            out.push_back(c);
            out.push_back(uint8_t(rng() % alphabet));  // insertion
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The banded route against the general one, both sides of the full-matrix
// cell limit: equal CIGAR text (the divide and conquer's own choices among
// equal alignments above the limit), and the path route against the
// full-matrix path. Unit costs never decline (unrelated pairs widen the band
// to the whole matrix); other scores may decline a wide band, and must
// answer the similar pairs of 2^22 cells and more.
template <typename T>
void banded_matches_general(T match, T mismatch, T gap, bool long_shapes) {
    const bool unit = unit_cost_scores(match, mismatch, gap);
    // The seed comes from the scores, so each score set sees its own inputs, and the same ones on
    // every run.
    std::mt19937_64 rng(uint64_t(77 - gap + 13 * match));
    struct Shape { uint64_t n, m; unsigned percent, alphabet; };
    // An m of 0 means the target is a mutated copy of the query at the given percent and alphabet.
    // Otherwise the two sides are unrelated random codes of sizes n and m.
    const Shape shapes[] = {
        {4096, 0, 1, 4},    {4200, 0, 10, 4},  {5000, 0, 30, 2},  {4097, 4097, 0, 4},
        {6000, 2900, 0, 4}, {4100, 0, 45, 20}, {6000, 0, 3, 4},  {900, 0, 10, 4},
        {129, 0, 30, 4},    {64, 0, 20, 2},    {1, 4100, 0, 4},   {4100, 1, 0, 4},
        {2100, 0, 5, 4},    {3000, 0, 8, 2},
    };
    const std::string name = std::to_string(int(match)) + "/" + std::to_string(int(mismatch)) +
                             "/" + std::to_string(int(gap)) + " ";
    for (const Shape& s : shapes) {
        // Above the cell limit the general route is slow: a few score sets
        // there, one shape for the others.
        if (!long_shapes && s.n * (s.m ? s.m : s.n) > 20000000 && s.n != 4200) continue;
        const auto q = random_codes(rng, s.n, s.alphabet);
        const auto t = s.m ? random_codes(rng, s.m, s.alphabet)
                           : mutated(rng, q, s.percent, s.alphabet);
        // An answer is required for unit costs, or for a similar pair with at most 10 percent
        // mutation and at least 2^22 = 4,194,304 cells. For example, 2100 x about 2100, at 4.41
        // million cells, qualifies.
        const bool must =
            unit || (s.m == 0 && s.percent <= 10 && q.size() * t.size() >= (uint64_t(1) << 22));
        const std::string shape = std::to_string(s.n) + "x" + std::to_string(t.size());
        const auto got = banded_global_cigar(q.data(), q.size(), t.data(), t.size(), match,
                                             mismatch, gap);
        const auto want =
            global_linear_cigar<T>(q.data(), q.size(), t.data(), t.size(), match, mismatch, gap);
        // A declined band (no value) passes only when no answer is required. A returned CIGAR must
        // match the general text letter for letter.
        check(got ? *got == want : !must, name + shape + " banded CIGAR equals the general one");
        // The full-matrix path is skipped above 30,000,000 cells, such as the 6000-symbol mutated
        // pair.
        if (q.size() * t.size() > 30000000) continue;
        const auto path = banded_global_path(q.data(), q.size(), t.data(), t.size(), match,
                                             mismatch, gap);
        const auto full = linear_traceback_global_path<T>(q.data(), q.size(), t.data(), t.size(),
                                                          match, mismatch, gap);
        // Both the score and the operation sequence of the path must equal those of the
        // full-matrix traceback.
        check(path ? path->score == full.score && path->operations == full.operations : !must,
              name + shape + " banded path equals the full matrix");
    }
    // Null pointers with zero lengths must be declined and must return no value.
    check(!banded_global_cigar(nullptr, 0, nullptr, 0, match, mismatch, gap).has_value(),
          name + "declines empty sides");
}

}  // namespace

namespace {

// Plain full-row references of the striped one-row passes; *best is the
// largest inner cell.
std::vector<long long> reference_rows(const std::vector<uint8_t>& q, const std::vector<uint8_t>& t,
                                      long long match, long long mismatch, long long gap,
                                      bool local, long long watch, long long* best,
                                      uint64_t* at_i, uint64_t* at_j) {
    // n is the target length, so each row has n + 1 cells. Global rows start from j x gap and
    // local rows from zeros.
    const uint64_t n = t.size();
    std::vector<long long> row(n + 1);
    for (uint64_t j = 0; j <= n; ++j) row[j] = local ? 0 : (long long)j * gap;
    *best = 0;
    *at_i = *at_j = 0;
    // found keeps the watched cell at its first occurrence in row-major order. Later equal cells
    // do not move it.
    bool found = false;
    for (uint64_t i = 1; i <= q.size(); ++i) {
        std::vector<long long> cur(n + 1);
        cur[0] = local ? 0 : (long long)i * gap;
        for (uint64_t j = 1; j <= n; ++j) {
            // Each cell takes the best of the diagonal step, a step from the row above and a step
            // from the left. Local fills also clamp the cell at zero.
            long long v = row[j - 1] + (q[i - 1] == t[j - 1] ? match : mismatch);
            v = std::max(v, row[j] + gap);
            v = std::max(v, cur[j - 1] + gap);
            if (local) v = std::max(v, 0LL);
            cur[j] = v;
            // The first inner cell always seeds best, so a global fill with only negative cells
            // still reports its true maximum. The strict comparison keeps the first maximum in
            // row-major order.
            if (v > *best || (i == 1 && j == 1)) {
                *best = v;
                if (local) *at_i = i, *at_j = j;
            }
            if (!local && !found && v == watch) found = true, *at_i = i, *at_j = j;
        }
        row = cur;
    }
    // This returns the last row filled. For an empty query that is the border row, with best left
    // at 0.
    return row;
}

// Every lane width against the plain rows: lengths around segment and lane
// counts, scores at the lane limits (the width is the narrowest that holds
// the pass), reversed runs.
template <typename T>
void striped_rows_match_reference() {
    // In this test q has length m and t has length n. n walks every listed length, and m is drawn
    // at random from the same list.
    std::mt19937_64 rng(29 + sizeof(T));
    const long long params[][3] = {{2, -1, -1}, {1, -1, 0}, {3, -2, -2}, {1, 0, -1},
                                   {5, -4, -3}, {0, -1, -1}, {2, 1, -1}, {1, -3, -5}};
    const uint64_t lengths[] = {1, 2, 3, 4, 5, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};
    int bad_rows = 0, bad_cells = 0, bad_local = 0, runs = 0, unproven = 0;
    for (const auto& p : params) {
        for (uint64_t n : lengths) {
            const uint64_t m = lengths[rng() % (sizeof(lengths) / sizeof(lengths[0]))];
            const unsigned alphabet = 2 + unsigned(rng() % 4);
            const auto q = random_codes(rng, m, alphabet), t = random_codes(rng, n, alphabet);
            long long best;
            uint64_t bi, bj;
            // Largest scores the lanes hold at these lengths.
            const long long s = std::max({std::llabs(p[0]), std::llabs(p[1]), std::llabs(p[2])});
            // The scale stretches the scores as close as possible to the lane limit for this size.
            // For int8_t, scores 2/-1/-1 and m + n = 5 give 127 / (2 x 5) = 12, so the scores
            // become 24/-12/-12.
            const long long scale =
                std::max(1LL, (long long)std::numeric_limits<T>::max() / (s * (long long)(m + n)));
            const long long match = p[0] * scale, mismatch = p[1] * scale, gap = p[2] * scale;
            // Pairs whose global pass the lane width cannot hold are skipped and not counted as
            // runs.
            if (!linear_rows::global_pass_holds<T>(m, n, match, mismatch, gap)) continue;
            ++runs;
            // The striped pass reads q from its last symbol with a step of -1. The plain reference
            // is therefore given a reversed copy.
            const std::vector<uint8_t> rq(q.rbegin(), q.rend());
            const auto want = reference_rows(rq, t, match, mismatch, gap, false, 0, &best, &bi, &bj);
            std::vector<T> got;
            linear_rows::global_last_row<T>(linear_rows::CodeRun{q.data() + m - 1, -1, m},
                                            linear_rows::CodeRun{t.data(), 1, n}, T(match),
                                            T(mismatch), T(gap), got);
            // A row of the wrong length counts once. Otherwise the first differing entry counts
            // the row once and ends the scan.
            if (got.size() != want.size()) {
                ++bad_rows;
            } else {
                for (uint64_t j = 0; j < got.size(); ++j)
                    if ((long long)got[j] != want[j]) {
                        ++bad_rows;
                        break;
                    }
            }
            // Watch the best inner score, as the backward local pass does.
            const long long watch = best;
            uint64_t wi, wj;
            // The second fill records the first cell equal to the watched score, in row-major
            // order. Rows start at 1, so a wi of 0 means no cell matched.
            reference_rows(rq, t, match, mismatch, gap, false, watch, &best, &wi, &wj);
            const auto cell = linear_rows::global_first_equal<T>(
                linear_rows::CodeRun{q.data() + m - 1, -1, m}, linear_rows::CodeRun{t.data(), 1, n},
                T(match), T(mismatch), T(gap), T(watch));
            // Only defined where no cell exceeds the watched score.
            if (best <= watch &&
                (cell.found != (wi != 0) || (cell.found && (cell.row != wi || cell.column != wj))))
                ++bad_cells;
            // Local passes at two scales: within the lanes, and (below 64
            // bits) past the limit for similar inputs.
            for (int wide = 0; wide < (sizeof(T) < 8 ? 2 : 1); ++wide) {
                const long long k =
                    wide ? std::max(1LL, (long long)std::numeric_limits<T>::max() /
                                             (s * (long long)std::max<uint64_t>(1, std::min(m, n) / 3)))
                         : scale;
                const long long lm = p[0] * k, lx = p[1] * k, lg = p[2] * k;
                // Scales whose mismatch, half-range gap or match fall outside T are skipped.
                if (lx < std::numeric_limits<T>::min() || lg < std::numeric_limits<T>::min() / 2 ||
                    lm > std::numeric_limits<T>::max())
                    continue;
                uint64_t hi, hj;
                long long top = 0;
                reference_rows(rq, t, lm, lx, lg, true, 0, &top, &hi, &hj);
                // The limit leaves headroom for one more positive step of match or mismatch below
                // the lane maximum.
                const long long limit =
                    std::numeric_limits<T>::max() - std::max({0LL, lm, lx});
                const auto local = linear_rows::local_first_best<T>(
                    linear_rows::CodeRun{q.data() + m - 1, -1, m},
                    linear_rows::CodeRun{t.data(), 1, n}, T(lm), T(lx), T(lg), limit);
                // The pace guess may give up below the limit; a proven pass is exact.
                if ((local.proven && top > limit) ||
                    (local.proven && (local.score != top || local.found != (top > 0) ||
                                      (top > 0 && (local.row != hi || local.column != hj)))))
                    ++bad_local;
                if (wide && !local.proven) ++unproven;
            }
        }
    }
    check(runs > 40, "striped rows: enough cases run");
    check(bad_rows == 0, "striped last rows equal the plain rows");
    check(bad_cells == 0, "striped first equal cells equal the plain fill's");
    check(bad_local == 0, "striped local best cells equal the plain fill's when proven");
    // Narrow lanes must give up on at least one wide local pass, showing that the proof step is
    // really exercised.
    check(sizeof(T) == 8 || unproven > 0, "striped local passes past the lane limit are not proven");
}

// The striped Gotoh forward pass against plain Gotoh rows at every width:
// every checkpoint row of H and V, the local best cell, the global score.
template <typename T>
void striped_gotoh_forward_matches_reference() {
    std::mt19937_64 rng(41 + sizeof(T));
    const long long params[][4] = {{2, -1, -3, -1}, {2, -2, -1, -3}, {1, -1, -1, -1}, {3, -2, -4, 0},
                                   {2, -1, 0, -1},  {1, 0, 1, -1},   {1, -1, -2, 1},  {3, -2, 0, 0}};
    // Here n is the query length and m the target length, each drawn from these lengths.
    const uint64_t lengths[] = {1, 2, 7, 15, 16, 17, 31, 32, 33, 64, 65, 100, 200};
    const long long lo = std::numeric_limits<long long>::min();
    int bad = 0, runs = 0;
    for (const auto& p : params) {
        for (uint64_t m : lengths) {
            const uint64_t n = lengths[rng() % (sizeof(lengths) / sizeof(lengths[0]))];
            const long long s =
                std::max({std::llabs(p[0]), std::llabs(p[1]), std::llabs(p[2]), std::llabs(p[3])});
            // The scale keeps the largest score times n + m + 1 within T. Sets that
            // gotoh_forward_holds still rejects are skipped.
            const long long scale = std::max(
                1LL, (long long)std::numeric_limits<T>::max() / (s * (long long)(n + m + 1)));
            const long long mt = p[0] * scale, mm = p[1] * scale, op = p[2] * scale, ex = p[3] * scale;
            if (!gotoh_rows::gotoh_forward_holds<T>(n, m, mt, mm, op, ex)) continue;
            const auto q = random_codes(rng, n, 3), t = random_codes(rng, m, 3);
            // R is a random checkpoint spacing from 1 to 9. Slot k holds rows k x R, and slot 0 is
            // the border, which the test builds itself.
            const uint64_t R = 1 + rng() % 9, slots = n / R + 1, len = m + 1;
            for (bool local : {true, false}) {
                ++runs;
                std::vector<T> hs(slots * len, T(0)), vs(slots * len, T(0));
                const auto got = gotoh_rows::gotoh_forward<T>(q.data(), n, t.data(), m, T(mt),
                                                              T(mm), T(op), T(ex), local, R,
                                                              hs.data(), vs.data());
                // Plain rows, minus infinity as a very low number.
                std::vector<long long> h(len), v(len, lo);
                // A global gap of length j costs op + (j - 1) x ex, so the top border holds that
                // cost. The local border holds zeros. V starts at the lowest value, standing for
                // no gap open yet.
                for (uint64_t j = 1; j <= m; ++j) h[j] = local ? 0 : op + (long long)(j - 1) * ex;
                long long best = 0;
                uint64_t bi = 0, bj = 0;
                bool ok = true;
                // Trace bytes of every row, from the striped rows started at
                // each checkpoint (the left border is the caller's).
                std::vector<uint8_t> bytes(n * len, 0), want_bytes(n * len, 0);
                // Each slot traces its own rows, slot x R + 1 through min(slot x R + R, n). It
                // starts from that checkpoint's H and V and writes bytes at offset slot x R x len,
                // so the blocks tile every row exactly once.
                for (uint64_t slot = 0; slot * R < n; ++slot) {
                    std::vector<T> h0(len), v0(len, std::numeric_limits<T>::min());
                    if (slot == 0) {
                        for (uint64_t j = 1; j <= m; ++j)
                            h0[j] = local ? T(0) : T(op + (long long)(j - 1) * ex);
                    } else {
                        std::copy_n(hs.begin() + slot * len, len, h0.begin());
                        std::copy_n(vs.begin() + slot * len, len, v0.begin());
                    }
                    gotoh_rows::gotoh_trace_rows<T>(q.data(), slot * R + 1, std::min(slot * R + R, n),
                                                    t.data(), m, T(mt), T(mm), T(op), T(ex), local,
                                                    h0.data(), v0.data(), bytes.data() + slot * R * len);
                }
                for (uint64_t i = 1; i <= n; ++i) {
                    std::vector<long long> hc(len), vc(len);
                    // The left border of row i carries the same gap cost as the top border. In
                    // local mode H is 0 and V is the lowest value.
                    hc[0] = vc[0] = local ? 0 : op + (long long)(i - 1) * ex;
                    if (local) vc[0] = lo;
                    long long e = lo;
                    for (uint64_t j = 1; j <= m; ++j) {
                        // Extending from the lowest value stays at the lowest value, so the
                        // sentinel never overflows into a real score.
                        const long long v_ext = v[j] == lo ? lo : v[j] + ex, v_open = h[j] + op;
                        vc[j] = std::max(v_ext, v_open);
                        // No horizontal gap exists before column 1, so extension is ruled out
                        // there.
                        const long long e_ext = j == 1 ? lo : e + ex, e_open = hc[j - 1] + op;
                        e = std::max(e_ext, e_open);
                        long long x = h[j - 1] + (q[i - 1] == t[j - 1] ? mt : mm);
                        int origin = 1;
                        // Strict comparisons prefer the diagonal, then V, then E on ties. A local
                        // cell at or below zero becomes 0 with origin 0.
                        if (vc[j] > x) x = vc[j], origin = 2;
                        if (e > x) x = e, origin = 3;
                        if (local && x <= 0) x = 0, origin = 0;
                        hc[j] = x;
                        // The low bits hold the origin (0 to 3). The value 4 marks V extending
                        // rather than opening and 8 marks E extending, ties counting as extension.
                        // Column 0 bytes stay 0 on both sides.
                        want_bytes[(i - 1) * len + j] =
                            uint8_t(origin | (v_ext >= v_open ? 4 : 0) | (e_ext >= e_open ? 8 : 0));
                        if (local && x > best) best = x, bi = i, bj = j;
                    }
                    h = hc;
                    v = vc;
                    if (i % R == 0) {
                        for (uint64_t j = 0; j <= m; ++j) {
                            // In local mode the expected V at column 0 of each checkpoint is the
                            // lane minimum.
                            const long long want_v = (local && j == 0) ? (long long)std::numeric_limits<T>::min() : v[j];
                            if ((long long)hs[(i / R) * len + j] != h[j] ||
                                (long long)vs[(i / R) * len + j] != want_v)
                                ok = false;
                        }
                    }
                }
                if (bytes != want_bytes) ok = false;
                // The local best cell is the first maximum in row-major order. The global score is
                // the last cell of the final row.
                if (local && ((long long)got.score != best || got.row != bi || got.column != bj)) ok = false;
                if (!local && (long long)got.score != h[m]) ok = false;
                // Only the first three failing cases are printed, so a broken kernel does not
                // flood the output.
                if (!ok && bad++ < 3)
                    std::printf("gotoh mismatch T%d p%lld,%lld,%lld,%lld n%llu m%llu R%llu local%d score %lld\n", int(8 * sizeof(T)), p[0], p[1], p[2], p[3], (unsigned long long)n, (unsigned long long)m, (unsigned long long)R, int(local), (long long)got.score);
            }
        }
    }
    check(runs > 40, "striped Gotoh forward: enough cases run");
    check(bad == 0, "striped Gotoh forward and trace rows equal plain rows, checkpoints, bytes and best cells");
}

}  // namespace

int main() {
    striped_gotoh_forward_matches_reference<int8_t>();
    striped_gotoh_forward_matches_reference<int16_t>();
    striped_gotoh_forward_matches_reference<int32_t>();
    striped_gotoh_forward_matches_reference<int64_t>();
    striped_rows_match_reference<int8_t>();
    striped_rows_match_reference<int16_t>();
    striped_rows_match_reference<int32_t>();
    striped_rows_match_reference<int64_t>();
    global_linear_reference_values();
    recursion_is_optimal();
    reversed_spans_split_alike();
    full_matrix_limit();
    thin_problems();
    checkpoint_height_independent<int16_t>(true);
    checkpoint_height_independent<int16_t>(false);
    checkpoint_height_independent<int64_t>(true);
    block_heights();
    impossible_sizes();
    trade_reference_values();
    banded_matches_general<int16_t>(0, -1, -1, true);
    banded_matches_general<int32_t>(0, -3, -3, false);
    banded_matches_general<int32_t>(2, -3, -5, true);
    banded_matches_general<int16_t>(1, -1, -1, false);
    banded_matches_general<int32_t>(0, -1, -2, false);
    // report prints the closing count and gives the exit status, which is non-zero when any check
    // failed.
    return report();
}
