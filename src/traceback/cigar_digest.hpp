// 64-bit digest of a CIGAR text: FNV-1a steps from a seed of its own (not
// the usual offset basis), then one more step over the text's length.
#pragma once
#include <cstdint>
#include <string_view>

namespace morvane::profile_traceback {

inline uint64_t cigar_digest(std::string_view text) {
    constexpr uint64_t prime = 0x100000001b3ULL;
    uint64_t h = 0x14650fb0739d0383ULL;
    for (const char c : text) h = (h ^ uint64_t(uint8_t(c))) * prime;
    return (h ^ uint64_t(text.size())) * prime;
}

}  // namespace morvane::profile_traceback
