#include "metrics/packed_patterns_simd.hpp"

#include <cstring>
#include <vector>

#include "metrics/bit_count.hpp"
#include "metrics/bit_steps.hpp"
#include "metrics/jaro_kernels.hpp"
#include "scoring/stop_poll.hpp"
#include "simd/aligned_allocator.hpp"
#include "simd/avx2_word_ops.hpp"
#include "simd/instances.hpp"

namespace morvane::cdist_simd {

namespace {

using vec = Avx2WordLanes<uint8_t>::vec;

template <typename T>
constexpr size_t lanes_of = 32 / sizeof(T);

// One vector of match words: lane i for pattern i of its group.
template <typename T>
struct alignas(32) MatchRow {
    T w[lanes_of<T>];
};

// Match words for V vectors of patterns, one pattern per lane: entry (row, v)
// is match[row * V + v], where each text symbol has a row of its own and
// every symbol the text lacks shares one more (never read). Every byte value
// is a symbol like any other, code 0 included. A table serves many groups:
// clear() empties what fill() set.
template <typename T, int V>
struct PatternTable {
    static constexpr size_t lanes = lanes_of<T>;
    uint16_t slot[256];  // symbol -> row
    size_t rows;
    std::vector<MatchRow<T>, AlignedAllocator<MatchRow<T>>> match;

    // One row per byte value: any text.
    PatternTable() : rows(256), match(256 * V) {
        for (unsigned c = 0; c < 256; ++c) slot[c] = uint16_t(c);
    }

    // Rows for the symbols of `text` only.
    PatternTable(const uint8_t* text, uint64_t n) {
        bool seen[256] = {};
        rows = 0;
        for (uint64_t j = 0; j < n && rows < 256; ++j) {
            if (!seen[text[j]]) slot[text[j]] = uint16_t(rows++);
            seen[text[j]] = true;
        }
        for (unsigned c = 0; c < 256; ++c)
            if (!seen[c]) slot[c] = uint16_t(rows);
        match.resize(++rows * V);
    }

    const MatchRow<T>* row(uint8_t symbol) const { return match.data() + size_t(slot[symbol]) * V; }

    void fill(const uint8_t* const* patterns, const uint64_t* lengths, size_t count) {
        constexpr size_t stride = V * lanes;
        // Four patterns at a time, position by position while all last: their
        // updates are independent of one another.
        size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const uint8_t* p[4] = {patterns[i], patterns[i + 1], patterns[i + 2], patterns[i + 3]};
            T* column[4];
            uint64_t common = lengths[i];
            for (size_t k = 0; k < 4; ++k) {
                column[k] = match.data()[(i + k) / lanes].w + (i + k) % lanes;
                if (lengths[i + k] < common) common = lengths[i + k];
            }
            for (uint64_t k = 0; k < common; ++k) {
                const T bit = T(T(1) << k);
                column[0][size_t(slot[p[0][k]]) * stride] |= bit;
                column[1][size_t(slot[p[1][k]]) * stride] |= bit;
                column[2][size_t(slot[p[2][k]]) * stride] |= bit;
                column[3][size_t(slot[p[3][k]]) * stride] |= bit;
            }
            for (size_t r = 0; r < 4; ++r)
                for (uint64_t k = common; k < lengths[i + r]; ++k)
                    column[r][size_t(slot[p[r][k]]) * stride] |= T(T(1) << k);
        }
        for (; i < count; ++i) {
            // Locals: the stores below could alias the inputs as seen by
            // the compiler.
            const uint8_t* p = patterns[i];
            const uint64_t n = lengths[i];
            T* column = match.data()[i / lanes].w + i % lanes;
            for (uint64_t k = 0; k < n; ++k) column[size_t(slot[p[k]]) * stride] |= T(T(1) << k);
        }
    }

