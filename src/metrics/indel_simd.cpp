#include "metrics/indel_simd.hpp"

#include <cassert>

#include "metrics/bit_count.hpp"
#include "metrics/bit_steps.hpp"
#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

// W words per lane (0: a run-time count, whose state lives in `buffer`):
// the LCS step word by word, the carry of each word's addition passed to the
// next one. Bits above the query only ever receive carries: they start as
// ones and are masked off at the end.
template <typename Ops, int W>
struct IndelLanes {
    using vec = typename Ops::vec;
    static constexpr int state_per_word = 1;  // V
    const uint64_t* rows;
    uint64_t q;
    WordState<Ops, W, state_per_word> state;

    IndelLanes(const uint64_t* rows_, uint64_t q_, vec* buffer)
        : rows(rows_), q(q_), state(buffer, size_t((q_ + 63) / 64)) {}

    void reset() {
        vec* v = state.data();
        for (size_t k = 0; k < state.words(); ++k) v[k] = Ops::broadcast(~uint64_t(0));
    }

    // Lanes that are not active keep V whatever they read.
    void step(const uint64_t* sym, vec active) {
        vec* v = state.data();
        vec carry = Ops::zero();  // all-ones lanes carry one into the next word
        for_each_word<Ops>(rows, state.words(), sym, [&](size_t k, vec match) {
            const vec vk = v[k];
            const vec next = bit_steps::lcs_step<bit_steps::LinkedLanes<Ops>>(vk, match, carry);
            v[k] = Ops::or_(Ops::and_(active, next), Ops::andnot(active, vk));
        });
    }

    // Set bits of V within the query, per lane.
    void set_bits(uint64_t* count) {
        const size_t words = state.words();
        const unsigned r = unsigned(q - 64 * (words - 1));
        const uint64_t last_mask = r == 64 ? ~uint64_t(0) : (uint64_t(1) << r) - 1;
        const vec* v = state.data();
        for (int l = 0; l < 4; ++l) count[l] = 0;
        for (size_t k = 0; k < words; ++k) {
            uint64_t vw[4];
            Ops::store(vw, v[k]);
            const uint64_t mask = k + 1 == words ? last_mask : ~uint64_t(0);
            for (int l = 0; l < 4; ++l) count[l] += count_bits(vw[l] & mask);
        }
    }
};

// Indel distance of the query (q >= 1 symbols, W words) to every target:
// target length + query length - 2 LCS, the LCS being the query length less
// the set bits of V.
template <typename Ops, int W>
void indel_groups(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
                  const uint64_t* lengths, uint64_t count, int64_t* out) {
    using vec = typename Ops::vec;
    with_match_rows<Ops, W, IndelLanes<Ops, W>::state_per_word>(
        query, q, [&](const uint64_t* rows, vec* buffer) {
            IndelLanes<Ops, W> lanes(rows, q, buffer);
            auto group_distances = [&](uint64_t base, const LaneGroup& group) {
                const vec length_v = Ops::load(group.len);
                lanes.reset();
                for (uint64_t j = 0; j < group.steps; ++j) {
                    uint64_t sym[4];
                    group.symbols(j, sym);
                    lanes.step(sym, Ops::gt_unsigned(length_v, Ops::broadcast(j)));
                }
                uint64_t set[4];
                lanes.set_bits(set);
                for (unsigned l = 0; l < group.present; ++l)
                    out[base + l] = int64_t(group.len[l] + 2 * set[l] - q);
            };
            for_each_lane_group(targets, lengths, count, group_distances);
        });
}

static_assert(indel_words_simd_max_query == 64 * word_lanes_max_words);

}  // namespace

void indel_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                       const uint64_t* lengths, uint64_t count, int64_t* out) {
    assert(qlen <= indel_simd_max_query);
    if (answered_without_query(qlen, lengths, count, out)) return;
    indel_groups<Avx2WordOps, 1>(query, qlen, targets, lengths, count, out);
}

void indel_words_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                             const uint64_t* lengths, uint64_t count, int64_t* out) {
    assert(qlen >= 1 && qlen <= indel_words_simd_max_query);
    with_word_count((qlen + 63) / 64, [&](auto w) {
        indel_groups<Avx2WordOps, decltype(w)::value>(query, qlen, targets, lengths, count, out);
    });
}

}  // namespace morvane
