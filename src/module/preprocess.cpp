/*
 * Turns a query and a target into token vectors and picks the kernel width that fits them.
 * tokenize_pair sorts the pair into bytes, str or object sequences, copies each side into the
 * token type its storage gives, with objects getting dictionary-assigned ids, and finds the
 * largest token. select_kernel_width then derives the score bound and the width, and both sides
 * are converted to that width. A width is chosen only if both the bound and the largest token fit
 * its limits, and a requested width may widen the automatic choice but never narrow it.
 */
#include "module/preprocess.hpp"

#include <algorithm>
#include <string>

#include "module/errors.hpp"

namespace morvane {

namespace {

constexpr const char* bound_overflow = "alignment score bound exceeds the 64-bit kernel capacity";

// Negating in unsigned arithmetic keeps INT64_MIN defined: -3 gives 3, and INT64_MIN gives 2^63.
uint64_t magnitude(int64_t v) {
    return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
}

template <typename Out, typename In>
std::vector<Out> copy_tokens(const In* data, size_t n) {
    return std::vector<Out>(data, data + n);
}

// Starts from 0, so an empty sequence reports 0 as its largest token.
template <typename T>
uint64_t max_of(const T* data, size_t n) {
    T best = 0;
    for (size_t i = 0; i < n; ++i) best = std::max(best, data[i]);
    return best;
}

// A side already held at the chosen width is moved, not copied again.
TokenVariant at_width(TokenVariant&& tokens, unsigned width) {
    // The variant index 0..3 maps to 8 << index = 8, 16, 32 or 64 bits, so index 2 matches width
    // 32.
    if (8u << tokens.index() == width) return std::move(tokens);
    return convert_token_width(tokens, width);
}

}  // namespace

KernelWidth select_kernel_width(uint64_t summed_length, int64_t match, int64_t mismatch,
                                int64_t gap_open, int64_t gap_extend, bool has_max_token,
                                uint64_t max_token, uint32_t requested_width) {
    // The bound is the summed length times the largest score magnitude, computed in 128 bits and
    // refused above INT64_MAX.
    uint64_t s = std::max({magnitude(match), magnitude(mismatch), magnitude(gap_open),
                           magnitude(gap_extend)});
    uint64_t bound = 0;
    if (summed_length != 0 && s != 0) {
        unsigned __int128 product = (unsigned __int128)summed_length * s;
        if (product > (unsigned __int128)INT64_MAX) raise_overflow_error(bound_overflow);
        bound = uint64_t(product);
    }
    struct Row {
        uint8_t width;
        uint64_t bound_max;
        uint64_t token_max;
    };
    // Limits per width. For lengths 6 and 7 with scores 2, -1, -1, -1, the bound is 13 x 2 = 26
    // and ASCII tokens fit 0xFF, so width 8 is chosen; with match 20 the bound is 260, over 0x7F,
    // so width 16.
    static constexpr Row rows[] = {{8, 0x7F, 0xFF},
                                   {16, 0x7FFF, 0xFFFF},
                                   {32, 0x7FFFFFFF, 0xFFFFFFFFull},
                                   {64, uint64_t(INT64_MAX), UINT64_MAX}};
    // The 64 row always matches, since the bound passed the INT64_MAX check and any token fits
    // UINT64_MAX.
    uint8_t automatic = 64;
    for (const Row& row : rows) {
        if (bound <= row.bound_max && (!has_max_token || max_token <= row.token_max)) {
            automatic = row.width;
            break;
        }
    }
    if (requested_width == 0) return {bound, automatic};
    if (requested_width != 8 && requested_width != 16 && requested_width != 32 &&
        requested_width != 64)
        raise_value_error("width must be None, 0, 8, 16, 32, or 64");
    // A request of 8 when the automatic width is 16 is refused; a request of 32 is returned as is.
    if (requested_width < automatic)
        raise_value_error("width cannot be narrower than the automatically selected kernel width");
    return {bound, uint8_t(requested_width)};
}

TokenVariant copy_unicode_tokens(PyObject* string, uint64_t* max_code_unit) {
#if PY_VERSION_HEX < 0x030C0000
    // Older interpreters need the string made ready before its kind and data are read.
    if (PyUnicode_READY(string) != 0) raise_pending();
#endif
    const size_t n = size_t(PyUnicode_GET_LENGTH(string));
    const void* data = PyUnicode_DATA(string);
    // Each storage kind is copied into the variant alternative of the same width, so a one-byte
    // string yields uint8_t tokens.
    switch (PyUnicode_KIND(string)) {
        case PyUnicode_1BYTE_KIND: {
            auto p = static_cast<const uint8_t*>(data);
            *max_code_unit = max_of(p, n);
            return copy_tokens<uint8_t>(p, n);
        }
        case PyUnicode_2BYTE_KIND: {
            auto p = static_cast<const uint16_t*>(data);
            *max_code_unit = max_of(p, n);
            return copy_tokens<uint16_t>(p, n);
        }
        case PyUnicode_4BYTE_KIND: {
            auto p = static_cast<const uint32_t*>(data);
            *max_code_unit = max_of(p, n);
            return copy_tokens<uint32_t>(p, n);
        }
        default:
            raise_type_error("unsupported Python Unicode storage kind");
    }
}

TokenVariant convert_token_width(const TokenVariant& tokens, unsigned width) {
    // Copies element by element into the new width; tokenize_pair calls it only with a width whose
    // token limit covers the largest token, so no value changes there.
    return std::visit(
        [width](const auto& v) -> TokenVariant {
            switch (width) {
                case 8: return copy_tokens<uint8_t>(v.data(), v.size());
                case 16: return copy_tokens<uint16_t>(v.data(), v.size());
                case 32: return copy_tokens<uint32_t>(v.data(), v.size());
                case 64: return copy_tokens<uint64_t>(v.data(), v.size());
                default: raise_type_error("unsupported kernel bit width");
            }
        },
        tokens);
}

std::vector<nb::object> materialize_sequence_items(PyObject* object, const char* name) {
    std::string message = std::string(name) +
                          " must be bytes, str, or a sequence of immutable hashable objects";
    // A list or tuple comes back as is, other iterables are collected into a list, and a
    // non-iterable raises TypeError with this message.
    PyObject* fast = PySequence_Fast(object, message.c_str());
    if (!fast) raise_pending();
    nb::object owner = nb::steal(fast);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject** items = PySequence_Fast_ITEMS(fast);
    std::vector<nb::object> out;
    out.reserve(size_t(n));
    // Borrowed items become owned references, so they outlive the fast sequence released on
    // return.
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(nb::borrow(items[i]));
    return out;
}

std::vector<uint64_t> tokenize_hashable_items(const std::vector<nb::object>& items,
                                              PyObject* dictionary, uint64_t& counter) {
    std::vector<uint64_t> tokens;
    tokens.reserve(items.size());
    for (const nb::object& item : items) {
        // The dictionary is shared by both sides, so equal items get one token: query [a, b, a]
        // and target [b, c] give 1, 2, 1 and 2, 3. An unhashable item makes the lookup fail with
        // an error set.
        PyObject* found = PyDict_GetItemWithError(dictionary, item.ptr());
        if (found) {
            tokens.push_back(PyLong_AsUnsignedLongLong(found));
            continue;
        }
        if (PyErr_Occurred()) raise_pending();
        // Ids start at 1, and the counter, which is the last id given, is checked before it can
        // wrap.
        if (counter == UINT64_MAX)
            raise_overflow_error("too many unique objects to serialize into 64-bit tokens");
        nb::object id = nb::steal(PyLong_FromUnsignedLongLong(counter + 1));
        if (!id.is_valid() || PyDict_SetItem(dictionary, item.ptr(), id.ptr()) != 0)
            raise_pending();
        counter += 1;
        tokens.push_back(counter);
    }
    return tokens;
}

std::vector<uint8_t> bytes_to_tokens(PyObject* bytes) {
    char* buffer = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes, &buffer, &size) != 0) raise_pending();
    auto p = reinterpret_cast<const uint8_t*>(buffer);
    return std::vector<uint8_t>(p, p + size);
}

