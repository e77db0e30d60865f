"""Prepared local score objects: one pair (`_PreparedSmithWatermanFarrarScore`,
`_PreparedAffineScore`) and, in `_vexa`, many targets (`_PreparedScoreBatch`,
`_PreparedAffineScoreBatch`)."""
import pytest

from conftest import provides
from inputs import KINDS, make, random_items, rng_for
from reference import smith_waterman


def gap_kwargs(gap_open, gap_extend):
    if gap_open == gap_extend:
        return {"gap_score": gap_open}
    return {"gap_open_score": gap_open, "gap_extend_score": gap_extend}


# (prepare, score) for one pair; the affine pairs are one function under two names.
PAIR_LINEAR = [("_prepare_smith_waterman_farrar_score", "_smith_waterman_farrar_score_prepared")]
PAIR_AFFINE = [
    ("_prepare_smith_waterman_affine_score", "_smith_waterman_affine_score_prepared"),
    ("_prepare_smith_waterman_affine_farrar_score", "_smith_waterman_affine_farrar_score_prepared"),
]
BATCH_LINEAR = [
    ("_prepare_smith_waterman_scores", "_smith_waterman_scores_prepared"),
    ("_prepare_smith_waterman_farrar_scores", "_smith_waterman_farrar_scores_prepared"),
]
BATCH_AFFINE = [
    ("_prepare_smith_waterman_affine_scores", "_smith_waterman_affine_scores_prepared"),
    ("_prepare_smith_waterman_affine_farrar_scores",
     "_smith_waterman_affine_farrar_scores_prepared"),
]

LINEAR_GAPS = [(-1, -1), (0, 0), (-2, -2), (1, 1), (3, 3)]
AFFINE_GAPS = [(-1, -1), (-3, -1), (-1, -3), (1, -1), (-2, 1), (2, 2)]


def test_reference_values(mod):
    for prepare, score in PAIR_LINEAR + PAIR_AFFINE:
        p = getattr(mod, prepare)(b"ACGT", b"ACGA")
        assert getattr(mod, score)(p) == 6
    p = mod._prepare_smith_waterman_farrar_score("AB", "CD", gap_score=1)
    assert mod._smith_waterman_farrar_score_prepared(p) == 3


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 1, 15, 16, 17, 31, 32, 33, 64, 65])
def test_pair_objects_against_reference(mod, kind, n):
    rng = rng_for("prepared-pair", kind, n)
    for alphabet in (2, 5, 60):
        q = make(kind, random_items(rng, n, alphabet))
        t = make(kind, random_items(rng, rng.choice([0, 1, 16, 33, 70]), alphabet))
        for match, mismatch in [(2, -1), (1, 1), (40, -30)]:
            for g in LINEAR_GAPS:
                for prepare, score in PAIR_LINEAR:
                    p = getattr(mod, prepare)(q, t, match_score=match, mismatch_score=mismatch,
                                              **gap_kwargs(*g))
                    want = smith_waterman(q, t, match, mismatch, *g)
                    assert getattr(mod, score)(p) == want
                    assert getattr(mod, score)(p) == want   # scored twice
            for g in AFFINE_GAPS:
                for prepare, score in PAIR_AFFINE:
                    p = getattr(mod, prepare)(q, t, match_score=match, mismatch_score=mismatch,
                                              **gap_kwargs(*g))
                    want = smith_waterman(q, t, match, mismatch, *g)
                    assert getattr(mod, score)(p) == want
                    assert getattr(mod, score)(p) == want


@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_pair_objects_every_width(mod, width):
    rng = rng_for("prepared-width", width)
    for _ in range(5):
        # (20 + 21) * 3 fits 8-bit cells.
        q = make("bytes", random_items(rng, 20, 4))
        t = make("bytes", random_items(rng, 21, 4))
        for prepare, score in PAIR_LINEAR:
            p = getattr(mod, prepare)(q, t, width=width)
            assert getattr(mod, score)(p) == smith_waterman(q, t)
        for prepare, score in PAIR_AFFINE:
            p = getattr(mod, prepare)(q, t, width=width, gap_open_score=-3, gap_extend_score=-1)
            assert getattr(mod, score)(p) == smith_waterman(q, t, 2, -1, -3, -1)


