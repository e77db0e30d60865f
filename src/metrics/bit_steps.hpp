// The recurrence steps of the bit-parallel metrics, each written once over a
// word-operation set W: one 64-bit word (pair and blocked kernels), four
// 64-bit words with one target each (word-lane kernels), or lanes of 8 to 64
// bits with one query each (packed patterns).
//
// A query of several words runs the step word by word from the lowest and
// links the words by carries: the addition's carry and the top bits of the
// shifted vectors. A one-word set starts every step with the constant
// carries and never computes the carries out.
//
// W provides, all static:
//   word, carry                 a word; the addition's carry
//   zero(), low_bit()           0 and 1 in every word or lane
//   or_, and_, xor_, sub        bitwise and modular lane arithmetic
//   not_(a), andnot(a, b)       ~a and ~a & b
//   add_carry(y, x, c)          x + y + c, c becomes the carry out
//   shl1_carry(a, c)            (a << 1) | c, c becomes the top bit of a
#pragma once
#include <x86intrin.h>

#include <cstdint>

namespace morvane::bit_steps {

// Words of a longer query, linked by carries.
struct LinkedWords {
    using word = uint64_t;
    using carry = unsigned char;
    static word zero() { return 0; }
    static word low_bit() { return 1; }
    static word or_(word a, word b) { return a | b; }
    static word and_(word a, word b) { return a & b; }
    static word xor_(word a, word b) { return a ^ b; }
    static word sub(word a, word b) { return a - b; }
    static word not_(word a) { return ~a; }
    static word andnot(word a, word b) { return ~a & b; }
    static word add_carry(word y, word x, carry& c) {
        unsigned long long sum;
        c = _addcarry_u64(c, x, y, &sum);
        return sum;
    }
    static word shl1_carry(word a, word& c) {
        const word out = (a << 1) | c;
        c = a >> 63;
        return out;
    }
};

// A query of at most 64 symbols: the carries in stay constant.
struct OneWord : LinkedWords {
    static word add_carry(word y, word x, carry&) { return x + y; }
    static word shl1_carry(word a, const word& c) { return (a << 1) | c; }
};

// Vector words: the bitwise and lane operations come from the vector set.
template <typename Ops>
struct VectorWords {
    using word = typename Ops::vec;
    static word zero() { return Ops::zero(); }
    static word low_bit() { return Ops::broadcast(1); }
    static word or_(word a, word b) { return Ops::or_(a, b); }
    static word and_(word a, word b) { return Ops::and_(a, b); }
    static word xor_(word a, word b) { return Ops::xor_(a, b); }
    static word sub(word a, word b) { return Ops::sub(a, b); }
    static word andnot(word a, word b) { return Ops::andnot(a, b); }
};

// Four 64-bit words, one per target, of a longer query; a carry lane is all
// ones for one. x + y wraps when the partial sum is below y; the carry in
// wraps it only when the partial sum is all ones, so the carry chain from
// word to word is one and and one or long.
template <typename Ops>
struct LinkedLanes : VectorWords<Ops> {
    using word = typename Ops::vec;
    using carry = typename Ops::vec;
    static word not_(word a) { return Ops::not_(a); }
    static word add_carry(word y, word x, carry& c) {
        const word partial = Ops::add(x, y);
        const word sum = Ops::sub(partial, c);
        const word ones = Ops::broadcast(~uint64_t(0));
        c = Ops::or_(Ops::gt_unsigned(y, partial), Ops::and_(Ops::eq(partial, ones), c));
        return sum;
    }
    static word shl1_carry(word a, word& c) {
        const word out = Ops::or_(Ops::shl1(a), c);
        c = Ops::shr63(a);
        return out;
    }
};

// Lanes of 8 to 64 bits, one query of at most one lane each.
template <typename L>
struct PackedLanes : VectorWords<L> {
    using word = typename L::vec;
    using carry = int;  // never used: a lane holds the whole query
    static word not_(word a) { return L::andnot(a, L::ones()); }
    static word add_carry(word y, word x, carry&) { return L::add(x, y); }
    static word shl1_carry(word a, const word& c) { return L::or_(L::add(a, a), c); }
};

// The carries into the lowest word of a step: the top row grows by one per
// target symbol (HP carries a one), nothing else carries.
template <typename W>
struct Carries {
    typename W::carry add{};
    typename W::word hp = W::low_bit();
    typename W::word hn = W::zero();
    typename W::word tr = W::zero();
};

// One word of an edit-distance step (Hyyro's formulation of Myers' kernel):
// match mask x of the target symbol, VP and VN updated in place, HP and HN
// of the word left for the score row, D0 returned. `tr` joins D0: the
// transposition term of OSA, zero for Levenshtein. VP and VN never share a
// bit, so (x | VN) & VP = x & VP.
template <typename W>
inline typename W::word edit_step(typename W::word x, typename W::word tr,
                                  typename W::word& vp, typename W::word& vn, Carries<W>& c,
                                  typename W::word& hp, typename W::word& hn) {
    using word = typename W::word;
    const word sum = W::add_carry(W::and_(x, vp), vp, c.add);
    const word d0 = W::or_(W::or_(W::xor_(sum, vp), x), W::or_(vn, tr));
    hp = W::or_(vn, W::not_(W::or_(d0, vp)));
    hn = W::and_(vp, d0);
    const word hps = W::shl1_carry(hp, c.hp);
    const word hns = W::shl1_carry(hn, c.hn);
    vn = W::and_(d0, hps);
    vp = W::or_(hns, W::not_(W::or_(d0, hps)));
    return d0;
}

// The OSA transposition term of one word: a match one row below a match of
// the previous symbol that was not already on a zero-cost diagonal,
// (~D0prev & x) shifted up by one and kept where the previous symbol matched.
template <typename W>
inline typename W::word transposition(typename W::word x, typename W::word d0_prev,
                                      typename W::word pm_prev, Carries<W>& c) {
    return W::and_(W::shl1_carry(W::andnot(d0_prev, x), c.tr), pm_prev);
}

// One word of an LCS step (Hyyro): V keeps a one per query position still
// unmatched, `match` is the match mask of the target symbol.
template <typename W>
inline typename W::word lcs_step(typename W::word v, typename W::word match,
                                 typename W::carry& c) {
    const typename W::word u = W::and_(v, match);
    return W::or_(W::add_carry(u, v, c), W::sub(v, u));
}

}  // namespace morvane::bit_steps
