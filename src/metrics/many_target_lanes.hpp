// Group driver of the many-target bit-parallel kernels: targets are taken
// four at a time, one per 64-bit lane, and every lane runs the same step on
// its own target symbol. Kernel units only (needs the vector instruction set).
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "scoring/checked_size.hpp"
#include "scoring/stop_poll.hpp"
#include "simd/aligned_allocator.hpp"

namespace morvane {
namespace {

// No targets, or an empty query: each target's distance is its length. True
// when the call is answered here.
inline bool answered_without_query(uint64_t q, const uint64_t* lengths, uint64_t count,
                                   int64_t* out) {
    if (q != 0) return count == 0;
    for (uint64_t i = 0; i < count; ++i) out[i] = int64_t(lengths[i]);
    return true;
}

// Up to four targets, one per lane; lanes past `present` hold empty targets.
struct LaneGroup {
    unsigned present = 0;
    const uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
    uint64_t len[4] = {0, 0, 0, 0};
    uint64_t steps = 0;  // the longest length

    LaneGroup(const uint8_t* const* targets, const uint64_t* lengths, unsigned present_)
        : present(present_) {
        for (unsigned l = 0; l < present; ++l) {
            ptr[l] = targets[l];
            len[l] = lengths[l];
            if (len[l] > steps) steps = len[l];
        }
    }