    void clear(const uint8_t* const* patterns, const uint64_t* lengths, size_t count) {
        uint64_t symbols = 0;
        for (size_t i = 0; i < count; ++i) symbols += lengths[i];
        if (symbols >= rows * V) {
            std::memset(static_cast<void*>(match.data()), 0, match.size() * sizeof(MatchRow<T>));
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = patterns[i];
            const uint64_t n = lengths[i];
            MatchRow<T>* column = match.data() + i / lanes;
            for (uint64_t k = 0; k < n; ++k) column[size_t(slot[p[k]]) * V] = MatchRow<T>{};
        }
    }
};

template <typename T>
T low_bits(uint64_t count) {
    return count == 8 * sizeof(T) ? T(~T(0)) : T((uint64_t(1) << count) - 1);
}

// One chain: a vector of patterns run over one text, a step per text symbol
// (given its position). Each step is a short dependency chain, so the
// drivers below run several independent chains side by side. finish()
// writes each lane's distance given the text length.

// Levenshtein (Myers / Hyyrö). At the end VP and VN hold the vertical deltas
// of the last text column, whose top cell is the text length.
template <typename T>
struct LevenshteinChain {
    using L = Avx2WordLanes<T>;
    vec vp, vn;

    void start() {
        vp = L::ones();
        vn = L::zero();
    }
    void step(vec match, uint64_t) {
        bit_steps::Carries<bit_steps::PackedLanes<L>> carry;
        vec hp, hn;
        bit_steps::edit_step(match, L::zero(), vp, vn, carry, hp, hn);
    }
    void finish(const uint64_t* lengths, size_t count, uint64_t text_length,
                uint64_t* out) const {
        alignas(32) T up[lanes_of<T>], down[lanes_of<T>];
        L::store(up, vp);
        L::store(down, vn);
        for (size_t i = 0; i < count; ++i) {
            const T mask = low_bits<T>(lengths[i]);
            out[i] = text_length + count_bits(T(up[i] & mask)) - count_bits(T(down[i] & mask));
        }
    }
};

// Optimal string alignment: the Levenshtein step plus adjacent transpositions.
template <typename T>
struct OsaChain : LevenshteinChain<T> {
    using L = Avx2WordLanes<T>;
    using LevenshteinChain<T>::vp;
    using LevenshteinChain<T>::vn;
    vec d0_prev, pm_prev;

    void start() {
        LevenshteinChain<T>::start();
        d0_prev = pm_prev = L::zero();
    }
    void step(vec x, uint64_t) {
        bit_steps::Carries<bit_steps::PackedLanes<L>> carry;
        const vec tr = bit_steps::transposition(x, d0_prev, pm_prev, carry);
        vec hp, hn;
        d0_prev = bit_steps::edit_step(x, tr, vp, vn, carry, hp, hn);
        pm_prev = x;
    }
};

// Longest common subsequence (Hyyrö): V keeps a zero per matched position;
// the Indel distance is p + n - 2 LCS.
template <typename T>
struct LcsChain {
    using L = Avx2WordLanes<T>;
    vec v;

    void start() { v = L::ones(); }
    void step(vec match, uint64_t) {
        typename bit_steps::PackedLanes<L>::carry none = 0;
        v = bit_steps::lcs_step<bit_steps::PackedLanes<L>>(v, match, none);
    }
    void finish(const uint64_t* lengths, size_t count, uint64_t text_length,
                uint64_t* out) const {
        alignas(32) T raw[lanes_of<T>];
        L::store(raw, v);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t lcs = count_bits(T(~raw[i] & low_bits<T>(lengths[i])));
            out[i] = lengths[i] + text_length - 2 * lcs;
        }
    }
};

template <typename T, int V>
vec load_match(const PatternTable<T, V>& table, uint8_t symbol, size_t v) {
    return Avx2WordLanes<T>::load(table.row(symbol) + v);
}

// N chains over one text, chain k on pattern vector first + k.
template <typename Chain, int N, typename T, int V>
void run_over_text(const PatternTable<T, V>& table, size_t first, const uint8_t* text,
                   uint64_t n, Chain* chains) {
    for (int k = 0; k < N; ++k) chains[k].start();
    for (uint64_t j = 0; j < n; ++j) {
        const MatchRow<T>* row = table.row(text[j]) + first;
        for (int k = 0; k < N; ++k) chains[k].step(Avx2WordLanes<T>::load(row + k), j);
    }
}

