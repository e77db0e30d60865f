"""How the Levenshtein and optimal-string-alignment functions read their
inputs: which objects are compared on their own buffers, and which lengths
the normalised values divide by."""
import pytest

from test_errors import MIXED


class Bytes(bytes):
    pass


class Str(str):
    pass


class LongStr(str):
    """A str whose len() disagrees with its storage."""

    def __len__(self):
        return 10


PAIR_FUNCTIONS = ["levenshtein_score", "damerau_levenshtein_score"]
MANY_FUNCTIONS = ["levenshtein_scores", "damerau_levenshtein_scores"]


@pytest.mark.parametrize("q, t, expected", [
    # Subclasses of bytes and str are byte-compatible: compared byte by byte
    # with a one-byte str, never refused as bytes against str.
    (Bytes(b"abc"), "abc", 0),
    (Str("abc"), b"abc", 0),
    (Bytes(b"abc"), Str("abd"), 1),
    (Str("\u00e9t\u00e9"), b"\xe9t\xe9", 0),
    # bytearray and memoryview are sequences of ints, not byte views.
    (bytearray(b"abc"), "abc", 3),
    (memoryview(b"abc"), "abc", 3),
    (bytearray(b"abc"), b"abc", 0),
    (bytearray(b"abc"), [97, 98, 99], 0),
    (b"ab", [97, 98], 0),
    ("ab", ["a", "b"], 0),
])
def test_input_kinds(mod, q, t, expected):
    for name in PAIR_FUNCTIONS:
        assert getattr(mod, name)(q, t) == expected
        assert getattr(mod, name)(t, q) == expected
    for name in MANY_FUNCTIONS:
        assert getattr(mod, name)(q, [t, t]).tolist() == [expected, expected]


@pytest.mark.parametrize("q, t", [(Bytes(b"abc"), Str("ab\u20ac")), (Str("ab\u20ac"), Bytes(b"a"))])
def test_bytes_against_wide_str_subclass_raises(mod, q, t):
    for name in PAIR_FUNCTIONS:
        with pytest.raises(TypeError, match=f"^{MIXED}$"):
            getattr(mod, name)(q, t)
    for name in MANY_FUNCTIONS:
        with pytest.raises(TypeError, match=f"^{MIXED}$"):
            getattr(mod, name)(q, [t])


@pytest.mark.parametrize("pair, many", [
    ("levenshtein_normalized_score", "levenshtein_normalized_scores"),
    ("damerau_levenshtein_normalized_score", "damerau_levenshtein_normalized_scores"),
])
def test_normalising_lengths(mod, pair, many):
    # One pair divides by the lengths its kernel saw; many targets divide by
    # the Python lengths of the query and of each target.
    assert getattr(mod, pair)(LongStr("abc"), "abd") == 1 - 1 / 3
    assert getattr(mod, pair)("abc", LongStr("abd")) == 1 - 1 / 3
    assert getattr(mod, many)(LongStr("abc"), ["abd", "abc"]).tolist() == [0.9, 1.0]
    assert getattr(mod, many)("abc", [LongStr("abd"), "abd"]).tolist() == [0.9, 1 - 1 / 3]
    # the same on the per-target route (a list target sends all there)
    assert getattr(mod, many)(LongStr("abc"), ["abd", list("abd")]).tolist() == [0.9, 0.9]


def failing_query():
    yield "a"
    raise KeyError("query read")


@pytest.mark.parametrize("name", MANY_FUNCTIONS + ["levenshtein_normalized_scores",
                                                   "damerau_levenshtein_normalized_scores"])
def test_query_errors_propagate(mod, name):
    # (A `targets` that is no sequence is refused before the query is read:
    # test_errors.py.)
    f = getattr(mod, name)
    with pytest.raises(KeyError, match="query read"):
        f(failing_query(), ["a"])
