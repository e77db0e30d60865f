"""Jaro and Jaro-Winkler: every route (bit-parallel, flag arrays, tokens,
vector kernels at every word count) gives the reference double exactly."""
import math

import numpy as np
import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import assert_top_k, jaro, jaro_winkler


@pytest.mark.parametrize("q, t, expected", [
    ("", "", 1.0),
    (b"", b"", 1.0),
    ([], [], 1.0),
    ("", "a", 0.0),
    ([1], [], 0.0),
    ("a", "a", 1.0),
    ("ab", "ba", 0.0),
    ("abc", "bac", 0.5555555555555555),
    ("abcd", "badc", 0.8333333333333334),
    ("abcxyz", "bcaxyz", 0.9444444444444445),   # t = 3: h = 1, not 1.5
    (b"abcxyz" * 21, b"bcaxyz" * 21, 0.917989417989418),   # t = 63: h = 31
    ("MARTHA", "MARHTA", 0.9444444444444445),
    ("DIXON", "DICKSONX", 0.7666666666666666),
    ("JELLYFISH", "SMELLYFISH", 0.8962962962962964),
    (b"abc", "abc", 1.0),
])
def test_jaro_values(mod, q, t, expected):
    assert mod.jaro_similarity(q, t) == expected
    assert mod.jaro_similarity(t, q) == expected
    assert mod.jaro_similarities(q, [t]).tolist() == [expected]


@pytest.mark.parametrize("q, t, kwargs, expected", [
    ("MARTHA", "MARHTA", {}, 0.9611111111111111),
    ("MARTHA", "MARHTA", {"prefix_weight": 0.5}, 1.0277777777777777),
    ("DIXON", "DICKSONX", {}, 0.8133333333333332),
    ("JELLYFISH", "SMELLYFISH", {}, 0.8962962962962964),
    ("MARTHA", "MARHTA", {"prefix_threshold": 0.95}, 0.9444444444444445),
    ("MARTHA", "MARHTA", {"prefix_cap": 0}, 0.9444444444444445),
])
def test_jaro_winkler_values(mod, q, t, kwargs, expected):
    assert mod.jaro_winkler_similarity(q, t, **kwargs) == expected
    assert mod.jaro_winkler_similarities(q, [t], **kwargs).tolist() == [expected]


def test_winkler_threshold_rules(mod):
    j = mod.jaro_similarity("MARTHA", "MARHTA")
    # An equal threshold boosts; a NaN threshold boosts too.
    boosted = (3 * 0.1) * (1.0 - j) + j
    assert mod.jaro_winkler_similarity("MARTHA", "MARHTA", prefix_threshold=j) == boosted
    assert mod.jaro_winkler_similarity("MARTHA", "MARHTA", prefix_threshold=math.nan) == boosted
    assert mod.jaro_winkler_similarity("MARTHA", "MARHTA",
                                       prefix_threshold=math.nextafter(j, 2)) == j
    # prefix differs at position 2: 2 counts even with a larger cap
    j2 = mod.jaro_similarity("abxdef", "abydef")
    assert mod.jaro_winkler_similarity("abxdef", "abydef", prefix_cap=10,
                                       prefix_threshold=0) == (2 * 0.1) * (1.0 - j2) + j2
    # the cap is also bounded by the shorter length
    j3 = mod.jaro_similarity("ab", "abc")
    assert mod.jaro_winkler_similarity("ab", "abc", prefix_cap=10, prefix_weight=0.2) == \
        (2 * 0.2) * (1.0 - j3) + j3


@pytest.mark.parametrize("bad", [
    {"prefix_cap": -1}, {"prefix_cap": 1.5}, {"prefix_weight": "x"},
])
def test_winkler_bad_keywords(mod, bad):
    with pytest.raises(TypeError):
        mod.jaro_winkler_similarity("a", "b", **bad)
    with pytest.raises(TypeError):
        mod.jaro_winkler_similarities("a", ["b"], **bad)


def test_no_targets(mod):
    for fn in (mod.jaro_similarities, mod.jaro_winkler_similarities):
        r = fn("abc", [])
        assert r.dtype == np.float64 and r.shape == (0,)


VECTOR_LENGTHS = [0, 1, 63, 64, 65, 128, 129, 192, 193, 256]


