#include "cdist/cdist_simd.hpp"

#include <cstring>
#include <vector>

#include "metrics/jaro_kernels.hpp"
#include "simd/aligned_allocator.hpp"
#include "simd/avx2_word_ops.hpp"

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
    alignas(32) T last[V * lanes];    // each lane's last pattern bit
    alignas(32) T length[V * lanes];  // each lane's pattern length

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
        std::memset(last, 0, sizeof last);
        std::memset(length, 0, sizeof length);
        for (size_t i = 0; i < count; ++i) {
            // Locals: the stores below could alias the inputs as seen by
            // the compiler.
            const uint8_t* p = patterns[i];
            const uint64_t n = lengths[i];
            T* column = match.data()[i / lanes].w + i % lanes;
            for (uint64_t k = 0; k < n; ++k)
                column[size_t(slot[p[k]]) * V * lanes] |= T(T(1) << k);
            last[i] = T(T(1) << (n - 1));
            length[i] = T(n);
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
unsigned popcount(T x) {
    return unsigned(__builtin_popcountll(uint64_t(x)));
}

template <typename T>
T low_bits(uint64_t count) {
    return count == 8 * sizeof(T) ? T(~T(0)) : T((uint64_t(1) << count) - 1);
}

// One chain: a vector of patterns run over one text, a step per text symbol.
// Each step is a short dependency chain, so the drivers below run several
// independent chains side by side. finish() writes each lane's distance
// given the text length.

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
    void step(vec match) {
        const vec x = L::or_(match, vn);
        const vec d0 = L::or_(L::xor_(L::add(L::and_(x, vp), vp), vp), x);
        const vec hp = L::or_(vn, L::andnot(L::or_(d0, vp), L::ones()));
        const vec hn = L::and_(vp, d0);
        const vec hps = L::or_(L::add(hp, hp), L::broadcast(1));
        vn = L::and_(hps, d0);
        vp = L::or_(L::add(hn, hn), L::andnot(L::or_(d0, hps), L::ones()));
    }
    void finish(const uint64_t* lengths, size_t count, uint64_t text_length,
                uint64_t* out) const {
        alignas(32) T up[lanes_of<T>], down[lanes_of<T>];
        L::store(up, vp);
        L::store(down, vn);
        for (size_t i = 0; i < count; ++i) {
            const T mask = low_bits<T>(lengths[i]);
            out[i] = text_length + popcount(T(up[i] & mask)) - popcount(T(down[i] & mask));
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
    void step(vec x) {
        const vec shifted = L::andnot(d0_prev, x);
        const vec tr = L::and_(L::add(shifted, shifted), pm_prev);
        const vec sum = L::add(L::and_(x, vp), vp);
        const vec d0 = L::or_(L::or_(L::xor_(sum, vp), x), L::or_(vn, tr));
        const vec hp = L::or_(vn, L::andnot(L::or_(d0, vp), L::ones()));
        const vec hn = L::and_(vp, d0);
        const vec hps = L::or_(L::add(hp, hp), L::broadcast(1));
        vp = L::or_(L::add(hn, hn), L::andnot(L::or_(d0, hps), L::ones()));
        vn = L::and_(d0, hps);
        d0_prev = d0;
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
    void step(vec match) {
        const vec u = L::and_(v, match);
        v = L::or_(L::add(v, u), L::sub(v, u));
    }
    void finish(const uint64_t* lengths, size_t count, uint64_t text_length,
                uint64_t* out) const {
        alignas(32) T raw[lanes_of<T>];
        L::store(raw, v);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t lcs = popcount(T(~raw[i] & low_bits<T>(lengths[i])));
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
        for (int k = 0; k < N; ++k) chains[k].step(Avx2WordLanes<T>::load(row + k));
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
        for (int k = 0; k < N; ++k) chains[k].step(load_match(table, texts[k][j], 0));
    for (int k = 0; k < N; ++k)
        for (uint64_t j = common; j < lengths[k]; ++j)
            chains[k].step(load_match(table, texts[k][j], 0));
}

// Chains run side by side: enough to cover the step's latency, few enough to
// stay in registers.
template <typename Chain>
constexpr int chains_of = 4;
template <typename T>
constexpr int chains_of<LcsChain<T>> = 8;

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
    size_t t = 0;
    for (; t + N <= text_count; t += N) {
        run_over_texts<Chain<T>, N>(table, texts + t, text_lengths + t, chains);
        for (int k = 0; k < N; ++k) put(chains[k], t + size_t(k));
    }
    for (; t < text_count; ++t) {
        run_over_texts<Chain<T>, 1>(table, texts + t, text_lengths + t, chains);
        put(chains[0], t);
    }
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
    }
}

// Jaro (the query as the pattern): each target symbol takes the first
// unmatched query position with its symbol inside the match window. The
// window slides one bit per symbol once the target position passes the
// window radius, and grows from bit 0 before that. `taken` receives each
// step's matched query bit per lane, for the transposition count.
template <typename T>
vec jaro_flags(const PatternTable<T, 1>& b, const T* first_window, const T* radius, const uint8_t* target,
               uint64_t length, vec* taken) {
    using L = Avx2WordLanes<T>;
    const vec zero = L::zero();
    const vec one = L::broadcast(1);
    const vec w = L::load(radius);
    vec window = L::load(first_window);
    vec matched = zero;
    for (uint64_t j = 0; j < length; ++j) {
        const vec candidates = L::andnot(matched, L::and_(L::load(b.row(target[j])), window));
        const vec lowest = L::and_(candidates, L::sub(zero, candidates));
        matched = L::or_(matched, lowest);
        taken[j] = lowest;
        // Radii are at most 127, so the position is compared capped there.
        const vec growing = L::gt(w, L::broadcast(j < 127 ? j : 127));
        window = L::or_(L::add(window, window), L::and_(growing, one));
    }
    return matched;
}

// Transpositions: the k-th matched query position (in query order) against
// the k-th matched target position (in target order), for every lane at once:
// at each matched target position the lowest remaining query flag is
// consumed, and its symbol differs from the target's when the target
// symbol's match word lacks that bit.
template <typename T>
vec jaro_transpositions(const PatternTable<T, 1>& b, vec matched, const uint8_t* target, uint64_t length,
                        const vec* taken) {
    using L = Avx2WordLanes<T>;
    const vec zero = L::zero();
    vec flags = matched, count = zero;
    for (uint64_t j = 0; j < length; ++j) {
        const vec idle = L::eq(taken[j], zero);
        const vec low = L::and_(flags, L::sub(zero, flags));
        const vec differs = L::eq(L::and_(L::load(b.row(target[j])), low), zero);
        count = L::sub(count, L::andnot(idle, differs));
        flags = L::xor_(flags, L::andnot(idle, low));
    }
    return count;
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
    constexpr uint64_t bits = 8 * sizeof(T);
    PatternTable<T, 1> block;
    block.fill(queries, query_lengths, count);
    alignas(32) T first_window[lanes] = {};
    alignas(32) T radius[lanes] = {};
    alignas(32) T matched[lanes];
    alignas(32) T transposed[lanes];
    vec taken[256];
    for (size_t t = 0; t < target_count; ++t) {
        const uint8_t* target = targets[t];
        const uint64_t m = target_lengths[t] < 256 ? target_lengths[t] : 256;
        double* out = jaro + t * lanes;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t w = jaro_window(query_lengths[i], m);
            radius[i] = T(w);
            first_window[i] = w + 1 >= bits ? T(~T(0)) : T((uint64_t(1) << (w + 1)) - 1);
        }
        const vec flags = jaro_flags(block, first_window, radius, target, m, taken);
        Avx2WordLanes<T>::store(matched, flags);
        Avx2WordLanes<T>::store(transposed, jaro_transpositions(block, flags, target, m, taken));
        for (size_t i = 0; i < count; ++i) {
            const uint64_t c = popcount(matched[i]);
            out[i] = c == 0 ? 0.0 : jaro_from_counts(c, transposed[i], query_lengths[i], m);
        }
    }
}

template void packed_jaro<uint8_t>(const uint8_t* const*, const uint64_t*, size_t,
                                   const uint8_t* const*, const uint64_t*, size_t, double*);
template void packed_jaro<uint16_t>(const uint8_t* const*, const uint64_t*, size_t,
                                    const uint8_t* const*, const uint64_t*, size_t, double*);
template void packed_jaro<uint32_t>(const uint8_t* const*, const uint64_t*, size_t,
                                    const uint8_t* const*, const uint64_t*, size_t, double*);
template void packed_jaro<uint64_t>(const uint8_t* const*, const uint64_t*, size_t,
                                    const uint8_t* const*, const uint64_t*, size_t, double*);

template void packed_distances<uint8_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                        size_t, const uint8_t* const*, const uint64_t*, size_t,
                                        uint16_t*);
