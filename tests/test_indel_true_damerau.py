"""Indel and unrestricted Damerau-Levenshtein distances against full-matrix
references."""
import functools
import itertools

import numpy as np
import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import indel, normalized_by_max, normalized_by_sum, true_damerau
from test_errors import MIXED


@pytest.mark.parametrize("q, t, expected", [
    ("flaw", "lawn", 2),
    ("abc", "abc", 0),
    ("", "abc", 3),
    ("abc", "", 3),
    (b"abc", "abd", 2),
    (["a", "b"], ("b", "a"), 2),
])
def test_indel_values(mod, q, t, expected):
    assert mod.indel_score(q, t) == expected


def test_indel_normalized_values(mod):
    assert mod.indel_normalized_score("", "") == 1.0
    assert mod.indel_normalized_score("ab", "ba") == 0.5
    assert mod.indel_scores("ab", ["ab", "ba", ""]).tolist() == [0, 2, 2]
    r = mod.indel_normalized_scores("ab", ["ab", "ba", ""])
    assert r.dtype == np.float64 and r.tolist() == [1.0, 0.5, 0.0]
    assert mod.indel_normalized_scores("ab", (t for t in ["ab", "ba", ""])).tolist() == \
        [1.0, 0.5, 0.0]


@pytest.mark.parametrize("q, t, expected", [
    ("ca", "abc", 2),
    ("ab", "bca", 2),
    ("ab", "ba", 1),
    ("abc", "acb", 1),
    ("abcd", "dcba", 3),
    ("", "abc", 3),
    ("abc", "", 3),
    ("abc", "abc", 0),
    ("abcd", "badc", 2),
    (b"ca", "abc", 2),
    (["c", "a"], ("a", "b", "c"), 2),
    ("\u20aca", "a\u20acb", 2),
])
def test_true_damerau_values(mod, q, t, expected):
    assert mod.true_damerau_levenshtein_score(q, t) == expected


def test_true_damerau_normalized_values(mod):
    f = mod.true_damerau_levenshtein_normalized_score
    assert f("", "") == 1.0
    assert f("ab", "ba") == 0.5
    assert f("a", "bcd") == 0.0
    r = mod.true_damerau_levenshtein_normalized_scores("ab", [])
    assert r.dtype == np.float64 and r.shape == (0,)
    assert mod.true_damerau_levenshtein_scores("ab", []).dtype == np.int64


def _edit_closure(start, alphabet, max_len):
    """Shortest number of single insertions, deletions, substitutions and
    adjacent swaps from `start` to every string up to max_len (breadth first)."""
    dist = {start: 0}
    frontier = [start]
    while frontier:
        nxt = []
        for s in frontier:
            cands = set()
            for i in range(len(s) + 1):
                for c in alphabet:
                    cands.add(s[:i] + c + s[i:])
            for i in range(len(s)):
                cands.add(s[:i] + s[i + 1:])
                for c in alphabet:
                    cands.add(s[:i] + c + s[i + 1:])
            for i in range(len(s) - 1):
                cands.add(s[:i] + s[i + 1] + s[i] + s[i + 2:])
            for c in cands:
                if len(c) <= max_len + 1 and c not in dist:
                    dist[c] = dist[s] + 1
                    nxt.append(c)
        frontier = nxt
    return dist


def test_reference_is_the_edit_closure():
    # Small exhaustive check of the reference itself: unit-cost edits with
    # adjacent swaps applied in any order.
    alphabet = "abc"
    words = ["".join(p) for n in range(4) for p in itertools.product(alphabet, repeat=n)]
    for s in ["", "ab", "ca", "abc", "cab"]:
        closure = _edit_closure(s, alphabet, 3)
        for w in words:
            assert true_damerau(s, w) == closure[w], (s, w)


