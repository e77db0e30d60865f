"""All-pairs functions: cdist, cdist_top_k and the cdist_above_threshold
stream, checked pair by pair against the single-pair functions, across
worker counts, with progress, failures and interruption."""
import math
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import BUILD_DIR, NEEDS_QEMU, ROOT, vexb_test_load_code
from inputs import rng_for

DISTANCE_IDS = [0, 2, 4, 8, 10]
SIMILARITY_IDS = [1, 3, 5, 6, 7, 9, 11]
JW = dict(prefix_weight=0.15, prefix_threshold=0.6, prefix_cap=3)
PAIR = {
    0: "levenshtein_score", 1: "levenshtein_normalized_score",
    2: "damerau_levenshtein_score", 3: "damerau_levenshtein_normalized_score",
    4: "hamming_score", 5: "hamming_normalized_score",
    6: "jaro_similarity", 7: "jaro_winkler_similarity",
    8: "indel_score", 9: "indel_normalized_score",
    10: "true_damerau_levenshtein_score", 11: "true_damerau_levenshtein_normalized_score",
}
LENGTHS = [0, 1, 2, 3, 5, 8, 13, 31, 32, 33, 63, 64, 65, 100, 128, 200, 256]


def pair_score(m, scorer, q, t, **jw):
    fn = getattr(m, PAIR[scorer])
    return fn(q, t, **jw) if scorer == 7 else fn(q, t)


def as_bytes(item):
    return item.encode("latin-1") if isinstance(item, str) else item


def random_items(rng, count, length=None, long_ok=True):
    """Byte-compatible items over a small alphabet (bytes and one-byte str)."""
    out = []
    for _ in range(count):
        n = length if length is not None else rng.choice(LENGTHS if long_ok else LENGTHS[:9])
        s = bytes(rng.choice(b"abcd\xe9") for _ in range(n))
        out.append(s.decode("latin-1") if rng.random() < 0.3 else s)
    return out


def brute_matrix(m, scorer, queries, targets, **jw):
    return [[pair_score(m, scorer, q, t, **jw) for t in targets] for q in queries]


def inputs_for(scorer, seed, self_mode):
    rng = rng_for("cdist", scorer, seed, self_mode)
    if scorer in (4, 5):
        n = rng.choice([0, 7, 64, 100])
        qs = random_items(rng, rng.randrange(0, 9), n)
        ts = qs if self_mode else random_items(rng, rng.randrange(0, 9), n)
    else:
        qs = random_items(rng, rng.randrange(0, 10))
        ts = qs if self_mode else random_items(rng, rng.randrange(0, 9))
    return qs, ts


@pytest.mark.parametrize("self_mode", [False, True])
@pytest.mark.parametrize("scorer", range(12))
def test_cdist_matches_pairs(mod, scorer, self_mode):
    jw = JW if scorer == 7 else {}
    for seed in range(3):
        qs, ts = inputs_for(scorer, seed, self_mode)
        expected = brute_matrix(mod, scorer, qs, ts, **JW)
        for cpu in (1, 3):
            got = mod.cdist(qs, ts, scorer=scorer, cpu_count=cpu, **jw)
            assert got.dtype == (np.int64 if scorer in DISTANCE_IDS else np.float64)
            assert got.shape == (len(qs), len(ts)) and got.flags["C_CONTIGUOUS"]
            assert got.tolist() == expected


@pytest.mark.parametrize("scorer", [0, 1, 2, 3, 6, 7, 8, 9])
def test_cdist_many_short_queries(mod, scorer):
    """Enough queries of every length up to 64 to fill several vectors of
    each lane width, against targets up to the cap."""
    rng = rng_for("cdist-short", scorer)
    lengths = [n for n in range(0, 66) for _ in range(2)] + [8] * 40 + [16] * 20
    qs = [bytes(rng.choice(b"abc") for _ in range(n)) for n in lengths]
    ts = random_items(rng, 30) + [b"x" * 256, b"a" * 256, b"ab" * 128]
    jw = JW if scorer == 7 else {}
    for targets in (ts, qs):
        expected = brute_matrix(mod, scorer, qs, targets, **JW)
        for cpu in (1, 4):
            assert mod.cdist(qs, targets, scorer=scorer, cpu_count=cpu, **jw).tolist() == expected


def test_cdist_same_for_every_worker_count(mod):
    rng = rng_for("cdist-workers")
    qs = random_items(rng, 23, long_ok=False)
    ts = random_items(rng, 17, long_ok=False)
    for scorer in (0, 7, 11):
        for targets in (ts, qs):
            first = mod.cdist(qs, targets, scorer=scorer, cpu_count=1)
            for cpu in range(2, 9):
                assert np.array_equal(mod.cdist(qs, targets, scorer=scorer, cpu_count=cpu), first)


def test_cdist_matrix_beyond_memory(mod):
    qs = [b"a"] * 2**20
    with pytest.raises(MemoryError):
        mod.cdist(qs, [b"b"] * 2**20, scorer=0)
    with pytest.raises(MemoryError):
        mod.cdist(qs, qs, scorer=1)


