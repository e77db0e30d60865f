// The alignment path record every traceback returns, and its builders. No
// Python here: tracebacks and worker code include it. Coordinates are 0-based
// and half-open; one operation per column: '=' match, 'X' mismatch, 'D' a
// query item against a gap, 'I' a target item against a gap.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "traceback/op_runs.hpp"

namespace morvane {

struct AlignmentPath {
    int64_t score = 0;
    uint64_t query_start = 0;
    uint64_t query_end = 0;
    uint64_t target_start = 0;
    uint64_t target_end = 0;
    std::string operations;
    std::string cigar;
    uint64_t matches = 0;
    uint64_t mismatches = 0;
    uint64_t insertions = 0;
    uint64_t deletions = 0;
    uint64_t aligned_length = 0;
};

namespace alignment_records_detail {
inline void count_operation(AlignmentPath& path, char op, uint64_t count) {
    switch (op) {
        case '=': path.matches += count; break;
        case 'X': path.mismatches += count; break;
        case 'I': path.insertions += count; break;
        case 'D': path.deletions += count; break;
        default: break;
    }
    path.aligned_length += count;
}

inline AlignmentPath path_with_ends(int64_t score, uint64_t query_start, uint64_t query_end,
                                    uint64_t target_start, uint64_t target_end) {
    AlignmentPath path;
    path.score = score;
    path.query_start = query_start;
    path.query_end = query_end;
    path.target_start = target_start;
    path.target_end = target_end;
    return path;
}
}  // namespace alignment_records_detail

// The builders store what they are given: no validation of coordinates or
// characters (another character counts only in aligned_length).
inline AlignmentPath make_alignment_path(int64_t score, uint64_t query_start, uint64_t query_end,
                                         uint64_t target_start, uint64_t target_end,
                                         std::string operations) {
    AlignmentPath path = alignment_records_detail::path_with_ends(score, query_start, query_end,
                                                                  target_start, target_end);
    path.cigar = cigar_from_operations(operations);
    for (char op : operations) alignment_records_detail::count_operation(path, op, 1);
    path.operations = std::move(operations);
    return path;
}

// Digits build the pending count; any other character repeats that many
// times. A letter without digits adds nothing; trailing digits are ignored.
inline AlignmentPath alignment_path_from_cigar(int64_t score, uint64_t query_start,
                                               uint64_t query_end, uint64_t target_start,
                                               uint64_t target_end, std::string cigar) {
    AlignmentPath path = alignment_records_detail::path_with_ends(score, query_start, query_end,
                                                                  target_start, target_end);
    uint64_t count = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            count = count * 10 + uint64_t(c - '0');
            continue;
        }
        path.operations.append(count, c);
        alignment_records_detail::count_operation(path, c, count);
        count = 0;
    }
    path.cigar = std::move(cigar);
    return path;
}

// One side empty. Local: the empty path. Global: the other side as one gap,
// scored open + (k - 1) * extend in wrapping 64-bit arithmetic.
inline AlignmentPath make_edge_alignment_path(uint64_t query_length, uint64_t target_length,
                                              int64_t gap_open, int64_t gap_extend, bool local) {
    if (local) return AlignmentPath{};
    const uint64_t k = query_length != 0 ? query_length : target_length;
    int64_t score = 0;
    if (k != 0)
        score = int64_t(uint64_t(gap_open) + uint64_t(gap_extend) * (k - 1));
    std::string operations;
    operations.reserve(query_length + target_length);
    operations.append(query_length, 'D');
    operations.append(target_length, 'I');
    return make_alignment_path(score, 0, query_length, 0, target_length, std::move(operations));
}

// The text of both records' reprs: "<name>(score=.., query=[.., ..),
// target=[.., ..), <field>='<text>')", the text unquoted and unescaped.
inline std::string alignment_repr_text(const char* name, int64_t score, uint64_t query_start,
                                       uint64_t query_end, uint64_t target_start,
                                       uint64_t target_end, const char* field,
                                       const std::string& text) {
    return std::string(name) + "(score=" + std::to_string(score) + ", query=[" +
           std::to_string(query_start) + ", " + std::to_string(query_end) + "), target=[" +
           std::to_string(target_start) + ", " + std::to_string(target_end) + "), " + field +
           "='" + text + "')";
}

inline std::string alignment_path_repr(const AlignmentPath& p) {
    return alignment_repr_text("AlignmentPath", p.score, p.query_start, p.query_end,
                               p.target_start, p.target_end, "cigar", p.cigar);
}

// Items of each side an operation string consumes, and the test that it
// consumes exactly the two ranges (renderers read items by these counts).
struct ConsumedItems {
    uint64_t query = 0;
    uint64_t target = 0;
};

inline ConsumedItems consumed_items(const std::string& operations) {
    ConsumedItems used;
    for (char op : operations) {
        if (op != 'I') ++used.query;
        if (op != 'D') ++used.target;
    }
    return used;
}

inline bool consumes_ranges(const std::string& operations, uint64_t query_start,
                            uint64_t query_end, uint64_t target_start, uint64_t target_end) {
    if (query_start > query_end || target_start > target_end) return false;
    const ConsumedItems used = consumed_items(operations);
    return used.query == query_end - query_start && used.target == target_end - target_start;
}

// CIGAR text expanded to one operation per column, refused (std::runtime_error)
// unless its runs consume exactly the two ranges: the count of every run is
// checked before anything of that size is allocated.
inline std::string expand_cigar_for_ranges(const std::string& cigar, uint64_t query_start,
                                           uint64_t query_end, uint64_t target_start,
                                           uint64_t target_end) {
    static const char* const mismatch = "alignment operations do not match the aligned ranges";
    if (query_start > query_end || target_start > target_end) throw std::runtime_error(mismatch);
    const uint64_t query_items = query_end - query_start;
    const uint64_t target_items = target_end - target_start;
    uint64_t used_query = 0, used_target = 0, total = 0, count = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            if (__builtin_mul_overflow(count, uint64_t(10), &count) ||
                __builtin_add_overflow(count, uint64_t(c - '0'), &count))
                throw std::runtime_error(mismatch);
            continue;
        }
        if (c != 'I') used_query += count;
        if (c != 'D') used_target += count;
        if (used_query > query_items || used_target > target_items)
            throw std::runtime_error(mismatch);
        total += count;
        count = 0;
    }
    if (used_query != query_items || used_target != target_items)
        throw std::runtime_error(mismatch);
    std::string operations;
    operations.reserve(total);
    count = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            count = count * 10 + uint64_t(c - '0');
            continue;
        }
        operations.append(count, c);
        count = 0;
    }
    return operations;
}

}  // namespace morvane
