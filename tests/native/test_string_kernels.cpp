// Many-target byte kernels called directly, as the many-to-many functions call
// them: empty queries, per-target cutoffs (negative ones mean none), group
// tails. Checked against plain full-matrix distances. Prints a closing count;
// exits non-zero on any failure.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "metrics/levenshtein_simd.hpp"
#include "metrics/osa_simd.hpp"

#include "check.hpp"

using namespace morvane;

namespace {

// Builds random byte queries and targets (empty, unrelated, or a few edits away from the query),
// gets each exact distance from a full dynamic-programming table, then passes the whole batch to
// the kernel picked by metric and query length and compares every output slot. Each case runs
// three cutoff modes over the same targets. An extra output slot preset to -99 must still hold -99
// afterwards, which shows the kernel wrote no more than count results. Results go through check,
// and report's value becomes the exit status.
int64_t full_matrix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool osa) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int64_t>> d(n + 1, std::vector<int64_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = int64_t(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = int64_t(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // The OSA step lets two adjacent swapped bytes cost one edit from d[i-2][j-2]. For
            // example, "ab" against "ba" gives 1 here instead of the plain Levenshtein 2.
            if (osa && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// Builds the value a kernel should report. A negative cutoff, or an empty query or target, keeps
// the exact distance. Otherwise any distance over the cutoff is reported as cutoff plus one: d=7
// with c=4 gives 5.
int64_t with_cutoff(int64_t d, int64_t c, size_t n, size_t m) {
    if (c < 0 || n == 0 || m == 0) return d;
    return d <= c ? d : c + 1;
}

std::vector<uint8_t> random_bytes(std::mt19937_64& rng, size_t n, unsigned alphabet) {
    std::vector<uint8_t> out(n);
    // Bytes are drawn from the first alphabet letters starting at 'a', so a small alphabet gives
    // many equal bytes.
    for (auto& c : out) c = uint8_t('a' + rng() % alphabet);
    return out;
}

std::vector<uint8_t> near_copy(std::mt19937_64& rng, std::vector<uint8_t> s, unsigned alphabet) {
    // Makes zero to seven edits. On an empty string an insert uses position 0, and the other edits
    // are skipped. A swap at the last byte is also skipped, so the real edit count can be lower.
    const unsigned edits = unsigned(rng() % 8);
    for (unsigned e = 0; e < edits; ++e) {
        const size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 4) {
            case 0: s.insert(s.begin() + pos, uint8_t('a' + rng() % alphabet)); break;
            case 1: if (!s.empty()) s.erase(s.begin() + pos); break;
            case 2: if (!s.empty()) s[pos] = uint8_t('a' + rng() % alphabet); break;
            default: if (pos + 1 < s.size()) std::swap(s[pos], s[pos + 1]); break;
        }
    }
    return s;
}

void check_case(bool ok, const char* what, size_t q, size_t count, int mode) {
    char label[160];
    std::snprintf(label, sizeof label, "%s q=%zu count=%zu cutoff mode=%d", what, q, count, mode);
    check(ok, label);
}

void run_case(std::mt19937_64& rng, bool osa, size_t q, size_t count) {
    // Alphabet sizes run from 2 to 21.
    const unsigned alphabet = 2 + unsigned(rng() % 20);
    const auto query = random_bytes(rng, q, alphabet);
    std::vector<std::vector<uint8_t>> targets(count);
    for (auto& t : targets) {
        switch (rng() % 4) {
            case 0: break;  // empty
            // Lengths up to 2q+19 let unrelated targets be longer than the query as well as
            // shorter.
            case 1: t = random_bytes(rng, rng() % (2 * q + 20), alphabet); break;
            default: t = near_copy(rng, query, alphabet); break;
        }
    }
    std::vector<const uint8_t*> pointers(count);
    std::vector<uint64_t> lengths(count);
    std::vector<int64_t> exact(count);
    for (size_t i = 0; i < count; ++i) {
        pointers[i] = targets[i].data();
        lengths[i] = targets[i].size();
        exact[i] = full_matrix(query, targets[i], osa);
    }
    // Modes: no cutoffs, one shared cutoff, mixed per-target cutoffs with negatives.
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<int64_t> cutoffs(count);
        const int64_t shared = int64_t(rng() % 12);
        for (size_t i = 0; i < count; ++i) {
            if (mode == 1) cutoffs[i] = shared;
            else if (mode == 2) cutoffs[i] = int64_t(rng() % 16) - 3;  // -3 .. 12
        }
        // The kernel must fill only the first count slots.
        std::vector<int64_t> out(count + 1, -99);  // one guard value past the end
        const int64_t* cut = mode == 0 ? nullptr : cutoffs.data();
        // OSA queries over 64 bytes need the word kernel, since osa_simd_kernel refuses 65 bytes,
        // as checked at the end of main.
        if (osa && q > 64)
            osa_words_simd_kernel(query.data(), q, pointers.data(), lengths.data(), count, cut,
                                  out.data());
        else if (osa)
            osa_simd_kernel(query.data(), q, pointers.data(), lengths.data(), count, cut,
                            out.data());
        else
            levenshtein_simd_kernel(query.data(), q, pointers.data(), lengths.data(), count, cut,
                                    out.data());
        // A changed guard fails the case even if every distance matches.
        bool ok = out[count] == -99;
        for (size_t i = 0; i < count; ++i) {
            const int64_t want =
                mode == 0 ? exact[i] : with_cutoff(exact[i], cutoffs[i], q, lengths[i]);
            ok = ok && out[i] == want;
        }
        check_case(ok, osa ? "osa" : "levenshtein", q, count, mode);
    }
}

}  // namespace

int main() {
    std::mt19937_64 rng(12345);
    // Counts step across multiples of 4 and 8 so that partial groups of targets are run, and 0
    // runs an empty batch.
    const size_t counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 13};
    // Query lengths sit on and next to multiples of 64 bytes.
    const size_t lev_lengths[] = {0, 1, 2, 31, 63, 64, 65, 100, 127, 128, 129, 191, 192, 193, 255, 256};
    const size_t osa_lengths[] = {0, 1, 2, 3, 31, 62, 63, 64};
    for (int round = 0; round < 3; ++round) {
        for (size_t q : lev_lengths)
            for (size_t count : counts) run_case(rng, false, q, count);
        for (size_t q : osa_lengths)
            for (size_t count : counts) run_case(rng, true, q, count);
    }
    // Queries of more than four words: the run-time word count, around the
    // word and four-word boundaries, up to the longest query taken.
    const size_t long_counts[] = {1, 5, 9};
    for (size_t q : {257, 320, 448, 1000, 1024, 1025})
        for (size_t count : long_counts) {
            run_case(rng, false, q, count);
            run_case(rng, true, q, count);
        }
    // 4096 bytes is the longest query these kernels accept, and 4097 is refused below.
    run_case(rng, false, 4096, 2);
    run_case(rng, true, 4096, 2);
    // Queries beyond the kernels' word limits are refused, not misread.
    std::vector<uint8_t> long_query(4097, 'a');
    const uint8_t* one = long_query.data();
    uint64_t len = 1;
    int64_t out = 0;
    bool refused = false;
    try {
        // A one-byte target with no cutoffs, so only the query length can cause the refusal.
        levenshtein_simd_kernel(long_query.data(), 4097, &one, &len, 1, nullptr, &out);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    check_case(refused, "levenshtein refuses 4097", 4097, 1, 0);
    refused = false;
    try {
        osa_words_simd_kernel(long_query.data(), 4097, &one, &len, 1, nullptr, &out);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    check_case(refused, "osa words refuse 4097", 4097, 1, 0);
    refused = false;
    try {
        osa_simd_kernel(long_query.data(), 65, &one, &len, 1, nullptr, &out);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    check_case(refused, "osa refuses 65", 65, 1, 0);
    // report's return value is the process exit code.
    return report();
}