@pytest.mark.parametrize("qlen", VECTOR_LENGTHS)
@pytest.mark.parametrize("longest", [0, 64, 65, 128, 129, 192, 193, 256])
def test_vector_kernels_every_word_count(mod, qlen, longest):
    rng = rng_for("jaro-vec", qlen, longest)
    for alphabet in (3, 26):
        a = random_items(rng, qlen, alphabet)
        count = rng.choice([1, 3, 4, 5, 8])
        bs = [mutate(rng, a, rng.randrange(0, 8), alphabet)[:longest] for _ in range(count)]
        bs = [b + random_items(rng, max(0, rng.randrange(0, longest + 1) - len(b)), alphabet)
              for b in bs]
        bs[rng.randrange(count)] = random_items(rng, longest, alphabet)
        q, ts = bytes(97 + x for x in a), [bytes(97 + x for x in b) for b in bs]
        expected = [jaro(q, t) for t in ts]
        assert mod.jaro_similarities(q, ts).tolist() == expected
        # the scalar routes agree: pair kernels, and the tokenised pair
        assert [mod.jaro_similarity(q, t) for t in ts] == expected
        assert [mod.jaro_similarity(list(q), list(t)) for t in ts] == expected
        wk = {"prefix_weight": 0.15, "prefix_threshold": 0.3, "prefix_cap": 6}
        expected_w = [jaro_winkler(q, t, **wk) for t in ts]
        assert mod.jaro_winkler_similarities(q, ts, **wk).tolist() == expected_w
        assert [mod.jaro_winkler_similarity(q, t, **wk) for t in ts] == expected_w


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 1, 5, 64, 65, 128, 192, 256, 257])
def test_against_reference_every_kind(mod, kind, n):
    rng = rng_for("jaro", kind, n)
    a = random_items(rng, n, 4)
    bs = [mutate(rng, a, rng.randrange(0, 6), 4) for _ in range(4)]
    bs.append(random_items(rng, rng.randrange(0, 10), 4))
    q, ts = make(kind, a), [make(kind, b) for b in bs]
    expected = [jaro(q, t) for t in ts]
    assert mod.jaro_similarities(q, ts).tolist() == expected
    assert [mod.jaro_similarity(q, t) for t in ts] == expected
    assert [mod.jaro_similarity(t, q) for t in ts] == expected
    expected_w = [jaro_winkler(q, t) for t in ts]
    assert mod.jaro_winkler_similarities(q, ts).tolist() == expected_w
    assert [mod.jaro_winkler_similarity(q, t) for t in ts] == expected_w


def test_vector_path_declines(mod):
    rng = rng_for("jaro-decline")
    q = bytes(97 + x for x in random_items(rng, 100, 5))
    long_target = bytes(97 + x for x in random_items(rng, 257, 5))
    ts = [q[:50], long_target, "ab\u20acd", q]
    expected = [jaro(q.decode(), t if isinstance(t, str) else t.decode()) for t in ts]
    assert mod.jaro_similarities(q.decode(), ts[:2] + [ts[2]] + ts[3:]).tolist() == expected
    long_query = bytes(97 + x for x in random_items(rng, 257, 5))
    assert mod.jaro_similarities(long_query, [q]).tolist() == [jaro(long_query, q)]


def test_empty_query_and_targets(mod):
    assert mod.jaro_similarities(b"", [b"a", b"", b"abc"]).tolist() == [0.0, 1.0, 0.0]
    assert mod.jaro_similarities(b"abc", [b""]).tolist() == [0.0]


def test_generators(mod):
    ts = ["MARHTA", "DICKSONX", "MARTHA"]
    for fn in (mod.jaro_similarities, mod.jaro_winkler_similarities):
        assert fn("MARTHA", (t for t in ts)).tolist() == fn("MARTHA", ts).tolist()
        # the scalar fallback and the boost read the same converted targets
        wide = ["MARH\u20acA", "MARTHA"]
        assert fn("MARTHA", iter(wide)).tolist() == fn("MARTHA", wide).tolist()
        assert fn((c for c in "MARTHA"), iter(ts)).tolist() == fn("MARTHA", ts).tolist()


