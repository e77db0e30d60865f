#include "metrics/osa_simd.hpp"

#include "metrics/bit_steps.hpp"
#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

// W words per lane (0: a run-time count). A transposition is a match that
// sits one position after a match of the previous symbol which was not
// already on a zero-cost diagonal. The step runs over the words in ascending
// order, passing the carries of the addition, of the HP and HN shifts and of
// the transposition shift from each word to the next.
template <typename Ops, int W>
struct OsaLanes {
    using vec = typename Ops::vec;
    static constexpr int state_per_word = 4;  // VP, VN, D0 and match word of the previous step
    const uint64_t* rows;
    uint64_t q;
    WordState<Ops, W, state_per_word> state;

    OsaLanes(const uint64_t* rows_, uint64_t q_, vec* buffer)
        : rows(rows_), q(q_), state(buffer, size_t((q_ + 63) / 64)) {}

    void reset() { state.reset_ones_then_zeros(q); }

    void step(const uint64_t* sym, vec& hp_last, vec& hn_last) {
        using Words = bit_steps::LinkedLanes<Ops>;
        vec* s = state.data();
        bit_steps::Carries<Words> carry;
        vec hp = Ops::zero(), hn = Ops::zero();
        for_each_word<Ops>(rows, state.words(), sym, [&](size_t k, vec x) {
            vec* w = s + 4 * k;
            const vec tr = bit_steps::transposition<Words>(x, w[2], w[3], carry);
            w[2] = bit_steps::edit_step<Words>(x, tr, w[0], w[1], carry, hp, hn);
            w[3] = x;
        });
        hp_last = hp;
        hn_last = hn;
    }
};

static_assert(osa_words_simd_max_query == 64 * word_lanes_max_words);

template <typename Ops>
void words_kernel(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
                  const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    run_word_lanes<OsaLanes, Ops>("osa_words_simd_kernel: query longer than 4096 bytes", query,
                                      q, targets, lengths, count, cutoffs, out);
}

template <typename Ops>
void kernel(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
            const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    run_one_word_lanes<OsaLanes, Ops>("osa_simd_kernel: query longer than 64 bytes", query, q,
                                          targets, lengths, count, cutoffs, out);
}

}  // namespace

void osa_simd_kernel(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                     const uint64_t* target_lengths, uint64_t count, const int64_t* cutoffs,
                     int64_t* out) {
    kernel<Avx2WordOps>(query, query_length, targets, target_lengths, count, cutoffs, out);
}

void osa_words_simd_kernel(const uint8_t* query, uint64_t query_length,
                           const uint8_t* const* targets, const uint64_t* target_lengths,
                           uint64_t count, const int64_t* cutoffs, int64_t* out) {
    words_kernel<Avx2WordOps>(query, query_length, targets, target_lengths, count, cutoffs, out);
}

}  // namespace morvane
