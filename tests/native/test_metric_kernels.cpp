// Plain-buffer kernels of the string metrics that Python cannot reach
// directly: the four-lane Indel kernel of the many-to-many functions, the
// Jaro vector dispatcher's edges, the checked size of the unrestricted
// Damerau-Levenshtein matrix, and the preconditions asserted in debug builds.
// Built with assertions enabled. Prints one line per check and a closing count.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "metrics/indel_simd.hpp"
#include "metrics/jaro_simd.hpp"
#include "metrics/true_damerau_kernels.hpp"

#include "check.hpp"

using namespace morvane;

namespace {

// Classic quadratic table, where d[i][j] is the longest common subsequence of the first i bytes of
// a and the first j bytes of b. It serves as the reference the kernels are measured against, so it
// stays deliberately simple. For example, "ab" against "ba" ends at d[2][2] = 1.
uint64_t lcs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint64_t>> d(a.size() + 1, std::vector<uint64_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1
                                           : std::max(d[i - 1][j], d[i][j - 1]);
    return d[a.size()][b.size()];
}

// The bytes are letters from 'a' upward, and alphabet is how many distinct letters appear. With 2
// letters nearly every pair shares long subsequences, while with 26 matches are sparse, so both
// extremes of the LCS table get exercised.
std::vector<uint8_t> random_bytes(std::mt19937_64& rng, size_t n, int alphabet) {
    std::vector<uint8_t> out(n);
    for (auto& c : out) c = uint8_t('a' + rng() % alphabet);
    return out;
}

// Indel distance equals len(q) + len(t) - 2 * LCS. Query lengths stay within the kernel's 64-byte
// limit. The counts 1, 3, 4, 5, 8 and 9 mix full groups of four targets with partial ones.
void indel_against_lcs() {
    // A fixed seed keeps every run on the same inputs, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    bool ok = true;
    for (size_t qlen : {0, 1, 2, 31, 63, 64}) {
        for (size_t count : {1, 3, 4, 5, 8, 9}) {
            for (int alphabet : {2, 5, 26}) {
                auto q = random_bytes(rng, qlen, alphabet);
                std::vector<std::vector<uint8_t>> ts;
                std::vector<const uint8_t*> data;
                std::vector<uint64_t> lengths;
                for (size_t i = 0; i < count; ++i)
                    ts.push_back(random_bytes(rng, rng() % 140, alphabet));
                for (auto& t : ts) {
                    data.push_back(t.data());
                    lengths.push_back(t.size());
                }
                // Sentinels after the last output must survive.
                std::vector<int64_t> out(count + 3, -7);
                indel_simd_kernel(q.data(), qlen, data.data(), lengths.data(), count, out.data());
                for (size_t i = 0; i < count; ++i) {
                    // For example, q = "ab" and t = "ba" share an LCS of 1, so the expected value
                    // is 2 + 2 - 2 = 2.
                    const int64_t expected = int64_t(qlen + ts[i].size() - 2 * lcs(q, ts[i]));
                    ok = ok && out[i] == expected;
                }
                ok = ok && out[count] == -7 && out[count + 1] == -7 && out[count + 2] == -7;
            }
        }
    }
    check(ok, "indel_simd_kernel agrees with the LCS definition, groups of 1 to 4 lanes");
    int64_t untouched = -7;
    // With a count of zero, no pointer may be read and no output written, even null ones.
    indel_simd_kernel(nullptr, 0, nullptr, nullptr, 0, &untouched);
    check(untouched == -7, "indel_simd_kernel with no targets writes nothing");
}

// These queries exceed 64 bytes and span from 2 words (65 bytes) to 17 words (1025 bytes). Lengths
// just past a multiple of 64 leave a final word with a single bit in use.
void indel_words_against_lcs() {
    std::mt19937_64 rng(11);
    bool ok = true;
    for (size_t qlen : {65, 128, 256, 257, 320, 1000, 1024, 1025}) {
        for (size_t count : {1, 4, 9}) {
            // The alphabet size is drawn per case, between 2 and 21 letters.
            const int alphabet = 2 + int(rng() % 20);
            auto q = random_bytes(rng, qlen, alphabet);
            std::vector<std::vector<uint8_t>> ts;
            std::vector<const uint8_t*> data;
            std::vector<uint64_t> lengths;
            for (size_t i = 0; i < count; ++i)
                ts.push_back(random_bytes(rng, rng() % (2 * qlen), alphabet));
            for (auto& t : ts) {
                data.push_back(t.data());
                lengths.push_back(t.size());
            }
            // One sentinel past the last target catches writes beyond count.
            std::vector<int64_t> out(count + 1, -7);
            indel_words_simd_kernel(q.data(), qlen, data.data(), lengths.data(), count,
                                    out.data());
            for (size_t i = 0; i < count; ++i)
                ok = ok && out[i] == int64_t(qlen + ts[i].size() - 2 * lcs(q, ts[i]));
            ok = ok && out[count] == -7;
        }
    }
    check(ok, "indel_words_simd_kernel agrees with the LCS definition, 2 to 17 words");
}

void jaro_edges() {
    double untouched = -1.0;
    // A zero count must leave the output untouched.
    jaro_simd_dispatch(nullptr, 0, nullptr, nullptr, 0, 0, &untouched);
    check(untouched == -1.0, "jaro_simd_dispatch with no targets writes nothing");
    const uint8_t* empty = reinterpret_cast<const uint8_t*>("");
    const uint8_t* abc = reinterpret_cast<const uint8_t*>("abc");
    const uint8_t* data[5] = {empty, abc, empty, abc, abc};
    const uint64_t lengths[5] = {0, 3, 0, 3, 3};
    double out[6] = {-1, -1, -1, -1, -1, -1};
    // Here longest is 3, equal to the longest target. An empty query scores 1.0 against an empty
    // target and 0.0 against a non-empty one. out[5] lies past the five targets and must keep its
    // sentinel.
    jaro_simd_dispatch(empty, 0, data, lengths, 5, 3, out);
    check(out[0] == 1.0 && out[1] == 0.0 && out[2] == 1.0 && out[3] == 0.0 && out[4] == 0.0 &&
              out[5] == -1.0,
          "jaro_simd_dispatch: empty query against empty and non-empty targets");
    // Longest is 200, above every target but inside the 256-byte limit. "abc" against itself gives
    // 1.0 and against an empty target gives 0.0.
    jaro_simd_dispatch(abc, 3, data, lengths, 5, 200, out);
    check(out[0] == 0.0 && out[1] == 1.0 && out[4] == 1.0 && out[5] == -1.0,
          "jaro_simd_dispatch: longest above every target takes wider kernels");
}

void matrix_sizes() {
    // Going by the check label, each dimension gains two: (3 + 2) * (4 + 2) = 30.
    check(true_damerau_matrix_cells(3, 4) == 30, "true_damerau_matrix_cells(3, 4) = 5 * 6");
    // Each pair either overflows 64 bits once padded and multiplied, or asks for more cells than
    // memory can hold. In every case the call must throw bad_alloc rather than return a wrapped or
    // huge count.
    const uint64_t cases[][2] = {{UINT64_MAX, 1},
                                 {UINT64_MAX - 1, 0},
                                 {uint64_t(1) << 32, uint64_t(1) << 32},
                                 {uint64_t(1) << 62, 3},
                                 {uint64_t(PTRDIFF_MAX) / 8, 0},
                                 // 4e12 cells: beyond any machine's memory, refused up front
                                 {2000000, 2000000}};
    for (const auto& c : cases) {
        bool threw = false;
        try {
            (void)true_damerau_matrix_cells(c[0], c[1]);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        // 128 bytes is enough for the text plus two 20-digit numbers.
        char what[128];
        std::snprintf(what, sizeof what, "true_damerau_matrix_cells(%llu, %llu) throws bad_alloc",
                      (unsigned long long)c[0], (unsigned long long)c[1]);
        check(threw, what);
    }
}

// Runs f in a forked child and returns true only when the child dies from SIGABRT, which is what a
// failed assert raises. If f returns normally, the child exits with status 0 and the result is
// false.
template <typename F>
bool aborts(F&& f) {
    // Flushing first keeps stdout text buffered before the fork from being printed a second time
    // by the child.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // Keep the expected assertion text out of the test's output.
        std::freopen("/dev/null", "w", stderr);
        f();
        // _exit skips stdio flushing and exit handlers, so the child prints nothing further.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}

void preconditions() {
    // Static storage lets the capture-free lambdas refer to the buffer. Its 300 bytes cover the
    // largest length requested below, 257.
    static uint8_t buffer[300] = {};
    check(aborts([] {
              const uint8_t* d[1] = {buffer};
              const uint64_t len[1] = {3};
              int64_t out[1];
              // 65 is one byte past the query limit.
              indel_simd_kernel(buffer, 65, d, len, 1, out);
          }),
          "indel_simd_kernel asserts a query of at most 64 bytes");
    check(aborts([] {
              const uint8_t* d[1] = {buffer};
              const uint64_t len[1] = {3};
              double out[1];
              jaro_simd_dispatch(buffer, 257, d, len, 1, 3, out);
          }),
          "jaro_simd_dispatch asserts a query of at most 256 bytes");
    check(aborts([] {
              const uint8_t* d[1] = {buffer};
              const uint64_t len[1] = {100};
              double out[1];
              // Longest is 64, while the only target is 100 bytes long.
              jaro_simd_dispatch(buffer, 3, d, len, 1, 64, out);
          }),
          "jaro_simd_dispatch asserts that longest covers every target");
    check(aborts([] {
              const uint8_t* d[1] = {buffer};
              const uint64_t len[1] = {257};
              double out[1];
              // Longest is raised to 257 so that it still covers the target, leaving the target
              // size as the broken condition.
              jaro_simd_dispatch(buffer, 3, d, len, 1, 257, out);
          }),
          "jaro_simd_dispatch asserts targets of at most 256 bytes");
}

}  // namespace

int main() {
    indel_against_lcs();
    indel_words_against_lcs();
    jaro_edges();
    matrix_sizes();
    preconditions();
    // The result of report becomes the process exit status.
    return report();
}
