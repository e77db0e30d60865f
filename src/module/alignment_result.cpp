/*
 * Turns a traceback path into an AlignmentResult whose two aligned sides are rebuilt in the
 * caller's own kind of input: bytes or str with '-' at gaps, or a tuple of the original items with
 * None at gaps. build_alignment_result picks the token vector type from the pair's width.
 * make_alignment_result checks the path's ranges and copies its numbers, then
 * render_aligned_sequence renders each side with that side's gap operation. Every renderer first
 * recounts the items the operations consume against the side's length, so no index into tokens or
 * items runs past the end.
 */
#include "module/alignment_result.hpp"

#include <vector>

#include "module/errors.hpp"
#include "simd/instances.hpp"

namespace morvane {

namespace {

// Shared by the whole-path check and the per-side check, so both failures read the same to the
// caller.
constexpr const char* ranges_mismatch = "alignment operations do not match the aligned ranges";

// Items of the side from `start` that the operations consume, refused when
// they would run past the side's end.
uint64_t checked_consumption(uint64_t available, uint64_t start, const std::string& operations,
                             char gap_op) {
    // Counts every operation except the side's gap operation: for example, "MMID" with gap 'I'
    // consumes 3 items from this side.
    uint64_t used = 0;
    for (char op : operations) used += op != gap_op;
    // start > available is tested first so that available - start cannot wrap around in unsigned
    // arithmetic. For example, with 5 items, start 3 and 3 consumed, 3 > 2 is refused.
    if (start > available || used > available - start) raise_runtime_error(ranges_mismatch);
    return used;
}

template <typename Token>
nb::object render_as_bytes(const std::vector<Token>& tokens, uint64_t start,
                           const std::string& operations, char gap_op) {
    checked_consumption(tokens.size(), start, operations, gap_op);
    // Allocates a bytes object of one byte per operation with its content unset; the loop below
    // writes every byte before the object is returned.
    PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(operations.size()));
    if (!out) raise_pending();
    char* buffer = PyBytes_AS_STRING(out);
    uint64_t i = start;
    for (size_t c = 0; c < operations.size(); ++c)
        buffer[c] = operations[c] == gap_op ? '-' : char(uint8_t(tokens[i++]));
    return nb::steal(out);
}

template <typename Token>
nb::object render_as_str(const std::vector<Token>& tokens, uint64_t start,
                         const std::string& operations, char gap_op) {
    checked_consumption(tokens.size(), start, operations, gap_op);
    std::vector<Py_UCS4> chars;
    // One code point per operation, so the reserve avoids any regrowth.
    chars.reserve(operations.size());
    uint64_t i = start;
    // Tokens are widened to Py_UCS4, so the 4-byte kind below holds any width's values.
    for (char op : operations) chars.push_back(op == gap_op ? Py_UCS4('-') : Py_UCS4(tokens[i++]));
    // Any code point a str holds, surrogates included, comes back unchanged.
    PyObject* out = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, chars.data(),
                                              Py_ssize_t(chars.size()));
    if (!out) raise_pending();
    return nb::steal(out);
}

nb::object render_as_tuple(const std::vector<nb::object>& items, uint64_t start,
                           const std::string& operations, char gap_op) {
    checked_consumption(items.size(), start, operations, gap_op);
    PyObject* out = PyTuple_New(Py_ssize_t(operations.size()));
    if (!out) raise_pending();
    // From here the tuple's reference is held by `owner`, and that same object is returned.
    nb::object owner = nb::steal(out);
    uint64_t i = start;
    for (size_t c = 0; c < operations.size(); ++c) {
        PyObject* item = operations[c] == gap_op ? Py_None : items[i++].ptr();
        // PyTuple_SET_ITEM steals a reference, so each stored object, None included, gets its own
        // reference while `items` keeps its own.
        Py_INCREF(item);
        PyTuple_SET_ITEM(out, Py_ssize_t(c), item);
    }
    return owner;
}

}  // namespace

template <typename Token>
nb::object render_aligned_sequence(const TokenizedPair& pair, const std::vector<Token>& tokens,
                                   const std::vector<nb::object>& items, uint64_t start,
                                   const std::string& operations, char gap_op) {
    // The object kind decides the rendering. Any kind other than objects and str is rendered as
    // bytes.
    switch (pair.kind) {
        case kind_objects: return render_as_tuple(items, start, operations, gap_op);
        case kind_str: return render_as_str(tokens, start, operations, gap_op);
        default: return render_as_bytes(tokens, start, operations, gap_op);
    }
}

template <typename Token>
AlignmentResult make_alignment_result(const AlignmentPath& path, const TokenizedPair& pair,
                                      const std::vector<Token>& query_tokens,
                                      const std::vector<Token>& target_tokens) {
    // Rejects a path whose operations disagree with its own start and end positions before
    // anything is copied or rendered.
    if (!consumes_ranges(path.operations, path.query_start, path.query_end, path.target_start,
                         path.target_end))
        raise_runtime_error(ranges_mismatch);
    AlignmentResult result;
    result.score = path.score;
    result.query_start = path.query_start;
    result.query_end = path.query_end;
    result.target_start = path.target_start;
    result.target_end = path.target_end;
    result.operations = path.operations;
    // The query side gets a gap for each 'I' and the target side for each 'D'. Each consumes its
    // own tokens for every other operation.
    result.aligned_query = render_aligned_sequence(pair, query_tokens, pair.query_items,
                                                   path.query_start, path.operations, 'I');
    result.aligned_target = render_aligned_sequence(pair, target_tokens, pair.target_items,
                                                    path.target_start, path.operations, 'D');
    return result;
}

// Explicit instantiations for each word type listed by MORVANE_FOR_EACH_WORD. They match the
// extern template declarations in the header, so other units link to these copies.
#define MORVANE_INSTANCES(T)                                                                       \
    template AlignmentResult make_alignment_result<T>(const AlignmentPath&,                        \
        const TokenizedPair&, const std::vector<T>&, const std::vector<T>&);
MORVANE_FOR_EACH_WORD(MORVANE_INSTANCES)
#undef MORVANE_INSTANCES

AlignmentResult build_alignment_result(const TokenizedPair& pair, const AlignmentPath& path) {
    // The argument's value is unused and only carries the token type. std::get throws
    // std::bad_variant_access when the pair's token variant does not hold vectors of that type.
    auto render = [&](auto token) {
        using Token = decltype(token);
        return make_alignment_result<Token>(path, pair,
                                            std::get<std::vector<Token>>(pair.query_tokens),
                                            std::get<std::vector<Token>>(pair.target_tokens));
    };
    // The width in bits picks the token type: 8 gives uint8_t, 16 gives uint16_t, and so on.
    switch (pair.width) {
        case 8: return render(uint8_t());
        case 16: return render(uint16_t());
        case 32: return render(uint32_t());
        case 64: return render(uint64_t());
        default: raise_runtime_error("unsupported kernel width");
    }
}

// Bytes, str and exact tuples come back as the same object. Lists, tuple subclasses and other
// iterables are copied into a new tuple. An object that neither iterates nor acts as a sequence
// comes back unchanged, so later steps report their own error.
nb::object snapshot_alignment_input(nb::handle input) {
    PyObject* o = input.ptr();
    if (PyBytes_Check(o) || PyUnicode_Check(o) || PyTuple_CheckExact(o)) return nb::borrow(input);
    if (Py_TYPE(o)->tp_iter == nullptr && !PySequence_Check(o)) return nb::borrow(input);
    PyObject* tuple = PySequence_Tuple(o);
    if (!tuple) raise_pending();
    return nb::steal(tuple);
}

}  // namespace morvane
