// Optimal string alignment distance (restricted Damerau-Levenshtein): the
// Levenshtein edits plus transpositions of adjacent symbols, no substring
// edited twice. Queries of up to 64 symbols run the bit-parallel step in one
// word, longer ones a three-row dynamic programme.
#pragma once
#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace morvane {

// One-word kernel; n from 1 to 64 (empty sides give the other side's length).
uint64_t osa_bitparallel64(const uint8_t* q, size_t n, const uint8_t* t, size_t m);

// Exact distance for any lengths, one overload per token width. These touch no
// Python object and keep no shared state: any thread may call them.
uint64_t osa_distance(const uint8_t* q, size_t n, const uint8_t* t, size_t m);
uint64_t osa_distance(const uint16_t* q, size_t n, const uint16_t* t, size_t m);
uint64_t osa_distance(const uint32_t* q, size_t n, const uint32_t* t, size_t m);
uint64_t osa_distance(const uint64_t* q, size_t n, const uint64_t* t, size_t m);

// Pair bodies: byte path or tokenised path through the width table.
uint64_t osa_pair_distance(PyObject* query, PyObject* target);
double osa_pair_normalized(PyObject* query, PyObject* target);

}  // namespace morvane
