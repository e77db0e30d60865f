"""Affine scores with the gap opening equal to the extension through the
prepared affine objects (pair and batch, local and global, the CIGAR
objects), at every lane width, against the full-matrix references. The
direct functions send equal gaps to the linear kernels, so these objects are
what runs the striped affine kernels with them."""
import pytest

from conftest import provides
from inputs import KINDS, make, random_items, rng_for
from reference import (affine_global_trace, affine_local_trace, global_score,
                       smith_waterman_affine)

# Both modules use 256-bit vectors: lanes per width.
LANES = {8: 32, 16: 16, 32: 8, 64: 4}
LIMITS = {8: 2**7 - 1, 16: 2**15 - 1, 32: 2**31 - 1, 64: 2**63 - 1}

PAIR_PREPARE = ["_prepare_smith_waterman_affine_score",
                "_prepare_smith_waterman_affine_farrar_score",
                "_prepare_needleman_wunsch_affine_score"]
PAIR_LOCAL = ["_smith_waterman_affine_score_prepared",
              "_smith_waterman_affine_farrar_score_prepared"]
PAIR_GLOBAL = "_needleman_wunsch_affine_score_prepared"
BATCH_PREPARE = ["_prepare_smith_waterman_affine_scores",
                 "_prepare_smith_waterman_affine_farrar_scores",
                 "_prepare_needleman_wunsch_affine_scores"]
BATCH_LOCAL = ["_smith_waterman_affine_scores_prepared",
               "_smith_waterman_affine_farrar_scores_prepared"]
BATCH_GLOBAL = "_needleman_wunsch_affine_scores_prepared"

# (match, mismatch) per equal gap score: a match outweighs the gap between
# two symbols a few lanes' worth of positions apart.
SCORES = {0: (1, -1), -1: (40, -30), -2: (100, -97), -50: (2000, -1)}


def gap_keywords(gap, alone):
    if alone:  # the extension defaults to the opening
        return {"gap_open_score": gap}
    return {"gap_open_score": gap, "gap_extend_score": gap}


def fits(width, q, targets, scores):
    if width is None:
        return True
    longest = max([len(t) for t in targets] + [0])
    return (len(q) + longest) * max(abs(s) for s in scores) <= LIMITS[width]


def check_objects(mod, q, targets, match, mismatch, gap, width, alone=False):
    """Every prepared affine object of (q, targets) scored every way."""
    kw = dict(match_score=match, mismatch_score=mismatch, width=width,
              **gap_keywords(gap, alone))
    local = [smith_waterman_affine(q, t, match, mismatch, gap, gap) for t in targets]
    glob = [global_score(q, t, (match, mismatch, gap, gap)) for t in targets]
    case = (q, targets, kw)
    for t, want_local, want_global in zip(targets, local, glob):
        for prepare in PAIR_PREPARE:
            p = getattr(mod, prepare)(q, t, **kw)
            for score in PAIR_LOCAL:
                assert getattr(mod, score)(p) == want_local, (prepare, score, case)
            assert getattr(mod, PAIR_GLOBAL)(p) == want_global, (prepare, case)
    for prepare in BATCH_PREPARE:
        if not provides(mod, prepare):
            continue
        p = getattr(mod, prepare)(q, targets, **kw)
        for score in BATCH_LOCAL:
            assert list(getattr(mod, score)(p)) == local, (prepare, score, case)
        assert list(getattr(mod, BATCH_GLOBAL)(p)) == glob, (prepare, case)


def across_lanes(rng, lanes, segments=None):
    """Symbol lists (query, target) whose best local alignment takes one
    vertical gap from a query position in one lane of the striped layout
    (lane k holds positions k * S to k * S + S - 1) to past the first eight
    segments of the next lane, most often the last lane, in a background of
    one repeated symbol."""
    s = segments or rng.randrange(9, 13)
    n = s * lanes - (0 if segments else rng.randrange(2))
    q = [rng.choice([0] * 7 + [1]) for _ in range(n)]
    k = lanes - 2 if rng.random() < 0.7 else rng.randrange(lanes - 1)
    q[k * s + rng.randrange(s)] = 2
    q[min(n - 1, (k + 1) * s + rng.randrange(9, s + 1))] = 3
    return q, rng.choice([[2, 3], [2, 3, 0], [0, 2, 3], [1, 2, 3]])


