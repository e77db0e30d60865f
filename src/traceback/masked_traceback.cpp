#include "traceback/masked_traceback.hpp"

#include <algorithm>
#include <optional>

#include "traceback/op_runs.hpp"
#include "scoring/lane_width.hpp"
#include "scoring/linear_context.hpp"
#include "scoring/local_linear_kernel.hpp"
#include "scoring/narrow_lanes.hpp"
#include "scoring/stop_poll.hpp"
#include "scoring/striped_profile.hpp"
#include "simd/backend.hpp"
#include "traceback/linear_diagonal_fill.hpp"
#include "traceback/trace_buffers.hpp"
#include "simd/instances.hpp"

namespace morvane::profile_traceback {

using farrar_fixed_kernel::StripedLinearContext;

namespace {

// The direction planes of an S-segment query against n columns, refused up
// front when they cannot be made.
uint64_t checked_plane_words(uint64_t segments, uint64_t columns) {
    return checked_buffer_cells(segments, columns, 2 * sizeof(uint64_t));
}

// The end cell: the first real cell in row-major order (smallest query end,
// then smallest column) holding the known score.
struct EndCell {
    bool taken = false;
    uint64_t query_end = 0;
    uint64_t column = 0;

    void offer(uint64_t e, uint64_t c) {
        if (!taken || e < query_end || (e == query_end && c < column)) {
            taken = true;
            query_end = e;
            column = c;
        }
    }
    // Lanes of `bits` in segment i, lowest lane first.
    void offer_lanes(uint64_t bits, uint64_t i, uint64_t segments, uint64_t c) {
        while (bits) {
            const uint64_t k = uint64_t(__builtin_ctzll(bits));
            bits &= bits - 1;
            offer(k * segments + i + 1, c);
        }
    }
};

}  // namespace

RawAlignment trace_direction_bits(const uint8_t* query, const uint8_t* target,
                                  const StripedDirectionBits& bits, int64_t score,
                                  uint64_t query_end, uint64_t target_end, uint64_t lanes) {
    RawAlignment out;
    out.score = score;
    out.query_end = query_end;
    out.target_end = target_end;
    OpRuns runs;
    reserve_op_runs(runs);
    const uint64_t S = bits.segment_count;
    uint64_t r = query_end, c = target_end;
    while (r != 0 && c != 0) {
        const uint64_t p = r - 1;
        const uint64_t k = p / S, i = p % S;
        if (k >= lanes) break;
        const uint64_t word = i + S * (c - 1);
        const bool dl = (bits.diag_or_left[word] >> k) & 1;
        const bool ul = (bits.up_or_left[word] >> k) & 1;
        if (!dl && !ul) break;
        if (dl && !ul) {
            push_op_run(runs, query[p] == target[c - 1] ? '=' : 'X');
            --r;
            --c;
        } else if (ul && !dl) {
            push_op_run(runs, 'D');
            --r;
        } else {
            push_op_run(runs, 'I');
            --c;
        }
    }
    out.query_start = r;
    out.target_start = c;
    out.cigar = cigar_from_runs(runs);
    return out;
}

template <typename T>
RawAlignment masked_traceback_cigar(StripedLinearContext<T>& ctx, const uint8_t* query,
                                    uint64_t query_length, const uint8_t* target,
                                    uint64_t target_length, int64_t known_score) {
    using V = typename BuildSimdOps::template lanes<T>;
    using vec = typename V::vec;
    constexpr uint64_t L = V::count;
    const uint64_t m = query_length;
    const uint64_t S = ctx.segment_count;
    if (m == 0 || target_length == 0 || S == 0) return RawAlignment{};

    const uint64_t columns = ctx.target_offsets.size();
    StripedDirectionBits bits;
    bits.segment_count = S;
    const uint64_t words = checked_plane_words(S, columns);
    bits.diag_or_left.assign(words, 0);
    bits.up_or_left.assign(words, 0);
    std::vector<uint64_t> lane_mask(S, 0);
    for (uint64_t i = 0; i < S; ++i)
        for (uint64_t k = 0; k < L; ++k)
            if (i + k * S < m) lane_mask[i] |= uint64_t(1) << k;

    std::fill(ctx.h_load.begin(), ctx.h_load.end(), T(0));
    std::fill(ctx.h_store.begin(), ctx.h_store.end(), T(0));
    std::fill(ctx.e_column.begin(), ctx.e_column.end(), T(0));
    const vec known = V::broadcast(T(known_score));
    const vec gap = V::broadcast(ctx.gap);
    const vec zero = V::zero();
    T* h_load = ctx.h_load.data();
    T* h_store = ctx.h_store.data();
    T* e_column = ctx.e_column.data();
    const T* profile = ctx.profile.data();
    uint64_t* dol = bits.diag_or_left.data();
    uint64_t* uol = bits.up_or_left.data();
    EndCell end;
    StopPoll poll;

    for (uint64_t j = 1; j <= columns; ++j) {
        const T* P = profile + ctx.target_offsets[j - 1];
        uint64_t* dol_col = dol + S * (j - 1);
        uint64_t* uol_col = uol + S * (j - 1);
        vec vh = V::template shift_up<1>(V::load(h_load + (S - 1) * L));
        vec f = zero;
        for (uint64_t i = 0; i < S; ++i) {
            const vec diag = V::add(vh, V::load(P + i * L));
            const vec e = V::load(e_column + i * L);
            const uint64_t mask = lane_mask[i];
            const uint64_t up = V::lane_bits(V::greater(f, diag));
            const vec m1 = V::max(diag, f);
            const uint64_t left = V::lane_bits(V::greater(e, m1)) & mask;
            const vec h = V::max(V::max(m1, e), zero);
            V::store(h_store + i * L, h);
            const uint64_t pos = V::lane_bits(V::greater(h, zero)) & mask;
            const uint64_t u = up & pos & ~left;
            dol_col[i] = pos & ~u;
            uol_col[i] = (left & pos) | u;
            const uint64_t hits = V::lane_bits(V::equal(h, known)) & pos;
            if (hits) end.offer_lanes(hits, i, S, j);
            const vec h_gap = V::add(h, gap);
            V::store(e_column + i * L, V::max(V::add(e, gap), h_gap));
            f = V::max(V::add(f, gap), h_gap);
            vh = V::load(h_load + i * L);
        }
        // Vertical gaps that cross into the next lane. The horizontal-gap
        // row keeps the main sweep's values. A segment where the carried gap
        // raises no cell and ties no horizontal one ends the column (gap <= 0):
        // the gap it passes on, H + gap, is the one the segment below already
        // took (in the main sweep or the pass before, from the same H), so
        // every later comparison, tie included, would repeat one made.
        bool settled = false;
        for (uint64_t pass = 0; pass < L && !settled; ++pass) {
            f = V::template shift_up<1>(f);
            bool changed = false;
            for (uint64_t i = 0; i < S; ++i) {
                const vec h = V::load(h_store + i * L);
                const uint64_t mask = lane_mask[i];
                const uint64_t raise = V::lane_bits(V::greater(f, h)) & mask;
                const uint64_t tie =
                    V::lane_bits(V::equal(f, h)) & V::lane_bits(V::greater(f, zero)) & mask;
                if (ctx.gap <= 0 && raise == 0 && (tie & dol_col[i] & uol_col[i]) == 0) {
                    settled = true;
                    break;
                }
                const vec nh = V::max(h, f);
                V::store(h_store + i * L, nh);
                if (raise) {
                    changed = true;
                    uol_col[i] |= raise;
                    dol_col[i] &= ~raise;
                    const uint64_t hits = V::lane_bits(V::equal(f, known)) & raise;
                    if (hits) end.offer_lanes(hits, i, S, j);
                }
                // A vertical gap that ties a horizontal one takes the cell.
                const uint64_t retie = tie & (~dol_col[i] | uol_col[i]);
                if (retie) {
                    uol_col[i] |= retie;
                    dol_col[i] &= ~retie;
                }
                f = V::add(nh, gap);
            }
            if (ctx.gap <= 0 && !changed) break;
        }
        std::swap(h_load, h_store);
        poll.cells(m);
    }
    if (!end.taken) return RawAlignment{};
    return trace_direction_bits(query, target, bits, known_score, end.query_end, end.column, L);
}

namespace {

// The context of the masked fill in lanes of T, the direction planes checked
// first (refused before any score pass when they cannot be made).
template <typename T>
bool build_masked_context(StripedLinearContext<T>& c, const EncodedPair& pair, int64_t match,
                          int64_t mismatch, int64_t gap) {
    using namespace farrar_fixed_kernel;
    constexpr uint64_t L = lane_count<T>;
    const uint8_t* q = pair.query_codes.data();
    const uint8_t* t = pair.target_codes.data();
    c.gap = T(gap);
    c.query_length = pair.query_codes.size();
    c.target_length = pair.target_codes.size();
    const uint64_t m = c.query_length, n = c.target_length;
    if (m == 0 || n == 0) {
        c.symbol_rows.fill(absent_symbol_row);
        return false;
    }
    c.segment_count = (m + L - 1) / L;
    const uint64_t S = c.segment_count;
    checked_plane_words(S, n);
    const uint64_t R = checked_size_product(S, L);
    const std::vector<uint8_t> symbols = collect_target_symbols(t, n, c.symbol_rows);
    c.target_offsets.reserve(n);
    const int32_t layout =
        resolve_linear_profile_mode(sizeof(T), profile_automatic, m, n, symbols.size(), 64, false);
    if (layout == profile_per_position) {
        c.profile = build_striped_profile<T>(q, m, t, n, T(match), T(mismatch), S);
        for (uint64_t j = 0; j < n; ++j) c.target_offsets.push_back(j * R);
    } else {
        c.profile =
            build_striped_profile<T>(q, m, symbols.data(), symbols.size(), T(match), T(mismatch), S);
        for (uint64_t j = 0; j < n; ++j)
            c.target_offsets.push_back(uint64_t(c.symbol_rows[t[j]]) * R);
    }
    c.h_load.resize(R);
    c.h_store.resize(R);
    c.e_column.resize(R);
    return true;
}

// Diagonal vectors trace the same alignment in one pass where their store
// costs no more than the striped planes in lanes of T; nothing when they
// would cost more (the planes' size is checked first, as the fill checks it).
template <typename T>
std::optional<RawAlignment> diagonal_masked_cigar(const EncodedPair& pair, int64_t match,
                                                  int64_t mismatch, int64_t gap) {
    constexpr uint64_t L = lane_count<T>;
    const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
    if (m == 0 || n == 0) return std::nullopt;
    const uint64_t plane_words = checked_plane_words((m + L - 1) / L, n);
    OpRuns runs;
    reserve_op_runs(runs);
    const auto walk = detail::try_linear_diagonals<true>(
        pair.query_codes.data(), m, pair.target_codes.data(), n, T(match), T(mismatch), T(gap),
        2 * plane_words * sizeof(uint64_t), [&](char op) { push_op_run(runs, op); });
    if (!walk) return std::nullopt;
    if (walk->score <= 0) return RawAlignment{};
    return RawAlignment{walk->score, walk->start_i, walk->end_i, walk->start_j, walk->end_j,
                        cigar_from_runs(runs)};
}

// The masked fill in lanes of U with the best score already known.
template <typename U>
RawAlignment masked_with_known_score(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                     int64_t gap, int64_t known) {
    StripedLinearContext<U> c;
    if (!build_masked_context(c, pair, match, mismatch, gap)) return RawAlignment{};
    return masked_traceback_cigar<U>(c, pair.query_codes.data(), pair.query_codes.size(),
                                     pair.target_codes.data(), pair.target_codes.size(), known);
}

}  // namespace

template <typename T>
RawAlignment score_first_masked_cigar(const EncodedPair& pair, int64_t match, int64_t mismatch,
                                      int64_t gap) {
    if (auto diagonal = diagonal_masked_cigar<T>(pair, match, mismatch, gap)) return *diagonal;
    StripedLinearContext<T> c;
    if (!build_masked_context(c, pair, match, mismatch, gap)) return RawAlignment{};
    const int64_t known = farrar_local_linear_kernel(c);
    if (known <= 0) return RawAlignment{};
    return masked_traceback_cigar<T>(c, pair.query_codes.data(), pair.query_codes.size(),
                                     pair.target_codes.data(), pair.target_codes.size(), known);
}

// Narrow lanes for the fill as for the score. Every H of the fill is at most
// the best score, and every sum it forms is an H plus one score parameter
// (gaps are extended from H values or from carried gaps no larger than one);
// so in lanes of U that hold the parameters and the sums of two gap scores
// (narrow::local_lanes_hold), a best score of at most U_max minus the largest
// positive parameter (narrow::local_trial_limit) leaves no sum past U_max, and
// the fill, its direction bits and its end cell are those of the rule's width.
RawAlignment score_first_masked_narrow_first(const EncodedPair& pair, int64_t match,
                                             int64_t mismatch, int64_t gap,
                                             const char* unsupported) {
    namespace narrow = farrar_fixed_kernel::narrow;
    const uint64_t m = pair.query_codes.size(), n = pair.target_codes.size();
    // Refused as at the rule's width (its planes are the largest) before any pass.
    by_lane_width(pair.width, unsupported, [&](auto tag) {
                      using T = typename decltype(tag)::type;
                      constexpr uint64_t L = lane_count<T>;
                      if (m != 0 && n != 0) checked_plane_words((m + L - 1) / L, n);
                      return 0;
                  });
    if (m == 0 || n == 0) return RawAlignment{};
    if (auto diagonal = by_lane_width(pair.width, unsupported, [&](auto tag) {
            return diagonal_masked_cigar<typename decltype(tag)::type>(pair, match, mismatch, gap);
        }))
        return *diagonal;
    const int64_t known = farrar_fixed_kernel::local_linear_score_narrow_first(pair, match,
                                                                               mismatch, gap);
    if (known <= 0) return RawAlignment{};
    for (uint8_t w = narrow::first_trial_width; w < pair.width && w < 64; w = uint8_t(w * 2)) {
        const bool fits = by_lane_width(w, "unsupported kernel width", [&](auto tag) {
            using U = typename decltype(tag)::type;
            return narrow::local_lanes_hold<U>(match, mismatch, gap, gap) &&
                   known <= narrow::local_trial_limit<U>(match, mismatch, gap, gap);
        });
        if (fits)
            return by_lane_width(w, "unsupported kernel width", [&](auto tag) {
                return masked_with_known_score<typename decltype(tag)::type>(pair, match,
                                                                            mismatch, gap, known);
            });
    }
    return by_lane_width(pair.width, unsupported, [&](auto tag) {
        return masked_with_known_score<typename decltype(tag)::type>(pair, match, mismatch, gap,
                                                                    known);
    });
}

std::string dispatch_score_first_masked_cigar(const EncodedPair& pair, int64_t match,
                                              int64_t mismatch, int64_t gap, bool narrow_first) {
    if (narrow_first)
        return score_first_masked_narrow_first(
                   pair, match, mismatch, gap, "unsupported score-first masked linear SW CIGAR width")
            .cigar;
    return by_lane_width(pair.width, "unsupported score-first masked linear SW CIGAR width",
                         [&](auto tag) {
                             using T = typename decltype(tag)::type;
                             return score_first_masked_cigar<T>(pair, match, mismatch, gap).cigar;
                         });
}

#define MORVANE_INSTANCES(T)                                                                       \
    template RawAlignment masked_traceback_cigar<T>(StripedLinearContext<T>&, const uint8_t*,      \
        uint64_t, const uint8_t*, uint64_t, int64_t);                                              \
    template RawAlignment score_first_masked_cigar<T>(const EncodedPair&, int64_t, int64_t,        \
        int64_t);
MORVANE_FOR_EACH_LANE(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

}  // namespace morvane::profile_traceback

