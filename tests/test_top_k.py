"""Single-query top-k functions and extract: on every route the kept scores
are the k best; the exact heap layouts (ties, NaN, k edges) on a few
hand-worked cases."""
import math
import shutil
import subprocess
import sys

import pytest

from conftest import NEEDS_QEMU
from test_errors import TARGETS
from inputs import make, mutate, random_items, rng_for
from reference import (assert_top_k, hamming, indel, jaro, jaro_winkler, levenshtein,
                       normalized_by_length, normalized_by_max, normalized_by_sum, osa,
                       true_damerau)


def hamming_targets(distances, length=8):
    """Byte targets at the given Hamming distances from b'a' * length."""
    return [b"b" * d + b"a" * (length - d) for d in distances]


def expected_list(targets, scores, indices):
    return [(targets[i], scores[i], i) for i in indices]


# Worked by hand: the first k entries made into a heap with the worst kept
# score at the root (building it moves the second entry above an equal
# first), later entries replacing the root only when strictly better; the
# result is the heap in array order.
@pytest.mark.parametrize("distances, k, layout", [
    ([1, 0, 8], 2, [0, 1]),
    ([3, 1, 2, 0], 2, [1, 3]),
    ([1, 1, 1, 1], 2, [1, 0]),           # ties never replace: the first two stay
    ([5, 4, 3, 2, 1], 3, [2, 3, 4]),
    ([2, 2, 1, 2, 2], 2, [0, 2]),        # the later tie sits at the root
    ([0, 1, 2], 0, []),
    ([0, 1, 2], 3, [0, 1, 2]),           # k >= count: target order
    ([2, 1, 0], 10, [0, 1, 2]),
    ([2, 1, 0], 2**64 - 1, [0, 1, 2]),
    ([], 3, []),
])
def test_int_layouts(mod, distances, k, layout):
    targets = hamming_targets(distances)
    got = mod.hamming_top_k(b"a" * 8, targets, k)
    assert got == expected_list(targets, distances, layout)
    for t, _, i in got:
        assert t is targets[i]


def test_levenshtein_example(mod):
    targets = [b"abd", b"abc", b"xyz"]
    assert mod.levenshtein_top_k(b"abc", targets, k=2) == [(b"abd", 1, 0), (b"abc", 0, 1)]
    assert mod.extract(b"abc", targets, scorer=0, k=2) == [(b"abd", 1, 0), (b"abc", 0, 1)]
    # every target at distance 1: the first two stay
    ties = [b"abd", b"abe", b"xbc", b"abf"]
    assert sorted(i for _, _, i in mod.levenshtein_top_k(b"abc", ties, k=2)) == [0, 1]


def test_example_shape(mod):
    targets = [b"abd", b"abc", b"xyz"]
    assert mod.hamming_top_k(b"abc", targets, k=2) == [(b"abd", 1, 0), (b"abc", 0, 1)]
    assert mod.hamming_top_k(b"abc", targets, k=0) == []
    assert mod.hamming_top_k(b"abc", targets) == [(b"abd", 1, 0), (b"abc", 0, 1),
                                                  (b"xyz", 3, 2)]


@pytest.mark.parametrize("seed", range(12))
def test_random_layouts(mod, seed):
    rng = rng_for("topk", seed)
    count = rng.randrange(1, 30)
    distances = [rng.randrange(0, 4) for _ in range(count)]   # many ties
    targets = hamming_targets(distances)
    sims = [1.0 - d / 8 for d in distances]
    for k in (1, 2, 3, 5, 7, count - 1, count):
        assert_top_k(mod.hamming_top_k(b"a" * 8, targets, k), targets, distances, k,
                     largest=False)
        assert_top_k(mod.hamming_normalized_top_k(b"a" * 8, targets, k), targets, sims, k,
                     largest=True)


def test_nan_never_replaces(mod):
    # prefix_weight NaN turns every boosted score into NaN; threshold 0.5
    # leaves the low ones as they are.
    kw = {"prefix_weight": math.nan, "prefix_threshold": 0.5}
    targets = ["xyzw", "qqqq", "MARHTA", "MARTHA", "xyzv"]
    got = mod.jaro_winkler_top_k("MARTHA", targets, k=2, **kw)
    assert sorted(i for _, _, i in got) == [0, 1]
    # a NaN among the first k stays, and a NaN root is never displaced
    targets = ["xyzw", "MARHTA", "qqqq", "MARTHA", "MARTHA"]
    got = mod.jaro_winkler_top_k("MARTHA", targets, k=2, **kw)
    assert [i for _, _, i in got] == [1, 0]
    assert math.isnan(got[0][1]) and got[1][1] == 0.0
    assert math.isnan(jaro_winkler("MARTHA", targets[1], math.nan, 0.5))


