// Tokenised pairs and the kernel-width rule.
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// One tokenised sequence; alternative index 0..3 = 8, 16, 32, 64-bit tokens.
using TokenVariant = std::variant<std::vector<uint8_t>, std::vector<uint16_t>,
                                  std::vector<uint32_t>, std::vector<uint64_t>>;

inline size_t token_count(const TokenVariant& tokens) {
    return std::visit([](const auto& v) { return v.size(); }, tokens);
}

enum : uint8_t { kind_bytes = 0, kind_str = 1, kind_objects = 2 };

struct TokenizedPair {
    uint8_t kind = kind_bytes;
    uint8_t width = 8;
    uint64_t max_token = 0;
    uint64_t score_bound = 0;
    TokenVariant query_tokens;
    TokenVariant target_tokens;
    // Owned references to the caller's items (object sequences only); released
    // with the pair.
    std::vector<nb::object> query_items;
    std::vector<nb::object> target_items;
};

struct KernelWidth {
    uint64_t score_bound;
    uint8_t width;
};

// The kernel-width rule. Without `has_max_token` only the bound counts
// (one-byte encoded input).
KernelWidth select_kernel_width(uint64_t summed_length, int64_t match, int64_t mismatch,
                                int64_t gap_open, int64_t gap_extend, bool has_max_token,
                                uint64_t max_token, uint32_t requested_width);

TokenizedPair tokenize_pair(PyObject* query, PyObject* target, int64_t match, int64_t mismatch,
                            int64_t gap_open, int64_t gap_extend, uint32_t requested_width);

// Tokenised with the metrics' parameters (1, -1, -1, -1, automatic width).
inline TokenizedPair tokenize_metric_pair(PyObject* query, PyObject* target) {
    return tokenize_pair(query, target, 1, -1, -1, -1, 0);
}

TokenVariant copy_unicode_tokens(PyObject* string, uint64_t* max_code_unit);
TokenVariant convert_token_width(const TokenVariant& tokens, unsigned width);
std::vector<nb::object> materialize_sequence_items(PyObject* object, const char* name);
std::vector<uint64_t> tokenize_hashable_items(const std::vector<nb::object>& items,
                                              PyObject* dictionary, uint64_t& counter);
std::vector<uint8_t> bytes_to_tokens(PyObject* bytes);

}  // namespace morvane
