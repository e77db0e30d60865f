"""Global alignment scores (linear and affine gaps of any sign) on every
route: one pair, many targets, prepared pairs and prepared batches, and
objects prepared for local scoring but scored globally."""
import functools

import numpy as np
import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import gotoh_global, gotoh_global_fast, needleman_wunsch
from test_errors import SYMBOLS

LANES = {8: 32, 16: 16, 32: 8, 64: 4}
WIDTH_MAX = {8: 127, 16: 32767, 32: 2**31 - 1, 64: 2**63 - 1}

# (match, mismatch, gap_open, gap_extend): linear and affine, every sign.
# Magnitudes stay at 1 so that 8-bit lanes can hold queries of a few lanes.
PARAMS_UNIT = [
    (1, -1, -1, -1),
    (1, 0, 0, 0),
    (1, -1, 1, 1),
    (1, 1, -1, -1),
    (1, -1, -1, 0),
    (1, 0, 0, -1),
    (1, -1, 1, -1),
    (-1, 1, -1, 1),
    (0, -1, 1, 0),
]
PARAMS_WIDE = PARAMS_UNIT + [
    (2, -1, -1, -1),
    (3, -1, 0, 0),
    (2, -1, -3, -1),
    (2, -1, -1, -3),
    (5, -4, -10, -1),
    (2, -3, 2, 1),
    (3, -2, 2, -1),
]


def kw(params, width=None):
    match, mismatch, gap_open, gap_extend = params
    out = dict(match_score=match, mismatch_score=mismatch)
    if gap_open == gap_extend:
        out["gap_score"] = gap_open
    else:
        out["gap_open_score"] = gap_open
        out["gap_extend_score"] = gap_extend
    if width is not None:
        out["width"] = width
    return out


def expected(q, t, params):
    match, mismatch, gap_open, gap_extend = params
    if gap_open == gap_extend:
        return needleman_wunsch(q, t, match, mismatch, gap_open)
    return gotoh_global(q, t, match, mismatch, gap_open, gap_extend)


def fits(width, params, m, n):
    return (m + n) * max(abs(p) for p in params) <= WIDTH_MAX[width]


def is_vexa(mod):
    return mod.__doc__ == "x86 AVX2 alignment backend."


# --- reference values ------------------------------------------------------

@pytest.mark.parametrize("q, t, kwargs, score", [
    (b"AC", b"A", {}, 1),
    (b"ABC", b"", {}, -3),
    (b"", b"", {}, 0),
    (b"ACGT", b"ACGT", {}, 8),
    (b"AAAA", b"CC", dict(match_score=1, mismatch_score=1), 0),
    (b"ABCBDAB", b"BDCABA", dict(match_score=3, gap_score=0), 12),
    (b"AAAA", b"AA", dict(match_score=1, mismatch_score=-1, gap_score=1), 6),
    (b"A" + b"C" * 32, b"A", dict(width=8), -30),
    (b"A" + b"C" * 33, b"A", dict(match_score=3, gap_score=1, width=8), 36),
    (b"ABCD", b"ACD", {}, 5),
    (b"ABCD", b"EFGH", {}, -4),
    # affine
    (b"", b"ABC", dict(gap_open_score=-3, gap_extend_score=-1), -5),
    (b"ABCD", b"", dict(gap_open_score=-3, gap_extend_score=-1), -6),
    (b"", b"", dict(gap_open_score=-3, gap_extend_score=-1), 0),
    (b"AAAA", b"AA", dict(gap_open_score=-3, gap_extend_score=-1), 0),
    (b"A", b"C", dict(gap_open_score=1, gap_extend_score=1), 2),
])
def test_reference_values(mod, q, t, kwargs, score):
    assert mod.needleman_wunsch_score(q, t, **kwargs) == score
    assert list(mod.needleman_wunsch_scores(q, [t], **kwargs)) == [score]


def test_gap_resolution(mod):
    # gap_open_score alone sets both gap scores: linear with -2.
    assert (mod.needleman_wunsch_score(b"ACGTTA", b"AGTA", gap_open_score=-2)
            == needleman_wunsch(b"ACGTTA", b"AGTA", 2, -1, -2))
    assert (mod.needleman_wunsch_score(b"ACGTTA", b"AGTA", gap_open_score=-3,
                                       gap_extend_score=-1)
            == gotoh_global(b"ACGTTA", b"AGTA", 2, -1, -3, -1))