@pytest.mark.parametrize("k, layout", [
    (0, []), (1, [2]), (2, [0, 2]), (3, [0, 2, 4]), (4, [1, 0, 2, 4]),
    (5, [0, 1, 2, 3, 4]), (6, [0, 1, 2, 3, 4]),
])
def test_float_layouts(mod, k, layout):
    targets = ["MARHTA", "DICKSONX", "MARTHA", "xyz", "MARTH"]
    scores = [jaro("MARTHA", t) for t in targets]
    assert scores == [0.9444444444444445, 0.0, 1.0, 0.0, 0.9444444444444445]
    got = mod.jaro_top_k("MARTHA", targets, k)
    assert got == expected_list(targets, scores, layout)
    assert mod.extract("MARTHA", targets, scorer=6, k=k) == got


ROUTES = [
    # (top-k function, extract id, reference score, keeps the largest?)
    ("levenshtein_top_k", 0, levenshtein, False),
    ("levenshtein_normalized_top_k", 1,
     lambda q, t: normalized_by_max(levenshtein(q, t), len(q), len(t)), True),
    ("damerau_levenshtein_top_k", 2, osa, False),
    ("damerau_levenshtein_normalized_top_k", 3,
     lambda q, t: normalized_by_max(osa(q, t), len(q), len(t)), True),
    ("hamming_top_k", 4, lambda q, t: hamming(q, t), False),
    ("hamming_normalized_top_k", 5,
     lambda q, t: normalized_by_length(hamming(q, t), len(q)), True),
    ("indel_top_k", 8, indel, False),
    ("indel_normalized_top_k", 9,
     lambda q, t: normalized_by_sum(indel(q, t), len(q), len(t)), True),
    ("true_damerau_levenshtein_top_k", 10, true_damerau, False),
    ("true_damerau_levenshtein_normalized_top_k", 11,
     lambda q, t: normalized_by_max(true_damerau(q, t), len(q), len(t)), True),
    ("jaro_top_k", 6, jaro, True),
    ("jaro_winkler_top_k", 7, jaro_winkler, True),
]


@pytest.mark.parametrize("name, scorer, ref, largest", ROUTES)
@pytest.mark.parametrize("kind", ["bytes", "str2", "list"])
def test_routes_against_reference(mod, name, scorer, ref, largest, kind):
    rng = rng_for("topk-routes", name, kind)
    n = 12
    a = random_items(rng, n, 3)
    bs = [random_items(rng, n, 3) if name.startswith("hamming")
          else mutate(rng, a, rng.randrange(0, 5), 3) for _ in range(9)]
    q, ts = make(kind, a), [make(kind, b) for b in bs]
    scores = [ref(q, t) for t in ts]
    for k in (0, 1, 4, 9, 20):
        got = getattr(mod, name)(q, ts, k=k)
        assert_top_k(got, ts, scores, k, largest)
        assert getattr(mod, name)(q, iter(ts), k=k) == got
        assert mod.extract(q, ts, scorer=scorer, k=k) == got


def test_extract_winkler_matches_defaults(mod):
    ts = ["MARHTA", "MARTHA", "DICKSONX", "MART"]
    assert mod.extract("MARTHA", ts, scorer=7, k=2) == mod.jaro_winkler_top_k("MARTHA", ts, k=2)


def test_true_damerau_top_k_example(mod):
    assert mod.true_damerau_levenshtein_top_k("ab", ["ba", "ab", "xyz"], k=5) == \
        [("ba", 1, 0), ("ab", 0, 1), ("xyz", 3, 2)]
    assert mod.true_damerau_levenshtein_top_k("ab", ["ba", "ab", "xyz"], k=0) == []


def test_jaro_top_k_fallback(mod):
    long_target = "a" * 300
    ts = ["abc", long_target, "ab\u20ac"]
    scores = [jaro("abc", t) for t in ts]
    assert_top_k(mod.jaro_top_k("abc", ts, k=2), ts, scores, 2, largest=True)


def test_extract_errors(mod):
    # The targets are converted before the scorer id is looked up.
    with pytest.raises(TypeError) as info:
        mod.extract("a", 5, scorer=12)
    assert str(info.value) == TARGETS
    with pytest.raises(TypeError):
        mod.extract("a", ["b"], scorer=mod.indel_scores)
    with pytest.raises(TypeError):
        mod.extract("a", ["b"], 4)            # scorer is keyword-only
    with pytest.raises(TypeError):
        mod.extract("a", ["b"], scorer=4, k=-1)
    assert mod.extract("a", [], scorer=8) == []


def test_extract_takes_int_subclasses(mod):
    import enum

    class Scorer(enum.IntEnum):
        INDEL = 8

    ts = ["ab", "ba", "abc"]
    assert mod.extract("ab", ts, scorer=Scorer.INDEL, k=2) == mod.indel_top_k("ab", ts, k=2)
    assert mod.extract("ab", ts, scorer=True, k=2) == \
        mod.levenshtein_normalized_top_k("ab", ts, k=2)