TokenizedPair tokenize_pair(PyObject* query, PyObject* target, int64_t match, int64_t mismatch,
                            int64_t gap_open, int64_t gap_extend, uint32_t requested_width) {
    // Only a bytes side paired with a str side is refused; any other mix goes to the object path.
    const bool qb = PyBytes_Check(query), tb = PyBytes_Check(target);
    const bool qs = PyUnicode_Check(query), ts = PyUnicode_Check(target);
    if ((qb && ts) || (qs && tb))
        raise_type_error("bytes and str inputs cannot be aligned directly against each other");

    TokenizedPair pair;
    TokenVariant q, t;
    if (qb && tb) {
        pair.kind = kind_bytes;
        auto qv = bytes_to_tokens(query);
        auto tv = bytes_to_tokens(target);
        pair.max_token = std::max(max_of(qv.data(), qv.size()), max_of(tv.data(), tv.size()));
        q = std::move(qv);
        t = std::move(tv);
    } else if (qs && ts) {
        pair.kind = kind_str;
        uint64_t mq = 0, mt = 0;
        q = copy_unicode_tokens(query, &mq);
        t = copy_unicode_tokens(target, &mt);
        pair.max_token = std::max(mq, mt);
    } else {
        pair.kind = kind_objects;
        pair.query_items = materialize_sequence_items(query, "query");
        pair.target_items = materialize_sequence_items(target, "target");
        nb::object dictionary = nb::steal(PyDict_New());
        if (!dictionary.is_valid()) raise_pending();
        uint64_t counter = 0;
        q = tokenize_hashable_items(pair.query_items, dictionary.ptr(), counter);
        t = tokenize_hashable_items(pair.target_items, dictionary.ptr(), counter);
        // The counter equals the number of distinct items, which is also the largest token.
        pair.max_token = counter;
    }
    const uint64_t summed = uint64_t(token_count(q)) + uint64_t(token_count(t));
    KernelWidth kw = select_kernel_width(summed, match, mismatch, gap_open, gap_extend, true,
                                         pair.max_token, requested_width);
    pair.score_bound = kw.score_bound;
    pair.width = kw.width;
    // Moved when already at the chosen width, otherwise converted.
    pair.query_tokens = at_width(std::move(q), kw.width);
    pair.target_tokens = at_width(std::move(t), kw.width);
    return pair;
}

}  // namespace morvane