def test_empty_side(mod):
    assert mod.needleman_wunsch_score(b"", b"A" * 100, gap_score=-2) == -200
    assert mod.needleman_wunsch_score(b"A" * 100, b"", gap_score=-2) == -200
    assert mod.needleman_wunsch_score(b"", b"A" * 100, gap_score=3) == 300


def test_many_targets_reference_values(mod):
    q = b"ABCD"
    ts = [b"ACD", b"ABCD", b"EFGH", b"", b"ACD"]
    assert list(mod.needleman_wunsch_scores(q, ts)) == [5, 8, -4, -4, 5]
    assert list(mod.needleman_wunsch_scores(b"", [b"", b"AB", b"ABC"])) == [0, -2, -3]
    empty = mod.needleman_wunsch_scores(q, [])
    assert empty.dtype == np.int64 and empty.shape == (0,)
    assert list(mod.needleman_wunsch_scores(b"", [b"", b"abc"], gap_open_score=-5,
                                            gap_extend_score=-1)) == [0, -7]


def test_many_targets_accepts_iterables(mod):
    gen = (t for t in [b"ACD", b"ABCD"])
    assert list(mod.needleman_wunsch_scores(b"ABCD", gen)) == [5, 8]
    # A one-shot query serves every target, on every route.
    for params in [(2, -1, -1, -1), (2, -1, 1, 1), (2, -1, -3, -1), (2, -1, 2, -1)]:
        ts = [[1, 2], [1, 3, 3], []]
        assert list(mod.needleman_wunsch_scores((x for x in [1, 2, 3]), ts, **kw(params))) == [
            expected([1, 2, 3], t, params) for t in ts]


def test_positive_gap_many_targets_matches_pair(mod):
    q = b"GATTACA"
    ts = [b"GATACA", b"", b"TTT", b"GATTACAGATTACA"]
    for params in [(2, -1, 1, 1), (2, -1, 2, -1), (1, -2, -1, 1)]:
        got = list(mod.needleman_wunsch_scores(q, ts, **kw(params)))
        assert got == [mod.needleman_wunsch_score(q, t, **kw(params)) for t in ts]
        assert got == [expected(q, t, params) for t in ts]


# --- prepared objects ------------------------------------------------------

def test_prepared_affine_pair(mod):
    p = mod._prepare_needleman_wunsch_affine_score(b"AAAA", b"AA", gap_open_score=-3,
                                                   gap_extend_score=-1)
    assert mod._needleman_wunsch_affine_score_prepared(p) == 0
    assert mod._needleman_wunsch_affine_score_prepared(p) == 0
    # Equal and positive gap scores are accepted.
    p = mod._prepare_needleman_wunsch_affine_score(b"ACGT", b"AGT", gap_score=-2)
    assert mod._needleman_wunsch_affine_score_prepared(p) == needleman_wunsch(
        b"ACGT", b"AGT", 2, -1, -2)
    p = mod._prepare_needleman_wunsch_affine_score(b"A", b"C", gap_open_score=1,
                                                   gap_extend_score=1)
    assert mod._needleman_wunsch_affine_score_prepared(p) == 2
    for q, t, score in [(b"", b"", 0), (b"", b"ABC", -5), (b"ABCD", b"", -6)]:
        p = mod._prepare_needleman_wunsch_affine_score(q, t, gap_open_score=-3,
                                                       gap_extend_score=-1)
        assert mod._needleman_wunsch_affine_score_prepared(p) == score
    with pytest.raises(TypeError):
        mod._needleman_wunsch_affine_score_prepared(None)
    with pytest.raises(TypeError):
        mod._PreparedAffineScore()


def test_prepared_affine_pair_scored_locally(mod):
    # A globally made object gives the local score under the local scorer.
    p = mod._prepare_needleman_wunsch_affine_score(b"XXACGTXX", b"ACGT", gap_open_score=-3,
                                                   gap_extend_score=-1)
    assert mod._smith_waterman_affine_score_prepared(p) == 8
    assert mod._needleman_wunsch_affine_score_prepared(p) == gotoh_global(
        b"XXACGTXX", b"ACGT", 2, -1, -3, -1)


