// Native tests of the vector layer, the striped profiles and contexts, the
// closed forms and the width switches: the parts no Python call reaches
// directly. Built once per backend; prints a closing count and exits
// non-zero on any failure.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "scoring/affine_context.hpp"
#include "scoring/antidiagonal.hpp"
#include "scoring/closed_forms.hpp"
#include "scoring/linear_context.hpp"
#include "scoring/local_affine_kernel.hpp"
#include "scoring/local_linear_kernel.hpp"
#include "scoring/scalar_affine.hpp"
#include "scoring/striped_profile.hpp"
#include "simd/backend.hpp"

#include "check.hpp"

using namespace morvane;
using namespace morvane::farrar_fixed_kernel;

namespace {

// The backend's lane operations for element type T, from the BuildSimdOps chosen when this test is
// built.
template <typename T>
using Ops = typename BuildSimdOps::template lanes<T>;

// Stores the vector in a 32-byte buffer and returns its first count lanes; the buffer size assumes
// a vector of at most 32 bytes.
template <typename T>
std::vector<T> lanes_of(typename Ops<T>::vec v) {
    alignas(32) T out[32 / sizeof(T)];
    Ops<T>::store(out, v);
    return std::vector<T>(out, out + Ops<T>::count);
}

// Copies a full 32 bytes from values, so values must hold at least 32 / sizeof(T) elements.
template <typename T>
typename Ops<T>::vec from(const std::vector<T>& values) {
    alignas(32) T in[32 / sizeof(T)];
    std::memcpy(in, values.data(), sizeof(in));
    return Ops<T>::load(in);
}

// Lane i holds start + i in T's arithmetic; for int8 from 1 that is 1 to 32.
template <typename T>
std::vector<T> iota_lanes(T start) {
    std::vector<T> v(Ops<T>::count);
    for (size_t i = 0; i < v.size(); ++i) v[i] = T(start + T(i));
    return v;
}

// shift_up moves lanes K places toward higher indices and zeroes the low K; shift_up_fill puts the
// given value there instead. K doubles until it reaches the lane count, so int64 with 4 lanes
// checks K = 1 and 2, and int8 with 32 lanes checks 1 to 16.
template <typename T, int K>
void check_shifts(const char* name) {
    using V = Ops<T>;
    if constexpr (K < V::count) {
        const std::vector<T> in = iota_lanes<T>(1);
        const std::vector<T> up = lanes_of<T>(V::template shift_up<K>(from(in)));
        const std::vector<T> filled = lanes_of<T>(V::template shift_up_fill<K>(from(in), T(-7)));
        bool ok = true;
        for (int i = 0; i < V::count; ++i) {
            ok = ok && up[i] == (i < K ? T(0) : in[i - K]);
            ok = ok && filled[i] == (i < K ? T(-7) : in[i - K]);
        }
        check(ok, std::string(name) + " shift by " + std::to_string(K));
        check_shifts<T, 2 * K>(name);
    }
}

template <typename T>
void check_vector_layer(const char* name) {
    using V = Ops<T>;
    const int L = V::count;
    // Each backend is expected to give 32-byte vectors here: 32 lanes of int8 down to 4 lanes of
    // int64.
    check(L == int(32 / sizeof(T)), std::string(name) + " lane count");
    // Wrapping add at the top of the range.
    const T top = std::numeric_limits<T>::max();
    // The maximum plus one must wrap to the minimum; the kernels rely on plain wrapping adds, not
    // saturating ones.
    check(lanes_of<T>(V::add(V::broadcast(top), V::broadcast(1)))[0] ==
              std::numeric_limits<T>::min(),
          std::string(name) + " add wraps");
    check(lanes_of<T>(V::max(V::broadcast(-5), V::broadcast(-3)))[L - 1] == T(-3),
          std::string(name) + " max");
    // Max must treat the most negative value as signed, so zero wins.
    check(lanes_of<T>(V::max(V::broadcast(std::numeric_limits<T>::min()), V::zero()))[0] == 0,
          std::string(name) + " max with minimum");
    // Horizontal max of an all-negative vector stays negative; every lane counts.
    for (int k = 0; k < L; ++k) {
        // Exactly one lane holds -2 among -9s, so hmax has to read every lane, the last one
        // included.
        std::vector<T> v(L, T(-9));
        v[k] = T(-2);
        check(V::hmax(from(v)) == -2, std::string(name) + " hmax lane " + std::to_string(k));
    }
    // Compares, lane bits and blends.
    const std::vector<T> in = iota_lanes<T>(0);
    // Lanes hold 0 to L-1, so only lanes 3 and above exceed 2; lane_bits puts lane k in bit k.
    const auto gt = V::greater(from(in), V::broadcast(T(2)));
    uint32_t expected_bits = 0;
    for (int k = 3; k < L; ++k) expected_bits |= uint32_t(1) << k;
    check(V::lane_bits(gt) == expected_bits, std::string(name) + " lane bits");
    check(V::any(gt) && !V::any(V::greater(V::zero(), V::zero())), std::string(name) + " any");
    // Only lane 1 equals 1, which gives bit pattern 2.
    check(V::lane_bits(V::equal(from(in), V::broadcast(T(1)))) == 2u,
          std::string(name) + " equal");
    // blend takes its third argument where the mask is set and its second where it is clear: lane
    // 2 gets -1 and lane 3 keeps its 3.
    const std::vector<T> blended = lanes_of<T>(V::blend(gt, V::broadcast(T(-1)), from(in)));
    check(blended[2] == T(-1) && blended[3] == T(3), std::string(name) + " blend");
    // lanes_below(k) sets lanes 0 to k-1; k = 32 is handled apart because shifting a 32-bit 1 by
    // 32 is undefined, and only int8 reaches it.
    for (int k = 0; k <= L; ++k) {
        const uint32_t want = k == 32 ? ~uint32_t(0) : (uint32_t(1) << k) - 1;
        check(V::lane_bits(V::lanes_below(k)) == want,
              std::string(name) + " lanes below " + std::to_string(k));
    }
    // Masked max takes the max only in lanes 0 and 1 and keeps the first operand elsewhere, so
    // lane 2 stays 0.
    const std::vector<T> mm =
        lanes_of<T>(V::max_masked(V::zero(), V::broadcast(T(5)), V::lanes_below(2)));
    check(mm[0] == 5 && mm[1] == 5 && mm[2] == 0, std::string(name) + " masked max");
    check_shifts<T, 1>(name);
}

// 2^61 int64 values are 2^64 bytes, more than a 64-bit size_t holds, so the allocator has to throw
// std::bad_array_new_length instead of wrapping the byte count.
void check_allocator() {
    bool threw = false;
    try {
        AlignedAllocator<int64_t>().allocate(size_t(1) << 61);
    } catch (const std::bad_array_new_length&) {
        threw = true;
    }
    check(threw, "allocate 2^61 int64 refused");
    AlignedVector<int8_t> one(1);
    AlignedVector<int64_t> some(3);
    // Even a one-element vector has to start on a 64-byte boundary.
    check(reinterpret_cast<uintptr_t>(one.data()) % 64 == 0 &&
              reinterpret_cast<uintptr_t>(some.data()) % 64 == 0,
          "aligned vectors start on 64 bytes");
}

void check_profiles() {
    const uint8_t query[] = {0, 1, 2, 0, 1};
    const uint8_t row0[] = {0};
    // With 4 int64 lanes, 5 positions make 2 segments and lane k holds positions 2k and 2k+1.
    // Segment 0 reads positions 0, 2, 4 and a pad, which gives 2, -1, -1, -1; segment 1 reads 1, 3
    // and two pads, which gives -1, 2, -1, -1. Pad cells take the mismatch score.
    AlignedVector<int64_t> p = build_striped_profile<int64_t>(query, 5, row0, 1, 2, -1, 2);
    const std::vector<int64_t> want = {2, -1, -1, -1, -1, 2, -1, -1};
    check(std::vector<int64_t>(p.begin(), p.end()) == want, "int64 profile of symbol 0");

    const uint8_t sevens[] = {7, 7};
    AlignedVector<int8_t> pp = build_striped_profile<int8_t>(query, 5, sevens, 2, 2, -1, 1);
    // With 32 int8 lanes the 5 positions fit one 32-cell segment; two target positions give two
    // rows of 32, and with the same symbol they must match.
    check(pp.size() == 64 && std::equal(pp.begin(), pp.begin() + 32, pp.begin() + 32),
          "per-position rows of one symbol are equal");

    const uint8_t target[] = {0, 1, 0};
    // Three target positions give three 32-cell rows, with offsets that step by one row each.
    auto chunked = build_chunked_striped_profile<int8_t>(query, 5, target, 3, 2, -1, 1, 2);
    check(chunked.profile.size() == 96 &&
              chunked.target_offsets == std::vector<uint64_t>({0, 32, 64}),
          "chunked profile of 0 1 0, chunk 2");
    std::vector<uint8_t> long_target(130);
    for (size_t i = 0; i < long_target.size(); ++i) long_target[i] = uint8_t(i);
    // A chunk of 0 behaves like the default: 130 target positions give 130 rows, and row 129
    // starts at 129 * 32.
    auto default_chunks =
        build_chunked_striped_profile<int8_t>(query, 5, long_target.data(), 130, 2, -1, 1, 0);
    check(default_chunks.profile.size() == 130 * 32 &&
              default_chunks.target_offsets[129] == 129 * 32,
          "chunk 0 means 64");
    // A query of length 0 gives an empty profile whatever the target holds.
    check(build_striped_profile<int16_t>(query, 0, row0, 1, 2, -1, 0).empty(),
          "empty query gives an empty profile");

    // A cell count that does not fit 64 bits is an allocation failure, never a
    // wrapped size.
    bool refused = false;
    try {
        // 2^60 target rows cannot be multiplied into a 64-bit cell count, so the builder has to
        // refuse with std::bad_alloc.
        build_striped_profile<int32_t>(query, 5, row0, uint64_t(1) << 60, 2, -1, uint64_t(1) << 10);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    check(refused, "profile size overflow refused");

    // Symbols come out in order of first appearance with duplicates skipped, each mapped to its
    // row index; codes that never appear map to 0xFFFF.
    SymbolRows rows;
    const uint8_t codes[] = {7, 3, 7, 9};
    auto symbols = collect_target_symbols(codes, 4, rows);
    check(symbols == std::vector<uint8_t>({7, 3, 9}) && rows[7] == 0 && rows[3] == 1 &&
              rows[9] == 2 && rows[0] == 0xFFFF,
          "target symbols in order of first appearance");
}

// The cases straddle the switch points of the choice: at 2 bytes without preference, a target
// length of 127 against 128 with 96 symbols, and 95 against 96 symbols at length 128; with
// preference, 31 against 32 symbols at 2 bytes and 47 against 48 at 4 bytes. At 1 and 8 bytes
// these cases stay with the alphabet profile.
void check_profile_choice() {
    struct Case {
        unsigned bytes;
        uint64_t tlen, nsym;
        bool prefer;
        int32_t want;
    } cases[] = {
        {2, 127, 96, false, profile_alphabet}, {2, 128, 96, false, profile_per_position},
        {2, 128, 95, false, profile_alphabet}, {2, 100, 31, true, profile_alphabet},
        {2, 100, 32, true, profile_per_position}, {4, 100, 47, true, profile_alphabet},
        {4, 100, 48, true, profile_per_position}, {1, 200, 200, true, profile_alphabet},
        {8, 200, 200, true, profile_alphabet},
    };
    for (const Case& c : cases) {
        check(resolve_linear_profile_mode(c.bytes, 0, 100, c.tlen, c.nsym, 64, c.prefer) == c.want,
              "profile choice bytes " + std::to_string(c.bytes) + " tlen " +
                  std::to_string(c.tlen) + " nsym " + std::to_string(c.nsym));
    }
    // A per-position profile above 256 MiB gives way to the alphabet profile.
    check(resolve_linear_profile_mode(4, 0, 50000, 50000, 60, 64, true) == profile_alphabet,
          "oversized per-position profile refused");
    // At 50000 positions on each side, 4-byte cells come to about 10^10 bytes, far above the 256
    // MiB limit, while 1000 by 1000 comes to about 4 MB.
    check(resolve_linear_profile_mode(4, 2, 50000, 50000, 60, 64, false) == profile_alphabet,
          "oversized explicit per-position profile refused");
    check(resolve_linear_profile_mode(4, 0, 1000, 1000, 60, 64, true) == profile_per_position,
          "small per-position profile kept");
    check(resolve_linear_profile_mode(4, 3, 50000, 50000, 60, 1, false) == profile_alphabet,
          "oversized chunked profile refused");
}

// Copies the string bytes as codes and sets only the width; the alphabet size keeps its default.
EncodedPair pair_of(const std::string& q, const std::string& t, uint8_t width) {
    EncodedPair p;
    p.width = width;
    p.query_codes.assign(q.begin(), q.end());
    p.target_codes.assign(t.begin(), t.end());
    return p;
}

template <typename T>
void check_contexts(const char* name) {
    const std::string n = name;
    const uint64_t L = lane_count<T>;
    EncodedPair empty = pair_of("", "ACGT", 8);
    // An empty query takes the shortcut with score 0 and builds no segments or buffers;
    // symbol_rows for 'A' (65) stays 0xFFFF because no target symbols are collected.
    auto e = build_local_linear_context(lane_tag<T>{}, empty, 2, -1, -1, 2, 64, 0);
    check(e.has_shortcut && e.shortcut_score == 0 && e.segment_count == 0 &&
              e.symbol_rows[65] == 0xFFFF && e.profile.empty() && e.h_load.empty(),
          n + " empty query context");

    // Query codes 7 3 9 1 5 against target codes 7 3 7 9.
    EncodedPair pair = pair_of("\x07\x03\x09\x01\x05", "\x07\x03\x07\x09", 8);
    auto c = build_local_linear_context(lane_tag<T>{}, pair, 2, -1, -1, 1, 64, 0);
    // R is the query length rounded up to whole segments: 32 for int8, 8 for int64, with 2
    // segments of 4 lanes.
    const uint64_t R = ((5 + L - 1) / L) * L;
    // Each target position points at its symbol's row: 7 at 0, 3 at R, 7 again at 0, 9 at 2R, so
    // the profile holds three rows, one per distinct symbol.
    check(!c.has_shortcut && c.segment_count == R / L && c.symbol_rows[7] == 0 &&
              c.symbol_rows[3] == 1 && c.symbol_rows[9] == 2 &&
              c.target_offsets == std::vector<uint64_t>({0, R, 0, 2 * R}) &&
              c.h_store.size() == R && c.e_column.size() == R && c.profile.size() == 3 * R,
          n + " alphabet context offsets");

    // Every profile layout and kernel variant gives the same score.
    EncodedPair text = pair_of("GATTACAGATTACACCGTAGGCTAGCTAGGATCCAGTAC",
                               "TTACAGGATTACCGTAGCTGGCTAGCTAGATCAGTA", 8);
    // -1 marks that no score has been seen yet; local scores are never negative.
    int64_t first = -1;
    // Each profile mode from 0 to 4 meets kernel variants 0, 1, 4 and 6 with a chunk of 5. Each
    // context is scored twice to show that a kernel run leaves it reusable.
    for (int32_t mode = 0; mode <= 4; ++mode) {
        for (uint32_t variant : {0u, 1u, 4u, 6u}) {
            auto ctx = build_local_linear_context(lane_tag<T>{}, text, 2, -1, -1, mode, 5, variant,
                                                  true);
            const int64_t s1 = farrar_local_linear_kernel(ctx);
            const int64_t s2 = farrar_local_linear_kernel(ctx);
            if (first < 0) first = s1;
            check(s1 == first && s2 == s1,
                  n + " mode " + std::to_string(mode) + " variant " + std::to_string(variant));
        }
    }
    // The one-shot dispatch uses the pair's width byte of 8, whatever T is; it has to give the
    // same score as every layout.
    check(first == dispatch_one_shot_local_linear_score(text, 2, -1, -1),
          n + " one-shot agrees");

    // Each non-empty target matches two query symbols for 2 + 2 = 4; the empty target scores 0.
    EncodedBatch batch;
    batch.width = 8;
    batch.query_codes = {'A', 'C', 'G', 'T'};
    batch.target_codes = {{'A', 'C'}, {}, {'G', 'T'}};
    for (int32_t mode = 0; mode <= 4; ++mode) {
        auto b = build_local_linear_batch_context(lane_tag<T>{}, batch, 2, -1, -1, mode, 64, 0);
        check(run_local_score_batch(b) == std::vector<int64_t>({4, 0, 4}),
              n + " linear batch mode " + std::to_string(mode));
    }
    // The empty target gets no offset list at all, and its score is still 0.
    auto ab = build_local_affine_batch_context(lane_tag<T>{}, batch, 2, -1, -3, -1);
    check(run_local_affine_batch(ab) == std::vector<int64_t>({4, 0, 4}) &&
              ab.target_offset_lists[1].empty(),
          n + " affine batch");
    // Without a query every target takes a closed form: lengths and shortcuts are still kept for
    // all three targets, but no offsets or profile are built.
    EncodedBatch no_query = batch;
    no_query.query_codes.clear();
    auto nq = build_local_linear_batch_context(lane_tag<T>{}, no_query, 2, -1, -1, 0, 64, 0);
    check(nq.target_lengths.size() == 3 && nq.target_shortcuts.size() == 3 &&
              nq.target_shortcuts[0].has_value && nq.target_offset_lists.empty() &&
              nq.profile.empty(),
          n + " batch without query");

    // Codes 4 and 1 get rows 0 and 1. Three query positions fit one segment of L cells, so target
    // 4 4 1 gives offsets 0, 0 and L, and no boundary row is kept.
    EncodedPair affine_pair = pair_of("\x04\x01\x04", "\x04\x04\x01", 8);
    auto a = build_local_affine_context(lane_tag<T>{}, affine_pair, 2, -1, -3, -1);
    check(a.target_offsets == std::vector<uint64_t>({0, 0, L}) && a.boundary_h.empty() &&
              a.symbol_rows[4] == 0 && a.symbol_rows[1] == 1,
          n + " affine offsets");
    // Passing 0 target positions to the kernel gives score 0.
    check(farrar_local_affine_kernel(a, a.target_offsets.data(), 0) == 0,
          n + " affine kernel without target positions");
}

// Equal gap opening and extension in the striped local affine kernels (one
// pair, batch, narrow trials first, and 1024 positions in 32-bit lanes)
// against the scalar score: queries in which the best alignment takes one
// vertical gap from one lane of the striped layout (lane k holds positions
// k * S to k * S + S - 1) to past the first eight segments of the next.
template <typename T>
void check_equal_gap_affine(const char* name) {
    const std::string n = name;
    const uint64_t L = lane_count<T>;
    // A 64-bit linear congruential generator seeded per lane count, so each width runs its own
    // fixed sequence; next returns bits 33 and up modulo bound.
    uint64_t state = 0x9e3779b97f4a7c15ULL + L;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    struct Scores { int64_t match, mismatch, gap; };
    // Every cell stays below 5 * match, and 8-bit lanes take the small scores.
    const std::vector<Scores> all = {{1, -1, 0}, {1, -2, 0}, {20, -15, -1}, {1000, -897, -2},
                                     {3000, -1, -50}};
    int wrong = 0, runs = 0;
    for (const Scores& sc : all) {
        // A score set is skipped when five matches overflow T: int8 (max 127) keeps only the first
        // three sets, while wider types keep all five.
        if (5 * sc.match > int64_t(std::numeric_limits<T>::max())) continue;
        for (int trial = 0; trial < 40; ++trial) {
            // Only int32 runs the long column, in trials 0, 8, 16, 24 and 32: 8 lanes of 128
            // segments make exactly 1024 positions.
            const bool long_column = std::is_same_v<T, int32_t> && trial % 8 == 0;
            // Otherwise each lane gets 9 to 12 segments, and the length is either s * L or one
            // less, so the last lane may be a position short.
            const uint64_t s = long_column ? 1024 / L : 9 + next(4);
            const uint64_t len = long_column ? 1024 : s * L - next(2);
            std::string q(len, 'x');
            for (uint64_t i = 0; i < len; ++i)
                if (next(8) == 0) q[i] = 'y';
            // Seven times in ten the c goes in lane L-2, otherwise in a random lane below L-1, so
            // lane k+1 always exists.
            const uint64_t k = next(10) < 7 ? L - 2 : next(L - 1);
            q[k * s + next(s)] = 'c';
            // The d lands at least nine positions into lane k+1's range; std::min keeps it inside
            // the query when the last lane is a position short.
            q[std::min(len - 1, (k + 1) * s + 9 + next(s - 8))] = 'd';
            // Each target holds c followed by d, so the best alignment reaches from c to d with a
            // single vertical gap across the lane boundary.
            const std::vector<std::string> targets = {"cd", "xcd", "ycdx"};
            EncodedBatch batch;
            batch.width = uint8_t(8 * sizeof(T));
            batch.query_codes.assign(q.begin(), q.end());
            std::vector<int64_t> want;
            for (const std::string& t : targets) {
                const EncodedPair pair = pair_of(q, t, uint8_t(8 * sizeof(T)));
                // The reference is the scalar score in int64, with opening and extension both set
                // to the gap value.
                const int64_t expected = scalar_local_affine_score(
                    lane_tag<int64_t>{}, pair.query_codes.data(), len, pair.target_codes.data(),
                    t.size(), sc.match, sc.mismatch, sc.gap, sc.gap);
                want.push_back(expected);
                batch.target_codes.emplace_back(t.begin(), t.end());
                ++runs;
                if (one_shot_local_affine_score(lane_tag<T>{}, pair, sc.match, sc.mismatch,
                                                sc.gap, sc.gap) != expected ||
                    local_affine_score_narrow_first(pair, sc.match, sc.mismatch, sc.gap,
                                                    sc.gap) != expected)
                    ++wrong;
            }
            auto context = build_local_affine_batch_context(lane_tag<T>{}, batch, sc.match,
                                                            sc.mismatch, sc.gap, sc.gap);
            // The batch scores must match the per-pair references in target order, both at T's
            // width and through narrow-first.
            if (run_local_affine_batch(context) != want ||
                local_affine_batch_scores_narrow_first(batch, sc.match, sc.mismatch, sc.gap,
                                                       sc.gap) != want)
                ++wrong;
        }
    }
    check(runs > 0 && wrong == 0,
          n + " equal gaps across lanes: " + std::to_string(wrong) + " wrong");
}

// One query against many targets through the batch kernels on one shared
// coding, at the width its longest target needs (and at 64 bits), against
// each pair on its own dense coding at the narrowest width that holds the
// pair's bound, and against the scalar score: the same numbers, since the
// kernels are exact at every width that holds the bound. This is what lets
// many-target scores that must answer pair by pair share one query profile.
void check_shared_profile_scores() {
    uint64_t state = 0x2545f4914f6cdd1dULL;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    // The bound is the summed length times the largest score magnitude: for example, 100 + 130
    // positions at magnitude 2 give 460, above 127, so 16 bits.
    auto narrowest = [](uint64_t summed, uint64_t largest) -> uint8_t {
        const uint64_t bound = summed * largest;
        if (bound <= 0x7F) return 8;
        if (bound <= 0x7FFF) return 16;
        if (bound <= 0x7FFFFFFF) return 32;
        return 64;
    };
    // Symbols in order of first appearance over query then target.
    auto dense = [](const std::vector<uint8_t>& q, const std::vector<uint8_t>& t, uint8_t width) {
        int codes[256];
        std::fill(codes, codes + 256, -1);
        int used = 0;
        EncodedPair p;
        p.width = width;
        for (const auto* side : {&q, &t}) {
            auto& out = side == &q ? p.query_codes : p.target_codes;
            for (uint8_t c : *side) {
                if (codes[c] < 0) codes[c] = used++;
                out.push_back(uint8_t(codes[c]));
            }
        }
        p.alphabet_size = uint64_t(used);
        return p;
    };
    struct Params { int64_t match, mismatch, open, extend; };
    const std::vector<Params> all = {{2, -1, -1, -1}, {2, -1, 0, 0},   {3, -2, -2, -2},
                                     {1, 1, -1, -1},  {2, -1, -3, -1}, {2, -1, -1, -3},
                                     {5, -4, 0, -2},  {60, -50, -40, -7}, {1000, -897, -2, -2}};
    const uint64_t query_lengths[] = {0, 1, 7, 31, 32, 33, 64, 100};
    const uint64_t target_lengths[] = {0, 1, 5, 16, 33, 70, 130};
    int wrong = 0, runs = 0;
    for (const Params& p : all) {
        const uint64_t largest = uint64_t(std::max({std::abs(p.match), std::abs(p.mismatch),
                                                    std::abs(p.open), std::abs(p.extend)}));
        // Equal opening and extension count as a linear gap, so those sets also run through the
        // linear routes.
        const bool linear = p.open == p.extend;
        for (int trial = 0; trial < 12; ++trial) {
            // Each trial uses 1 to 6 letters from a, with one query and six targets whose lengths
            // come from the fixed lists, zero included.
            const uint64_t symbols = 1 + next(6);
            EncodedBatch batch;
            const uint64_t n = query_lengths[next(8)];
            for (uint64_t i = 0; i < n; ++i) batch.query_codes.push_back(uint8_t('a' + next(symbols)));
            uint64_t longest = 0;
            for (int k = 0; k < 6; ++k) {
                std::vector<uint8_t> t;
                const uint64_t m = target_lengths[next(7)];
                for (uint64_t i = 0; i < m; ++i) t.push_back(uint8_t('a' + next(symbols)));
                longest = std::max(longest, m);
                batch.target_codes.push_back(std::move(t));
            }
            batch.alphabet_size = symbols;
            // The batch width covers the query plus its longest target, and score_bound keeps the
            // same product.
            batch.width = narrowest(n + longest, largest);
            batch.score_bound = (n + longest) * largest;
            std::vector<int64_t> want;
            for (const auto& t : batch.target_codes) {
                // Each pair is also scored alone, with its own dense coding and the narrowest
                // width for its own length; that score must equal the scalar one.
                const EncodedPair pair = dense(batch.query_codes, t, narrowest(n + t.size(), largest));
                const int64_t alone = linear
                    ? local_linear_score_narrow_first(pair, p.match, p.mismatch, p.open)
                    : local_affine_score_narrow_first(pair, p.match, p.mismatch, p.open, p.extend);
                const int64_t scalar = scalar_local_affine_score(
                    lane_tag<int64_t>{}, batch.query_codes.data(), n, t.data(), t.size(), p.match,
                    p.mismatch, p.open, p.extend);
                if (alone != scalar) ++wrong;
                want.push_back(scalar);
            }
            // When the batch width is already 64, this loop runs the same width twice.
            for (uint8_t width : {batch.width, uint8_t(64)}) {
                EncodedBatch at = batch;
                at.width = width;
                ++runs;
                // Linear sets are checked through both the linear and the affine batch routes;
                // every set goes through the affine routes.
                if (linear) {
                    if (local_linear_batch_scores_narrow_first(at, p.match, p.mismatch, p.open) != want ||
                        local_linear_batch_scores(at, p.match, p.mismatch, p.open) != want)
                        ++wrong;
                }
                if (local_affine_batch_scores_narrow_first(at, p.match, p.mismatch, p.open,
                                                           p.extend) != want ||
                    local_affine_batch_scores(at, p.match, p.mismatch, p.open, p.extend) != want)
                    ++wrong;
            }
        }
    }
    check(runs > 0 && wrong == 0,
          "shared-profile many-target scores: " + std::to_string(wrong) + " wrong");
}

void check_width_switches() {
    EncodedPair bad = pair_of("AC", "AC", 12);
    // Returns the message of a thrown std::runtime_error, or an empty string when the call does
    // not throw.
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    check(message([&] { dispatch_one_shot_local_linear_score(bad, 1, -1, -1); }) ==
              "unsupported Farrar score width",
          "linear width switch");
    check(message([&] { dispatch_one_shot_local_affine_score(bad, 1, -1, -2, -1); }) ==
              "unsupported affine Farrar score width",
          "affine width switch");
    // The batch has no query or targets, yet width 12 must still be refused with the batch
    // message.
    EncodedBatch batch;
    batch.width = 12;
    check(message([&] { local_linear_batch_scores(batch, 1, -1, -1); }) ==
              "unsupported batch Farrar score width",
          "linear batch width switch");
    check(message([&] { local_affine_batch_scores(batch, 1, -1, -2, -1); }) ==
              "unsupported batch affine Farrar score width",
          "affine batch width switch");
}

void check_closed_forms() {
    const uint16_t wide_q[] = {300, 301}, wide_t[] = {302};
    check(!smith_waterman_shortcut(wide_q, 2, wide_t, 1, int16_t(2), int16_t(-1), int16_t(-1)),
          "tokens above 255 leave the no-common-symbol test undecided");
    const uint8_t q[] = {'a', 'b', 'c'}, t[] = {'a', 'b', 'd'};
    // For abc against abd no closed form applies, so the result is empty and not a score.
    check(!needleman_wunsch_shortcut(q, 3, t, 3, 2, -1, -1), "global abc/abd has no value");
    // An empty query leaves three target positions, each gapped at -2, for -6.
    check(*needleman_wunsch_shortcut(q, 0, t, 3, 2, -1, -2) == -6, "global empty query");
    check(*needleman_wunsch_shortcut(q, 3, q, 3, 0, -1, -1) == 0, "global identical, match 0");
    const uint8_t a5[] = {'a', 'a', 'a', 'a', 'a'};
    // For 3 against 5 a's: with match 2 and gap 1, three matches and two gaps give 6 + 2 = 8; with
    // match 1 and gap 1, gapping all eight positions beats matching and also gives 8.
    check(*needleman_wunsch_shortcut(a5, 3, a5, 5, 2, 2, 1) == 8, "global uniform, s >= 2g");
    check(*needleman_wunsch_shortcut(a5, 3, a5, 5, 1, 1, 1) == 8, "global uniform, s < 2g");
    // With no positive score the local answer is 0, while the global one has no closed form.
    check(*smith_waterman_shortcut(q, 3, t, 3, -1, -2, 0) == 0, "local all non-positive");
    check(!needleman_wunsch_shortcut(q, 3, t, 3, -1, -2, 0), "global all non-positive");
    // Longest common subsequence over several words, either side in bit vectors.
    std::vector<uint8_t> x(300), y(250);
    for (size_t i = 0; i < x.size(); ++i) x[i] = uint8_t((i * 7 + i / 13) % 5);
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i * 3 + i / 7) % 5);
    std::vector<std::vector<uint32_t>> d(x.size() + 1, std::vector<uint32_t>(y.size() + 1, 0));
    for (size_t i = 1; i <= x.size(); ++i)
        for (size_t j = 1; j <= y.size(); ++j)
            d[i][j] = x[i - 1] == y[j - 1] ? d[i - 1][j - 1] + 1
                                           : std::max(d[i - 1][j], d[i][j - 1]);
    check(bit_parallel_lcs_length(x.data(), x.size(), y.data(), y.size()) == d.back().back() &&
              bit_parallel_lcs_length(y.data(), y.size(), x.data(), x.size()) == d.back().back(),
          "multi-word longest common subsequence");
}

