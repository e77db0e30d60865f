// The alignment with both sequences rendered in the caller's own kind of
// object: bytes or str with "-" at gaps, or a tuple of the caller's items
// with None at gaps. Binding-layer code.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>

#include "traceback/alignment_records.hpp"
#include "module/preprocess.hpp"

namespace morvane {

namespace nb = nanobind;

// Copying takes new references to both objects; moving leaves the source's
// objects and strings empty.
struct AlignmentResult {
    int64_t score = 0;
    uint64_t query_start = 0;
    uint64_t query_end = 0;
    uint64_t target_start = 0;
    uint64_t target_end = 0;
    nb::object aligned_query;
    nb::object aligned_target;
    std::string operations;
};

// Renders `path` with the tokens of `pair`'s own width (RuntimeError
// "unsupported kernel width" for another). The operations must consume
// exactly the path's two ranges, which must lie within the inputs: anything
// else is RuntimeError, never a read past the caller's items.
AlignmentResult build_alignment_result(const TokenizedPair& pair, const AlignmentPath& path);

// The same with the token vectors of a known width.
template <typename Token>
AlignmentResult make_alignment_result(const AlignmentPath& path, const TokenizedPair& pair,
                                      const std::vector<Token>& query_tokens,
                                      const std::vector<Token>& target_tokens);

// One side; `gap_op` is the operation that puts a gap into this side ('I' for
// the query, 'D' for the target).
template <typename Token>
nb::object render_aligned_sequence(const TokenizedPair& pair, const std::vector<Token>& tokens,
                                   const std::vector<nb::object>& items, uint64_t start,
                                   const std::string& operations, char gap_op);

extern template AlignmentResult make_alignment_result<uint8_t>(
    const AlignmentPath&, const TokenizedPair&, const std::vector<uint8_t>&,
    const std::vector<uint8_t>&);
extern template AlignmentResult make_alignment_result<uint16_t>(
    const AlignmentPath&, const TokenizedPair&, const std::vector<uint16_t>&,
    const std::vector<uint16_t>&);
extern template AlignmentResult make_alignment_result<uint32_t>(
    const AlignmentPath&, const TokenizedPair&, const std::vector<uint32_t>&,
    const std::vector<uint32_t>&);
extern template AlignmentResult make_alignment_result<uint64_t>(
    const AlignmentPath&, const TokenizedPair&, const std::vector<uint64_t>&,
    const std::vector<uint64_t>&);

// Inputs other than bytes and str read once into a tuple (lists too), so the
// tokeniser and the encoder see the same items however the object behaves on
// a second pass. Objects that are not iterable are left for the input errors.
nb::object snapshot_alignment_input(nb::handle input);

}  // namespace morvane