def test_cdist_self_mode_shapes(mod):
    qs = [b"", b"", b"ab"]
    sim = mod.cdist(qs, qs, scorer=1)
    assert sim.tolist() == [[1.0, 1.0, 0.0], [1.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    assert mod.cdist(qs, qs, scorer=0).tolist() == [[0, 0, 2], [0, 0, 2], [2, 2, 0]]
    assert mod.cdist([], [b"a", b"b"], scorer=0).shape == (0, 2)
    assert mod.cdist([b"a"], [], scorer=1).shape == (1, 0)
    # A generator passed twice is one object: self mode over its items.
    gen = (s for s in [b"ab", b"abc", b"b"])
    assert mod.cdist(gen, gen, scorer=0).tolist() == [[0, 1, 1], [1, 0, 2], [1, 2, 0]]
    # Equal but distinct lists are not self mode: the diagonal is computed.
    assert mod.cdist([b"ab", "é"], [b"ab", b"\xe9"], scorer=0).tolist() == [[0, 2], [2, 0]]


def test_registered_scorers(mod):
    qs = [b"abc", b"abd"]
    assert mod.cdist(qs, qs, scorer=mod.levenshtein_scores).tolist() == [[0, 1], [1, 0]]
    assert mod.cdist(qs, qs, scorer=True).dtype == np.float64
    assert mod.cdist_top_k(qs, qs, scorer=mod.jaro_winkler_similarities, k=1)[0][0] == \
        mod.jaro_winkler_similarity(b"abc", b"abd")

    def wrapper(*a):
        return mod.indel_scores(*a)

    with pytest.raises(ValueError, match="cdist scorer must be"):
        mod.cdist(qs, qs, scorer=wrapper)
    mod._register_scorer(wrapper, 8)
    assert mod.cdist(qs, qs, scorer=wrapper).tolist() == [[0, 2], [2, 0]]


# ------------------------------------------------------------------- top-k

def all_pair_scores(m, scorer, queries, targets, self_mode, reject_duplicates=False, **jw):
    out = []
    for i, q in enumerate(queries):
        for j, t in enumerate(targets):
            if self_mode and i == j:
                continue
            s = pair_score(m, scorer, q, t, **jw)
            if reject_duplicates and s == 1.0 and as_bytes(q) == as_bytes(t) and len(q):
                continue
            out.append(s)
    return out


def check_top_k(m, scorer, qs, ts, k, cpu, reject_duplicates=False, **jw):
    self_mode = qs is ts
    got = m.cdist_top_k(qs, ts, scorer=scorer, k=k, cpu_count=cpu,
                        reject_duplicates=reject_duplicates, **jw)
    scores = all_pair_scores(m, scorer, qs, ts, self_mode, reject_duplicates, **jw)
    assert sorted(s for s, _, _ in got) == sorted(scores)[len(scores) - min(k, len(scores)):]
    for s, q, t in got:
        assert s == pair_score(m, scorer, q, t, **jw)
    if got:  # the first element is the worst kept
        assert got[0][0] == min(s for s, _, _ in got)
    return got


@pytest.mark.parametrize("scorer", SIMILARITY_IDS)
def test_top_k_matches_brute_force(mod, scorer):
    jw = JW if scorer == 7 else {}
    for seed in range(3):
        for self_mode in (False, True):
            qs, ts = inputs_for(scorer, seed, self_mode)
            for k in (0, 1, 3, 10, 200):
                for cpu in (1, 4):
                    check_top_k(mod, scorer, qs, ts, k, cpu, **jw)


def test_top_k_every_worker_count_same_multiset(mod):
    rng = rng_for("topk-workers")
    qs = random_items(rng, 30, long_ok=False)
    ts = random_items(rng, 25, long_ok=False)
    for scorer in (1, 6, 9):
        for targets in (ts, qs):
            first = sorted(s for s, _, _ in mod.cdist_top_k(qs, targets, scorer=scorer, k=7))
            for cpu in range(2, 9):
                got = check_top_k(mod, scorer, qs, targets, 7, cpu)
                assert sorted(s for s, _, _ in got) == first


def short_queries(rng):
    lengths = [n for n in range(0, 66, 3) for _ in range(2)] + [7] * 40 + [12] * 20 + [30] * 9
    return [bytes(rng.choice(b"abc") for _ in range(n)) for n in lengths]


@pytest.mark.parametrize("scorer", [1, 3, 6, 7, 9])
def test_top_k_and_stream_many_short_queries(mod, scorer):
    """Vectors full of short queries of each lane width, in both modes."""
    rng = rng_for("selection-short", scorer)
    qs = short_queries(rng)
    ts = random_items(rng, 20, long_ok=False) + short_queries(rng)[::7]
    jw = JW if scorer == 7 else {}
    for targets in (ts, qs):
        for cpu in (1, 3):
            for k in (1, 25, 400):
                check_top_k(mod, scorer, qs, targets, k, cpu, **jw)
            for threshold in (0.4, 0.8):
                assert stream_set(mod.cdist_above_threshold(
                    qs, targets, scorer=scorer, threshold=threshold, cpu_count=cpu, **jw)) == \
                    brute_stream(mod, scorer, qs, targets, threshold, **jw)


def test_top_k_duplicates_and_edges(mod):
    same = [b"abc", "abc"]
    got = mod.cdist_top_k(same, same, scorer=1, k=10)
    assert sorted(got, key=repr) == [(1.0, "abc", b"abc"), (1.0, b"abc", "abc")]
    assert mod.cdist_top_k(same, same, scorer=1, k=10, reject_duplicates=True) == []
    empties = [b"", ""]
    assert len(mod.cdist_top_k(empties, empties, scorer=1, k=10, reject_duplicates=True)) == 2
    # Two equal lists are not self mode: each pair once, the (i, i) pairs too.
    assert len(mod.cdist_top_k(list(same), list(same), scorer=1, k=10)) == 4
    assert mod.cdist_top_k([], [b"a"], scorer=1, k=3) == []
    assert mod.cdist_top_k([b"a"], [b"a"], scorer=1, k=0) == []
    rng = rng_for("topk-dups")
    qs = random_items(rng, 12, long_ok=False) * 2
    check_top_k(mod, 3, qs, qs, 9, 3, reject_duplicates=True)


def test_top_k_huge_k(mod):
    qs = [b"ab", b"abc", b"b"]
    got = mod.cdist_top_k(qs, qs, scorer=9, k=2**64 - 1, cpu_count=8)
    assert len(got) == 6
    assert mod.levenshtein_top_k(b"ab", qs, 2**64 - 1) == [(b"ab", 0, 0), (b"abc", 1, 1),
                                                          (b"b", 1, 2)]


def nan_last_top_k(scores, k):
    """The k best scores with NaN ranked below every number, as sortable keys."""
    keys = sorted(((not math.isnan(s)), s if not math.isnan(s) else 0.0) for s in scores)
    return keys[len(keys) - min(k, len(keys)):]


@pytest.mark.parametrize("weight", [math.nan, math.inf, -math.inf])
def test_top_k_nan_scores_never_displace_numbers(mod, weight):
    qs, ts = [b"abc", b"abd", b"xyz"], [b"abc", b"zzz"]
    scores = [mod.jaro_winkler_similarity(q, t, prefix_weight=weight) for q in qs for t in ts]
    assert any(math.isnan(s) for s in scores)
    rng = rng_for("topk-nan", str(weight))
    more = random_items(rng, 30, long_ok=False)
    for queries, targets in ((qs, ts), (more, more), (more, more[:9])):
        scores = all_pair_scores(mod, 7, queries, targets, queries is targets,
                                 prefix_weight=weight)
        for k in (1, 3, 6, 50, 2000):
            for cpu in (1, 3):
                got = mod.cdist_top_k(queries, targets, scorer=7, k=k, cpu_count=cpu,
                                      prefix_weight=weight)
                assert sorted(((not math.isnan(s)), s if not math.isnan(s) else 0.0)
                              for s, _, _ in got) == nan_last_top_k(scores, k)
    # The reported case: the 0.5556 pair is kept, no NaN is.
    got = mod.cdist_top_k(qs, ts, scorer=7, k=3, prefix_weight=math.nan)
    assert sorted(s for s, _, _ in got) == [0.0, 0.0, 0.5555555555555555]
    assert (0.5555555555555555, b"xyz", b"zzz") in got


# --------------------------------------------------------------- threshold

def stream_set(pairs):
    return sorted((s, as_bytes(q), as_bytes(t)) for s, q, t in pairs)


def brute_stream(m, scorer, qs, ts, threshold, **jw):
    self_mode = qs is ts
    out = []
    for i, q in enumerate(qs):
        for j, t in enumerate(ts):
            if self_mode and i == j:
                continue
            s = pair_score(m, scorer, q, t, **jw)
            if s >= threshold:
                out.append((s, q, t))
    return stream_set(out)


@pytest.mark.parametrize("scorer", SIMILARITY_IDS)
def test_threshold_stream_matches_brute_force(mod, scorer):
    jw = JW if scorer == 7 else {}
    for seed in range(3):
        for self_mode in (False, True):
            qs, ts = inputs_for(scorer, seed, self_mode)
            for threshold in (0.0, 0.3, 0.75, 1.0):
                expected = brute_stream(mod, scorer, qs, ts, threshold, **jw)
                for cpu in (1, 4):
                    it = mod.cdist_above_threshold(qs, ts, scorer=scorer, threshold=threshold,
                                                   cpu_count=cpu, **jw)
                    assert iter(it) is it
                    assert stream_set(it) == expected
                    with pytest.raises(StopIteration):
                        next(it)


def test_threshold_every_worker_count(mod):
    rng = rng_for("threshold-workers")
    qs = random_items(rng, 40, long_ok=False)
    expected = brute_stream(mod, 1, qs, qs, 0.5)
    for cpu in range(1, 9):
        assert stream_set(mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.5,
                                                    cpu_count=cpu)) == expected


def test_threshold_self_pair(mod):
    qs = [b"abc", b"abc"]
    assert list(mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.5)) == \
        [(1.0, b"abc", b"abc")] * 2
    assert list(mod.cdist_above_threshold([], [b"a"], scorer=1, threshold=0.5)) == []