    // Symbol j of each lane, `past_end` past a lane's end.
    void symbols(uint64_t j, uint64_t* sym, uint64_t past_end = 0) const {
        sym[0] = j < len[0] ? ptr[0][j] : past_end;
        sym[1] = j < len[1] ? ptr[1][j] : past_end;
        sym[2] = j < len[2] ? ptr[2][j] : past_end;
        sym[3] = j < len[3] ? ptr[3][j] : past_end;
    }
};

// Calls fn(base, group) for the targets base .. base + 3, base = 0, 4, ...
// A stop is polled after each group, counting a step as four lanes of one
// 64-bit word (a lower bound: a longer query only polls less often).
template <typename Fn>
inline void for_each_lane_group(const uint8_t* const* targets, const uint64_t* lengths,
                                uint64_t count, Fn&& fn) {
    StopPoll poll;
    for (uint64_t base = 0; base < count; base += 4) {
        const LaneGroup group(targets + base, lengths + base,
                              unsigned(count - base < 4 ? count - base : 4));
        fn(base, group);
        poll.cells(group.steps * 4 * 64);
    }
}

// Runs `lanes` (a step policy over `Ops`) on every group of four targets.
//
// The policy provides:
//   void reset();                          // fresh state for a new group
//   void step(const uint64_t* sym, vec& hp, vec& hn);
//       // one target symbol per lane (sym[0..4)); HP and HN of the last query word
// A lane's score starts at q and moves only while the lane is active (its
// target still has symbols) and, with cutoffs, not done. A negative cutoff
// means no cutoff for that target.
template <typename Ops, typename Lanes>
void run_groups(Lanes& lanes, uint64_t q, const uint8_t* const* targets, const uint64_t* lengths,
                uint64_t count, const int64_t* cutoffs, int64_t* out) {
    using vec = typename Ops::vec;
    const vec one = Ops::broadcast(1);
    const vec last_bit = Ops::broadcast(uint64_t(1) << ((q - 1) % 64));
    // Bounds never reached by a score: a lane without a cutoff is never done.
    const uint64_t unreachable = uint64_t(INT64_MAX);

    for_each_lane_group(targets, lengths, count, [&](uint64_t base, const LaneGroup& group) {
        uint64_t present_bits[4] = {0, 0, 0, 0};
        uint64_t bound[4] = {0, 0, 0, 0};
        for (unsigned l = 0; l < group.present; ++l) {
            present_bits[l] = ~uint64_t(0);
            if (cutoffs) {
                const int64_t c = cutoffs[base + l];
                const uint64_t len = group.len[l];
                bound[l] = c < 0 ? unreachable : uint64_t(c) + (len == 0 ? 0 : len - 1);
            }
        }
        const vec present_mask = Ops::load(present_bits);
        const vec length_v = Ops::load(group.len);
        vec bound_v = Ops::load(bound);
        vec done = Ops::zero();
        vec score = Ops::broadcast(q);
        lanes.reset();

        for (uint64_t j = 0; j < group.steps; ++j) {
            // Built in registers: four narrow stores read back as one vector
            // would stall store forwarding on every step.
            uint64_t sym[4];
            group.symbols(j, sym);
            vec hp, hn;
            lanes.step(sym, hp, hn);

            const vec active = Ops::gt_unsigned(length_v, Ops::broadcast(j));
            const vec moving = cutoffs ? Ops::andnot(done, active) : active;
            const vec up = Ops::eq(Ops::and_(hp, last_bit), last_bit);
            const vec down = Ops::andnot(up, Ops::eq(Ops::and_(hn, last_bit), last_bit));
            // All-ones lanes are -1: subtracting adds one, adding subtracts one.
            score = Ops::sub(score, Ops::and_(up, moving));
            score = Ops::add(score, Ops::and_(down, moving));

            if (cutoffs) {
                done = Ops::or_(done, Ops::and_(active, Ops::gt_unsigned(score, bound_v)));
                bound_v = Ops::sub(bound_v, one);
                if (Ops::all_set(Ops::or_(done, Ops::not_(active)), present_mask)) break;
            }
        }

        uint64_t score_out[4], done_out[4];
        Ops::store(score_out, score);
        Ops::store(done_out, done);
        for (unsigned l = 0; l < group.present; ++l)
            out[base + l] = done_out[l] ? cutoffs[base + l] + 1 : int64_t(score_out[l]);
    });
}


// Per-word lane state: S vectors for each 64-bit word of the query. With a
// word count W > 0 the state is a member array, kept in registers once the
// step is inlined; with W == 0 the count is known only at run time and the
// state lives in a buffer of the caller's.
template <typename Ops, int W, int S>
class WordState {
public:
    using vec = typename Ops::vec;
    WordState(vec* buffer, size_t words) : buffer_(buffer), words_(words) {}
    vec* data() {
        if constexpr (W > 0) return own_;
        else return buffer_;
    }
    size_t words() const {
        if constexpr (W > 0) return size_t(W);
        else return words_;
    }
    // The start of a query of q symbols for the Myers-type steps: each word's
    // first state vector (VP) all ones over the query's bits, the others zero.
    void reset_ones_then_zeros(uint64_t q) {
        const size_t n = words();
        vec* s = data();
        const unsigned r = unsigned(q - 64 * (n - 1));
        for (size_t k = 0; k < n; ++k) {
            s[S * k] = Ops::broadcast(~uint64_t(0));
            for (int j = 1; j < S; ++j) s[S * k + j] = Ops::zero();
        }
        if (r < 64) s[S * (n - 1)] = Ops::broadcast((uint64_t(1) << r) - 1);
    }

private:
    vec own_[W > 0 ? W * S : 1];
    vec* buffer_;
    size_t words_;
};

// Longest query of the word kernels: 64 words per lane.
constexpr uint64_t word_lanes_max_words = 64;

// Match rows of a query for the word kernels: symbol-major, `words` words
// per symbol (word w holds query positions 64w..64w+63), so that one lane's
// words k..k+3 are adjacent and four lanes' words arrive in four loads and a
// transpose, cheaper than a gather per word. Three words of padding after the
// last row let every load take four words. `rows` starts zeroed.
inline uint64_t match_rows_size(uint64_t words) {
    return checked_size_sum(checked_size_product(256, words), 3);
}

inline void fill_match_rows(const uint8_t* query, uint64_t q, uint64_t* rows) {
    const uint64_t words = (q + 63) / 64;
    for (uint64_t i = 0; i < q; ++i) rows[query[i] * words + i / 64] |= uint64_t(1) << (i % 64);
}

// Calls word(k, x) for k = begin .. end - 1 in ascending order, x holding
// match word k of each lane's symbol sym[lane]; rows of `words` words.
template <typename Ops, typename WordFn>
inline void for_each_word(const uint64_t* rows, size_t words, size_t begin, size_t end,
                          const uint64_t* sym, WordFn&& word) {
    using vec = typename Ops::vec;
    const uint64_t* r0 = rows + sym[0] * words;
    const uint64_t* r1 = rows + sym[1] * words;
    const uint64_t* r2 = rows + sym[2] * words;
    const uint64_t* r3 = rows + sym[3] * words;
    for (size_t k0 = begin; k0 < end; k0 += 4) {
        const size_t n = end - k0 < 4 ? end - k0 : 4;
        // A single word: four word loads cost less than four row loads and
        // a transpose.
        if (n == 1) {
            word(k0, Ops::set(r0[k0], r1[k0], r2[k0], r3[k0]));
            break;
        }
        vec xs[4];
        Ops::load_transposed(r0 + k0, r1 + k0, r2 + k0, r3 + k0, xs);
        for (size_t j = 0; j < n; ++j) word(k0 + j, xs[j]);
    }
}

template <typename Ops, typename WordFn>
inline void for_each_word(const uint64_t* rows, size_t words, const uint64_t* sym, WordFn&& word) {
    for_each_word<Ops>(rows, words, 0, words, sym, word);
}

// Calls fn(rows, buffer) with the query's match rows and, for a run-time
// word count (W == 0), a buffer of S vectors per word for the lane state.
// Fixed counts keep their rows on the stack; a run-time count puts rows and
// state on the heap, sized through the checked helpers.
template <typename Ops, int W, int S, typename Fn>
void with_match_rows(const uint8_t* query, uint64_t q, Fn&& fn) {
    using vec = typename Ops::vec;
    if constexpr (W > 0) {
        uint64_t rows[256 * W + 3] = {};
        fill_match_rows(query, q, rows);
        fn(static_cast<const uint64_t*>(rows), static_cast<vec*>(nullptr));
    } else {
        const uint64_t words = (q + 63) / 64;
        AlignedVector<uint64_t> rows(
            size_t(checked_buffer_elements(match_rows_size(words), sizeof(uint64_t))));
        fill_match_rows(query, q, rows.data());
        AlignedVector<uint64_t> state(size_t(checked_buffer_cells(
            words, checked_size_product(S, sizeof(vec) / sizeof(uint64_t)), sizeof(uint64_t))));
        fn(static_cast<const uint64_t*>(rows.data()), reinterpret_cast<vec*>(state.data()));
    }
}

// Calls fn(std::integral_constant<int, W>) for a query of `words` words: W is
// the count itself up to four words, 0 (a run-time count) beyond.
template <typename Fn>
void with_word_count(uint64_t words, Fn&& fn) {
    switch (words) {
        case 1: return fn(std::integral_constant<int, 1>{});
        case 2: return fn(std::integral_constant<int, 2>{});
        case 3: return fn(std::integral_constant<int, 3>{});
        case 4: return fn(std::integral_constant<int, 4>{});
        default: return fn(std::integral_constant<int, 0>{});
    }
}

// Runs the lane policy LaneState<Ops, W> on a query of W words (0: a
// run-time count) through run_groups.
template <template <typename, int> class LaneState, typename Ops, int W>
void run_lanes(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
               const uint64_t* lengths, uint64_t count, const int64_t* cutoffs, int64_t* out) {
    using Lanes = LaneState<Ops, W>;
    with_match_rows<Ops, W, Lanes::state_per_word>(
        query, q, [&](const uint64_t* rows, typename Ops::vec* buffer) {
            Lanes lanes(rows, q, buffer);
            run_groups<Ops>(lanes, q, targets, lengths, count, cutoffs, out);
        });
}

// Runs the lane policy LaneState<Ops, W> on queries of 1 to 64 words.
// `too_long` is the error of a longer query.
template <template <typename, int> class LaneState, typename Ops>
void run_word_lanes(const char* too_long, const uint8_t* query, uint64_t q,
                    const uint8_t* const* targets, const uint64_t* lengths, uint64_t count,
                    const int64_t* cutoffs, int64_t* out) {
    if (answered_without_query(q, lengths, count, out)) return;
    const uint64_t words = (q + 63) / 64;
    if (words > word_lanes_max_words) throw std::invalid_argument(too_long);
    with_word_count(words, [&](auto w) {
        run_lanes<LaneState, Ops, decltype(w)::value>(query, q, targets, lengths, count, cutoffs,
                                                      out);
    });
}

// The same for queries of at most one word (64 symbols).
template <template <typename, int> class LaneState, typename Ops>
void run_one_word_lanes(const char* too_long, const uint8_t* query, uint64_t q,
                        const uint8_t* const* targets, const uint64_t* lengths, uint64_t count,
                        const int64_t* cutoffs, int64_t* out) {
    if (answered_without_query(q, lengths, count, out)) return;
    if (q > 64) throw std::invalid_argument(too_long);
    run_lanes<LaneState, Ops, 1>(query, q, targets, lengths, count, cutoffs, out);
}

}  // namespace
}  // namespace morvane
