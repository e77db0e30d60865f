// Prepared striped state of one query against one target (or many targets)
// at one lane width. Types only: shared by baseline units (prepared objects)
// and kernel units (builders and kernels).
//
// Striped order: with L lanes and S = ceil(n / L) segments, cell s * L + k of a
// row stands for query position k * S + s; positions n .. S * L - 1 are padding.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "simd/aligned_allocator.hpp"
#include "simd/simd_ops.hpp"

namespace morvane::farrar_fixed_kernel {

// Profile layout of the linear builders. Every caller passes 0 (automatic).
enum ProfileMode : int32_t {
    profile_automatic = 0,
    profile_alphabet = 1,
    profile_per_position = 2,
    profile_chunked = 3,
    profile_alphabet_too = 4,
};

// The knobs every caller of the linear builders passes: the automatic layout,
// chunked profiles of 64 target positions, the plain kernel shape.
inline constexpr int32_t default_profile_mode = profile_automatic;
inline constexpr uint64_t default_profile_chunk = 64;
inline constexpr uint32_t default_kernel_variant = 0;

inline constexpr uint16_t absent_symbol_row = 0xFFFF;

// The kind of scoring a context was built for: its closed forms are those of
// that kind, and a global linear context has no horizontal-gap row.
enum class ScoreKind : uint8_t { local = 0, global = 1 };

using SymbolRows = std::array<uint16_t, 256>;

template <typename T>
struct StripedLinearContext {
    T gap = 0;
    int64_t shortcut_score = 0;  // closed-form answer, valid when has_shortcut
    bool has_shortcut = false;
    uint64_t query_length = 0;
    uint64_t target_length = 0;
    uint64_t segment_count = 0;  // 0 when nothing was prepared
    uint32_t kernel_variant = 0;
    SymbolRows symbol_rows{};             // code -> alphabet profile row
    std::vector<uint64_t> target_offsets;  // first profile cell per target position
    AlignedVector<T> profile;
    AlignedVector<T> h_load;    // H of the previous target column
    AlignedVector<T> h_store;   // H of the current target column
    AlignedVector<T> e_column;  // horizontal-gap values carried to the next column
};

struct TargetShortcut {
    int64_t score = 0;
    bool has_value = false;
};

// The head's target_length, shortcut and target_offsets describe the target
// being scored; the batch runner loads them before each target.
template <typename T>
struct StripedLinearBatchContext : StripedLinearContext<T> {
    std::vector<std::vector<uint64_t>> target_offset_lists;
    std::vector<uint64_t> target_lengths;
    std::vector<TargetShortcut> target_shortcuts;
};

template <typename T>
struct StripedAffineContext {
    T gap_open = 0;
    T gap_extend = 0;
    uint64_t query_length = 0;
    uint64_t target_length = 0;
    uint64_t segment_count = 0;
    SymbolRows symbol_rows{};
    std::vector<uint64_t> target_offsets;
    AlignedVector<T> profile;  // always the alphabet profile
    AlignedVector<T> h_load;
    AlignedVector<T> h_store;
    AlignedVector<T> e_column;
    // Start column of global scoring, cached by the global builders only; the
    // local kernels never read them.
    AlignedVector<T> boundary_h;
    AlignedVector<T> boundary_e;
};

template <typename T>
struct StripedAffineBatchContext : StripedAffineContext<T> {
    std::vector<std::vector<uint64_t>> target_offset_lists;
    std::vector<uint64_t> target_lengths;
};

}  // namespace morvane::farrar_fixed_kernel
