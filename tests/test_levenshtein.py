"""Levenshtein distance for one pair, against the full-matrix reference."""
import functools

import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import levenshtein, normalized_by_max, with_cutoff


@pytest.mark.parametrize("q, t, cutoff, expected", [
    ("saturday", "sunday", None, 3),
    ("saturday", "sunday", 2, 3),
    ("saturday", "sunday", 3, 3),
    ("saturday", "sunday", 1, 2),
    ("saturday", "sunday", 0, 1),
    ("", "", None, 0),
    ("", "abc", 0, 3),        # empty sides ignore the cutoff
    ("abc", "", 0, 3),
    (b"abc", "abd", None, 1),  # bytes against a one-byte str: byte path
    ("abd", b"abc", None, 1),
    (b"abc", "abc", None, 0),
    (["a", "b"], ["b", "a"], None, 2),
    ([1, 2, 3], (1, 2, 3), None, 0),
    ([1, 2, 3], (1.0, True, 3), None, 1),
    ("\u20ac\u20acx", "\u20acx", None, 1),
])
def test_reference_values(mod, q, t, cutoff, expected):
    assert mod.levenshtein_score(q, t, cutoff) == expected


@pytest.mark.parametrize("q, t, cutoff, expected", [
    ("saturday", "sunday", None, 0.625),
    ("saturday", "sunday", 1, 0.75),
    ("", "", None, 1.0),
    ("", "abc", None, 0.0),
    ("abc", "", 0, 0.0),
])
def test_normalized_reference_values(mod, q, t, cutoff, expected):
    assert mod.levenshtein_normalized_score(q, t, cutoff) == expected


LENGTHS = [0, 1, 2, 63, 64, 65, 127, 128, 129, 256, 257, 1500]

# Both modules see the same inputs: the full-matrix distances are worked out once.
_distances = {}


def reference_distance(key, q, t):
    if key not in _distances:
        _distances[key] = levenshtein(q, t)
    return _distances[key]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", LENGTHS)
def test_against_reference(mod, kind, n):
    rng = rng_for("lev", kind, n)
    for alphabet in (2, 7):
        a = random_items(rng, n, alphabet)
        b = mutate(rng, a, rng.randrange(1, 6), alphabet) if n else random_items(rng, 3, alphabet)
        q, t = make(kind, a), make(kind, b)
        d = reference_distance((kind, n, alphabet), q, t)
        assert mod.levenshtein_score(q, t) == d
        assert mod.levenshtein_score(t, q) == d
        assert mod.levenshtein_normalized_score(q, t) == normalized_by_max(d, len(a), len(b))
        for cutoff in (0, d - 1, d, d + 1):
            if cutoff < 0:
                continue
            expected = with_cutoff(d, cutoff, len(a), len(b))
            assert mod.levenshtein_score(q, t, cutoff) == expected
            assert mod.levenshtein_normalized_score(q, t, cutoff) == \
                normalized_by_max(expected, len(a), len(b))


@pytest.mark.parametrize("n", [5, 64, 100, 300])
def test_unrelated_long_strings(mod, n):
    rng = rng_for("lev-unrelated", n)
    q = make("bytes", random_items(rng, n, 20))
    t = make("bytes", random_items(rng, rng.randrange(1, 2 * n), 20))
    assert mod.levenshtein_score(q, t) == levenshtein(q, t)


def test_token_width_boundaries(mod):
    # 100 items each: bound 200 puts lists on 16-bit tokens; same distance as bytes.
    rng = rng_for("lev-width")
    a = random_items(rng, 100, 50)
    b = mutate(rng, a, 10, 50)
    assert mod.levenshtein_score(a, b) == mod.levenshtein_score(bytes(a), bytes(b))
    # one-byte str against a two-byte str compares code points
    assert mod.levenshtein_score("ab\u00e9", "ab\u20ac") == 1


def test_generator_inputs_are_read_once(mod):
    q = (c for c in "kitten")
    assert mod.levenshtein_score(q, "sitting") == 3
    assert mod.levenshtein_normalized_score((c for c in "kitten"), list("sitting")) == \
        normalized_by_max(3, 6, 7)


# Queries built from 64-symbol blocks: a target symbol absent from a middle
# block leaves that word's sum all ones, so the carry coming in from the word
# below must pass through it to the word above.
BLOCK_QUERIES = [[0] * 64 + [1] * 64 + [0] * 64,
                 [0] * 64 + [1] * 64 + [1] * 64 + [0] * 64,
                 [0] * 70 + [2] * 60 + [0] * 70,
                 [0] * 64 + [1] * 128 + [0] * 3]


@pytest.mark.parametrize("kind", ["bytes", "str2", "list"])
@pytest.mark.parametrize("qi", range(len(BLOCK_QUERIES)))
def test_carry_through_middle_words(mod, kind, qi):
    a = BLOCK_QUERIES[qi]
    rng = rng_for("lev-carry", kind, qi)
    targets = [[0] * 5, [0] * 80, [0, 1] * 40, [1] * 20 + [0] * 20,
               mutate(rng, a, 6, 3), random_items(rng, 150, 2)]
    # Symbols from 4 on: wide characters for str2, so that kind takes the
    # hashed kernel.
    q = make(kind, [i + 4 for i in a])
    ts = [make(kind, [i + 4 for i in b]) for b in targets]
    for t in ts:
        d = levenshtein(q, t)
        assert mod.levenshtein_score(q, t) == d
        assert mod.levenshtein_score(t, q) == d
    assert mod.levenshtein_scores(q, ts).tolist() == [levenshtein(q, t) for t in ts]


def _shifted(rng, a, block):
    # Deletes a block at the front and appends one at the back: the optimal
    # path runs `block` cells off the diagonal all the way.
    return a[block:] + random_items(rng, block, 4)


@functools.lru_cache(maxsize=None)
def _long_pair(edits, cut, shift):
    rng = rng_for("lev-long", edits, cut, shift)
    a = random_items(rng, 530, 4)
    b = mutate(rng, a, edits, 4)
    b = _shifted(rng, b, shift) if shift else b
    b = b[:len(b) - cut] if cut else b
    return a, b, levenshtein(bytes(a), bytes(b))


@pytest.mark.parametrize("edits, cut, shift", [
    (0, 0, 0), (3, 0, 0), (60, 0, 0), (150, 0, 0), (400, 0, 0),
    (10, 200, 0), (80, 250, 0), (0, 0, 70), (0, 0, 150), (20, 0, 100),
])
def test_long_byte_pairs_all_distances(mod, edits, cut, shift):
    # Byte queries of several words: small, medium and large distances,
    # unequal lengths and paths far off the diagonal, with cutoffs around d.
    a, b, d = _long_pair(edits, cut, shift)
    for q, t in ((make("bytes", a), make("bytes", b)), (make("str1", b), make("str1", a))):
        assert mod.levenshtein_score(q, t) == d
        for cutoff in {0, d // 2, d - 1, d, d + 1, 2 * d}:
            if cutoff >= 0:
                assert mod.levenshtein_score(q, t, cutoff) == with_cutoff(d, cutoff, len(q), len(t))