def test_prepared_linear_batch(vexa):
    q = b"ABCD"
    ts = [b"ACD", b"ABCD", b"EFGH", b"", b"ACD"]
    p = vexa._prepare_needleman_wunsch_scores(q, ts)
    assert list(vexa._needleman_wunsch_scores_prepared(p)) == [5, 8, -4, -4, 5]
    assert list(vexa._needleman_wunsch_scores_prepared(p)) == [5, 8, -4, -4, 5]
    p = vexa._prepare_needleman_wunsch_scores(q, [])
    assert vexa._needleman_wunsch_scores_prepared(p).shape == (0,)
    p = vexa._prepare_needleman_wunsch_scores(b"", [b"", b"abc"])
    assert list(vexa._needleman_wunsch_scores_prepared(p)) == [0, -3]
    with pytest.raises(ValueError, match="prepared Farrar scoring currently requires linear "
                                         "gaps; gap_open_score and gap_extend_score must match"):
        vexa._prepare_needleman_wunsch_scores(q, ts, gap_open_score=-2, gap_extend_score=-1)
    with pytest.raises(TypeError):
        vexa._needleman_wunsch_scores_prepared(None)
    # Positive gap scores are scored by the striped kernel too.
    p = vexa._prepare_needleman_wunsch_scores(b"AAAA", [b"AA", b"A" * 40], match_score=1,
                                              gap_score=1)
    assert list(vexa._needleman_wunsch_scores_prepared(p)) == [6, 44]


def test_prepared_affine_batch(vexa):
    p = vexa._prepare_needleman_wunsch_affine_scores(b"", [b"", b"abc"], gap_open_score=-5,
                                                     gap_extend_score=-1)
    assert list(vexa._needleman_wunsch_affine_scores_prepared(p)) == [0, -7]
    p = vexa._prepare_needleman_wunsch_affine_scores(b"abcd", [], gap_open_score=-5,
                                                     gap_extend_score=-1)
    assert vexa._needleman_wunsch_affine_scores_prepared(p).shape == (0,)
    p = vexa._prepare_needleman_wunsch_affine_scores(b"abcd", [b"", b""], gap_open_score=-5,
                                                     gap_extend_score=-1)
    assert list(vexa._needleman_wunsch_affine_scores_prepared(p)) == [-8, -8]
    # Equal gap scores give the linear global score.
    ts = [b"abd", b"xbcd", b"", b"abcdabcd"]
    p = vexa._prepare_needleman_wunsch_affine_scores(b"abcd", ts, gap_score=-2)
    assert list(vexa._needleman_wunsch_affine_scores_prepared(p)) == [
        needleman_wunsch(b"abcd", t, 2, -1, -2) for t in ts]
    with pytest.raises(TypeError):
        vexa._needleman_wunsch_affine_scores_prepared(None)


