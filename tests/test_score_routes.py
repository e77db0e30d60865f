"""Every local and global score route against the full-matrix references
with scores as large as the lane width allows: the score bound of the pair
sits at (or just under) the lane limit, where a wrapped sum, a carry added to
minus infinity or a lane constant that overflows would change the result.
Routes: pair functions, farrar pair, many-target functions (batch or per
target), prepared pairs and prepared batches of either kind, scored by their
own kind and by the other."""
import pytest

from conftest import provides
from inputs import make, random_items, rng_for
from reference import global_score, local_score

LIMIT = {8: 2**7 - 1, 16: 2**15 - 1, 32: 2**31 - 1, 64: 2**63 - 1}
LANES = {8: 32, 16: 16, 32: 8, 64: 4}

# Sign patterns of (match, mismatch, gap_open, gap_extend) in units of the
# largest magnitude the width admits for the pair's lengths.
SIGNS = [
    (1, -1, -1, -1),
    (1, 1, -1, -1),
    (1, -1, 0, 0),
    (1, -1, 1, 1),
    (1, -1, -1, 0),     # free extension after a costly opening
    (0, -1, -1, 0),
    (1, -1, 0, -1),     # extension costlier than opening
    (1, 0, 1, -1),
    (-1, 1, -1, 1),
    (1, -1, -1, 1),
    (-1, -1, -1, -1),   # nothing scores above zero
]


def kw(params, width):
    match, mismatch, gap_open, gap_extend = params
    return dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                gap_extend_score=gap_extend, width=width)


def local_routes(mod, q, targets, p, width):
    k = kw(p, width)
    out = {
        "pair": [mod.smith_waterman_score(q, t, **k) for t in targets],
        "farrar": [mod.smith_waterman_farrar_score(q, t, **k) for t in targets],
        "many": list(mod.smith_waterman_scores(q, targets, **k)),
        "farrar many": list(mod.smith_waterman_farrar_scores(q, targets, **k)),
        "top_k": [s for _, s, _ in sorted(mod.smith_waterman_top_k(q, targets, k=len(targets), **k),
                                           key=lambda r: r[2])],
        "affine object": [mod._smith_waterman_affine_score_prepared(
            mod._prepare_smith_waterman_affine_score(q, t, **k)) for t in targets],
        "global affine object": [mod._smith_waterman_affine_score_prepared(
            mod._prepare_needleman_wunsch_affine_score(q, t, **k)) for t in targets],
    }
    if p[2] == p[3]:
        out["linear object"] = [mod._smith_waterman_farrar_score_prepared(
            mod._prepare_smith_waterman_farrar_score(q, t, **k)) for t in targets]
    if provides(mod, "_prepare_smith_waterman_scores"):
        out["affine batch"] = list(mod._smith_waterman_affine_scores_prepared(
            mod._prepare_smith_waterman_affine_scores(q, targets, **k)))
        out["global affine batch"] = list(mod._smith_waterman_affine_farrar_scores_prepared(
            mod._prepare_needleman_wunsch_affine_scores(q, targets, **k)))
        if p[2] == p[3]:
            out["linear batch"] = list(mod._smith_waterman_scores_prepared(
                mod._prepare_smith_waterman_farrar_scores(q, targets, **k)))
            out["global linear batch"] = list(mod._smith_waterman_farrar_scores_prepared(
                mod._prepare_needleman_wunsch_scores(q, targets, **k)))
    return out


def global_routes(mod, q, targets, p, width):
    k = kw(p, width)
    out = {
        "pair": [mod.needleman_wunsch_score(q, t, **k) for t in targets],
        "many": list(mod.needleman_wunsch_scores(q, targets, **k)),
        "affine object": [mod._needleman_wunsch_affine_score_prepared(
            mod._prepare_needleman_wunsch_affine_score(q, t, **k)) for t in targets],
        "local affine object": [mod._needleman_wunsch_affine_score_prepared(
            mod._prepare_smith_waterman_affine_farrar_score(q, t, **k)) for t in targets],
    }
    if provides(mod, "_prepare_needleman_wunsch_scores"):
        out["affine batch"] = list(mod._needleman_wunsch_affine_scores_prepared(
            mod._prepare_needleman_wunsch_affine_scores(q, targets, **k)))
        out["local affine batch"] = list(mod._needleman_wunsch_affine_scores_prepared(
            mod._prepare_smith_waterman_affine_scores(q, targets, **k)))
        if p[2] == p[3]:
            out["linear batch"] = list(mod._needleman_wunsch_scores_prepared(
                mod._prepare_needleman_wunsch_scores(q, targets, **k)))
            out["local linear batch"] = list(mod._needleman_wunsch_scores_prepared(
                mod._prepare_smith_waterman_scores(q, targets, **k)))
    return out


def length_pairs(width):
    lanes = LANES[width]
    return [(1, 1), (lanes - 1, 2), (lanes, lanes), (lanes + 1, 3), (2 * lanes + 1, lanes),
            (3, lanes + 2)]


@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_every_route_at_the_lane_limit(mod, width):
    rng = rng_for("lane-limit", width)
    for n, m in length_pairs(width):
        # The longest target fixes the batch's bound; the shorter one rides along.
        cap = min(LIMIT[width] // (n + m), 10**12)
        q = make("bytes", random_items(rng, n, 3))
        targets = [make("bytes", random_items(rng, m, 3)), make("bytes", random_items(rng, 1, 3))]
        for signs in SIGNS:
            p = tuple(s * cap for s in signs)
            want_local = [local_score(q, t, p) for t in targets]
            want_global = [global_score(q, t, p) for t in targets]
            for route, got in local_routes(mod, q, targets, p, width).items():
                assert got == want_local, ("local", route, width, n, m, p)
            for route, got in global_routes(mod, q, targets, p, width).items():
                assert got == want_global, ("global", route, width, n, m, p)