def test_winkler_nan_weight_and_large_weight(mod):
    r = mod.jaro_winkler_similarities("MARTHA", ["MARHTA", "xyz"], prefix_weight=math.nan,
                                      prefix_threshold=0.5)
    assert math.isnan(r[0]) and r[1] == 0.0
    assert mod.jaro_winkler_similarities("MARTHA", ["MARHTA"], prefix_weight=0.5)[0] > 1.0


@pytest.mark.parametrize("qlen, tlen", [(5, 64), (64, 64), (100, 200), (256, 256), (1, 130)])
def test_every_byte_value(mod, qlen, tlen):
    # Byte 0 and byte 255 are ordinary symbols; past-the-end lanes never match.
    rng = rng_for("jaro-bytes", qlen, tlen)
    alphabet = [0, 1, 254, 255]
    q = bytes(rng.choice(alphabet) for _ in range(qlen))
    ts = [bytes(rng.choice(alphabet) for _ in range(rng.randrange(0, tlen + 1)))
          for _ in range(5)] + [bytes(tlen)]
    expected = [jaro(q, t) for t in ts]
    assert mod.jaro_similarities(q, ts).tolist() == expected
    assert [mod.jaro_similarity(q, t) for t in ts] == expected
    assert mod.hamming_scores(q, [t[:qlen].ljust(qlen, b"\0") for t in ts]).tolist() == \
        [sum(x != y for x, y in zip(q, t[:qlen].ljust(qlen, b"\0"))) for t in ts]


WINKLER_PARAMS = [
    {"prefix_threshold": math.nan},                  # boost everywhere
    {"prefix_threshold": -math.inf, "prefix_cap": 0},
    {"prefix_threshold": math.inf},                  # never boosts
    {"prefix_weight": 0.5, "prefix_threshold": 0.0},  # above 1.0
    {"prefix_weight": -0.3, "prefix_threshold": 0.2, "prefix_cap": 2**64 - 1},
    {"prefix_weight": 0.25, "prefix_threshold": 0.5, "prefix_cap": 1},
]


@pytest.mark.parametrize("kw", WINKLER_PARAMS)
@pytest.mark.parametrize("kind", ["bytes", "str1", "str2", "list"])
def test_winkler_parameters_every_route(mod, kw, kind):
    # The vector boost (byte-compatible kinds) and the scalar boost give the
    # reference double for every parameter edge.
    rng = rng_for("jaro-winkler-params", kind, repr(kw))
    a = random_items(rng, rng.choice([7, 70, 200]), 3)
    bs = [mutate(rng, a, rng.randrange(0, 5), 3) for _ in range(5)]
    bs.append(random_items(rng, 6, 3))
    q, ts = make(kind, a), [make(kind, b) for b in bs]
    expected = [jaro_winkler(q, t, **kw) for t in ts]
    got = mod.jaro_winkler_similarities(q, ts, **kw).tolist()
    assert got == expected
    assert [mod.jaro_winkler_similarity(q, t, **kw) for t in ts] == expected
    assert_top_k(mod.jaro_winkler_top_k(q, ts, k=3, **kw), ts, expected, 3, largest=True)


@pytest.mark.parametrize("qlen", [1, 2, 3, 7, 31, 32, 33, 62, 63, 64])
def test_one_word_lanes_with_different_windows(mod, qlen):
    # Query and targets of at most 64 bytes; the lanes of one group have
    # different lengths, hence different windows and different step counts.
    rng = rng_for("jaro-one-word", qlen)
    for alphabet in (2, 5, 26):
        a = random_items(rng, qlen, alphabet)
        bs = []
        for _ in range(11):
            length = rng.randrange(0, 65)
            b = mutate(rng, a, rng.randrange(0, 6), alphabet)
            if rng.random() < 0.5:  # move matches towards the window edges
                b = random_items(rng, rng.randrange(0, 20), alphabet) + b
            bs.append((b + random_items(rng, length, alphabet))[:length])
        q, ts = bytes(97 + x for x in a), [bytes(97 + x for x in b) for b in bs]
        assert mod.jaro_similarities(q, ts).tolist() == [jaro(q, t) for t in ts]
        assert mod.jaro_winkler_similarities(q, ts).tolist() == [jaro_winkler(q, t) for t in ts]
