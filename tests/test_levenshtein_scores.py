"""Levenshtein for one query and many targets: vector kernel and fallback
against the full-matrix reference, cutoffs, NumPy results, lock release."""
import gc
import threading

import pytest

from inputs import KINDS, make, mutate, random_items, results_on_threads, rng_for
from reference import levenshtein, normalized_by_max, with_cutoff


def make_targets(rng, kind, a, count, alphabet=4):
    """Targets of mixed lengths: empty, unrelated (up to twice the query),
    and near copies, so lanes of one group finish at different steps."""
    out = []
    for _ in range(count):
        pick = rng.randrange(5)
        if pick == 0:
            items = []
        elif pick == 1:
            items = random_items(rng, rng.randrange(1, 2 * len(a) + 10), alphabet)
        else:
            items = mutate(rng, a, rng.randrange(0, 8), alphabet)
        out.append(make(kind, items))
    return out


QUERY_LENGTHS = [0, 1, 63, 64, 65, 128, 129, 192, 193, 256, 257]
COUNTS = [0, 1, 3, 4, 5, 8, 9]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", QUERY_LENGTHS)
def test_against_reference(mod, kind, n):
    rng = rng_for("lev-many", kind, n)
    a = random_items(rng, n, 4)
    q = make(kind, a)
    targets = make_targets(rng, kind, a, 9)
    expected = [levenshtein(q, t) for t in targets]
    for count in COUNTS:
        sub = targets[:count]
        got = mod.levenshtein_scores(q, sub)
        assert got.dtype == "int64" and got.shape == (count,)
        assert got.tolist() == expected[:count]
        norm = mod.levenshtein_normalized_scores(q, sub)
        assert norm.dtype == "float64" and norm.shape == (count,)
        assert norm.tolist() == [normalized_by_max(d, len(q), len(t))
                                 for d, t in zip(expected, sub)]
    for cutoff in sorted({0, 1, 3, 8, min(expected), max(expected) - 1, max(expected)}):
        if cutoff < 0:
            continue
        want = [with_cutoff(d, cutoff, len(q), len(t)) for d, t in zip(expected, targets)]
        assert mod.levenshtein_scores(q, targets, cutoff).tolist() == want
        assert mod.levenshtein_normalized_scores(q, targets, cutoff).tolist() == \
            [normalized_by_max(d, len(q), len(t)) for d, t in zip(want, targets)]
    # every negative cutoff means none
    assert mod.levenshtein_scores(q, targets, -1).tolist() == expected
    assert mod.levenshtein_scores(q, targets, -7).tolist() == expected


@pytest.mark.parametrize("n", [1, 64, 65, 200, 256])
@pytest.mark.parametrize("cutoff", [None, 0, 5, 40])
def test_unrelated_long_targets(mod, n, cutoff):
    # Large alphabet: distances near max(n, m), targets far longer than the query.
    rng = rng_for("lev-unrelated-many", n, cutoff)
    q = make("bytes", random_items(rng, n, 26))
    targets = [make("bytes", random_items(rng, rng.randrange(0, 400), 26)) for _ in range(6)]
    want = [with_cutoff(levenshtein(q, t), cutoff, len(q), len(t)) for t in targets]
    assert mod.levenshtein_scores(q, targets, cutoff).tolist() == want


@pytest.mark.parametrize("n", [1, 64, 65, 256])
@pytest.mark.parametrize("position", [0, 4, 8])
@pytest.mark.parametrize("odd", ["wide", "list"])
def test_one_other_target_sends_all_to_fallback(mod, n, position, odd):
    rng = rng_for("lev-fallback", n, position, odd)
    a = random_items(rng, n, 4)
    q = make("str1", a)
    targets = make_targets(rng, "str1", a, 9)
    for cutoff in (None, 2):
        byte_results = mod.levenshtein_scores(q, targets, cutoff).tolist()
        other = make("str2", mutate(rng, a, 3, 7))
        if odd == "list":
            other = list(other)
        mixed = targets[:position] + [other] + targets[position:]
        got = mod.levenshtein_scores(q, mixed, cutoff).tolist()
        assert got[:position] + got[position + 1:] == byte_results
        assert got == [mod.levenshtein_score(q, t, cutoff) for t in mixed]
        if odd == "wide":
            assert got[position] == with_cutoff(levenshtein(q, other), cutoff, len(q),
                                                len(other))