def test_objects_are_independent(mod):
    # Objects made from the same inputs, or scored in any interleaving, never
    # share work rows.
    q, t1, t2 = b"acgtacgtacgtacgt", b"acgtaaaacgt", b"ttttacgtacg"
    a = mod._prepare_smith_waterman_farrar_score(q, t1)
    b = mod._prepare_smith_waterman_farrar_score(q, t2)
    c = mod._prepare_smith_waterman_affine_score(q, t1, gap_open_score=-3, gap_extend_score=-1)
    d = mod._prepare_smith_waterman_affine_score(q, t2, gap_open_score=-3, gap_extend_score=-1)
    want = [smith_waterman(q, t1), smith_waterman(q, t2),
            smith_waterman(q, t1, 2, -1, -3, -1), smith_waterman(q, t2, 2, -1, -3, -1)]
    for _ in range(3):
        assert [mod._smith_waterman_farrar_score_prepared(a),
                mod._smith_waterman_farrar_score_prepared(b),
                mod._smith_waterman_affine_score_prepared(c),
                mod._smith_waterman_affine_farrar_score_prepared(d)] == want
    del a, c
    assert mod._smith_waterman_farrar_score_prepared(b) == want[1]
    assert mod._smith_waterman_affine_score_prepared(d) == want[3]


@pytest.mark.parametrize("cls", ["_PreparedSmithWatermanFarrarScore", "_PreparedAffineScore",
                                 "_PreparedScoreBatch", "_PreparedAffineScoreBatch"])
def test_no_constructor(mod, cls):
    if not provides(mod, cls):
        assert not hasattr(mod, cls)
        return
    with pytest.raises(TypeError, match="no constructor defined"):
        getattr(mod, cls)()


def test_classes_are_opaque(mod):
    p = mod._prepare_smith_waterman_farrar_score(b"ab", b"ab")
    assert type(p).__name__ == "_PreparedSmithWatermanFarrarScore"
    assert type(mod._prepare_smith_waterman_affine_score(b"ab", b"ab")).__name__ == \
        "_PreparedAffineScore"
    with pytest.raises(AttributeError):
        p.extra = 1


def test_scorers_refuse_other_classes(mod):
    lin = mod._prepare_smith_waterman_farrar_score(b"ab", b"ab")
    aff = mod._prepare_smith_waterman_affine_score(b"ab", b"ab")
    with pytest.raises(TypeError):
        mod._smith_waterman_farrar_score_prepared(aff)
    with pytest.raises(TypeError):
        mod._smith_waterman_affine_score_prepared(lin)
    with pytest.raises(TypeError):
        mod._smith_waterman_affine_score_prepared(None)
    if provides(mod, "_prepare_smith_waterman_scores"):
        batch = mod._prepare_smith_waterman_scores(b"ab", [b"ab"])
        abatch = mod._prepare_smith_waterman_affine_scores(b"ab", [b"ab"])
        with pytest.raises(TypeError):
            mod._smith_waterman_scores_prepared(abatch)
        with pytest.raises(TypeError):
            mod._smith_waterman_affine_scores_prepared(batch)
        with pytest.raises(TypeError):
            mod._smith_waterman_farrar_score_prepared(batch)


LINEAR_GAPS_REQUIRED = ("prepared Farrar scoring currently requires linear gaps; "
                        "gap_open_score and gap_extend_score must match")


def test_linear_gaps_required(mod):
    names = [name for name in ["_prepare_smith_waterman_farrar_score",
                               "_prepare_smith_waterman_scores",
                               "_prepare_smith_waterman_farrar_scores"] if provides(mod, name)]
    for name in names:
        second = b"ab" if name.endswith("score") else [b"ab"]
        with pytest.raises(ValueError) as info:
            getattr(mod, name)(b"ab", second, gap_open_score=-3, gap_extend_score=-1)
        assert str(info.value) == LINEAR_GAPS_REQUIRED
        with pytest.raises(ValueError) as info:
            getattr(mod, name)(b"ab", second, gap_extend_score=-2)
        assert str(info.value) == LINEAR_GAPS_REQUIRED
        # Equal values given either way are linear gaps.
        getattr(mod, name)(b"ab", second, gap_open_score=-2, gap_extend_score=-2)
        getattr(mod, name)(b"ab", second, gap_score=-2, gap_open_score=-2)