# The three shrunk cases that the lane-carry shortcut once scored too low.
REPRODUCERS = [
    ("b" * 5 + "a" + "b" * 12 + "a" + "b" * 5 + "a" + "b" * 5 + "a" + "b" * 12 + "a" + "b" * 3
     + "a" + "b" * 7 + "a" + "b" * 12 + "a" + "b" * 12, "aaaa", (1000, -897, -2), None, 3960),
    ("x" * 68 + "c" + "x" * 34 + "b" + "x" * 13 + "a" + "x" * 9 + "b" + "x" * 15 + "d" + "x" * 19
     + "b" + "x" * 6 + "b" + "x" * 37 + "c" + "x" * 34 + "c" + "x" * 25 + "d", "bcd",
     (1, -2, 0), None, 3),
    ("baaaaaacaaaaababaacaaabaaaaaaacaa", "ccb", (1, -1, 0), 64, 3),
]


@pytest.mark.parametrize("case", range(len(REPRODUCERS)))
@pytest.mark.parametrize("alone", [False, True])
def test_reproducers(mod, case, alone):
    q, t, (match, mismatch, gap), width, optimum = REPRODUCERS[case]
    assert smith_waterman_affine(q, t, match, mismatch, gap, gap) == optimum
    check_objects(mod, q, [t, t[::-1]], match, mismatch, gap, width, alone)
    kw = dict(match_score=match, mismatch_score=mismatch, width=width,
              **gap_keywords(gap, alone))
    p = mod._prepare_smith_waterman_affine_cigar(q, t, **kw)
    assert mod._smith_waterman_affine_cigar_prepared(p) == \
        affine_local_trace(q, t, match, mismatch, gap, gap)[0]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_gap_across_lanes(mod, kind, width):
    rng = rng_for("equal-gaps-lanes", kind, width)
    for gap, (match, mismatch) in SCORES.items():
        for alone in (False, True):
            lanes = LANES[width] if width else rng.choice([4, 8, 16])
            items_q, items_t = across_lanes(rng, lanes)
            q, t = make(kind, items_q), make(kind, items_t)
            extra = make(kind, random_items(rng, rng.randrange(0, 5), 4))
            if not fits(width, q, [t, extra], (match, mismatch, gap)):
                continue
            check_objects(mod, q, [t, extra, t[::-1]], match, mismatch, gap, width, alone)


def test_gap_across_lanes_at_1024_positions(mod):
    # 1024 query positions in 32-bit lanes have a kernel of their own.
    rng = rng_for("equal-gaps-1024")
    for gap, (match, mismatch) in SCORES.items():
        items_q, items_t = across_lanes(rng, LANES[32], segments=1024 // LANES[32])
        q, t = bytes(97 + i for i in items_q), bytes(97 + i for i in items_t)
        check_objects(mod, q, [t], match, mismatch, gap, 32)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_random_pairs(mod, kind, width):
    # Query lengths around whole segments of every width, random symbols.
    rng = rng_for("equal-gaps-random", kind, width)
    lengths = [1, 2, 31, 32, 33, 36, 37, 63, 64, 65, 100, 129]
    for gap in (0, -1, -2, -50):
        for match, mismatch in [(1, -1), (2, -1), (3, -50)]:
            n = rng.choice(lengths)
            q = make(kind, random_items(rng, n, rng.choice([2, 3, 5])))
            ts = [make(kind, random_items(rng, m, 3)) for m in rng.sample([0, 1, 3, 9, 17], 3)]
            if not fits(width, q, ts, (match, mismatch, gap)):
                continue
            check_objects(mod, q, ts, match, mismatch, gap, width, alone=gap == -2)


@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_cigar_objects(mod, width):
    rng = rng_for("equal-gaps-cigar", width)
    for gap, (match, mismatch) in SCORES.items():
        items_q, items_t = across_lanes(rng, LANES[width] if width else 4)
        kw = dict(match_score=match, mismatch_score=mismatch, width=width,
                  **gap_keywords(gap, False))
        if not fits(width, items_q, [items_t], (match, mismatch, gap)):
            continue
        q, t = bytes(97 + i for i in items_q), bytes(97 + i for i in items_t)
        local = mod._prepare_smith_waterman_affine_cigar(q, t, **kw)
        glob = mod._prepare_needleman_wunsch_affine_cigar(q, t, **kw)
        assert mod._smith_waterman_affine_cigar_prepared(local) == \
            affine_local_trace(items_q, items_t, match, mismatch, gap, gap)[0]
        assert mod._needleman_wunsch_affine_cigar_prepared(glob) == \
            affine_global_trace(items_q, items_t, match, mismatch, gap, gap)[0]
