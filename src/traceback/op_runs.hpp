// Operation runs and CIGAR text. Tracebacks meet the columns from the end of
// the alignment back to its start, so runs are stored back to front and the
// text is written front to back at the end. No Python here: tracebacks and
// worker code include it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// '=' match, 'X' mismatch, 'D' a query item against a gap, 'I' a target item
// against a gap.
struct OpRun {
    char op;
    uint64_t length;
};

using OpRuns = std::vector<OpRun>;

inline void push_op_run(OpRuns& runs, char op) {
    if (!runs.empty() && runs.back().op == op) {
        ++runs.back().length;
    } else {
        runs.push_back(OpRun{op, 1});
    }
}

inline void push_insertion_run(OpRuns& runs) { push_op_run(runs, 'I'); }
inline void push_deletion_run(OpRuns& runs) { push_op_run(runs, 'D'); }

// The first 64 runs of a walk then need no allocation.
inline void reserve_op_runs(OpRuns& runs) {
    runs.clear();
    runs.reserve(64);
}

namespace op_runs_detail {
inline void append_decimal(std::string& text, uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text.push_back(digits[--count]);
}
}  // namespace op_runs_detail

// Runs are written as stored (last stored first); equal neighbours, possible
// only in a vector built by other means, are not merged.
inline std::string cigar_from_runs(const OpRuns& runs) {
    std::string text;
    text.reserve(runs.size() * 4);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        op_runs_detail::append_decimal(text, it->length);
        text.push_back(it->op);
    }
    return text;
}

inline std::string cigar_from_operations(const std::string& operations) {
    std::string text;
    if (operations.empty()) return text;
    text.reserve(operations.size());
    char current = operations[0];
    uint64_t count = 1;
    for (size_t i = 1; i < operations.size(); ++i) {
        if (operations[i] == current) {
            ++count;
            continue;
        }
        op_runs_detail::append_decimal(text, count);
        text.push_back(current);
        current = operations[i];
        count = 1;
    }
    op_runs_detail::append_decimal(text, count);
    text.push_back(current);
    return text;
}

}  // namespace morvane