LENGTHS = [0, 1, 2, 63, 64, 65, 127, 128, 129, 192, 256, 257]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", LENGTHS)
def test_indel_against_reference(mod, kind, n):
    rng = rng_for("indel", kind, n)
    for alphabet in (2, 7):
        a = random_items(rng, n, alphabet)
        bs = [mutate(rng, a, rng.randrange(1, 6), alphabet) for _ in range(3)]
        bs.append(random_items(rng, rng.randrange(0, 70), alphabet))
        q, ts = make(kind, a), [make(kind, b) for b in bs]
        d = [indel(q, t) for t in ts]
        assert mod.indel_scores(q, ts).tolist() == d
        assert [mod.indel_score(q, t) for t in ts] == d
        assert [mod.indel_score(t, q) for t in ts] == d
        norm = [normalized_by_sum(x, n, len(b)) for x, b in zip(d, bs)]
        assert mod.indel_normalized_scores(q, ts).tolist() == norm
        assert [mod.indel_normalized_score(q, t) for t in ts] == norm


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 1, 2, 5, 17, 64, 65, 130])
def test_true_damerau_against_reference(mod, kind, n):
    rng = rng_for("true-damerau", kind, n)
    for alphabet in (2, 4, 7):
        a = random_items(rng, n, alphabet)
        bs = [mutate(rng, a, rng.randrange(1, 5), alphabet) for _ in range(3)]
        # adjacent swaps, and swaps with an edit between them
        swapped = list(a)
        for i in range(0, len(swapped) - 1, 3):
            swapped[i], swapped[i + 1] = swapped[i + 1], swapped[i]
        bs.append(swapped)
        bs.append(random_items(rng, rng.randrange(0, 12), alphabet))
        q, ts = make(kind, a), [make(kind, b) for b in bs]
        d = [true_damerau(q, t) for t in ts]
        assert mod.true_damerau_levenshtein_scores(q, ts).tolist() == d
        assert [mod.true_damerau_levenshtein_score(q, t) for t in ts] == d
        assert [mod.true_damerau_levenshtein_score(t, q) for t in ts] == d
        norm = [normalized_by_max(x, n, len(b)) for x, b in zip(d, bs)]
        assert mod.true_damerau_levenshtein_normalized_scores(q, ts).tolist() == norm
        assert [mod.true_damerau_levenshtein_normalized_score(q, t) for t in ts] == norm


def test_normalized_needs_target_length(mod):
    # A target without a length cannot be normalised.
    with pytest.raises(TypeError):
        mod.indel_normalized_scores("ab", [iter("ab")])


def test_true_damerau_normalized_divides_by_target_len(mod):
    # As the pair function: len(target), not the symbols the kernel saw.
    from test_metric_inputs import LongStr
    pair = mod.true_damerau_levenshtein_normalized_score("abc", LongStr("abd"))
    assert pair == 0.9
    assert mod.true_damerau_levenshtein_normalized_scores(
        "abc", [LongStr("abd"), "abd", list("abd")]).tolist() == [0.9, 1 - 1 / 3, 1 - 1 / 3]
    assert mod.true_damerau_levenshtein_normalized_top_k("abc", [LongStr("abd")], k=1)[0][1] == 0.9


@pytest.mark.parametrize("fn, first_error", [
    # Indel scores every target, then takes the lengths.
    ("indel_normalized_scores", MIXED),
    # The unrestricted Damerau-Levenshtein function takes each target's length
    # right after its distance.
    ("true_damerau_levenshtein_normalized_scores", "has no len"),
])
def test_normalized_error_order(mod, fn, first_error):
    with pytest.raises(TypeError, match=first_error):
        getattr(mod, fn)("\u20acb", [iter("ab"), b"xy"])


@pytest.mark.parametrize("query", ["abcab", b"abcab", "ab" * 32, "\xe9b\xe9"])
def test_indel_scores_mixed_targets(mod, query):
    # A short byte query against byte targets, empty ones and targets that
    # need tokenising, in one call.
    targets = [b"abc", "", b"", "cab\xe9", "ab\u20acab", ["a", "b"], ("c",), "ab" * 40, b"x"]
    if isinstance(query, bytes):
        targets = [t for t in targets if not (isinstance(t, str) and max(t, default="a") > "\xff")]
    expected = [mod.indel_score(query, t) for t in targets]
    assert mod.indel_scores(query, targets).tolist() == expected
    text = [i for i, t in enumerate(targets) if not isinstance(t, (list, tuple))]
    assert [expected[i] for i in text] == [indel(query, targets[i]) for i in text]


@functools.lru_cache(maxsize=None)
def huge_pair(kind):
    a, b = make(kind, [0]), make(kind, [1])
    half = 1_000_000
    return (a + b) * half, (b + a) * half


@pytest.mark.parametrize("call", [
    lambda m, q, t: m.true_damerau_levenshtein_score(q, t),
    lambda m, q, t: m.true_damerau_levenshtein_normalized_score(q, t),
    lambda m, q, t: m.true_damerau_levenshtein_scores(q, ["ab", t]),
    lambda m, q, t: m.true_damerau_levenshtein_normalized_scores(q, [t]),
    lambda m, q, t: m.true_damerau_levenshtein_top_k(q, [t], k=1),
    lambda m, q, t: m.true_damerau_levenshtein_normalized_top_k(q, [t], k=1),
    lambda m, q, t: m.extract(q, [t], scorer=10, k=1),
    lambda m, q, t: m.extract(q, [t], scorer=11, k=1),
])
@pytest.mark.parametrize("kind", ["bytes", "str2", "list"])
def test_matrix_beyond_physical_memory_is_refused_up_front(mod, call, kind):
    # (n + 2)(m + 2) 64-bit cells: 4e12 cells, 32 TB, more than any machine has.
    q, t = huge_pair(kind)
    with pytest.raises(MemoryError):
        call(mod, q, t)