def ordered_stream(m, scorer, qs, ts, threshold, **jw):
    """The one-worker stream: rows in query order, columns ascending, each
    self-mode result followed by its mirror."""
    self_mode = qs is ts
    out = []
    for i, q in enumerate(qs):
        for j in range(i + 1 if self_mode else 0, len(ts)):
            s = pair_score(m, scorer, q, ts[j], **jw)
            if s >= threshold:
                out.append((s, i, j))
                if self_mode:
                    out.append((s, j, i))
    return out


def positions(pairs, qs, ts):
    """Stream results as (score, query position, target position), by identity."""
    qpos = {id(x): i for i, x in enumerate(qs)}
    tpos = {id(x): i for i, x in enumerate(ts)}
    return [(s, qpos[id(q)], tpos[id(t)]) for s, q, t in pairs]


def distinct_items(rng, count):
    """Lengths that change lane width from one query to the next, so the
    packing cannot keep the order by accident."""
    lengths = [rng.choice([1, 5, 9, 17, 40, 70, 0]) for _ in range(count)]
    return [bytes(rng.choice(b"abc") for _ in range(n)) + b"%d" % i
            for i, n in enumerate(lengths)]


@pytest.mark.parametrize("scorer", SIMILARITY_IDS)
def test_one_worker_stream_in_query_order(mod, scorer):
    assert [q for _, q, _ in mod.cdist_above_threshold(
        [b"a", b"abc"], [b"abc"], scorer=1, threshold=0.0, cpu_count=1)] == [b"a", b"abc"]
    jw = JW if scorer == 7 else {}
    rng = rng_for("stream-order", scorer)
    n = 9 if scorer == 5 else None
    qs = [bytes(rng.choice(b"abc") for _ in range(n)) for _ in range(30)] if n else \
        distinct_items(rng, 60)
    ts = [bytes(rng.choice(b"abc") for _ in range(n)) for _ in range(20)] if n else \
        distinct_items(rng, 20)
    for targets in (ts, qs):
        for threshold in (0.0, 0.5):
            got = mod.cdist_above_threshold(qs, targets, scorer=scorer, threshold=threshold,
                                            cpu_count=1, **jw)
            assert positions(got, qs, targets) == ordered_stream(mod, scorer, qs, targets,
                                                                 threshold, **jw)


