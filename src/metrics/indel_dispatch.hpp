// Indel distance (insertions and deletions only): n + m - 2 * LCS.
#pragma once
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

namespace nb = nanobind;

// Takes bytes only, with a query of at most 64 symbols. An empty input returns the other length.
uint64_t indel_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m);
// Accepts byte inputs of any length. Queries over 64 bytes go to the word-blocked kernel.
uint64_t indel_distance_bytes(const uint8_t* q, size_t n, const uint8_t* t, size_t m);
// Wider tokens are hashed into their match masks, and queries over 64 symbols are swept by
// anti-diagonals.
template <typename T>
uint64_t indel_distance(const T* q, size_t n, const T* t, size_t m);

// These stop includers from instantiating the template. The definitions come from the source
// file's explicit instantiations.
extern template uint64_t indel_distance<uint8_t>(const uint8_t*, size_t, const uint8_t*, size_t);
extern template uint64_t indel_distance<uint16_t>(const uint16_t*, size_t, const uint16_t*, size_t);
extern template uint64_t indel_distance<uint32_t>(const uint32_t*, size_t, const uint32_t*, size_t);
extern template uint64_t indel_distance<uint64_t>(const uint64_t*, size_t, const uint64_t*, size_t);

int64_t indel_pair_distance(PyObject* query, PyObject* target);
double indel_pair_normalized(PyObject* query, PyObject* target);

namespace indel_dispatch {
// Returns one distance per element of targets, in the same order.
std::vector<int64_t> dispatch_scores(PyObject* query, const nb::tuple& targets);
// Returns the distances of dispatch_scores, each rescaled with the Python lengths.
std::vector<double> dispatch_normalized_scores(PyObject* query, const nb::tuple& targets);
}  // namespace indel_dispatch

}  // namespace morvane