// N chains on pattern vector 0, chain k over texts[k]: in step while every
// text lasts, then each on its own.
template <typename Chain, int N, typename T, int V>
void run_over_texts(const PatternTable<T, V>& table, const uint8_t* const* texts,
                    const uint64_t* lengths, Chain* chains) {
    uint64_t common = lengths[0];
    for (int k = 0; k < N; ++k) {
        chains[k].start();
        if (lengths[k] < common) common = lengths[k];
    }
    for (uint64_t j = 0; j < common; ++j)
        for (int k = 0; k < N; ++k) chains[k].step(load_match(table, texts[k][j], 0), j);
    for (int k = 0; k < N; ++k)
        for (uint64_t j = common; j < lengths[k]; ++j)
            chains[k].step(load_match(table, texts[k][j], 0), j);
}

// Chains run side by side: enough to cover the step's latency, few enough to
// stay in registers.
template <typename Chain>
constexpr int chains_of = 4;
template <typename T>
constexpr int chains_of<LcsChain<T>> = 8;

// Calls group(texts, lengths, at) for groups of N texts of about one length
// (a counting sort, lengths above 256 sharing a key), so that chains run side
// by side nearly to the end, and single(text, length, at) for the few left.
template <int N, typename Group, typename Single>
void in_length_groups(const uint8_t* const* texts, const uint64_t* lengths, size_t count,
                      Group&& group, Single&& single) {
    constexpr size_t keys = 257;
    size_t start[keys + 1] = {};
    for (size_t t = 0; t < count; ++t) ++start[(lengths[t] < keys ? lengths[t] : keys - 1) + 1];
    for (size_t k = 1; k <= keys; ++k) start[k] += start[k - 1];
    std::vector<size_t> order(count);
    for (size_t t = 0; t < count; ++t) order[start[lengths[t] < keys ? lengths[t] : keys - 1]++] = t;
    const uint8_t* group_texts[N];
    uint64_t group_lengths[N];
    size_t at[N];
    size_t g = 0;
    for (; g + N <= count; g += N) {
        for (int k = 0; k < N; ++k) {
            at[k] = order[g + size_t(k)];
            group_texts[k] = texts[at[k]];
            group_lengths[k] = lengths[at[k]];
        }
        group(group_texts, group_lengths, at);
    }
    for (; g < count; ++g) single(texts + order[g], lengths + order[g], order[g]);
}

// Patterns (one per lane, count <= lanes) against every text.
template <template <typename> class Chain, typename T>
void distances_per_text(const uint8_t* const* patterns, const uint64_t* pattern_lengths,
                        size_t count, const uint8_t* const* texts, const uint64_t* text_lengths,
                        size_t text_count, uint16_t* distances) {
    constexpr size_t lanes = lanes_of<T>;
    constexpr int N = chains_of<Chain<T>>;
    PatternTable<T, 1> table;
    table.fill(patterns, pattern_lengths, count);
    Chain<T> chains[N];
    uint64_t lane_out[lanes];
    auto put = [&](const Chain<T>& chain, size_t t) {
        chain.finish(pattern_lengths, count, text_lengths[t], lane_out);
        for (size_t i = 0; i < count; ++i) distances[t * lanes + i] = uint16_t(lane_out[i]);
    };
    in_length_groups<N>(
        texts, text_lengths, text_count,
        [&](const uint8_t* const* group, const uint64_t* lengths, const size_t* at) {
            run_over_texts<Chain<T>, N>(table, group, lengths, chains);
            for (int k = 0; k < N; ++k) put(chains[k], at[k]);
        },
        [&](const uint8_t* const* text, const uint64_t* length, size_t at) {
            run_over_texts<Chain<T>, 1>(table, text, length, chains);
            put(chains[0], at);
        });
}

// Every pattern against one text, N vectors of patterns per pass.
template <template <typename> class Chain, typename T>
void distances_per_pattern(const uint8_t* const* patterns, const uint64_t* pattern_lengths,
                           size_t count, const uint8_t* text, uint64_t text_length,
                           uint64_t* distances) {
    constexpr size_t lanes = lanes_of<T>;
    constexpr int N = chains_of<Chain<T>>;
    PatternTable<T, N> table(text, text_length);
    Chain<T> chains[N];
    StopPoll poll;
    for (size_t first = 0; first < count; first += N * lanes) {
        const size_t group = count - first < N * lanes ? count - first : N * lanes;
        const uint8_t* const* p = patterns + first;
        const uint64_t* lengths = pattern_lengths + first;
        table.fill(p, lengths, group);
        const size_t vectors = (group + lanes - 1) / lanes;
        if (vectors == size_t(N)) {
            run_over_text<Chain<T>, N>(table, 0, text, text_length, chains);
        } else {
            for (size_t v = 0; v < vectors; ++v)
                run_over_text<Chain<T>, 1>(table, v, text, text_length, chains + v);
        }
        for (size_t v = 0; v < vectors; ++v) {
            const size_t in_vector = group - v * lanes < lanes ? group - v * lanes : lanes;
            chains[v].finish(lengths + v * lanes, in_vector, text_length,
                             distances + first + v * lanes);
        }
        table.clear(p, lengths, group);
        poll.cells(text_length * vectors * 256);  // a vector holds 256 pattern bits
    }
}