void check_other_kernels() {
    const uint8_t a[] = {'A'}, ac[] = {'A', 'C'}, gt[] = {'G', 'T'};
    const uint8_t acgt[] = {'A', 'C', 'G', 'T'}, agt[] = {'A', 'G', 'T'};
    check(antidiagonal_global_score(a, 1, a, 1, 2, -1, 1) == 2, "global A/A");
    // Match -1 and mismatch -2 against a gap of +1: gapping all four positions gives 4.
    check(antidiagonal_global_score(ac, 2, gt, 2, -1, -2, 1) == 4, "global AC/GT");
    // Three matches at 2 plus one gap at +1 give 7.
    check(antidiagonal_global_score(acgt, 4, agt, 3, 2, -1, 1) == 7, "global ACGT/AGT");
    // An empty target leaves four gaps at -2, for -8.
    check(antidiagonal_global_score(acgt, 4, agt, 0, 2, -1, -2) == -8, "global empty target");
    const uint16_t w[] = {1000, 1001, 1002, 1003}, v[] = {1000, 1002, 1003};
    // 16-bit tokens: 1000, 1002 and 1003 match for 6, and gapping 1001 adds +1, for 7.
    check(antidiagonal_local_score(w, 4, v, 3, 2, -1, 1) == 7, "16-bit local");
    // The same small alignment in int8 and int64 instantiations has to give the same score.
    const int64_t s8 = scalar_local_affine_score(lane_tag<int8_t>{}, acgt, 4, agt, 3, 2, -1, 1, -2);
    const int64_t s64 =
        scalar_local_affine_score(lane_tag<int64_t>{}, acgt, 4, agt, 3, 2, -1, 1, -2);
    check(s8 == s64, "scalar affine instances agree");
}

}  // namespace

// Each width runs the vector layer, contexts and equal-gap checks; report() then gives the exit
// status from the counted failures.
int main() {
    check_vector_layer<int8_t>("int8");
    check_vector_layer<int16_t>("int16");
    check_vector_layer<int32_t>("int32");
    check_vector_layer<int64_t>("int64");
    check_allocator();
    check_profiles();
    check_profile_choice();
    check_contexts<int8_t>("int8");
    check_contexts<int16_t>("int16");
    check_contexts<int32_t>("int32");
    check_contexts<int64_t>("int64");
    check_equal_gap_affine<int8_t>("int8");
    check_equal_gap_affine<int16_t>("int16");
    check_equal_gap_affine<int32_t>("int32");
    check_equal_gap_affine<int64_t>("int64");
    check_shared_profile_scores();
    check_width_switches();
    check_closed_forms();
    check_other_kernels();
    return report();
}
