"""Affine CIGARs whose banded and full-matrix passes fill on anti-diagonal
vectors, against the reference drivers (banded pass when it reproduces the
best score, else the full pass; same tie rules). The path information is
checked against each module's own route (see conftest).

The fill takes the narrowest lanes the bound (|query| + |target|) x (largest
score magnitude) fits: the magnitudes below put the bound at and just past
each lane limit. Lengths sit around the vector widths (32/16/8/4 lanes) and
the band rule; unrelated pairs and lopsided shapes make the band fail so the
full pass answers.
"""
import pytest

from conftest import affine_path_reference, trace_fields
from inputs import KINDS, make, mutate, random_items, rng_for
from reference import affine_global_trace, affine_local_trace

# (match, mismatch, gap_open, gap_extend): opening dearer, cheaper, equal,
# zero and positive gap scores.
SHAPES = [(2, -1, -3, -1), (1, -1, -1, -3), (2, -3, -5, -5), (3, -2, 0, -1), (2, 0, -2, 1),
          (1, -1, 2, -1), (1, -1, -1, -1)]
LANE_LIMITS = [127, 32767, 2**31 - 1]


def keywords(scores):
    match, mismatch, gap_open, gap_extend = scores
    return dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                gap_extend_score=gap_extend)


def check(mod, items_q, items_t, scores, kind="bytes"):
    q, t = make(kind, items_q), make(kind, items_t)
    kw = keywords(scores)
    local = affine_local_trace(items_q, items_t, *scores)
    glob = affine_global_trace(items_q, items_t, *scores)
    p = mod._prepare_smith_waterman_affine_cigar(q, t, **kw)
    assert mod._smith_waterman_affine_cigar_prepared(p) == local[0], (scores, items_q, items_t)
    p = mod._prepare_needleman_wunsch_affine_cigar(q, t, **kw)
    assert mod._needleman_wunsch_affine_cigar_prepared(p) == glob[0], (scores, items_q, items_t)
    if scores[2] != scores[3]:
        assert mod.smith_waterman_cigar(q, t, **kw) == local[0]
        assert mod.needleman_wunsch_cigar(q, t, **kw) == glob[0]
        for local_path, fn in ((True, mod.smith_waterman_path_info),
                               (False, mod.needleman_wunsch_path_info)):
            assert trace_fields(fn(q, t, **kw)) == affine_path_reference(
                mod, items_q, items_t, scores, local_path), (scores, items_q, items_t)


def pair(rng, n, m, similar):
    a = random_items(rng, n)
    if not similar:
        return a, random_items(rng, m)
    b = mutate(rng, a, max(1, n // 6))[:m]
    return a, b + random_items(rng, m - len(b))


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("limit", LANE_LIMITS)
def test_scores_at_each_lane_limit(mod, shape, limit):
    rng = rng_for("affine-limit", shape, limit)
    largest = max(abs(v) for v in shape)
    for n, m in ((33, 30), (40, 47), (64, 63), (20, 75)):
        magnitude = limit // ((n + m) * largest)
        for mag in (magnitude, magnitude + 1):
            scores = tuple(v * mag for v in shape)
            for similar in (True, False):
                check(mod, *pair(rng, n, m, similar), scores)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("shape", SHAPES[:5])
def test_lengths_around_vectors_and_band(mod, kind, shape):
    rng = rng_for("affine-lengths", kind, shape)
    for n in (1, 4, 8, 9, 16, 17, 31, 32, 33, 34, 65):
        for m in (n, n + 1, 2 * n + 5):
            check(mod, *pair(rng, n, m, rng.random() < 0.6), shape, kind)


@pytest.mark.parametrize("shape", SHAPES)
def test_sides_and_band_failures(mod, shape):
    rng = rng_for("affine-sides", shape)
    for n, m in ((0, 0), (0, 9), (9, 0), (1, 1), (1, 60), (60, 1), (2, 90), (90, 3)):
        check(mod, random_items(rng, n), random_items(rng, m, alphabet=7), shape)
    # Optimal paths far from the main diagonal: the band fails.
    core = random_items(rng, 30)
    check(mod, core + random_items(rng, 90), random_items(rng, 90) + core, shape)
    check(mod, random_items(rng, 100), random_items(rng, 110), shape)
    # One repeated symbol: ties everywhere.
    check(mod, [0] * 50, [0] * 70, shape)
    check(mod, [0] * 50, [1] * 45, shape)


@pytest.mark.parametrize("limit", LANE_LIMITS)
@pytest.mark.parametrize("gaps", [(-2, -1), (-1, -1), (0, -1), (1, 1)])
def test_local_scores_reaching_each_lane_limit(mod, limit, gaps):
    """Local fills take lanes from the local bound; identical sides reach it
    exactly, at and just past each lane limit."""
    rng = rng_for("affine-local-limit", limit, gaps)
    for n in (33, 64):
        steps = n + (2 * n if max(gaps) > 0 else 0)
        for match in (limit // steps, limit // steps + 1):
            scores = (match, -match, gaps[0] * match, gaps[1] * match)
            a = random_items(rng, n)
            check(mod, a, a, scores)
            check(mod, a, mutate(rng, a, 3), scores)