def test_one_worker_stream_order_across_windows(mod):
    """Enough targets that the one worker's rows come in several windows."""
    rng = rng_for("stream-windows")
    qs = [bytes(rng.choice(b"ab") for _ in range(rng.choice([3, 7, 12, 20, 40, 90])))
          for _ in range(1500)]
    ts = qs[:1100]
    for scorer in (1, 9):
        for targets in (ts, qs):
            matrix = mod.cdist(qs, targets, scorer=scorer)
            expected = []
            for i in range(len(qs)):
                start = i + 1 if targets is qs else 0
                for j in np.nonzero(matrix[i, start:] >= 0.9)[0] + start:
                    expected.append((matrix[i, j], i, int(j)))
                    if targets is qs:
                        expected.append((matrix[i, j], int(j), i))
            got = mod.cdist_above_threshold(qs, targets, scorer=scorer, threshold=0.9)
            assert positions(got, qs, targets) == expected


# ------------------------------------------------------------------ bounds

@pytest.mark.parametrize("scorer, query, target, threshold, kw", [
    (1, b"a", b"abc", 1 - 2 / 3, {}),
    (9, b"a", b"ab", 1 - 1 / 3, {}),
    (6, b"a", b"abcdef", 0.7222222222222223, {}),
    (7, b"abcd", b"wabcdxyz", 0.8, dict(prefix_weight=-0.1)),
    (7, b"aaaaa", b"aaabb", 1.0, dict(prefix_weight=0.5)),
])
def test_bounds_never_skip_a_reachable_pair(mod, scorer, query, target, threshold, kw):
    value = mod.cdist([query], [target], scorer=scorer, **kw)[0, 0]
    assert value >= threshold
    assert list(mod.cdist_above_threshold([query], [target], scorer=scorer,
                                          threshold=threshold, **kw)) == [(value, query, target)]


@pytest.mark.parametrize("queries, targets, scorer, kw, expected", [
    # The longer query runs first and sets the floor at 0.7222222222222222;
    # the short pair is worth one step more.
    ([b"abx", b"q"], [b"abyz", b"qrstuv"], 6, {}, (0.7222222222222223, b"q", b"qrstuv")),
    ([b"aaaab", b"aaaaa"], [b"aaabb"], 7, dict(prefix_weight=0.5),
     (1.1333333333333333, b"aaaaa", b"aaabb")),
])
def test_bounds_never_lose_a_top_pair(mod, queries, targets, scorer, kw, expected):
    assert mod.cdist_top_k(queries, targets, scorer=scorer, k=1, **kw) == [expected]


# ---------------------------------------------------------------- progress

class Bar:
    log = []

    def __init__(self, total):
        self.total = total
        self.updates = []
        self.closed = 0
        Bar.log.append(self)

    def update(self, n):
        assert isinstance(n, int) and n > 0
        self.updates.append(n)

    def close(self):
        self.closed += 1


def bar_run(call):
    Bar.log.clear()
    result = call(Bar)
    assert len(Bar.log) == 1
    return result, Bar.log[0]


def expected_total(qs, ts):
    w = [max(1, len(x)) for x in qs]
    if qs is ts:
        return sum(w[i] * w[j] for i in range(len(w)) for j in range(i + 1, len(w)))
    return sum(w) * sum(max(1, len(t)) for t in ts)


@pytest.mark.parametrize("kind", ["cdist", "top_k", "threshold"])
@pytest.mark.parametrize("cpu", [1, 4])
def test_progress_totals(mod, kind, cpu):
    rng = rng_for("progress", kind)
    qs = random_items(rng, 15, long_ok=False) + [b""]
    ts = random_items(rng, 9, long_ok=False)
    for targets in (ts, qs, []):
        if kind == "cdist":
            run = lambda bar: mod.cdist(qs, targets, scorer=0, tqdm=bar, cpu_count=cpu)
        elif kind == "top_k":
            run = lambda bar: mod.cdist_top_k(qs, targets, scorer=1, k=2, tqdm=bar, cpu_count=cpu)
        else:
            run = lambda bar: list(mod.cdist_above_threshold(qs, targets, scorer=1, threshold=0.6,
                                                             tqdm=bar, cpu_count=cpu))
        _, bar = bar_run(run)
        assert bar.total == expected_total(qs, targets)
        assert sum(bar.updates) == bar.total
        assert bar.closed == 1
    assert bar_run(lambda bar: mod.cdist([b"", b"abc"], [b"", b"abc"], scorer=0, tqdm=bar))[1].total == 16
    qs = [b"", b"abc"]
    assert bar_run(lambda bar: mod.cdist(qs, qs, scorer=0, tqdm=bar))[1].total == 3


