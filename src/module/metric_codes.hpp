// One-byte codes for metric inputs held as str objects of any storage width.
// The metrics only ever compare a query symbol with a target symbol, so a
// code only has to tell the query's distinct code points apart: each query
// code point below 256 is its own code, each higher one takes a byte value
// no query code point below 256 has (from 128 up first), and every code
// point the query lacks shares one further free value (or, where ASCII keeps
// its values, an ASCII one may keep its own). A query with at most 255
// distinct code points thus reaches the byte kernels whatever its targets
// hold, and one-byte inputs often need no codes at all (`keeps_latin1`,
// `keeps_ascii`). Baseline units only.
#pragma once
#include <Python.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace morvane {

class MetricCoder {
public:
    MetricCoder();
    ~MetricCoder();
    MetricCoder(const MetricCoder&) = delete;
    MetricCoder& operator=(const MetricCoder&) = delete;

    // Codes the query (a ready str, or a bytes object read as Latin-1);
    // false when it holds more than 255 distinct symbols.
    bool set_query(PyObject* query);
    const std::vector<uint8_t>& query_codes() const { return query_; }

    // Every code is the code point itself (the query has no code point above
    // 255): a one-byte str or bytes target compares on its own buffer.
    bool keeps_latin1() const { return keeps_latin1_; }
    // Code points below 128 are their own codes and no other symbol has a
    // code below 128: an ASCII str target compares on its own buffer.
    bool keeps_ascii() const { return keeps_ascii_; }

    // Writes the codes of `s` (a ready str, or a bytes object read as
    // Latin-1) to out[0 .. symbol count).
    void code(PyObject* s, uint8_t* out) const;

private:
    uint8_t lookup(uint32_t cp) const;

    std::vector<uint8_t> query_;
    // table_[cp] is (code ^ absent_) for a query code point below 65536 and
    // 0 for every other, so an untouched entry reads as absent_.
    uint8_t* table_;
    uint8_t absent_ = 0;  // the code of every code point the query lacks
    bool keeps_latin1_ = false;
    bool keeps_ascii_ = false;
    std::vector<uint16_t>* touched_;                  // entries set in table_
    std::vector<std::pair<uint32_t, uint8_t>> astral_;  // sorted, above 65535
    bool leased_;                                     // table_ is the thread's own
    std::vector<uint8_t> owned_table_;
    std::vector<uint16_t> owned_touched_;
};

// Symbol count of a str (code points) or bytes object, as the coder writes it.
size_t coded_length(PyObject* s);

// True for a str whose storage uses more than one byte per character.
bool is_wide_str(PyObject* s);

}  // namespace morvane