def test_batch_objects_of_the_other_kind(vexa):
    """A batch prepared for one kind and scored by the other kind's scorer gives
    the score of the scorer's kind, whatever closed forms the object holds."""
    from reference import smith_waterman_linear as smith_waterman
    q = b"ABCD"
    ts = [b"ACD", b"ABCD", b"EFGH", b"", b"XXABCDXX", b"A" * 70]
    local = [smith_waterman(q, t, 2, -1, -1) for t in ts]
    glob = [needleman_wunsch(q, t, 2, -1, -1) for t in ts]
    made_global = vexa._prepare_needleman_wunsch_scores(q, ts)
    made_local = vexa._prepare_smith_waterman_scores(q, ts)
    assert list(vexa._smith_waterman_scores_prepared(made_global)) == local
    assert list(vexa._smith_waterman_farrar_scores_prepared(made_global)) == local
    assert list(vexa._needleman_wunsch_scores_prepared(made_local)) == glob
    # Again, after the objects have been scored by their own kind.
    assert list(vexa._needleman_wunsch_scores_prepared(made_global)) == glob
    assert list(vexa._smith_waterman_scores_prepared(made_local)) == local
    assert list(vexa._smith_waterman_scores_prepared(made_global)) == local
    assert list(vexa._needleman_wunsch_scores_prepared(made_local)) == glob
    # Closed-form parameters: zero gap with a positive match.
    made_local = vexa._prepare_smith_waterman_scores(q, ts, match_score=3, gap_score=0)
    assert list(vexa._needleman_wunsch_scores_prepared(made_local)) == [
        needleman_wunsch(q, t, 3, -1, 0) for t in ts]
    made_global = vexa._prepare_needleman_wunsch_scores(q, ts, match_score=3, gap_score=0)
    assert list(vexa._smith_waterman_scores_prepared(made_global)) == [
        smith_waterman(q, t, 3, -1, 0) for t in ts]
    # Empty query: no profile in either kind.
    made_local = vexa._prepare_smith_waterman_scores(b"", [b"", b"abc"])
    assert list(vexa._needleman_wunsch_scores_prepared(made_local)) == [0, -3]
    made_global = vexa._prepare_needleman_wunsch_scores(b"", [b"", b"abc"])
    assert list(vexa._smith_waterman_scores_prepared(made_global)) == [0, 0]
    # Wider lanes: the first module picks 16 bits for these lengths.
    long_q = make("bytes", random_items(rng_for("cross-kind"), 90, 4))
    long_ts = [make("bytes", random_items(rng_for("cross-kind", n), n, 4)) for n in (0, 45, 90)]
    made_local = vexa._prepare_smith_waterman_scores(long_q, long_ts)
    assert list(vexa._needleman_wunsch_scores_prepared(made_local)) == [
        needleman_wunsch(long_q, t) for t in long_ts]
    made_global = vexa._prepare_needleman_wunsch_scores(long_q, long_ts)
    assert list(vexa._smith_waterman_scores_prepared(made_global)) == [
        smith_waterman(long_q, t, 2, -1, -1) for t in long_ts]


def test_local_made_affine_objects_scored_globally(mod):
    rng = rng_for("local-made")
    for params in [(2, -1, -3, -1), (2, -1, -1, -3), (3, -2, 2, -1), (2, -1, -2, -2)]:
        for m, n in [(0, 0), (0, 5), (7, 0), (16, 16), (33, 20), (40, 40)]:
            q = make("bytes", random_items(rng, m))
            t = make("bytes", random_items(rng, n))
            p = mod._prepare_smith_waterman_affine_score(q, t, **kw(params))
            want = gotoh_global(q, t, *params)
            assert mod._needleman_wunsch_affine_score_prepared(p) == want
            assert mod._needleman_wunsch_affine_score_prepared(p) == want


def test_local_made_affine_batch_scored_globally(vexa):
    rng = rng_for("local-made-batch")
    q = make("str1", random_items(rng, 33))
    ts = [make("str1", random_items(rng, n)) for n in (0, 1, 32, 33, 34, 60)]
    for params in [(2, -1, -3, -1), (2, -1, -1, -3), (2, -1, -2, -2)]:
        want = [gotoh_global(q, t, *params) for t in ts]
        p = vexa._prepare_smith_waterman_affine_scores(q, ts, **kw(params))
        assert list(vexa._needleman_wunsch_affine_scores_prepared(p)) == want
        p = vexa._prepare_needleman_wunsch_affine_scores(q, ts, **kw(params))
        assert list(vexa._needleman_wunsch_affine_scores_prepared(p)) == want
        assert list(vexa._needleman_wunsch_affine_scores_prepared(p)) == want


# --- differential tests over widths, shapes and routes ---------------------

def lengths_for(width):
    lanes = LANES[width]
    out = {0, 1, 2, lanes - 1, lanes, lanes + 1, 2 * lanes - 1, 2 * lanes, 2 * lanes + 1,
           3 * lanes}
    return sorted(x for x in out if x >= 0)


def score_routes(mod, q, targets, params, width):
    """Every route's scores for `targets`; each entry a list aligned with it."""
    k = kw(params, width)
    out = {
        "pair": [mod.needleman_wunsch_score(q, t, **k) for t in targets],
        "many": list(mod.needleman_wunsch_scores(q, targets, **k)),
    }
    out["prepared"] = [mod._needleman_wunsch_affine_score_prepared(
        mod._prepare_needleman_wunsch_affine_score(q, t, **k)) for t in targets]
    if params[2] <= 0 and params[3] <= 0:
        out["local-made"] = [mod._needleman_wunsch_affine_score_prepared(
            mod._prepare_smith_waterman_affine_score(q, t, **k)) for t in targets]
    if is_vexa(mod):
        out["prepared-affine-batch"] = list(mod._needleman_wunsch_affine_scores_prepared(
            mod._prepare_needleman_wunsch_affine_scores(q, targets, **k)))
        if params[2] == params[3]:
            out["prepared-batch"] = list(mod._needleman_wunsch_scores_prepared(
                mod._prepare_needleman_wunsch_scores(q, targets, **k)))
    return out