def row_weights(qs, ts):
    """Progress units of each row outside self mode (one update per row)."""
    column_units = sum(max(1, len(t)) for t in ts)
    return sorted(max(1, len(q)) * column_units for q in qs if column_units)


@pytest.mark.parametrize("kind", ["cdist", "top_k", "threshold"])
@pytest.mark.parametrize("cpu", [1, 4])
def test_progress_one_update_per_row(mod, kind, cpu):
    calls = {
        "cdist": lambda qs, ts, bar, **kw: mod.cdist(qs, ts, tqdm=bar, cpu_count=cpu, **kw),
        "top_k": lambda qs, ts, bar, **kw: mod.cdist_top_k(qs, ts, k=3, tqdm=bar,
                                                           cpu_count=cpu, **kw),
        "threshold": lambda qs, ts, bar, **kw: list(mod.cdist_above_threshold(
            qs, ts, threshold=0.3, tqdm=bar, cpu_count=cpu, **kw)),
    }
    run = calls[kind]
    # Two short queries share one packed vector and still report apart.
    assert bar_run(lambda bar: run([b"ab", b"cd"], [b"ab"], bar, scorer=1))[1].updates == [4, 4]
    rng = rng_for("progress-rows", kind)
    qs = short_queries(rng)[::3] + random_items(rng, 6)
    ts = random_items(rng, 7)
    for scorer in (1, 6, 11):
        _, bar = bar_run(lambda bar: run(qs, ts, bar, scorer=scorer))
        assert sorted(bar.updates) == row_weights(qs, ts)
        # Self mode: one update per row that has columns after it.
        _, bar = bar_run(lambda bar: run(qs, qs, bar, scorer=scorer))
        assert len(bar.updates) == len(qs) - 1 and sum(bar.updates) == bar.total


def test_progress_factory_returning_none(mod):
    calls = []
    qs = [b"ab", b"cd"]
    mod.cdist(qs, qs, scorer=0, tqdm=lambda total: calls.append(total))
    mod.cdist_top_k(qs, qs, scorer=1, k=1, tqdm=lambda total: calls.append(total), cpu_count=2)
    list(mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0,
                                   tqdm=lambda total: calls.append(total)))
    assert calls == [4, 4, 4]


class Boom(Exception):
    pass


class FailingBar(Bar):
    def update(self, n):
        super().update(n)
        if len(self.updates) == 3:
            raise Boom()


@pytest.mark.parametrize("cpu", [1, 4])
def test_progress_update_raises(mod, cpu):
    rng = rng_for("progress-raise")
    qs = random_items(rng, 40, long_ok=False)
    for call in (lambda bar: mod.cdist(qs, qs, scorer=11, tqdm=bar, cpu_count=cpu),
                 lambda bar: mod.cdist_top_k(qs, qs, scorer=11, k=3, tqdm=bar, cpu_count=cpu)):
        Bar.log.clear()
        with pytest.raises(Boom):
            call(FailingBar)
        assert Bar.log[0].closed == 0
    it = mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0, tqdm=FailingBar,
                                   cpu_count=cpu)
    with pytest.raises(Boom):
        list(it)
    assert len(list(it)) > 0  # still usable after the error
    del it


class NoUpdateBar:
    closed = 0

    def __init__(self, total):
        pass

    def close(self):
        NoUpdateBar.closed += 1


class FailingCloseBar(Bar):
    def close(self):
        super().close()
        raise Boom("from close")


@pytest.mark.parametrize("bar", [Bar, FailingCloseBar])
def test_dropped_stream_keeps_the_callers_error(mod, bar):
    qs = [b"abc"] * 50

    def loop():
        for _ in mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.5, tqdm=bar):
            raise ValueError("mine")

    Bar.log.clear()
    with pytest.raises(ValueError, match="mine"):
        loop()
    assert Bar.log[0].closed == 1


@pytest.mark.parametrize("bar, error", [(FailingBar, Boom), (NoUpdateBar, AttributeError)])
def test_progress_errors_reach_the_stream_reader(mod, bar, error):
    qs = [b"abcd", b"abce"] * 30
    NoUpdateBar.closed = 0
    Bar.log.clear()
    with pytest.raises(error):
        list(mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0, tqdm=bar, cpu_count=2))
    assert (Bar.log[0].closed if Bar.log else NoUpdateBar.closed) == 1


def thread_ids():
    return set(os.listdir("/proc/self/task"))


def still_running(threads, seconds=2.0):
    """Those of `threads` still listed after waiting at most `seconds`: a
    joined thread can stay listed for a moment while the kernel reaps it."""
    deadline = time.monotonic() + seconds
    while threads & thread_ids() and time.monotonic() < deadline:
        time.sleep(0.005)
    return threads & thread_ids()


def test_dropped_iterator_stops_its_workers(mod):
    # Only the threads this call starts count: others of the process may come
    # and go meanwhile. The queue fills long before the 160,000 results are
    # read, so workers left running would stay blocked on it.
    qs = [b"abcdefgh" * 8] * 400
    before = thread_ids()
    it = mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0, cpu_count=4)
    assert next(it)[0] == 1.0
    workers = thread_ids() - before
    assert workers
    del it
    assert not still_running(workers)
    # Unread from the start, with a progress bar: closed once when dropped.
    Bar.log.clear()
    before = thread_ids()
    it = mod.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0, cpu_count=2, tqdm=Bar)
    workers = thread_ids() - before
    assert workers
    del it
    assert Bar.log[0].closed == 1
    assert not still_running(workers)


