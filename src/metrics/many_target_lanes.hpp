// Group driver of the many-target bit-parallel kernels: targets are taken
// four at a time, one per 64-bit lane, and every lane runs the same step on
// its own target symbol. Kernel units only (needs the vector instruction set).
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>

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

// Runs `lanes` (a step policy over `Ops`) on every group of four targets.
//
// The policy provides:
//   void reset();                          // fresh state for a new group
//   void step(vec index, vec& hp, vec& hn); // one target symbol per lane;
//                                           // HP and HN of the last query word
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

    for (uint64_t base = 0; base < count; base += 4) {
        const unsigned present = unsigned(count - base < 4 ? count - base : 4);
        const uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        uint64_t len[4] = {0, 0, 0, 0};
        uint64_t present_bits[4] = {0, 0, 0, 0};
        uint64_t bound[4] = {0, 0, 0, 0};
        uint64_t steps = 0;
        for (unsigned l = 0; l < present; ++l) {
            ptr[l] = targets[base + l];
            len[l] = lengths[base + l];
            present_bits[l] = ~uint64_t(0);
            if (len[l] > steps) steps = len[l];
            if (cutoffs) {
                const int64_t c = cutoffs[base + l];
                bound[l] = c < 0 ? unreachable
                                 : uint64_t(c) + (len[l] == 0 ? 0 : len[l] - 1);
            }
        }
        const vec present_mask = Ops::load(present_bits);
        const vec length_v = Ops::load(len);
        vec bound_v = Ops::load(bound);
        vec done = Ops::zero();
        vec score = Ops::broadcast(q);
        lanes.reset();

        for (uint64_t j = 0; j < steps; ++j) {
            // Built in registers: four narrow stores read back as one vector
            // would stall store forwarding on every step.
            const vec index = Ops::set(j < len[0] ? ptr[0][j] : 0, j < len[1] ? ptr[1][j] : 0,
                                       j < len[2] ? ptr[2][j] : 0, j < len[3] ? ptr[3][j] : 0);
            vec hp, hn;
            lanes.step(index, hp, hn);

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
        for (unsigned l = 0; l < present; ++l)
            out[base + l] = done_out[l] ? cutoffs[base + l] + 1 : int64_t(score_out[l]);
    }
}


// Queries of 1 to 256 bytes: builds the per-word match table (word w holds
// query positions 64w..64w+63) and runs the lane policy LaneState<Ops, W> for
// the query's word count W. `name` prefixes the error of a longer query.
template <template <typename, int> class LaneState, typename Ops, int W>
void run_word_groups(const uint8_t* query, uint64_t q, const uint8_t* const* targets,
                     const uint64_t* lengths, uint64_t count, const int64_t* cutoffs,
                     int64_t* out) {
    uint64_t table[W * 256] = {};
    for (uint64_t i = 0; i < q; ++i) table[(i / 64) * 256 + query[i]] |= uint64_t(1) << (i % 64);
    LaneState<Ops, W> lanes{table, q};
    run_groups<Ops>(lanes, q, targets, lengths, count, cutoffs, out);
}

template <template <typename, int> class LaneState, typename Ops>
void run_word_lanes(const char* too_long, const uint8_t* query, uint64_t q,
                    const uint8_t* const* targets, const uint64_t* lengths, uint64_t count,
                    const int64_t* cutoffs, int64_t* out) {
    if (answered_without_query(q, lengths, count, out)) return;
    switch ((q + 63) / 64) {
        case 1:
            return run_word_groups<LaneState, Ops, 1>(query, q, targets, lengths, count,
                                                         cutoffs, out);
        case 2:
            return run_word_groups<LaneState, Ops, 2>(query, q, targets, lengths, count,
                                                         cutoffs, out);
        case 3:
            return run_word_groups<LaneState, Ops, 3>(query, q, targets, lengths, count,
                                                         cutoffs, out);
        case 4:
            return run_word_groups<LaneState, Ops, 4>(query, q, targets, lengths, count,
                                                         cutoffs, out);
        default:
            throw std::invalid_argument(too_long);
    }
}

}  // namespace
}  // namespace morvane