@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_against_reference_every_width(mod, width):
    lanes = LANES[width]
    rng = rng_for("global", width)
    for m in lengths_for(width):
        for params in (PARAMS_UNIT if width == 8 else PARAMS_WIDE):
            # Equal lengths (the equal shape when m fills the lanes), unequal ones.
            ns = sorted({m, max(m - 1, 0), m + 1, rng.randrange(0, lanes + 3), 0})
            ns = [n for n in ns if fits(width, params, m, n)]
            if not ns:
                continue
            a = random_items(rng, m, 3)
            targets_items = [(mutate(rng, a, rng.randrange(0, 4), 3)
                              + random_items(rng, n, 3))[:n] for n in ns]
            q = make("bytes", a)
            targets = [make("bytes", ti) for ti in targets_items]
            want = [expected(q, t, params) for t in targets]
            for route, got in score_routes(mod, q, targets, params, width).items():
                assert got == want, (route, width, m, ns, params)


@pytest.mark.parametrize("kind", KINDS)
def test_against_reference_every_kind(mod, kind):
    rng = rng_for("global-kind", kind)
    for m in (0, 5, 17, 40):
        a = random_items(rng, m, 6)
        q = make(kind, a)
        targets = [make(kind, mutate(rng, a, rng.randrange(0, 6), 6)) for _ in range(3)]
        targets.append(make(kind, []))
        for params in [(2, -1, -1, -1), (2, -1, -3, -1), (3, -2, 1, 1), (2, -1, 2, -1)]:
            want = [expected(q, t, params) for t in targets]
            for route, got in score_routes(mod, q, targets, params, None).items():
                assert got == want, (route, kind, m, params)


def _long_pair():
    rng = rng_for("1024")
    a = random_items(rng, 1024, 4)
    b = (mutate(rng, a, 40, 4) + random_items(rng, 1024, 4))[:1024]
    return make("bytes", a), make("bytes", b)


@functools.lru_cache(maxsize=None)
def _long_reference(q, t, params):
    return gotoh_global_fast(q, t, *params)


@pytest.mark.parametrize("width", [16, 32])
def test_full_length_1024(mod, width):
    # The equal shape (query and target fill 1024 positions), the full shape
    # (target one shorter) and the general shape (query one shorter).
    q, t = _long_pair()
    for params in [(2, -1, -3, -1), (2, -1, -1, -3), (2, -1, -1, -1)]:
        want = _long_reference(q, t, params)
        k = kw(params, width)
        assert mod.needleman_wunsch_score(q, t, **k) == want
        p = mod._prepare_needleman_wunsch_affine_score(q, t, **k)
        assert mod._needleman_wunsch_affine_score_prepared(p) == want
        p = mod._prepare_smith_waterman_affine_score(q, t, **k)
        assert mod._needleman_wunsch_affine_score_prepared(p) == want
        got = list(mod.needleman_wunsch_scores(q, [t, t[:1023], q], **k))
        assert got == [want, _long_reference(q, t[:1023], params), 2 * 1024]
        assert mod.needleman_wunsch_score(q[:1023], t, **k) == _long_reference(q[:1023], t, params)


def test_long_batch(mod):
    rng = rng_for("long-batch")
    a = random_items(rng, 300, 5)
    q = make("bytes", a)
    targets = [make("bytes", mutate(rng, a, rng.randrange(1, 30), 5)) for _ in range(4)]
    targets += [make("bytes", random_items(rng, n, 5)) for n in (1, 150, 333)]
    for params in [(2, -1, -1, -1), (2, -1, -4, -1), (2, -1, -1, -4), (2, -3, 1, 1)]:
        want = [_long_reference(q, t, params) for t in targets]
        for route, got in score_routes(mod, q, targets, params, None).items():
            assert got == want, (route, params)


