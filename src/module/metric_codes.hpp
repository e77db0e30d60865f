// One-byte codes for metric inputs held as str objects of any storage width.
// The metrics only ever compare a query symbol with a target symbol, so the
// query's distinct code points get codes 1..k (order of first appearance) and
// every code point the query lacks shares code 0. A query with at most 255
// distinct code points thus reaches the byte kernels whatever its targets
// hold. Baseline units only.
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

    // Codes the query (a str, or bytes when `bytes_as_latin1`); false when it
    // holds more than 255 distinct symbols.
    bool set_query(PyObject* query);
    const std::vector<uint8_t>& query_codes() const { return query_; }

    // Writes the codes of `s` (a ready str, or a bytes object read as
    // Latin-1) to out[0 .. symbol count).
    void code(PyObject* s, uint8_t* out) const;

private:
    uint8_t lookup(uint32_t cp) const;

    std::vector<uint8_t> query_;
    uint8_t* table_;                                  // code points below 65536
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
