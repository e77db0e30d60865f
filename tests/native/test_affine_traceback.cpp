// Affine CIGAR tracebacks on sizes Python cannot reach (matrices whose byte
// count overflows or exceeds physical memory are refused before anything is
// allocated; a banded pass over long inputs keeps only its band, checked
// under an address-space limit far below the full matrix), the scalar global
// score and the CIGAR digest. Prints one line per check and a closing count;
// exits non-zero on any failure.
#include <sys/resource.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "traceback/affine_profile_traceback.hpp"
#include "traceback/cigar_digest.hpp"
#include "traceback/global_affine_scalar.hpp"

#include "check.hpp"

using namespace morvane::profile_traceback;

namespace {

template <typename Call>
bool refuses_allocation(Call&& call) {
    try {
        call();
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

}  // namespace

int main() {
    // Lengths never read: the size checks come before any cell is computed.
    const uint8_t code = 0;
    const uint64_t huge = uint64_t(1) << 32;  // (2^32 + 1)^2 wraps 64 bits
    check(refuses_allocation([&] {
              full_local_traceback<int32_t>(&code, huge, &code, huge, 2, -1, -3, -1);
          }),
          "full local trace of 2^32 x 2^32 refused");
    check(refuses_allocation([&] {
              full_global_traceback<int64_t>(&code, huge, &code, huge, 2, -1, -3, -1);
          }),
          "full global trace of 2^32 x 2^32 refused");
    const uint64_t long_side = uint64_t(1) << 40;  // band trace ~ 2^40 x 258 bytes
    check(refuses_allocation([&] {
              banded_global_traceback<int64_t>(&code, long_side, &code, long_side, 2, -1, -3,
                                               -1, 0);
          }),
          "banded global trace larger than memory refused");
    check(refuses_allocation([&] {
              banded_local_traceback<int64_t>(&code, long_side, &code, long_side, 2, -1, -3,
                                              -1, 1);
          }),
          "banded local trace larger than memory refused");

    check(cigar_digest("") == 0x44bd2bd473ccf799ULL, "digest of the empty text");
    check(cigar_digest("abc") == 0xbc593aba50b6299aULL, "digest of abc");

    // Reference values of the scalar global score.
    const uint8_t a[] = {1}, b[] = {2}, ab[] = {1, 3}, aaaa[] = {1, 1, 1, 1};
    check(global_affine_score_scalar<int8_t>(a, 0, b, 0, 2, -1, -1, -1) == 0, "scalar 0 x 0");
    check(global_affine_score_scalar<int16_t>(a, 0, aaaa, 4, 2, -1, -3, -1) == -6,
          "scalar 0 x 4");
    check(global_affine_score_scalar<int32_t>(a, 1, b, 1, 2, -5, -1, -1) == -2,
          "scalar mismatch loses to two gaps");
    check(global_affine_score_scalar<int64_t>(a, 1, b, 1, 2, -1, -1, -1) == -1,
          "scalar mismatch");
    check(global_affine_score_scalar<int8_t>(ab, 2, a, 1, 2, -1, -1, -1) == 1, "scalar 2 x 1");
    check(global_affine_score_scalar<int8_t>(aaaa, 4, a, 1, 2, -1, -3, -1) == -3,
          "scalar one gap of three");

    // A supplied expected score the band cannot reach makes the banded pass
    // decline: the full pass answers with its own score, which the path
    // information reports.
    {
        std::vector<uint8_t> q(40), t(40);
        for (int i = 0; i < 40; ++i) q[i] = t[i] = uint8_t(i % 5);
        const TraceResult local =
            local_profile_traceback<int16_t>(q.data(), 40, t.data(), 40, 2, -1, -3, -1, 999, true);
        check(local.score == 80 && local.cigar == "40=", "local: wrong expected score, own score");
        const TraceResult global = global_profile_traceback<int16_t>(q.data(), 40, t.data(), 40, 2,
                                                                     -1, -3, -1, 7, true);
        check(global.score == 80 && global.cigar == "40=", "global: wrong expected score, own score");
        const TraceResult computed = global_profile_traceback<int8_t>(q.data(), 3, t.data(), 0, 2,
                                                                      -1, -3, -1, 0, false);
        check(computed.score == -5 && computed.cigar == "3D", "global: expected score computed");
    }

    // A band over 200,000 x 200,000 cells: the full trace would need 40 GB,
    // the band about 52 MB. Run last: the limit stays for the process.
    const uint64_t n = 200000;
    std::vector<uint8_t> query(n), target(n);
    for (uint64_t i = 0; i < n; ++i) query[i] = target[i] = uint8_t(i % 7);
    target[n / 2] = 9;
    const rlimit limit{uint64_t(1) << 30, uint64_t(1) << 30};
    check(setrlimit(RLIMIT_AS, &limit) == 0, "address space limited to 1 GiB");
    const int64_t expected = int64_t(n - 1) * 2 - 1;
    bool ok = false;
    try {
        const auto global = banded_global_traceback<int32_t>(
            query.data(), n, target.data(), n, 2, -1, -3, -1, expected);
        ok = global && global->cigar == "100000=1X99999=" && global->score == expected;
        const auto local = banded_local_traceback<int32_t>(query.data(), n, target.data(), n,
                                                           2, -1, -3, -1, expected);
        ok = ok && local && local->cigar == "100000=1X99999=" && local->query_start == 0 &&
             local->target_end == n;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    check(ok, "banded 200,000 x 200,000 within 1 GiB");

    return report();
}
