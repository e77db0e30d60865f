#include "metrics/levenshtein_simd.hpp"

#include <stdexcept>

#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

// W words per lane (0: a run-time count); the step runs over the words in
// ascending order, passing the carries of the addition and of the HP and HN
// shifts from each word to the next.
template <typename Ops, int W>
struct LevenshteinLanes {
    using vec = typename Ops::vec;
    static constexpr int state_per_word = 2;  // VP, VN
    const uint64_t* rows;
    uint64_t q;
    WordState<Ops, W, state_per_word> state;

    LevenshteinLanes(const uint64_t* rows_, uint64_t q_, vec* buffer)
        : rows(rows_), q(q_), state(buffer, size_t((q_ + 63) / 64)) {}

    void reset() {
        const size_t words = state.words();
        vec* s = state.data();
        const unsigned r = unsigned(q - 64 * (words - 1));
        for (size_t k = 0; k < words; ++k) {
            s[2 * k] = Ops::broadcast(~uint64_t(0));
            s[2 * k + 1] = Ops::zero();
        }
        if (r < 64) s[2 * (words - 1)] = Ops::broadcast((uint64_t(1) << r) - 1);
    }

    void step(const uint64_t* sym, vec& hp_last, vec& hn_last) {
        vec* s = state.data();
        vec add_carry = Ops::zero();  // all-ones lanes carry one into the next word
        vec hp_carry = Ops::broadcast(1);
        vec hn_carry = Ops::zero();
        vec hp = Ops::zero(), hn = Ops::zero();
        for_each_word<Ops>(rows, state.words(), sym, [&](size_t k, vec match) {
            const vec vp = s[2 * k], vn = s[2 * k + 1];
            const vec x = Ops::or_(match, vn);
            const vec a = Ops::and_(x, vp);
            const vec partial = Ops::add(vp, a);
            const vec sum = Ops::sub(partial, add_carry);
            add_carry = carry_out<Ops>(a, partial, add_carry);
            const vec d0 = Ops::or_(Ops::xor_(sum, vp), x);
            hp = Ops::or_(vn, Ops::not_(Ops::or_(d0, vp)));
            hn = Ops::and_(vp, d0);
            const vec hps = Ops::or_(Ops::shl1(hp), hp_carry);
            s[2 * k + 1] = Ops::and_(d0, hps);
            s[2 * k] = Ops::or_(Ops::or_(Ops::shl1(hn), hn_carry), Ops::not_(Ops::or_(d0, hps)));
            hp_carry = Ops::shr63(hp);
            hn_carry = Ops::shr63(hn);
        });
        hp_last = hp;
        hn_last = hn;
    }
};

template <typename Ops>
void kernel(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
            const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    run_word_lanes<LevenshteinLanes, Ops>("levenshtein_simd_kernel: query longer than 4096 bytes",
                                          query, q, targets, lengths, count, cutoffs, out);
}

}  // namespace

void levenshtein_simd_kernel(const uint8_t* query, uint64_t query_length,
                             const uint8_t* const* targets, const uint64_t* target_lengths,
                             uint64_t count, const int64_t* cutoffs, int64_t* out) {
    kernel<Avx2WordOps>(query, query_length, targets, target_lengths, count, cutoffs, out);
}

}  // namespace morvane