def test_many_targets_alphabet_is_per_call_or_per_pair(mod):
    q = "".join(chr(0x100 + i) for i in range(100))
    ts = [q[:50] + "".join(chr(0x200 + i) for i in range(100)),
          "".join(chr(0x300 + i) for i in range(100)) + q[50:]]
    want = [needleman_wunsch(q, t) for t in ts]
    # Positive gaps score each pair on its own in both modules.
    assert list(mod.needleman_wunsch_scores(q, ts, gap_score=1)) == [
        needleman_wunsch(q, t, 2, -1, 1) for t in ts]
    if is_vexa(mod):
        # One shared alphabet for the batch route.
        with pytest.raises(ValueError, match=f"^{SYMBOLS}$"):
            mod.needleman_wunsch_scores(q, ts)
    else:
        assert list(mod.needleman_wunsch_scores(q, ts)) == want


def test_many_targets_width_per_pair_in_second_module(mod):
    ts = [b"ab", b"a" * 200]  # width=8: refused (test_errors.py)
    assert list(mod.needleman_wunsch_scores(b"ab", ts, width=16)) == [
        needleman_wunsch(b"ab", t) for t in ts]


# --- gap runs that cross many lanes ------------------------------------------

# One set per fix-up form: linear with gaps below 1 and above 0 (a match worth
# more than two gaps, so that a positive run must follow a match down a
# column), affine with open <= extend <= 0, open > extend, a positive
# extension, a positive opening.
CROSSING_PARAMS = {
    "unit": [(1, -1, -1, -1), (1, -1, 1, 1), (3, -1, 1, 1), (1, 0, -1, 0), (1, -1, 0, -1),
             (1, -1, -1, 1), (1, -1, 1, -1)],
    "wide": [(2, -1, -1, -1), (2, -3, 1, 1), (5, -1, 2, 2), (2, -3, -5, -2), (2, -1, -1, -3),
             (2, -3, -4, 1), (3, -2, 2, -1)],
}
# Query lengths per width: a few segments, with lanes left wholly to padding,
# with every lane filled, and with a mixed last lane.
CROSSING_LENGTHS = {8: (33, 70, 96), 16: (35, 64, 100), 32: (19, 40, 61), 64: (9, 16, 23)}


@functools.lru_cache(maxsize=None)
def _crossing_reference(q, t, params):
    if params[2] == params[3]:
        return needleman_wunsch(q, t, params[0], params[1], params[2])
    return gotoh_global_fast(q, t, *params)


@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_gap_runs_across_lanes(mod, width):
    # A target much shorter than the query forces vertical gaps that run down
    # many lanes (the carry between lanes); a longer one, horizontal runs.
    rng = rng_for("crossing", width)
    params_list = CROSSING_PARAMS["unit" if width == 8 else "wide"]
    for m in CROSSING_LENGTHS[width]:
        a = random_items(rng, m, 4)
        q = make("bytes", a)
        targets = []
        for n in (1, 5, m // 3):
            start = rng.randrange(0, m - n + 1)
            targets.append(make("bytes", a[start:start + n]))
            targets.append(make("bytes", mutate(rng, a[start:start + n], 2, 4)))
        targets.append(make("bytes", a[: m // 2] + random_items(rng, 25, 4) + a[m // 2:]))
        for params in params_list:
            ts = [t for t in targets if fits(width, params, m, len(t))]
            if not ts:
                continue
            want = [_crossing_reference(q, t, params) for t in ts]
            for route, got in score_routes(mod, q, ts, params, width).items():
                assert got == want, (route, width, m, params)


@pytest.mark.parametrize("m", [97, 64, 30])
def test_scores_at_the_edge_of_the_lane_range(mod, m):
    # (m + n) * |largest score| = 127 exactly: the 8-bit lanes still hold
    # every real cell, while values past the last query position wrap.
    rng = rng_for("edge", m)
    n = 127 - m
    a = random_items(rng, m, 3)
    q = make("bytes", a)
    targets = [make("bytes", a[:n]) if n <= m else make("bytes", (a * 3)[:n]),
               make("bytes", random_items(rng, n, 3))]
    for params in CROSSING_PARAMS["unit"] + [(1, 1, 1, 1), (-1, -1, -1, -1)]:
        if not fits(8, params, m, n):
            continue
        want = [_crossing_reference(q, t, params) for t in targets]
        for route, got in score_routes(mod, q, targets, params, 8).items():
            assert got == want, (route, m, params)
