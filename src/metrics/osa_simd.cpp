#include "metrics/osa_simd.hpp"

#include <stdexcept>

#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

template <typename Ops>
struct OsaLanes {
    using vec = typename Ops::vec;
    const uint64_t* table;
    uint64_t q;
    vec vp, vn, d0_prev, pm_prev;

    void reset() {
        vp = Ops::broadcast(q == 64 ? ~uint64_t(0) : (uint64_t(1) << q) - 1);
        vn = Ops::zero();
        d0_prev = Ops::zero();
        pm_prev = Ops::zero();
    }

    void step(vec index, vec& hp_out, vec& hn_out) {
        const vec x = Ops::gather(table, index);
        // Transposition: a match here that sits one position after a match of
        // the previous symbol which was not already on a zero-cost diagonal.
        const vec tr = Ops::and_(Ops::shl1(Ops::andnot(d0_prev, x)), pm_prev);
        const vec sum = Ops::add(Ops::and_(x, vp), vp);
        const vec d0 = Ops::or_(Ops::or_(Ops::xor_(sum, vp), x), Ops::or_(vn, tr));
        const vec hp = Ops::or_(vn, Ops::not_(Ops::or_(d0, vp)));
        const vec hn = Ops::and_(vp, d0);
        const vec hps = Ops::or_(Ops::shl1(hp), Ops::broadcast(1));
        vp = Ops::or_(Ops::shl1(hn), Ops::not_(Ops::or_(d0, hps)));
        vn = Ops::and_(d0, hps);
        d0_prev = d0;
        pm_prev = x;
        hp_out = hp;
        hn_out = hn;
    }
};

template <typename Ops>
void kernel(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
            const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    if (answered_without_query(q, lengths, count, out)) return;
    if (q > 64) throw std::invalid_argument("osa_simd_kernel: query longer than 64 bytes");
    uint64_t table[256] = {};
    for (uint64_t i = 0; i < q; ++i) table[query[i]] |= uint64_t(1) << i;
    OsaLanes<Ops> lanes{table, q, {}, {}, {}, {}};
    run_groups<Ops>(lanes, q, targets, lengths, count, cutoffs, out);
}

}  // namespace

void osa_simd_kernel(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                     const uint64_t* target_lengths, uint64_t count, const int64_t* cutoffs,
                     int64_t* out) {
    kernel<Avx2WordOps>(query, query_length, targets, target_lengths, count, cutoffs, out);
}

}  // namespace morvane