// Jaro (the query as the pattern): each target symbol takes the first
// unmatched query position with its symbol inside the match window. The
// window slides one bit per symbol once the target position passes the
// window radius, and grows from bit 0 before that. `taken` receives each
// step's matched query bit per lane, for the transposition count.
template <typename T>
struct JaroMatchChain {
    using L = Avx2WordLanes<T>;
    vec radius, first_window;  // set before start()
    MatchRow<T>* taken;
    vec window, matched;

    void start() {
        window = first_window;
        matched = L::zero();
    }
    void step(vec match, uint64_t j) {
        const vec candidates = L::andnot(matched, L::and_(match, window));
        const vec lowest = L::and_(candidates, L::sub(L::zero(), candidates));
        matched = L::or_(matched, lowest);
        L::store(taken + j, lowest);
        // Radii are at most 127, so the position is compared capped there.
        const vec growing = L::gt(radius, L::broadcast(j < 127 ? j : 127));
        window = L::or_(L::add(window, window), L::and_(growing, L::broadcast(1)));
    }
};

// Transpositions: the k-th matched query position (in query order) against
// the k-th matched target position (in target order), for every lane at once:
// at each matched target position the lowest remaining query flag is
// consumed, and its symbol differs from the target's when the target
// symbol's match word lacks that bit.
template <typename T>
struct JaroTranspositionChain {
    using L = Avx2WordLanes<T>;
    vec matched;  // set before start()
    const MatchRow<T>* taken;
    vec flags, count;

    void start() {
        flags = matched;
        count = L::zero();
    }
    void step(vec match, uint64_t j) {
        const vec idle = L::eq(L::load(taken + j), L::zero());
        const vec low = L::and_(flags, L::sub(L::zero(), flags));
        const vec differs = L::eq(L::and_(match, low), L::zero());
        count = L::sub(count, L::andnot(idle, differs));
        flags = L::xor_(flags, L::andnot(idle, low));
    }
};

// Jaro chains run side by side (their steps are as short as the LCS step's
// but keep more state).
constexpr int jaro_chains = 4;

// Jaro of the patterns of `table` against texts[0 .. N), lengths already
// capped at 256: jaro[k * lanes + i] for pattern i and text k.
template <int N, typename T>
void jaro_per_text(const PatternTable<T, 1>& table, const uint64_t* pattern_lengths,
                   size_t count, const uint8_t* const* texts, const uint64_t* lengths,
                   MatchRow<T>* taken, double* jaro) {
    using L = Avx2WordLanes<T>;
    constexpr size_t lanes = lanes_of<T>;
    constexpr uint64_t bits = 8 * sizeof(T);
    JaroMatchChain<T> match[N];
    JaroTranspositionChain<T> transpose[N];
    for (int k = 0; k < N; ++k) {
        alignas(32) T first_window[lanes] = {};
        alignas(32) T radius[lanes] = {};
        for (size_t i = 0; i < count; ++i) {
            const uint64_t w = jaro_window(pattern_lengths[i], lengths[k]);
            radius[i] = T(w);
            first_window[i] = w + 1 >= bits ? T(~T(0)) : T((uint64_t(1) << (w + 1)) - 1);
        }
        match[k].radius = L::load(radius);
        match[k].first_window = L::load(first_window);
        match[k].taken = taken + size_t(k) * 256;
    }
    run_over_texts<JaroMatchChain<T>, N>(table, texts, lengths, match);
    for (int k = 0; k < N; ++k) {
        transpose[k].matched = match[k].matched;
        transpose[k].taken = match[k].taken;
    }
    run_over_texts<JaroTranspositionChain<T>, N>(table, texts, lengths, transpose);
    for (int k = 0; k < N; ++k) {
        alignas(32) T matched[lanes];
        alignas(32) T transposed[lanes];
        L::store(matched, match[k].matched);
        L::store(transposed, transpose[k].count);
        double* out = jaro + size_t(k) * lanes;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t c = count_bits(matched[i]);
            out[i] = c == 0 ? 0.0 : jaro_from_counts(c, transposed[i], pattern_lengths[i],
                                                     lengths[k]);
        }
    }
}

}  // namespace

