// The kernel width byte of an encoding (8, 16, 32, 64) selects the lane type
// of every striped kernel, context and prepared object. Shared by baseline and
// kernel units; internal linkage only.
#pragma once
#include <cstdint>
#include <stdexcept>

#include "simd/simd_ops.hpp"

namespace morvane {
namespace {

// body(lane_tag<T>{}) for the lane type of `width`; any other width throws
// RuntimeError with the caller's text. Every instance of body must return the
// same type.
template <typename Body>
decltype(auto) by_lane_width(uint8_t width, const char* unsupported, Body&& body) {
    switch (width) {
        case 8: return body(lane_tag<int8_t>{});
        case 16: return body(lane_tag<int16_t>{});
        case 32: return body(lane_tag<int32_t>{});
        case 64: return body(lane_tag<int64_t>{});
        default: throw std::runtime_error(unsupported);
    }
}

}  // namespace
}  // namespace morvane