# ---- batch objects (_vexa) -----------------------------------------------

def random_batch(rng, kind, count, alphabet=5):
    lengths = [0, 1, 16, 31, 32, 33, 50, 65]
    q = make(kind, random_items(rng, rng.choice([0, 1, 17, 32, 33, 40]), alphabet))
    ts = [make(kind, random_items(rng, rng.choice(lengths), alphabet)) for _ in range(count)]
    return q, ts


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("count", [0, 1, 5, 33])
def test_batch_objects_against_reference(vexa, kind, count):
    rng = rng_for("prepared-batch", kind, count)
    for match, mismatch in [(2, -1), (1, 1), (50, -40)]:
        q, ts = random_batch(rng, kind, count)
        for g in ([(-1, -1), (0, 0), (2, 2)] if count < 33 else [(-1, -1)]):
            want = [smith_waterman(q, t, match, mismatch, *g) for t in ts]
            for prepare, score in BATCH_LINEAR:
                p = getattr(vexa, prepare)(q, ts, match_score=match, mismatch_score=mismatch,
                                          **gap_kwargs(*g))
                for _ in range(2):
                    got = getattr(vexa, score)(p)
                    assert got.dtype.name == "int64" and got.shape == (count,)
                    assert list(got) == want
        for g in ([(-3, -1), (-1, -3), (1, -2)] if count < 33 else [(-3, -1)]):
            want = [smith_waterman(q, t, match, mismatch, *g) for t in ts]
            for prepare, score in BATCH_AFFINE:
                p = getattr(vexa, prepare)(q, ts, match_score=match, mismatch_score=mismatch,
                                          **gap_kwargs(*g))
                for _ in range(2):
                    assert list(getattr(vexa, score)(p)) == want


@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_batch_objects_every_width(vexa, width):
    rng = rng_for("batch-width", width)
    q, ts = random_batch(rng, "str2", 6)
    for prepare, score in BATCH_LINEAR:
        p = getattr(vexa, prepare)(q, ts, width=width)
        assert list(getattr(vexa, score)(p)) == [smith_waterman(q, t) for t in ts]
    for prepare, score in BATCH_AFFINE:
        p = getattr(vexa, prepare)(q, ts, width=width, gap_open_score=-3, gap_extend_score=-1)
        assert list(getattr(vexa, score)(p)) == [smith_waterman(q, t, 2, -1, -3, -1) for t in ts]


def test_batch_objects_independent(vexa):
    q = "acgtacgtacgt"
    t1, t2 = ["acgt", "ggg", ""], ["tacg", "acgtacgtacgt"]
    a = vexa._prepare_smith_waterman_scores(q, t1)
    b = vexa._prepare_smith_waterman_farrar_scores(q, t2)
    c = vexa._prepare_smith_waterman_affine_scores(q, t2, gap_open_score=-3, gap_extend_score=-1)
    want = [[smith_waterman(q, t) for t in t1], [smith_waterman(q, t) for t in t2],
            [smith_waterman(q, t, 2, -1, -3, -1) for t in t2]]
    for _ in range(2):
        assert [list(vexa._smith_waterman_scores_prepared(a)),
                list(vexa._smith_waterman_farrar_scores_prepared(b)),
                list(vexa._smith_waterman_affine_scores_prepared(c))] == want
    r1 = vexa._smith_waterman_scores_prepared(a)
    r1[0] = 99    # results own their scores
    assert list(vexa._smith_waterman_scores_prepared(a)) == want[0]


def test_batch_objects_code_mixed_kinds_as_objects(vexa):
    for prepare, score in BATCH_LINEAR + BATCH_AFFINE:
        p = getattr(vexa, prepare)(b"abc", [b"abc", "abc"])
        assert list(getattr(vexa, score)(p)) == [6, 0]


# ---- one batch class for local and global makers -------------------------