def test_reference_values(mod):
    assert mod.levenshtein_scores("kitten", ["sitting", "", "kitten", "k"]).tolist() == \
        [3, 6, 0, 5]
    # empty targets give the query length whatever the cutoff
    assert mod.levenshtein_scores("kitten", ["", "kitten", "sitting"], 0).tolist() == [6, 0, 1]
    assert mod.levenshtein_scores("", ["", "abc"], 0).tolist() == [0, 3]
    assert mod.levenshtein_normalized_scores("", ["", "abc"]).tolist() == [1.0, 0.0]
    # the largest cutoff behaves as none on both paths
    for q in ("kitten", "kitten" * 50):
        targets = ["sitting" * 40, "", "k"]
        assert mod.levenshtein_scores(q, targets, 2**63 - 1).tolist() == \
            mod.levenshtein_scores(q, targets).tolist()
    # bytes query against one-byte str targets: the byte path
    assert mod.levenshtein_scores(b"abc", ["abd", "abc"]).tolist() == [1, 0]


def test_target_containers_agree(mod):
    targets = ["sitting", "", "kitten", "x" * 300, "kit"]
    for fn in (mod.levenshtein_scores, mod.levenshtein_normalized_scores):
        for cutoff in (None, 2):
            expected = fn("kitten", list(targets), cutoff).tolist()
            assert fn("kitten", tuple(targets), cutoff).tolist() == expected
            assert fn("kitten", (t for t in targets), cutoff).tolist() == expected
            assert fn((c for c in "kitten"), iter(targets), cutoff).tolist() == expected


@pytest.mark.parametrize("fn, dtype", [
    ("levenshtein_scores", "int64"),
    ("levenshtein_normalized_scores", "float64"),
    ("damerau_levenshtein_scores", "int64"),
    ("damerau_levenshtein_normalized_scores", "float64"),
])
def test_results_own_their_memory(mod, fn, dtype):
    f = getattr(mod, fn)
    empty = f("abc", [])
    assert empty.dtype == dtype and empty.shape == (0,)
    targets = [b"abc", b"abd", b"", b"xbc", b"cba"] * 50
    full = f(b"abc", targets).tolist()
    tail = f(b"abc", targets)[3:]
    gc.collect()
    junk = [f(b"zzz", targets) for _ in range(5)]  # reuse freed memory if any
    assert tail.tolist() == full[3:]
    del junk


def test_lock_release_with_threads(mod):
    # q x n = 100 x 200 > 12000: the kernel runs with the lock released.
    rng = rng_for("lev-threads")
    a = random_items(rng, 100, 4)
    q = make("bytes", a)
    targets = [make("bytes", mutate(rng, a, rng.randrange(0, 10), 4)) for _ in range(200)]
    expected = [levenshtein(q, t) for t in targets[:10]]
    want = mod.levenshtein_scores(q, targets).tolist()
    assert want[:10] == expected
    want_osa = mod.damerau_levenshtein_scores(q[:64], targets * 2).tolist()
    calls = [lambda: mod.levenshtein_scores(q, targets).tolist(),
             lambda: mod.damerau_levenshtein_scores(q[:64], targets * 2).tolist()]
    results = results_on_threads(calls, threads=3, rounds=20)
    assert len(results) == 60 and all(r == [want, want_osa] for r in results)


def test_targets_replaced_while_lock_released(mod):
    # Another thread keeps replacing the list's items with equal, freshly made
    # objects; the kernel must read only targets it holds.
    rng = rng_for("lev-mutate")
    a = random_items(rng, 128, 4)
    q = make("bytes", a)
    originals = [make("bytes", mutate(rng, a, rng.randrange(0, 10), 4)) for _ in range(400)]
    targets = [bytes(bytearray(t)) for t in originals]
    want = mod.levenshtein_scores(q, originals).tolist()
    want_osa = mod.damerau_levenshtein_scores(q[:64], originals).tolist()
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            for i in range(len(targets)):
                targets[i] = bytes(bytearray(originals[i]))

    t = threading.Thread(target=churn)
    t.start()
    try:
        for _ in range(30):
            assert mod.levenshtein_scores(q, targets).tolist() == want
            assert mod.damerau_levenshtein_scores(q[:64], targets).tolist() == want_osa
    finally:
        stop.set()
        t.join()

