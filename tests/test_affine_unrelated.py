"""Affine CIGARs of unrelated pairs, where the band mostly fails. Local: the
route settles the alignment in saturating 8-bit passes before any score
pass; the result must be the driver's (banded pass when it reaches the true
best, else the full pass) in every case, including the hand-overs when a
banded or a full cell reaches 127. Global: the full pass in narrow lanes
runs without minus-infinity guards where gap extension is at most 0."""
import pytest

from inputs import KINDS, make, random_items, rng_for
from reference import affine_global_trace, affine_local_pass, affine_local_trace


def keywords(scores, width=None):
    match, mismatch, gap_open, gap_extend = scores
    return dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                gap_extend_score=gap_extend, width=width)


def expected_cigar(items_q, items_t, scores):
    return affine_local_trace(items_q, items_t, *scores)[0]


# Dearer opening, cheaper opening, zero opening and extension, positive gaps, equal gaps (the
# linear route), and parameters at and just past the 8-bit limit (2M <= 127).
SCORES = [
    (2, -3, -5, -2),
    (1, -1, -1, -3),
    (3, -2, 0, -1),
    (2, -3, -4, 0),
    (2, 0, -2, 1),
    (1, -1, 2, -1),
    (2, -3, -5, -5),
    (63, -63, -63, -1),
    (64, -1, -64, -1),
]


def unrelated_pairs(label, kind, scores):
    """(items_q, items_t, q, t) at lengths below the band rule (no band),
    around it and with the band failing on most pairs."""
    rng = rng_for(label, kind, scores)
    for n, m in [(1, 1), (1, 9), (31, 32), (33, 33), (40, 70), (90, 80), (130, 129)]:
        items_q = random_items(rng, n, alphabet=5)
        items_t = random_items(rng, m, alphabet=5)
        yield items_q, items_t, make(kind, items_q), make(kind, items_t)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", SCORES)
def test_unrelated_pairs_match_the_driver(mod, kind, scores):
    for items_q, items_t, q, t in unrelated_pairs("unrelated local", kind, scores):
        n, m = len(items_q), len(items_t)
        assert mod.smith_waterman_cigar(q, t, **keywords(scores)) == \
            expected_cigar(items_q, items_t, scores), (n, m)


def pair(rng, length, cores):
    """Backgrounds that never match (query symbols 0-3, target 4-7) with
    cores (symbols, query position, target position) laid over them."""
    q = random_items(rng, length)
    t = [4 + x for x in random_items(rng, length)]
    for core, i, j in cores:
        q[i:i + len(core)] = core
        t[j:j + len(core)] = core
    return q, t


A9 = [10 + i % 5 for i in range(9)]
C5 = [30 + i for i in range(5)]

CASES = {
    # Small best inside the band: the banded pass answers.
    "small on the diagonal": lambda rng: pair(rng, 150, [(A9, 70, 72)]),
    # Small best outside the band, a smaller one inside: the full pass answers.
    "small off the diagonal": lambda rng: pair(rng, 150, [(A9, 5, 120), (C5, 60, 60)]),
    # A banded cell reaches 127: the score pass and the usual route follow.
    "strong on the diagonal": lambda rng: pair(rng, 160, [([10 + i % 7 for i in range(90)],
                                                           30, 33)]),
    # The band stays small while the full pass reaches 127.
    "strong off the diagonal": lambda rng: pair(rng, 200, [([10 + i % 7 for i in range(80)],
                                                            0, 110), (C5, 150, 150)]),
}


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("scores", [(2, -3, -5, -2), (2, -1, -3, -1), (3, -2, 0, -1)])
def test_band_and_saturation_hand_overs(mod, case, scores):
    rng = rng_for("hand overs", case, scores)
    items_q, items_t = CASES[case](rng)
    q, t = bytes(items_q), bytes(items_t)
    expected = expected_cigar(items_q, items_t, scores)
    for width in (None, 16, 32, 64):
        assert mod.smith_waterman_cigar(q, t, **keywords(scores, width)) == expected, width
        assert mod.smith_waterman_trace_cigar(q, t, **keywords(scores, width)) == expected


def test_equal_bests_in_and_out_of_the_band(mod):
    # 9= inside the band and 4=1X6= outside score 18 each; the outer one ends
    # first in row-major order, yet the banded pass reaches the best and
    # answers, as the driver does.
    scores = (2, -2, -5, -2)
    q, t = pair(rng_for("tie"), 200, [(A9, 150, 150), ([20 + i for i in range(11)], 10, 120)])
    t[124] = 40
    full = affine_local_pass(q, t, *scores)
    assert full[:2] == ("4=1X6=", 18)
    assert expected_cigar(q, t, scores) == "9="
    for width in (None, 16, 32, 64):
        assert mod.smith_waterman_cigar(bytes(q), bytes(t), **keywords(scores, width)) == "9="


# Equal gap scores take the linear global route, whose walk settles ties its
# own way.
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", [s for s in SCORES if s[2] != s[3]])
def test_unrelated_global_pairs_match_the_driver(mod, kind, scores):
    for items_q, items_t, q, t in unrelated_pairs("unrelated global", kind, scores):
        n, m = len(items_q), len(items_t)
        expected = affine_global_trace(items_q, items_t, *scores)[0]
        for width in (None, 32, 64):
            assert mod.needleman_wunsch_cigar(q, t, **keywords(scores, width)) == expected, \
                (n, m, width)