@pytest.mark.parametrize("params", [(2, -1, -1), (2, -1, 0), (1, 1, -1), (2, 2, -1), (2, -1, -3)])
def test_batch_object_scored_by_the_other_kind(vexa, params):
    # The stored closed forms belong to the maker's kind; the other kind's
    # scorer must ignore them and size its own work rows.
    match, mismatch, gap = params
    kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap)
    rng = rng_for("cross", params)
    for kind in ["bytes", "str1", "list"]:
        for q, ts in [random_batch(rng, kind, 6),
                      (make(kind, [0, 1, 2]), [make(kind, [0, 1, 2]), make(kind, []),
                                               make(kind, [3, 4]), make(kind, [2, 1, 0])]),
                      (make(kind, []), [make(kind, [0, 1]), make(kind, [])])]:
            local = [vexa.smith_waterman_score(q, t, **kw) for t in ts]
            assert local == [smith_waterman(q, t, match, mismatch, gap) for t in ts]
            glob = [vexa.needleman_wunsch_score(q, t, **kw) for t in ts]
            g = vexa._prepare_needleman_wunsch_scores(q, ts, **kw)
            l1 = vexa._prepare_smith_waterman_scores(q, ts, **kw)
            for _ in range(2):
                assert list(vexa._smith_waterman_scores_prepared(g)) == local
                assert list(vexa._smith_waterman_farrar_scores_prepared(g)) == local
                assert list(vexa._needleman_wunsch_scores_prepared(g)) == glob
                assert list(vexa._needleman_wunsch_scores_prepared(l1)) == glob
                assert list(vexa._smith_waterman_scores_prepared(l1)) == local


def test_affine_objects_serve_both_kinds(mod):
    q, t = b"acgtacgtac", b"acgttacgaac"
    kw = dict(gap_open_score=-3, gap_extend_score=-1)
    local = smith_waterman(q, t, 2, -1, -3, -1)
    glob = mod.needleman_wunsch_score(q, t, **kw)
    p = mod._prepare_smith_waterman_affine_score(q, t, **kw)
    g = mod._prepare_needleman_wunsch_affine_score(q, t, **kw)
    for _ in range(2):
        assert mod._needleman_wunsch_affine_score_prepared(p) == glob
        assert mod._smith_waterman_affine_score_prepared(g) == local
        assert mod._smith_waterman_affine_score_prepared(p) == local
    if provides(mod, "_prepare_needleman_wunsch_affine_scores"):
        ts = [t, q, b""]
        pb = mod._prepare_smith_waterman_affine_scores(q, ts, **kw)
        gb = mod._prepare_needleman_wunsch_affine_scores(q, ts, **kw)
        assert list(mod._smith_waterman_affine_scores_prepared(gb)) == [
            smith_waterman(q, x, 2, -1, -3, -1) for x in ts]
        assert list(mod._needleman_wunsch_affine_scores_prepared(pb)) == [
            mod.needleman_wunsch_score(q, x, **kw) for x in ts]


def test_fresh_module_execution_keeps_the_classes(vexa):
    # Executing the module definition again gives the new module the same
    # classes, so objects pass between the two modules' functions.
    import importlib.util
    import warnings
    spec = importlib.util.find_spec("morvane._vexa")
    fresh = importlib.util.module_from_spec(spec)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        spec.loader.exec_module(fresh)
    names = ["_PreparedSmithWatermanFarrarScore", "_PreparedAffineScore",
             "_PreparedScoreBatch", "_PreparedAffineScoreBatch"]
    assert not [w for w in caught if any(n in str(w.message) for n in names)]
    for name in names:
        assert getattr(fresh, name) is getattr(vexa, name)
    p = fresh._prepare_smith_waterman_farrar_score(b"ab", b"ab")
    assert isinstance(p, vexa._PreparedSmithWatermanFarrarScore)
    assert vexa._smith_waterman_farrar_score_prepared(p) == 4
    b = fresh._prepare_smith_waterman_affine_scores(b"ab", [b"ab", b"b"])
    assert list(vexa._smith_waterman_affine_scores_prepared(b)) == [4, 2]
