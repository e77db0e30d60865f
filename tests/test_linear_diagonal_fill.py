"""Linear-gap paths and CIGARs filled on anti-diagonal vectors, against the
full-matrix reference traceback (same tie rules).

The fill runs in the narrowest lanes that the bound (|query| + |target|) x
(largest score magnitude) fits; the cases straddle each lane limit, lengths
sit around the 32/16/8/4-lane vectors, and shapes too flat for the vector
trace (which then keep the scalar fill) are included.
"""
import pytest

import reference
from inputs import KINDS, make, mutate, random_items, rng_for

# (match, mismatch, gap) shapes, scaled by a magnitude below.
SHAPES = [(1, -1, -1), (2, -1, 0), (1, -2, -1), (2, -1, 1), (1, 1, -1), (3, -3, -2)]
# Lengths around vector boundaries of every lane width.
LENGTHS = [1, 2, 4, 5, 8, 9, 16, 17, 31, 32, 33, 40, 63, 64, 65]
LANE_LIMITS = [127, 32767, 2**31 - 1]


def scaled(shape, magnitude):
    return tuple(int(v * magnitude) for v in shape)


def reference_result(q, t, scores, local):
    got = reference.linear_traceback_cigar(q, t, *scores, local=local)
    return got[:5] + (reference.cigar_operations(got[5]), got[5])


def check_all_routes(mod, q, t, scores):
    m, x, g = scores
    kw = dict(match_score=m, mismatch_score=x, gap_score=g)
    for local in (False, True):
        want = reference_result(q, t, scores, local)
        path_fn = mod.smith_waterman_path if local else mod.needleman_wunsch_path
        r = path_fn(q, t, **kw)
        got = (r.score, r.query_start, r.query_end, r.target_start, r.target_end, r.operations)
        assert got == want[:6], (q, t, scores, local)
        cigar_fn = mod.smith_waterman_cigar if local else mod.needleman_wunsch_cigar
        assert cigar_fn(q, t, **kw) == want[6], (q, t, scores, local)
        info_fn = mod.smith_waterman_path_info if local else mod.needleman_wunsch_path_info
        info = info_fn(q, t, **kw)
        assert info.score == want[0]


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("limit", LANE_LIMITS)
def test_scores_at_each_lane_limit(mod, shape, limit):
    """Magnitudes put the bound just at and just past each lane limit."""
    rng = rng_for("lane-limit", shape, limit)
    for m, n in ((40, 47), (63, 64), (64, 64), (9, 80), (33, 31)):
        largest = max(abs(v) for v in shape)
        magnitude = limit // ((m + n) * largest)
        for mag in (magnitude, magnitude + 1):
            a = random_items(rng, m)
            b = mutate(rng, a, max(1, m // 4))[:n]
            b += random_items(rng, n - len(b))
            check_all_routes(mod, make("bytes", a), make("bytes", b), scaled(shape, mag))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("shape", SHAPES)
def test_lengths_around_vector_boundaries(mod, kind, shape):
    rng = rng_for("lengths", kind, shape)
    for m in LENGTHS:
        for n in (m - 1, m, m + 1, 2 * m + 3):
            if n < 0:
                continue
            a = random_items(rng, m)
            b = mutate(rng, a, 1 + m // 5)[:n] if rng.random() < 0.7 else random_items(rng, n)
            check_all_routes(mod, make(kind, a), make(kind, b), shape)


@pytest.mark.parametrize("shape", [(2, -1, -1), (1, -1, 0), (5, -4, -3)])
def test_empty_one_symbol_and_unrelated_sides(mod, shape):
    rng = rng_for("corners", shape)
    for m, n in ((0, 0), (0, 5), (5, 0), (1, 1), (1, 70), (70, 1), (2, 100), (100, 3)):
        a, b = random_items(rng, m), random_items(rng, n, alphabet=9)
        check_all_routes(mod, make("bytes", a), make("bytes", b), shape)
    # One repeated symbol: every cell ties between its predecessors.
    for m, n in ((50, 50), (37, 90), (90, 37)):
        check_all_routes(mod, b"a" * m, b"a" * n, shape)
        check_all_routes(mod, b"a" * m, b"b" * n, shape)


@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_requested_widths(mod, width):
    """A wider requested cell type still narrows the fill where the bound
    allows it, with the same answers."""
    rng = rng_for("requested", width)
    for shape in ((2, -1, -1), (1, -1, 0), (3, 1, -2)):
        m_, x_, g_ = shape
        for m in (17, 33, 70):
            a = random_items(rng, m)
            q, t = make("bytes", a), make("bytes", mutate(rng, a, 6))
            kw = dict(match_score=m_, mismatch_score=x_, gap_score=g_, width=width)
            for local in (False, True):
                want = reference_result(q, t, shape, local)
                fn = mod.smith_waterman_path if local else mod.needleman_wunsch_path
                r = fn(q, t, **kw)
                assert (r.score, r.query_start, r.query_end, r.target_start, r.target_end,
                        r.operations) == want[:6]
                if not local:
                    assert mod.needleman_wunsch_cigar(q, t, **kw) == want[6]


@pytest.mark.parametrize("limit", LANE_LIMITS)
@pytest.mark.parametrize("gap_sign", [-1, 0, 1])
def test_local_scores_reaching_each_lane_limit(mod, limit, gap_sign):
    """Local fills take lanes from the local bound (best substitution times
    the shorter side plus best gap times both sides); identical sides reach
    it exactly, at and just past each lane limit."""
    rng = rng_for("local-limit", limit, gap_sign)
    for n in (31, 64):
        steps = n + (2 * n if gap_sign > 0 else 0)
        for match in (limit // steps, limit // steps + 1):
            scores = (match, -match, gap_sign * match)
            a = random_items(rng, n)
            check_all_routes(mod, make("bytes", a), make("bytes", a), scores)
            b = mutate(rng, a, 3)
            check_all_routes(mod, make("bytes", a), make("bytes", b), scores)


@pytest.mark.parametrize("match", [1, 2])
def test_local_best_around_the_narrow_trial_limit(mod, match):
    """Local fills try 8-bit lanes first and give up once the best passes
    127 - (largest parameter): shared cores put the best on both sides of
    that limit while the length bound stays far above it."""
    rng = rng_for("trial-limit", match)
    for core in range(118 // match, 130 // match + 1):
        shared = random_items(rng, core)
        a = random_items(rng, 40, alphabet=3) + shared + random_items(rng, 30, alphabet=3)
        b = [x + 3 for x in random_items(rng, 25, alphabet=3)] + shared + \
            [x + 3 for x in random_items(rng, 45, alphabet=3)]
        check_all_routes(mod, make("bytes", a), make("bytes", b), (match, -match, -match))