# ----------------------------------------------------------------- failures

MARKER = b"<<morvane test: fail this row>>"


def test_injected_worker_failure():
    from conftest import vexb_test_build
    m = vexb_test_build()
    qs = [b"abc"] * 30 + [MARKER] + [b"abd"] * 30
    for cpu in (1, 4):
        with pytest.raises(MemoryError):
            m.cdist(qs, qs, scorer=0, cpu_count=cpu)
        with pytest.raises(MemoryError):
            m.cdist(qs, [b"x"], scorer=1, cpu_count=cpu)
        with pytest.raises(MemoryError):
            m.cdist_top_k(qs, qs, scorer=1, k=5, cpu_count=cpu, tqdm=Bar)
        it = m.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0, cpu_count=cpu)
        with pytest.raises(MemoryError):
            list(it)
        with pytest.raises(StopIteration):
            next(it)


def test_installed_module_carries_no_failure_hook(vexa):
    assert mod_free_of_hook(vexa)


def mod_free_of_hook(m):
    return m.cdist([MARKER], [MARKER], scorer=0).tolist() == [[0]]


INTERRUPT_SCRIPT = r"""
import sys, time
sys.path.insert(0, {build!r})
{load}
qs = [bytes((i * 7 + j) % 251 + 1 for j in range(250)) for i in range(3000)]
# Targets that equal no query: no early perfect scores for the top-k floor to
# stop at, so every call is still running when the signal comes.
ts = [q[::-1] for q in qs]
print("ready", flush=True)
start = time.monotonic()
try:
    {call}
except KeyboardInterrupt:
    print("interrupted %.2f" % (time.monotonic() - start), flush=True)
"""


@pytest.mark.parametrize("call", [
    "m.cdist(qs, ts, scorer=11, cpu_count=2)",
    "m.cdist(qs, ts, scorer=10, cpu_count=1)",
    "m.cdist_top_k(qs, ts, scorer=11, k=5, cpu_count=2)",
    "list(m.cdist_above_threshold(qs, ts, scorer=11, threshold=0.99, cpu_count=2))",
])
def test_ctrl_c_interrupts(call):
    build = os.path.abspath(BUILD_DIR) if BUILD_DIR else ROOT
    load = "from morvane import _vexa as m"
    script = INTERRUPT_SCRIPT.format(build=build, load=load, call=call)
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=30)
        assert out.startswith("interrupted"), out
        assert time.monotonic() - sent < 10
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def run_script(body, **kw):
    """Runs `body` in a fresh interpreter with the module under test as `m`."""
    build = os.path.abspath(BUILD_DIR) if BUILD_DIR else ROOT
    script = "import sys\nsys.path.insert(0, %r)\nfrom morvane import _vexa as m\n" % build + body
    return subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **kw)


# One query against many long targets: a row of the unrestricted
# Damerau-Levenshtein scorers takes seconds as a whole.
LONG_ROW_SCRIPT = r"""
import random
r = random.Random(1)
ts = [r.randbytes(256) for _ in range(60000)]
q = [r.randbytes(256)]
print("ready", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.mark.parametrize("call", [
    "m.cdist(q, ts, scorer=10, cpu_count=1)",
    "m.cdist(q * 4, ts, scorer=11, cpu_count=4)",
    "m.cdist_top_k(q, ts, scorer=11, k=3)",
    "list(m.cdist_above_threshold(q * 2, ts, scorer=11, threshold=0.9, cpu_count=2))",
])
def test_ctrl_c_within_a_long_row(call):
    proc = run_script(LONG_ROW_SCRIPT.format(call=call))
    try:
        assert proc.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        assert out.strip() == "interrupted", err
        # A whole row takes 8 s or more; chunks of the row are a few ms.
        assert time.monotonic() - sent < 3
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


EXIT_SCRIPT = r"""
import os, random, threading, time
acgt = random.Random(2).randbytes(120 * 6000).translate(bytes(b"ACGT"[i % 4] for i in range(256)))
Q = [acgt[i:i + 120] for i in range(0, len(acgt), 120)]
class Bar:  # writes, as a real bar does: the write lets the interpreter lock go
    def __init__(self, total):
        self.out = open(os.devnull, "w")
    def update(self, n):
        self.out.write("." * 10000)
        self.out.flush()
    def close(self):
        pass
def run():
    {call}
threading.Thread(target=run, daemon=True).start()
time.sleep(0.7)
"""


def test_interpreter_exit_with_a_daemon_thread_inside():
    calls = [
        "m.cdist(Q, Q[:3000], scorer=0, cpu_count=4)",
        "m.cdist(Q, Q[:3000], scorer=1, cpu_count=1)",
        "m.cdist_top_k(Q, Q[:3000], scorer=1, k=5, cpu_count=4)",
        "for _ in m.cdist_above_threshold(Q, Q[:3000], scorer=1, threshold=0.0, cpu_count=4): pass",
        "list(m.cdist_above_threshold(Q, Q[:3000], scorer=1, threshold=0.99, cpu_count=4))",
    ]
    with_bar = [
        "m.cdist(Q, Q[:3000], scorer=1, cpu_count=1, tqdm=Bar)",
        "m.cdist_top_k(Q, Q[:3000], scorer=1, k=5, cpu_count=4, tqdm=Bar)",
        "list(m.cdist_above_threshold(Q, Q[:3000], scorer=1, threshold=0.0, tqdm=Bar))",
    ]
    procs = [run_script(EXIT_SCRIPT.format(call=call)) for call in calls * 2 + with_bar]
    for proc in procs:
        try:
            _, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        assert proc.returncode == 0 and "terminate" not in err, err


FORK_SCRIPT = r"""
import os
qs = [b"abcdefgh" * 8] * 400
it = m.cdist_above_threshold(qs, qs, scorer=1, threshold=0.0, cpu_count=4)
assert next(it)[0] == 1.0
pid = os.fork()
if pid == 0:
    try:
        next(it)
        print("child read the parent's stream")
    except RuntimeError as e:
        print("child error:", e)
    del it
    assert m.cdist([b"ab"], [b"ac"], scorer=0, cpu_count=2).tolist() == [[1]]
    assert len(list(m.cdist_above_threshold(qs[:5], qs[:4], scorer=1, threshold=0.0,
                                            cpu_count=2))) == 20
    print("child calls work", flush=True)
    os._exit(0)
