// Symbol access of a code span without a direction test per symbol: the
// recurrences read every symbol of a span many times.
#pragma once
#include <cstdint>

#include "traceback/linear_cigar.hpp"

namespace morvane {
namespace profile_traceback {
namespace {

struct CodeReader {
    const uint8_t* codes;
    uint64_t origin;  // index of symbol 0
    uint64_t step;    // 1, or -1 modulo 2^64 for a reversed span

    explicit CodeReader(const CodeSpan& span)
        : codes(span.codes),
          origin(span.reversed ? span.end - 1 : span.begin),
          step(span.reversed ? ~uint64_t(0) : 1) {}

    uint8_t operator[](uint64_t k) const { return codes[origin + step * k]; }
};

}  // namespace
}  // namespace profile_traceback
}  // namespace morvane