@pytest.mark.parametrize("name", [r[0] for r in ROUTES])
def test_top_k_argument_errors(mod, name):
    fn = getattr(mod, name)
    for bad in (-1, 1.5, 2**64):
        with pytest.raises(TypeError):
            fn("abc", ["abd"], k=bad)
    assert fn("abc", []) == []


@pytest.mark.parametrize("kind", ["bytes", "list"])
def test_long_queries_take_every_route(mod, kind):
    # Queries beyond the vector limits of the Levenshtein and OSA kernels.
    rng = rng_for("topk-long", kind)
    a = random_items(rng, 300, 4)
    bs = [mutate(rng, a, rng.randrange(0, 6), 4) for _ in range(5)]
    q, ts = make(kind, a), [make(kind, b) for b in bs]
    for name, scorer, ref, largest in ROUTES[:4]:
        scores = [ref(q, t) for t in ts]
        got = getattr(mod, name)(q, ts, k=3)
        assert_top_k(got, ts, scores, 3, largest)
        assert mod.extract(q, ts, scorer=scorer, k=3) == got


QEMU = shutil.which("qemu-x86_64")

PROBE = r"""
import sys
sys.path[:0] = {paths!r}
from morvane import _vexa as m
for name in {names!r}:
    try:
        getattr(m, name)("abc", ["abd"], k=1)
    except RuntimeError as e:
        print(name, "refused:", e)
    else:
        print(name, "ran")
for scorer in range(12):
    try:
        m.extract("abc", ["abd"], scorer=scorer, k=1)
    except RuntimeError as e:
        print(scorer, "refused:", e)
    else:
        print(scorer, "ran")
"""


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
def test_processor_check_without_avx2():
    names = [r[0] for r in ROUTES]
    code = PROBE.format(paths=[p for p in sys.path if p], names=names)
    done = subprocess.run([QEMU, "-cpu", "Nehalem", sys.executable, "-c", code],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    refused = "refused: x86 AVX2 backend is not available on this machine"
    checked = {"levenshtein_top_k", "levenshtein_normalized_top_k", "damerau_levenshtein_top_k",
               "damerau_levenshtein_normalized_top_k", "jaro_top_k", "jaro_winkler_top_k",
               "0", "1", "2", "3", "6", "7"}
    lines = done.stdout.splitlines()
    assert len(lines) == len(names) + 12
    for line in lines:
        name, rest = line.split(" ", 1)
        assert rest == (refused if name in checked else "ran"), line


TOP_K_BY_SCORER = {scorer: name for name, scorer, _, _ in ROUTES}

SCORERS = ["levenshtein_scores", "levenshtein_normalized_scores", "damerau_levenshtein_scores",
           "damerau_levenshtein_normalized_scores", "hamming_scores", "hamming_normalized_scores",
           "jaro_similarities", "jaro_winkler_similarities", "indel_scores",
           "indel_normalized_scores", "true_damerau_levenshtein_scores",
           "true_damerau_levenshtein_normalized_scores"]


def test_rows_in_table_order(mod):
    rows = ["hamming_score", "hamming_normalized_score", "hamming_scores",
            "hamming_normalized_scores", "indel_score", "indel_normalized_score", "indel_scores",
            "indel_normalized_scores", "true_damerau_levenshtein_score",
            "true_damerau_levenshtein_normalized_score", "true_damerau_levenshtein_scores",
            "true_damerau_levenshtein_normalized_scores", "jaro_similarity",
            "jaro_winkler_similarity", "jaro_similarities", "jaro_winkler_similarities",
            "levenshtein_top_k", "levenshtein_normalized_top_k", "damerau_levenshtein_top_k",
            "damerau_levenshtein_normalized_top_k", "hamming_top_k", "hamming_normalized_top_k",
            "indel_top_k", "indel_normalized_top_k", "true_damerau_levenshtein_top_k",
            "true_damerau_levenshtein_normalized_top_k", "jaro_top_k", "jaro_winkler_top_k",
            "extract"]
    names = [n for n in vars(mod) if n in rows]
    assert names == rows
    # the registry's twelve functions all exist (the fill refuses a missing one)
    assert all(callable(getattr(mod, n)) for n in SCORERS)


@pytest.mark.parametrize("scorer", range(12))
def test_extract_matches_the_scorer_function(mod, scorer):
    rng = rng_for("extract-vs-function", scorer)
    q = make("str1", random_items(rng, 10, 3))
    ts = [make("str1", random_items(rng, 10, 3)) for _ in range(7)]
    scores = getattr(mod, SCORERS[scorer])(q, ts).tolist()
    largest = scorer not in (0, 2, 4, 8, 10)
    got = mod.extract(q, ts, scorer=scorer, k=3)
    assert_top_k(got, ts, scores, 3, largest)
    assert got == getattr(mod, TOP_K_BY_SCORER[scorer])(q, ts, k=3)
