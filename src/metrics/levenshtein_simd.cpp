#include "metrics/levenshtein_simd.hpp"

#include <stdexcept>

#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

// W words per lane; the table is word-major (entry word * 256 + byte) so that
// one gather per word serves all four lanes.
template <typename Ops, int W>
struct LevenshteinLanes {
    using vec = typename Ops::vec;
    const uint64_t* table;
    uint64_t q;
    vec vp[W], vn[W];

    void reset() {
        const unsigned r = unsigned(q - 64 * (W - 1));
        for (int k = 0; k < W; ++k) {
            vp[k] = Ops::broadcast(~uint64_t(0));
            vn[k] = Ops::zero();
        }
        if (r < 64) vp[W - 1] = Ops::broadcast((uint64_t(1) << r) - 1);
    }

    void step(vec index, vec& hp_last, vec& hn_last) {
        vec add_carry = Ops::zero();  // all-ones lanes carry one into the next word
        vec hp_carry = Ops::broadcast(1);
        vec hn_carry = Ops::zero();
        for (int k = 0; k < W; ++k) {
            const vec x = Ops::or_(Ops::gather(table + size_t(k) * 256, index), vn[k]);
            const vec a = Ops::and_(x, vp[k]);
            const vec partial = Ops::add(vp[k], a);
            const vec sum = Ops::sub(partial, add_carry);
            // Either addition may wrap; the carry out is their union.
            const vec carry_out =
                Ops::or_(Ops::gt_unsigned(a, partial), Ops::gt_unsigned(partial, sum));
            const vec d0 = Ops::or_(Ops::xor_(sum, vp[k]), x);
            const vec hp = Ops::or_(vn[k], Ops::not_(Ops::or_(d0, vp[k])));
            const vec hn = Ops::and_(vp[k], d0);
            const vec hps = Ops::or_(Ops::shl1(hp), hp_carry);
            vn[k] = Ops::and_(d0, hps);
            vp[k] = Ops::or_(Ops::or_(Ops::shl1(hn), hn_carry), Ops::not_(Ops::or_(d0, hps)));
            hp_carry = Ops::shr63(hp);
            hn_carry = Ops::shr63(hn);
            add_carry = carry_out;
            if (k == W - 1) {
                hp_last = hp;
                hn_last = hn;
            }
        }
    }
};

template <typename Ops>
void kernel(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
            const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    run_word_lanes<LevenshteinLanes, Ops>("levenshtein_simd_kernel: query longer than 256 bytes",
                                          query, q, targets, lengths, count, cutoffs, out);
}

}  // namespace

void levenshtein_simd_kernel(const uint8_t* query, uint64_t query_length,
                             const uint8_t* const* targets, const uint64_t* target_lengths,
                             uint64_t count, const int64_t* cutoffs, int64_t* out) {
    kernel<Avx2WordOps>(query, query_length, targets, target_lengths, count, cutoffs, out);
}

}  // namespace morvane
