// One-byte encoded alignment inputs. Plain records: read by the kernel units
// (profiles, contexts, scalar kernels) as well as written by the encoder.
#pragma once
#include <cstdint>
#include <vector>

namespace morvane {

struct EncodedPair {
    uint8_t width = 8;           // kernel width: 8, 16, 32 or 64
    uint64_t alphabet_size = 0;  // distinct symbols over both sides
    uint64_t score_bound = 0;
    std::vector<uint8_t> query_codes;
    std::vector<uint8_t> target_codes;
};

// One query against many targets over one shared alphabet and one width.
struct EncodedBatch {
    uint8_t width = 8;
    uint64_t alphabet_size = 0;
    uint64_t score_bound = 0;  // from the query plus the longest target
    std::vector<uint8_t> query_codes;
    std::vector<std::vector<uint8_t>> target_codes;
};

}  // namespace morvane