template <typename T>
void packed_distances(PackedMetric metric, const uint8_t* const* queries,
                      const uint64_t* query_lengths, size_t count,
                      const uint8_t* const* targets, const uint64_t* target_lengths,
                      size_t target_count, uint16_t* distances) {
    switch (metric) {
        case PackedMetric::levenshtein:
            return distances_per_text<LevenshteinChain, T>(queries, query_lengths, count, targets,
                                                           target_lengths, target_count,
                                                           distances);
        case PackedMetric::osa:
            return distances_per_text<OsaChain, T>(queries, query_lengths, count, targets,
                                                   target_lengths, target_count, distances);
        case PackedMetric::indel:
            return distances_per_text<LcsChain, T>(queries, query_lengths, count, targets,
                                                   target_lengths, target_count, distances);
    }
}

template <typename T>
void packed_pattern_distances(PackedMetric metric, const uint8_t* const* patterns,
                              const uint64_t* pattern_lengths, size_t count,
                              const uint8_t* text, uint64_t text_length, uint64_t* distances) {
    switch (metric) {
        case PackedMetric::levenshtein:
            return distances_per_pattern<LevenshteinChain, T>(patterns, pattern_lengths, count,
                                                              text, text_length, distances);
        case PackedMetric::osa:
            return distances_per_pattern<OsaChain, T>(patterns, pattern_lengths, count, text,
                                                      text_length, distances);
        case PackedMetric::indel:
            return distances_per_pattern<LcsChain, T>(patterns, pattern_lengths, count, text,
                                                      text_length, distances);
    }
}

template <typename T>
void packed_jaro(const uint8_t* const* queries, const uint64_t* query_lengths, size_t count,
                 const uint8_t* const* targets, const uint64_t* target_lengths,
                 size_t target_count, double* jaro) {
    constexpr size_t lanes = lanes_of<T>;
    constexpr int N = jaro_chains;
    PatternTable<T, 1> table;
    table.fill(queries, query_lengths, count);
    std::vector<MatchRow<T>, AlignedAllocator<MatchRow<T>>> taken(size_t(N) * 256);
    in_length_groups<N>(
        targets, target_lengths, target_count,
        [&](const uint8_t* const* group, const uint64_t* lengths, const size_t* at) {
            uint64_t capped[N];
            double out[N * lanes];
            for (int k = 0; k < N; ++k) capped[k] = lengths[k] < 256 ? lengths[k] : 256;
            jaro_per_text<N>(table, query_lengths, count, group, capped, taken.data(), out);
            for (int k = 0; k < N; ++k)
                std::memcpy(jaro + at[k] * lanes, out + size_t(k) * lanes, count * sizeof(double));
        },
        [&](const uint8_t* const* text, const uint64_t* length, size_t at) {
            const uint64_t capped = *length < 256 ? *length : 256;
            jaro_per_text<1>(table, query_lengths, count, text, &capped, taken.data(),
                             jaro + at * lanes);
        });
}

#define MORVANE_INSTANCES(T)                                                                       \
    template void packed_jaro<T>(const uint8_t* const*, const uint64_t*, size_t,                   \
        const uint8_t* const*, const uint64_t*, size_t, double*);                                  \
    template void packed_distances<T>(PackedMetric, const uint8_t* const*, const uint64_t*,        \
        size_t, const uint8_t* const*, const uint64_t*, size_t, uint16_t*);                        \
    template void packed_pattern_distances<T>(PackedMetric, const uint8_t* const*,                 \
        const uint64_t*, size_t, const uint8_t*, uint64_t, uint64_t*);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES


}  // namespace morvane::cdist_simd
