"""Global linear alignments whose gap steps cost more than half of what a
diagonal step gains take a banded route (bit vectors for unit costs: match
0, mismatch equal to a negative gap; scalar rows for other scores from 2^22
cells, which leave wide bands to the general route). Its CIGARs, paths,
scores and digests must be the full matrix's (reference.py, same tie rules)
below the full-matrix cell limit, and optimal above it. The native
long-CIGAR program compares the scalar rows (too long for the Python
reference) and the divide and conquer with the general routes text by
text."""
import pytest

import reference
from inputs import KINDS, make, mutate, random_items, rng_for

UNIT = [(0, -1, -1), (0, -2, -2), (0, -7, -7)]
# Small integer scores of the scalar band, some at the edge of its bound
# (2 gap one below the larger substitution score), one at 8-bit lane limits.
SMALL = [(2, -3, -5), (1, -1, -1), (0, -1, -2), (0, -2, -1), (5, -4, -8), (1, 0, -1),
         (-1, -2, -1), (1, -1, 0), (0, 0, -1), (100, -127, -127)]
# Scores the banded route declines: the general route answers.
OUTSIDE = [(2, -1, 1), (-3, -3, -1), (0, -1, 0)]
# Around the 64-row blocks of the bit-vector passes.
LENGTHS = [1, 2, 3, 31, 63, 64, 65, 127, 128, 129, 191, 200]


def pairs(seed, lengths=LENGTHS):
    rng = rng_for("unit cost", seed)
    for n in lengths:
        for alphabet in (2, 4):
            a = random_items(rng, n, alphabet)
            yield a, mutate(rng, a, 1 + n // 50, alphabet)  # narrow bands for every score set
            yield a, mutate(rng, a, 1 + n // 12, alphabet)  # similar
            yield a, mutate(rng, a, 1 + n // 3, alphabet)
            yield a, random_items(rng, rng.choice(LENGTHS), alphabet)  # unrelated


def kw(scores, width=None):
    m, x, g = scores
    return dict(match_score=m, mismatch_score=x, gap_score=g, width=width)


def check_all(mod, q, t, scores, kind, width=None):
    score, _, _, _, _, cigar = reference.linear_traceback_cigar(q, t, *scores)
    a, b = make(kind, q), make(kind, t)
    args = kw(scores, width)
    assert mod.needleman_wunsch_cigar(a, b, **args) == cigar, (kind, q, t)
    info = mod.needleman_wunsch_path_info(a, b, **args)
    assert (info.score, info.cigar) == (score, cigar)
    assert (info.query_end, info.target_end) == (len(q), len(t))
    path = mod.needleman_wunsch_path(a, b, **args)
    assert (path.score, path.operations) == (score, reference.cigar_operations(cigar))
    return cigar


@pytest.mark.parametrize("kind, scores", [(kind, UNIT[0]) for kind in KINDS]
                         + [("bytes", s) for s in UNIT[1:]] + [("str2", UNIT[2])])
def test_equals_full_matrix(mod, kind, scores):
    for q, t in pairs((kind, scores)):
        check_all(mod, q, t, scores, kind)


@pytest.mark.parametrize("scores", SMALL)
def test_small_scores_equal_full_matrix(mod, scores):
    rng = rng_for("small scores kinds", scores)
    for q, t in pairs(scores, [1, 2, 63, 64, 65, 129, 200]):
        check_all(mod, q, t, scores, KINDS[rng.randrange(len(KINDS))])


@pytest.mark.parametrize("scores", OUTSIDE)
def test_scores_outside_the_bound_unchanged(mod, scores):
    for q, t in pairs(scores, [1, 63, 65, 130]):
        check_all(mod, q, t, scores, "bytes")


@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_every_width(mod, width):
    # Lengths small enough for 8-bit lanes, and one-symbol and empty sides
    # (the empty ones stay on the general route).
    rng = rng_for("unit cost widths", width)
    for n, m in [(0, 0), (0, 5), (5, 0), (1, 1), (1, 40), (40, 1), (30, 29), (63, 64)]:
        q = random_items(rng, n, 3)
        t = mutate(rng, q, 1 + n // 4, 3)[:m] if m <= n else random_items(rng, m, 3)
        check_all(mod, q, t, (0, -1, -1), "str2", width)
        cigar = mod.needleman_wunsch_cigar(bytes(q), bytes(t), **kw((0, -1, -1), width))
        assert mod._needleman_wunsch_cigar_digest(
            bytes(q), bytes(t), **kw((0, -1, -1), width)) == reference.cigar_digest(cigar)
        assert mod.needleman_wunsch_trace_cigar(
            bytes(q), bytes(t), **kw((0, -1, -1), width)) == cigar


def test_ties_take_diagonal_then_up_then_left(mod):
    for q, t, cigar in [("A", "AA", "1I1="), ("AA", "A", "1D1="), ("AB", "BA", "2X"),
                        ("ABA", "BAB", "1I2=1D"), ("ABCA", "BCAB", "1D3=1I"), ("AAAA", "", "4D"), ("", "AB", "2I")]:
        assert mod.needleman_wunsch_cigar(q, t, **kw((0, -1, -1))) == cigar
        assert reference.linear_traceback_cigar(q, t, 0, -1, -1)[5] == cigar


@pytest.mark.parametrize("n, m, edits", [(4096, 4096, 40), (5000, 4800, 900), (4100, 4300, None),
                                         (300, 60000, None)])
def test_long_alignments_are_optimal(mod, n, m, edits):
    # Above the full-matrix limit the text follows the divide and conquer;
    # the edit distance (unit costs) and the score kernel are the oracles
    # for the optimum.
    rng = rng_for("unit cost long", n, m)
    q = random_items(rng, n)
    t = random_items(rng, m) if edits is None else mutate(rng, q, edits)[:m]
    for scores in ((0, -1, -1), (0, -3, -3), (2, -3, -5), (1, -1, -1)):
        cigar = mod.needleman_wunsch_cigar(bytes(q), bytes(t), **kw(scores))
        score, used_q, used_t = reference.rescore_cigar(q, t, 0, 0, cigar, *scores)
        assert (used_q, used_t) == (len(q), len(t))
        if scores[0] == 0:
            assert score == scores[2] * mod.levenshtein_score(bytes(q), bytes(t))
        assert score == mod.needleman_wunsch_score(bytes(q), bytes(t), **kw(scores))
