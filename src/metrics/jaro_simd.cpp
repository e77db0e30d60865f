#include "metrics/jaro_simd.hpp"

#include <cassert>

#include "metrics/bit_count.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/many_target_lanes.hpp"
#include "simd/avx2_word_ops.hpp"

namespace morvane {

namespace {

using Ops = Avx2WordOps;
using vec = Ops::vec;

// Match rows of the query: four words per symbol (query positions 64w ..
// 64w + 63 in word w), symbol 256 for a lane past its end, whose row is zero;
// three words of padding for the loads of for_each_word.
constexpr uint64_t row_words = 4;
constexpr uint64_t past_end = 256;
using MatchRows = uint64_t[(past_end + 1) * row_words + 3];

vec select(vec mask, vec a, vec b) { return Ops::or_(Ops::and_(mask, a), Ops::andnot(mask, b)); }

// Jaro of up to four targets: QW query words in `rows`, TW target words.
// Target-driven matching: each target position takes the smallest unmatched
// query position in its window that holds the same symbol.
template <int QW, int TW>
void jaro_simd_kernel(const uint64_t* rows, const uint8_t* query, uint64_t qlen,
                      const LaneGroup& group, double* out) {
    uint64_t window[4];
    const uint64_t steps = group.steps;
    for (int k = 0; k < 4; ++k) window[k] = jaro_window(qlen, group.len[k]);
    const vec ones = Ops::broadcast(~uint64_t(0));
    const vec zero = Ops::zero();
    const vec w = Ops::set(window[0], window[1], window[2], window[3]);
    const vec w1 = Ops::add(w, Ops::broadcast(1));
    const vec qlen_v = Ops::broadcast(qlen);
    const vec c63 = Ops::broadcast(63);
    const vec c64 = Ops::broadcast(64);

    vec matched[QW];
    vec flags[TW];
    for (int q = 0; q < QW; ++q) matched[q] = zero;
    for (int r = 0; r < TW; ++r) flags[r] = zero;

    for (uint64_t i = 0; i < steps; ++i) {
        uint64_t sym[4];
        group.symbols(i, sym, past_end);
        const vec iv = Ops::broadcast(i);
        const vec lo = Ops::and_(Ops::gt_unsigned(iv, w), Ops::sub(iv, w));
        const vec reach = Ops::add(iv, w1);
        const vec hi = select(Ops::gt_unsigned(reach, qlen_v), qlen_v, reach);
        vec taken = zero;
        for_each_word<Ops>(rows, row_words, 0, QW, sym, [&](size_t q, vec x) {
            const uint64_t base = 64 * uint64_t(q);
            const uint64_t word_end = qlen < base + 64 ? qlen : base + 64;
            const vec base_v = Ops::broadcast(base);
            const vec in_word = Ops::and_(Ops::gt_unsigned(hi, base_v),
                                          Ops::gt_unsigned(Ops::broadcast(word_end), lo));
            const vec low_bound =
                select(Ops::gt_unsigned(lo, base_v), Ops::sub(lo, base_v), zero);
            const vec high_bound = select(Ops::gt_unsigned(hi, Ops::broadcast(base + 64)), c64,
                                          Ops::sub(hi, base_v));
            const vec shl = select(in_word, low_bound, c63);
            const vec shr = select(in_word, Ops::sub(c64, high_bound), c63);
            const vec window_mask = Ops::and_(Ops::shlv(ones, shl), Ops::shrv(ones, shr));
            const vec cand = Ops::andnot(matched[q], Ops::and_(x, window_mask));
            const vec nonzero = Ops::not_(Ops::eq(cand, zero));
            const vec lowest = Ops::and_(cand, Ops::sub(zero, cand));
            matched[q] = Ops::or_(matched[q], Ops::and_(lowest, Ops::andnot(taken, nonzero)));
            taken = Ops::or_(taken, nonzero);
        });
        const int r = int(i / 64);
        flags[r] = Ops::or_(flags[r], Ops::and_(taken, Ops::broadcast(uint64_t(1) << (i % 64))));
    }

    uint64_t m_words[QW][4];
    uint64_t f_words[TW][4];
    for (int q = 0; q < QW; ++q) Ops::store(m_words[q], matched[q]);
    for (int r = 0; r < TW; ++r) Ops::store(f_words[r], flags[r]);

    for (uint64_t k = 0; k < group.present; ++k) {
        const uint64_t tlen = group.len[k];
        if (qlen == 0 || tlen == 0) {
            out[k] = qlen == 0 && tlen == 0 ? 1.0 : 0.0;
            continue;
        }
        uint64_t c = 0;
        for (int q = 0; q < QW; ++q) c += count_bits(m_words[q][k]);
        if (c == 0) {
            out[k] = 0.0;
            continue;
        }
        // Pair the matched query and target positions in ascending order.
        // A step that matches sets one query bit and flags its one target
        // position, so the lane holds as many flags as matched query bits:
        // the flags run out with the last matched bit and r stays below TW.
        uint64_t t = 0;
        int r = 0;
        uint64_t f = f_words[0][k];
        for (int q = 0; q < QW; ++q) {
            for (uint64_t mq = m_words[q][k]; mq != 0; mq &= mq - 1) {
                while (f == 0 && r + 1 < TW) f = f_words[++r][k];
                assert(f != 0);
                const uint64_t qpos = 64 * uint64_t(q) + uint64_t(__builtin_ctzll(mq));
                const uint64_t tpos = 64 * uint64_t(r) + uint64_t(__builtin_ctzll(f));
                f &= f - 1;
                t += uint64_t(query[qpos] != group.ptr[k][tpos]);
            }
        }
        out[k] = jaro_from_counts(c, t, qlen, tlen);
    }
}

// Counts c and t of one lane from its matched query word and target flags,
// then the Jaro value; shared by the one-word path below.
double one_word_lane_result(const uint8_t* query, uint64_t qlen, const uint8_t* target,
                            uint64_t tlen, uint64_t matched, uint64_t flags) {
    if (qlen == 0 || tlen == 0) return qlen == 0 && tlen == 0 ? 1.0 : 0.0;
    const uint64_t c = count_bits(matched);
    if (c == 0) return 0.0;
    uint64_t t = 0;
    for (uint64_t mq = matched, f = flags; mq != 0; mq &= mq - 1, f &= f - 1)
        t += uint64_t(query[__builtin_ctzll(mq)] != target[__builtin_ctzll(f)]);
    return jaro_from_counts(c, t, qlen, tlen);
}

// Query and every target of at most 64 bytes: one query word, one target
// word. The window of step i is the lane's 2w + 1 bits placed at i - w (a
// shift left by i - w or right by w - i; the other count wraps past 63 and
// gives zero), clipped to the query.
void jaro_one_word_groups(const uint64_t* rows, const uint8_t* query, uint64_t qlen,
                          const uint8_t* const* targets, const uint64_t* lengths,
                          uint64_t count, double* out) {
    const vec zero = Ops::zero();
    const vec one = Ops::broadcast(1);
    const vec query_mask = Ops::broadcast(qlen == 64 ? ~uint64_t(0) : (uint64_t(1) << qlen) - 1);
    for_each_lane_group(targets, lengths, count, [&](uint64_t g, const LaneGroup& group) {
        const uint64_t steps = group.steps;
        uint64_t window[4], span[4];
        for (int k = 0; k < 4; ++k) {
            window[k] = jaro_window(qlen, group.len[k]);  // at most 31 here
            span[k] = (uint64_t(1) << (2 * window[k] + 1)) - 1;
        }
        const vec w = Ops::set(window[0], window[1], window[2], window[3]);
        const vec pattern = Ops::set(span[0], span[1], span[2], span[3]);
        vec iv = zero, bit = one, matched = zero, flags = zero;
        for (uint64_t i = 0; i < steps; ++i) {
            uint64_t sym[4];
            group.symbols(i, sym, past_end);
            for_each_word<Ops>(rows, row_words, 0, 1, sym, [&](size_t, vec word) {
                const vec window_mask = Ops::and_(
                    query_mask, Ops::or_(Ops::shlv(pattern, Ops::sub(iv, w)),
                                         Ops::shrv(pattern, Ops::sub(w, iv))));
                const vec cand = Ops::andnot(matched, Ops::and_(word, window_mask));
                matched = Ops::or_(matched, Ops::and_(cand, Ops::sub(zero, cand)));
                flags = Ops::or_(flags, Ops::andnot(Ops::eq(cand, zero), bit));
            });
            bit = Ops::shl1(bit);
            iv = Ops::add(iv, one);
        }
        uint64_t m_words[4], f_words[4];
        Ops::store(m_words, matched);
        Ops::store(f_words, flags);
        for (uint64_t k = 0; k < group.present; ++k)
            out[g + k] = one_word_lane_result(query, qlen, group.ptr[k], group.len[k],
                                              m_words[k], f_words[k]);
    });
}

uint64_t words_of(uint64_t length) { return length <= 64 ? 1 : (length + 63) / 64; }

template <int QW>
using KernelFn = void (*)(const uint64_t*, const uint8_t*, uint64_t, const LaneGroup&, double*);

template <int QW>
KernelFn<QW> pick_target_words(uint64_t tw) {
    switch (tw) {
        case 1: return jaro_simd_kernel<QW, 1>;
        case 2: return jaro_simd_kernel<QW, 2>;
        case 3: return jaro_simd_kernel<QW, 3>;
        default: return jaro_simd_kernel<QW, 4>;
    }
}

template <int QW>
void jaro_groups(KernelFn<QW> kernel, const uint64_t* rows, const uint8_t* query, uint64_t qlen,
                 const uint8_t* const* targets, const uint64_t* lengths, uint64_t count,
                 double* out) {
    for_each_lane_group(targets, lengths, count, [&](uint64_t g, const LaneGroup& group) {
        kernel(rows, query, qlen, group, out + g);
    });
}

}  // namespace

void jaro_simd_dispatch(const uint8_t* query, uint64_t qlen, const uint8_t* const* targets,
                        const uint64_t* lengths, uint64_t count, uint64_t longest, double* out) {
    assert(qlen <= jaro_simd_max_length);
    assert(longest <= jaro_simd_max_length);
#ifndef NDEBUG
    for (uint64_t i = 0; i < count; ++i) assert(lengths[i] <= longest);
#endif
    if (count == 0) return;
    const uint64_t qw = words_of(qlen), tw = words_of(longest);
    MatchRows rows = {};
    for (uint64_t i = 0; i < qlen; ++i)
        rows[query[i] * row_words + i / 64] |= uint64_t(1) << (i % 64);
    if (qw == 1 && tw == 1) {
        jaro_one_word_groups(rows, query, qlen, targets, lengths, count, out);
        return;
    }
    // A short query with long targets runs the two-word kernels; its second
    // pattern word stays zero.
    switch (qw) {
        case 1:
        case 2:
            jaro_groups<2>(pick_target_words<2>(tw), rows, query, qlen, targets, lengths, count,
                           out);
            break;
        case 3:
            jaro_groups<3>(pick_target_words<3>(tw), rows, query, qlen, targets, lengths, count,
                           out);
            break;
        default:
            jaro_groups<4>(pick_target_words<4>(tw), rows, query, qlen, targets, lengths, count,
                           out);
            break;
    }
}

}  // namespace morvane