_, status = os.waitpid(pid, 0)
print("child status", status)
print("parent read", 1 + sum(1 for _ in it))
# A child that keeps the inherited stream to its interpreter's exit.
pid = os.fork()
if pid == 0:
    sys.exit(0)
print("second child status", os.waitpid(pid, 0)[1])
"""


def test_stream_inherited_through_fork():
    proc = run_script(FORK_SCRIPT)
    try:
        out, err = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0, err
    lines = out.splitlines()
    assert lines[0].startswith("child error:") and "fork()" in lines[0]
    assert lines[1:] == ["child calls work", "child status 0", "parent read 159600",
                         "second child status 0"]


MEMORY_SCRIPT = r"""
import resource
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
assert "numpy" not in sys.modules
try:
    m.cdist([b"ab"] * 11000, [b"ac"] * 11000, scorer=0, cpu_count=4)
    print("computed")
except MemoryError:
    print("MemoryError")
"""


def test_first_cdist_near_the_memory_limit():
    proc = run_script(MEMORY_SCRIPT)
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0 and out.strip() in ("computed", "MemoryError"), (out, err)


def test_signature_results(mod):
    for name in ("cdist", "cdist_above_threshold", "cdist_top_k"):
        assert getattr(mod, name).__doc__.endswith(") -> object")


# ------------------------------------------------------------------ errors

TOO_LONG = b"a" * 257
WIDE = "\u0101"


@pytest.mark.parametrize("call, error, text", [
    (lambda m: m.cdist([WIDE], [b"a"], scorer=0), NotImplementedError,
     "cdist currently requires all queries to be byte-compatible (bytes / 1-byte unicode). "
     "Wider unicode is not yet supported."),
    (lambda m: m.cdist([TOO_LONG], [WIDE], scorer=0), NotImplementedError,
     "cdist currently requires all targets to be byte-compatible (bytes / 1-byte unicode). "
     "Wider unicode is not yet supported."),
    (lambda m: m.cdist([b"a", TOO_LONG], [b"a"], scorer=0), NotImplementedError,
     "cdist: query 1 has length 257, above the SIMD cap of 256"),
    (lambda m: m.cdist([b"a"], [TOO_LONG], scorer=0), NotImplementedError,
     "cdist: target 0 has length 257, above the SIMD cap of 256"),
    (lambda m: m.cdist([b"ab", b"abc"], [b"ab"], scorer=4), ValueError,
     "Hamming requires equal-length inputs (query 0 has length 2, query 1 has length 3)"),
    (lambda m: m.cdist([b"ab"], [b"ab", b"a"], scorer=5), ValueError,
     "Hamming requires equal-length inputs (query 0 has length 2, target 1 has length 1)"),
    (lambda m: m.cdist([b"a"], [b"a"], scorer=lambda: 0), ValueError,
     "cdist scorer must be a Scorer enum value or a known morvane scoring function "
     "(e.g. morvane.levenshtein_scores)."),
    (lambda m: m.cdist([WIDE], [b"a"], scorer=12), RuntimeError,
     "cdist: unexpected double-valued scorer (12)"),
    (lambda m: m.cdist_top_k([WIDE], [b"a"], scorer=-1, k=1), RuntimeError,
     "cdist: unexpected double-valued scorer (-1)"),
    (lambda m: m.cdist_top_k([b"a"], [b"a"], scorer=lambda: 0, k=1), ValueError,
     "cdist_top_k scorer must be a normalized Scorer enum value or a known morvane scoring "
     "function."),
    (lambda m: m.cdist_top_k([WIDE], [b"a"], scorer=0, k=1), ValueError,
     "cdist_top_k requires a normalized (similarity) scorer that returns a float in [0, 1]."),
    (lambda m: m.cdist_top_k([b"a"], [WIDE], scorer=1, k=1), NotImplementedError,
     "cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). "
     "Wider unicode is not yet supported."),
    (lambda m: m.cdist_top_k([TOO_LONG], [b"a"], scorer=1, k=1), NotImplementedError,
     "cdist_top_k: query 0 length 257 > SIMD cap 256"),
    (lambda m: m.cdist_top_k([b"a"], [b"a", TOO_LONG], scorer=1, k=1), NotImplementedError,
     "cdist_top_k: target 1 length 257 > SIMD cap 256"),
    (lambda m: m.cdist_top_k([b"ab", b"a"], [b"ab"], scorer=5, k=1), ValueError,
     "Hamming requires equal-length inputs (query 0 length 2, query 1 length 1)"),
    (lambda m: m.cdist_top_k([], [b"ab", b"a"], scorer=5, k=1), ValueError,
     "Hamming requires equal-length inputs (query 0 length 2, target 1 length 1)"),
    (lambda m: m.cdist_above_threshold([b"a"], [b"a"], scorer=lambda: 0, threshold=0.5),
     ValueError, "cdist_above_threshold scorer must be a normalized Scorer enum value or a "
     "known morvane scoring function (e.g. morvane.jaro_similarities)."),
    (lambda m: m.cdist_above_threshold([b"a"], [b"a"], scorer=8, threshold=0.5), ValueError,
     "cdist_above_threshold requires a normalized (similarity) scorer that returns a float "
     "in [0, 1]."),
    (lambda m: m.cdist_above_threshold([WIDE], [b"a"], scorer=1, threshold=float("nan")),
     ValueError, "threshold must be a float in [0, 1]."),
    (lambda m: m.cdist_above_threshold([b"a"], [b"a"], scorer=1, threshold=1.5), ValueError,
     "threshold must be a float in [0, 1]."),
    (lambda m: m.cdist_above_threshold([b"a"], [b"a"], scorer=1, threshold=-0.1), ValueError,
     "threshold must be a float in [0, 1]."),
    (lambda m: m.cdist_above_threshold(5, [b"a"], scorer=1, threshold=0.5), NotImplementedError,
     "cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte "
     "unicode). Wider unicode is not yet supported."),
    (lambda m: m.cdist_above_threshold([TOO_LONG], [b"a"], scorer=1, threshold=0.5),
     NotImplementedError, "cdist_above_threshold: query 0 length 257 > SIMD cap 256"),
])
def test_error_texts(mod, call, error, text):
    with pytest.raises(error) as info:
        call(mod)
    assert str(info.value) == text


def test_checks_come_before_the_progress_factory(mod):
    calls = []
    with pytest.raises(ValueError):
        mod.cdist([b"ab"], [b"a"], scorer=4, tqdm=calls.append)
    with pytest.raises(RuntimeError):
        mod.cdist([b"ab"], [b"a"], scorer=99, tqdm=calls.append)
    mod._register_scorer(calls, 12)
    with pytest.raises(RuntimeError, match=r"\(12\)"):
        mod.cdist([b"ab"], [b"a"], scorer=calls, tqdm=calls.append)
    assert calls == []


@pytest.mark.parametrize("call", [
    lambda m: m.cdist([b"a"], [b"a"]),
    lambda m: m.cdist([b"a"], [b"a"], 0),
    lambda m: m.cdist_top_k([b"a"], [b"a"], scorer=1),
    lambda m: m.cdist_top_k([b"a"], [b"a"], scorer=1, k=1, reject_duplicates=1),
    lambda m: m.cdist_above_threshold([b"a"], [b"a"], scorer=1),
    lambda m: m.cdist([b"a"], [b"a"], scorer=0, cpu_count=-1),
    lambda m: m._ThresholdIterator(),
])
def test_argument_refusals(mod, call):
    with pytest.raises(TypeError):
        call(mod)


# ------------------------------------------- single-query top-k snapshots

class Shifty:
    """Yields different items on every pass."""

    def __init__(self):
        self.passes = 0

    def __iter__(self):
        self.passes += 1
        return iter([b"abc", b"abd"] if self.passes % 2 else [b"x", b"y", b"zz", b"abc"])


@pytest.mark.parametrize("call", [
    lambda m, ts: m.levenshtein_top_k(b"abc", ts, 5),
    lambda m, ts: m.jaro_winkler_top_k(b"abc", ts, k=5),
    lambda m, ts: m.indel_normalized_top_k(b"abc", ts, 5),
    lambda m, ts: m.extract(b"abc", ts, scorer=0, k=5),
    lambda m, ts: m.extract(b"abc", ts, scorer=11, k=5),
    lambda m, ts: m.smith_waterman_top_k(b"abc", ts, k=5),
])
def test_single_query_top_k_reads_targets_once(mod, call):
    for targets in (Shifty(), (t for t in [b"abc", b"abd", b"b"])):
        got = call(mod, targets)
        items = [t for t, _, _ in got]
        assert [i for _, _, i in got] == list(range(len(items)))
        if isinstance(targets, Shifty):
            assert targets.passes == 1
            assert items == [b"abc", b"abd"]
        else:
            assert items == [b"abc", b"abd", b"b"]


# ------------------------------------------------- processor without AVX2

QEMU_PROBE = r"""
import sys
sys.path[:0] = {paths!r}
from morvane import _vexa as m
qs = [b"abc", b"abd"]
for call in (lambda: m.cdist(qs, qs, scorer=4), lambda: m.cdist(qs, [b"x"], scorer=9),
             lambda: m.cdist_top_k(qs, qs, scorer=5, k=1),
             lambda: m.cdist_above_threshold(qs, qs, scorer=1, threshold=0.5),
             lambda: m.cdist(qs, qs, scorer=12)):
    try:
        call()
    except RuntimeError as e:
        print(e)
"""


@pytest.mark.skipif(shutil.which("qemu-x86_64") is None, reason=NEEDS_QEMU)
def test_processor_check_before_any_work():
    code = QEMU_PROBE.format(paths=[p for p in sys.path if p])
    done = subprocess.run([shutil.which("qemu-x86_64"), "-cpu", "Nehalem", sys.executable, "-c",
                           code], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["x86 AVX2 backend is not available on this machine"] * 4 \
        + ["cdist: unexpected double-valued scorer (12)"]
