"""Hamming distance: pair rule, the two length errors, fast path and fallback."""
import numpy as np
import pytest

from inputs import KINDS, make, random_items, rng_for
from reference import hamming, normalized_by_length

PAIR_TEXT = ("Hamming requires equal-length inputs (query has length {}, "
             "target has length {})")
FAST_TEXT = ("Hamming requires equal-length inputs (target index {} has length {}, "
             "query has length {})")


@pytest.mark.parametrize("q, t, expected", [
    ("abc", "abd", 1),
    (b"", b"", 0),
    (b"abc", "abc", 0),           # bytes against one-byte str: byte path
    ("abc", b"abd", 1),
    ([1, 2, 3], (1, 2, 4), 1),    # token path
    ("ab\u0101", "ab\u0102", 1),
    ("\u00e9\u20ac", "\u00e9\u20ac", 0),
])
def test_reference_values(mod, q, t, expected):
    assert mod.hamming_score(q, t) == expected


@pytest.mark.parametrize("q, t, expected", [
    ("", "", 1.0),
    ("abcd", "abce", 0.75),
    ([1, 2], [3, 4], 0.0),
    (b"ab", "ab", 1.0),
])
def test_normalized_values(mod, q, t, expected):
    assert mod.hamming_normalized_score(q, t) == expected


@pytest.mark.parametrize("q, t, n, m", [
    ("abc", "ab", 3, 2),
    (b"a", b"abcd", 1, 4),
    ([1, 2, 3], [1], 3, 1),              # token counts
    ("\u20ac\u20ac", "\u20ac", 2, 1),
])
def test_pair_length_error(mod, q, t, n, m):
    for fn in (mod.hamming_score, mod.hamming_normalized_score):
        with pytest.raises(ValueError) as e:
            fn(q, t)
        assert str(e.value) == PAIR_TEXT.format(n, m)


def test_fast_path_length_error(mod):
    with pytest.raises(ValueError) as e:
        mod.hamming_scores(b"abc", [b"abd", b"xy", [1, 2]])
    assert str(e.value) == FAST_TEXT.format(1, 2, 3)


def test_fallback_length_error_uses_pair_text(mod):
    # The list ends the fast path before the short bytes target is reached.
    with pytest.raises(ValueError) as e:
        mod.hamming_scores(b"abc", [[1, 2], b"xy"])
    assert str(e.value) == PAIR_TEXT.format(3, 2)
    with pytest.raises(ValueError) as e:
        mod.hamming_normalized_scores(b"abc", [[1, 2], b"xy"])
    assert str(e.value) == PAIR_TEXT.format(3, 2)


@pytest.mark.parametrize("q, targets, expected", [
    ("abc", ["abd", "xyz", ["a", "b", "c"]], [1, 3, 0]),
    ("ab\u0101", ["ab\u0102"], [1]),
    (b"", [b"", b""], [0, 0]),
    (b"a", [], []),
    ("abc", ("abc", b"abc", "zbc"), [0, 0, 1]),
])
def test_many_targets(mod, q, targets, expected):
    r = mod.hamming_scores(q, targets)
    assert r.dtype == np.int64 and r.shape == (len(expected),)
    assert r.tolist() == expected


def test_normalized_many_targets(mod):
    r = mod.hamming_normalized_scores("ab", ["ab", "ax"])
    assert r.dtype == np.float64
    assert r.tolist() == [1.0, 0.5]
    assert mod.hamming_normalized_scores("", ["", b""]).tolist() == [1.0, 1.0]
    assert mod.hamming_normalized_scores(b"a", []).dtype == np.float64


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 1, 15, 31, 32, 33, 64, 65, 128, 257])
def test_against_reference(mod, kind, n):
    rng = rng_for("hamming", kind, n)
    for alphabet in (2, 5):
        a = random_items(rng, n, alphabet)
        bs = [random_items(rng, n, alphabet) for _ in range(rng.choice([1, 3, 4, 5]))]
        q, ts = make(kind, a), [make(kind, b) for b in bs]
        expected = [hamming(q, t) for t in ts]
        assert mod.hamming_scores(q, ts).tolist() == expected
        assert [mod.hamming_score(q, t) for t in ts] == expected
        norm = [normalized_by_length(d, n) for d in expected]
        assert mod.hamming_normalized_scores(q, ts).tolist() == norm
        assert [mod.hamming_normalized_score(q, t) for t in ts] == norm


def test_generators(mod):
    assert mod.hamming_scores((c for c in "abc"), (t for t in ["abd", "abc"])).tolist() == [1, 0]
    assert mod.hamming_normalized_scores((c for c in "abcd"), iter(["abce"])).tolist() == [0.75]
    assert mod.hamming_normalized_score((c for c in "abcd"), "abce") == 0.75


class _LenEight(list):
    def __len__(self):
        return 8


def test_token_path_normalises_by_python_len(mod):
    # On the token path the length is len(query), as in the many-target function;
    # on the byte path it is the byte length.
    q = _LenEight([1, 2, 3, 4])
    assert mod.hamming_normalized_score(q, [1, 2, 3, 5]) == 0.875
    assert mod.hamming_normalized_scores(q, [[1, 2, 3, 5]]).tolist() == [0.875]
    assert mod.hamming_normalized_top_k(q, [[1, 2, 3, 5]]) == [([1, 2, 3, 5], 0.875, 0)]
