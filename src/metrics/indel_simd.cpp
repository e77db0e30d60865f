#include "metrics/indel_simd.hpp"

#include <cassert>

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

}  // namespace

void indel_simd_kernel(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                       const uint64_t* lengths, uint64_t count, int64_t* out) {
    assert(qlen <= indel_simd_max_query);
    indel_lanes<Avx2WordOps>(query, qlen, targets, lengths, count, out);
}

}  // namespace morvane
