#include "metrics/indel_simd.hpp"

#include <cassert>

#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

template <typename Ops>
void indel_lanes(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                 const uint64_t* lengths, uint64_t count, int64_t* out) {
    using vec = typename Ops::vec;
    uint64_t table[256] = {};
    for (uint64_t i = 0; i < qlen; ++i) table[query[i]] |= uint64_t(1) << i;
    const uint64_t mask_word = qlen == 64 ? ~uint64_t(0) : (uint64_t(1) << qlen) - 1;
    const vec mask = Ops::broadcast(mask_word);

    for (uint64_t g = 0; g < count; g += Ops::lanes) {
        const uint64_t lanes = count - g < uint64_t(Ops::lanes) ? count - g : Ops::lanes;
        const uint8_t* lane_data[4] = {nullptr, nullptr, nullptr, nullptr};
        uint64_t lane_len[4] = {0, 0, 0, 0};
        uint64_t longest = 0;
        for (uint64_t k = 0; k < lanes; ++k) {
            lane_data[k] = targets[g + k];
            lane_len[k] = lengths[g + k];
            if (lane_len[k] > longest) longest = lane_len[k];
        }
        const vec len_v = Ops::set(lane_len[0], lane_len[1], lane_len[2], lane_len[3]);
        vec v = mask;
        for (uint64_t i = 0; i < longest; ++i) {
            uint64_t sym[4];
            for (int k = 0; k < 4; ++k) sym[k] = i < lane_len[k] ? lane_data[k][i] : 0;
            // Lanes past their end keep V whatever they read.
            const vec active = Ops::gt_unsigned(len_v, Ops::broadcast(i));
            const vec word = Ops::gather(table, Ops::set(sym[0], sym[1], sym[2], sym[3]));
            const vec u = Ops::and_(v, word);
            const vec next = Ops::and_(mask, Ops::or_(Ops::add(v, u), Ops::sub(v, u)));
            v = Ops::or_(Ops::and_(active, next), Ops::andnot(active, v));
        }
        uint64_t vw[4];
        Ops::store(vw, v);
        for (uint64_t k = 0; k < lanes; ++k)
            out[g + k] = int64_t(lane_len[k] + 2 * uint64_t(__builtin_popcountll(vw[k])) - qlen);
    }
}

// Queries of 1 to 64 words (W of them; 0: a run-time count, whose state
// lives in `buffer`): the LCS step word by word, the carry of each word's
// addition passed to the next one. Bits above the query only ever receive
// carries: they start as ones and are masked off at the end.
template <typename Ops, int W>
void indel_word_lanes(const uint64_t* rows, uint64_t qlen, const uint8_t* const* targets,
                      const uint64_t* lengths, uint64_t count, typename Ops::vec* buffer,
                      int64_t* out) {
    using vec = typename Ops::vec;
    WordState<Ops, W, 1> state(buffer, size_t((qlen + 63) / 64));
    const size_t words = state.words();
    vec* v = state.data();
    const unsigned r = unsigned(qlen - 64 * (words - 1));
    const uint64_t last_mask = r == 64 ? ~uint64_t(0) : (uint64_t(1) << r) - 1;
    const vec ones = Ops::broadcast(~uint64_t(0));

    for (uint64_t g = 0; g < count; g += Ops::lanes) {
        const uint64_t lanes = count - g < uint64_t(Ops::lanes) ? count - g : Ops::lanes;
        const uint8_t* lane_data[4] = {nullptr, nullptr, nullptr, nullptr};
        uint64_t lane_len[4] = {0, 0, 0, 0};
        uint64_t longest = 0;
        for (uint64_t k = 0; k < lanes; ++k) {
            lane_data[k] = targets[g + k];
            lane_len[k] = lengths[g + k];
            if (lane_len[k] > longest) longest = lane_len[k];
        }
        const vec len_v = Ops::set(lane_len[0], lane_len[1], lane_len[2], lane_len[3]);
        for (size_t k = 0; k < words; ++k) v[k] = ones;
        for (uint64_t i = 0; i < longest; ++i) {
            const uint64_t sym[4] = {i < lane_len[0] ? lane_data[0][i] : 0u,
                                     i < lane_len[1] ? lane_data[1][i] : 0u,
                                     i < lane_len[2] ? lane_data[2][i] : 0u,
                                     i < lane_len[3] ? lane_data[3][i] : 0u};
            // Lanes past their end keep V whatever they read.
            const vec active = Ops::gt_unsigned(len_v, Ops::broadcast(i));
            vec carry = Ops::zero();  // all-ones lanes carry one into the next word
            for_each_word<Ops>(rows, words, sym, [&](size_t k, vec match) {
                const vec vk = v[k];
                const vec u = Ops::and_(vk, match);
                const vec partial = Ops::add(vk, u);
                const vec sum = Ops::sub(partial, carry);
                carry = carry_out<Ops>(u, partial, carry);
                const vec next = Ops::or_(sum, Ops::sub(vk, u));
                v[k] = Ops::or_(Ops::and_(active, next), Ops::andnot(active, vk));
            });
        }
        uint64_t zeros[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < words; ++k) {
            uint64_t vw[4];
            Ops::store(vw, v[k]);
            const uint64_t mask = k + 1 == words ? last_mask : ~uint64_t(0);
            for (int l = 0; l < 4; ++l) zeros[l] += uint64_t(__builtin_popcountll(vw[l] & mask));
        }
        for (uint64_t l = 0; l < lanes; ++l)
            out[g + l] = int64_t(lane_len[l] + 2 * zeros[l] - qlen);
    }
}

template <typename Ops>
void indel_words(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                 const uint64_t* lengths, uint64_t count, int64_t* out) {
    with_word_count((qlen + 63) / 64, [&](auto w) {
        constexpr int W = decltype(w)::value;
        with_match_rows<Ops, W, 1>(query, qlen, [&](const uint64_t* rows, typename Ops::vec* buffer) {
            indel_word_lanes<Ops, W>(rows, qlen, targets, lengths, count, buffer, out);
        });
    });
}

static_assert(indel_words_simd_max_query == 64 * word_lanes_max_words);

}  // namespace

void indel_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                       const uint64_t* lengths, uint64_t count, int64_t* out) {
    assert(qlen <= indel_simd_max_query);
    indel_lanes<Avx2WordOps>(query, qlen, targets, lengths, count, out);
}

void indel_words_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                             const uint64_t* lengths, uint64_t count, int64_t* out) {
    assert(qlen >= 1 && qlen <= indel_words_simd_max_query);
    indel_words<Avx2WordOps>(query, qlen, targets, lengths, count, out);
}

}  // namespace morvane