template void packed_distances<uint16_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                         size_t, const uint8_t* const*, const uint64_t*, size_t,
                                         uint16_t*);
template void packed_distances<uint32_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                         size_t, const uint8_t* const*, const uint64_t*, size_t,
                                         uint16_t*);
template void packed_distances<uint64_t>(PackedMetric, const uint8_t* const*, const uint64_t*,
                                         size_t, const uint8_t* const*, const uint64_t*, size_t,
                                         uint16_t*);

template void packed_pattern_distances<uint8_t>(PackedMetric, const uint8_t* const*,
                                                const uint64_t*, size_t, const uint8_t*, uint64_t,
                                                uint64_t*);
template void packed_pattern_distances<uint16_t>(PackedMetric, const uint8_t* const*,
                                                 const uint64_t*, size_t, const uint8_t*, uint64_t,
                                                 uint64_t*);
template void packed_pattern_distances<uint32_t>(PackedMetric, const uint8_t* const*,
                                                 const uint64_t*, size_t, const uint8_t*, uint64_t,
                                                 uint64_t*);
template void packed_pattern_distances<uint64_t>(PackedMetric, const uint8_t* const*,
                                                 const uint64_t*, size_t, const uint8_t*, uint64_t,
                                                 uint64_t*);


}  // namespace morvane::cdist_simd
