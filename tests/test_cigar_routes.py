"""Path-information, CIGAR and digest functions: every route's CIGAR consumes
exactly the reported ranges and re-scores to the reported score, the affine
routes match the reference tracebacks, the twin functions return the same
text, and both modules agree on scores. Among alignments that tie for the
best score the modules may pick different ones: affine CIGARs take the
banded driver in both, affine path information takes it in _vexa and the
full matrix in _vexb (conftest.affine_path_reference)."""
import pytest

from conftest import (affine_path_reference, is_vexb, load_module, trace_fields,
                      vexb_under_test)
from inputs import KINDS, make, mutate, random_items, rng_for
from reference import (affine_global_trace, affine_local_trace, cigar_digest,
                       cigar_operations, gotoh_global, linear_traceback_cigar,
                       needleman_wunsch, rescore_cigar,
                       smith_waterman_affine, smith_waterman_linear)

# (match, mismatch, gap_open, gap_extend) for every route: linear gaps below
# zero, zero and positive, affine gaps with opening dearer, cheaper, free and
# a positive extension.
SCORES = [
    (2, -1, -1, -1),
    (1, -1, 0, 0),
    (1, -1, 1, 1),
    (2, -1, -3, -1),
    (1, -1, -1, -3),
    (3, -2, 0, -1),
    (2, 0, -3, 1),
]


def keywords(scores, width=None):
    match, mismatch, gap_open, gap_extend = scores
    return dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                gap_extend_score=gap_extend, width=width)


def local_optimum(q, t, scores):
    match, mismatch, gap_open, gap_extend = scores
    if gap_open == gap_extend:
        return smith_waterman_linear(q, t, match, mismatch, gap_open)
    return smith_waterman_affine(q, t, *scores)


def global_optimum(q, t, scores):
    match, mismatch, gap_open, gap_extend = scores
    if gap_open == gap_extend:
        return needleman_wunsch(q, t, match, mismatch, gap_open)
    return gotoh_global(q, t, *scores)


def check_path(path, q, t, scores):
    """The path's CIGAR consumes exactly its ranges and, where a gap run is
    one gap (opening not cheaper than extending), re-scores to its score."""
    assert path.cigar == "".join(f"{n}{op}" for n, op in _runs(path.operations))
    score, used_q, used_t = rescore_cigar(q, t, path.query_start, path.target_start,
                                          path.cigar, *scores)
    assert (used_q, used_t) == (path.query_end - path.query_start,
                                path.target_end - path.target_start)
    if scores[2] <= scores[3]:
        assert score == path.score


def _runs(operations):
    out = []
    for op in operations:
        if out and out[-1][1] == op:
            out[-1][0] += 1
        else:
            out.append([1, op])
    return out


def random_pair(rng, kind, n, m):
    items_q = random_items(rng, n)
    items_t = (mutate(rng, items_q, rng.randrange(1, 5)) if rng.random() < 0.5
               else random_items(rng, m))
    return items_q, items_t, make(kind, items_q), make(kind, items_t)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", SCORES)
def test_local_routes(mod, kind, scores):
    rng = rng_for("local routes", kind, scores)
    for n, m in [(0, 5), (4, 0), (9, 12), (33, 35), (50, 41)]:
        items_q, items_t, q, t = random_pair(rng, kind, n, m)
        kw = keywords(scores)
        cigar = mod.smith_waterman_cigar(q, t, **kw)
        assert mod.smith_waterman_trace_cigar(q, t, **kw) == cigar
        assert mod._smith_waterman_cigar_digest(q, t, **kw) == cigar_digest(cigar)
        path = mod.smith_waterman_path_info(q, t, **kw)
        assert path.score == local_optimum(items_q, items_t, scores)
        check_path(path, items_q, items_t, scores)
        if scores[2] != scores[3]:
            # The CIGAR route is the banded driver in both modules.
            assert cigar == affine_local_trace(items_q, items_t, *scores)[0]
            assert trace_fields(path) == affine_path_reference(mod, items_q, items_t, scores,
                                                               local=True)
        elif path.score > 0 or scores[2] <= 0:
            assert cigar == path.cigar


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", SCORES)
def test_global_routes(mod, kind, scores):
    rng = rng_for("global routes", kind, scores)
    for n, m in [(0, 0), (0, 5), (4, 0), (9, 12), (33, 35), (50, 41)]:
        items_q, items_t, q, t = random_pair(rng, kind, n, m)
        kw = keywords(scores)
        cigar = mod.needleman_wunsch_cigar(q, t, **kw)
        assert mod.needleman_wunsch_trace_cigar(q, t, **kw) == cigar
        assert mod.needleman_wunsch_trade_cigar(q, t, **kw) == cigar
        assert mod._needleman_wunsch_cigar_digest(q, t, **kw) == cigar_digest(cigar)
        optimum = global_optimum(items_q, items_t, scores)
        path = mod.needleman_wunsch_path_info(q, t, **kw)
        assert path.score == optimum
        assert (path.query_start, path.query_end, path.target_start, path.target_end) == (
            0, len(items_q), 0, len(items_t))
        check_path(path, items_q, items_t, scores)
        score, used_q, used_t = rescore_cigar(items_q, items_t, 0, 0, cigar, *scores)
        assert (used_q, used_t) == (len(items_q), len(items_t))
        if scores[2] <= scores[3]:
            assert score == optimum
        if scores[2] != scores[3]:
            assert cigar == affine_global_trace(items_q, items_t, *scores)[0]
            assert path.cigar == affine_path_reference(mod, items_q, items_t, scores,
                                                       local=False)[0]


@pytest.mark.parametrize("seed", range(6))
def test_modules_agree_on_scores(seed):
    # The ranges may differ where alignments tie: each module's against its
    # own route.
    vexa, vexb = load_module("vexa"), vexb_under_test()
    rng = rng_for("agree", seed)
    scores = SCORES[seed % len(SCORES)]
    n = rng.randrange(20, 90)
    items_q = random_items(rng, n)
    items_t = mutate(rng, items_q, 4)
    q, t = bytes(97 + i for i in items_q), bytes(97 + i for i in items_t)
    kw = keywords(scores)
    for local, name in ((True, "smith_waterman_path_info"),
                        (False, "needleman_wunsch_path_info")):
        a, b = getattr(vexa, name)(q, t, **kw), getattr(vexb, name)(q, t, **kw)
        assert a.score == b.score, name
        for module, path in ((vexa, a), (vexb, b)):
            if scores[2] == scores[3]:
                want = linear_traceback_cigar(items_q, items_t, *scores[:3], local=local)[:5]
            else:
                want = affine_path_reference(module, items_q, items_t, scores, local)[1:]
            assert trace_fields(path)[1:] == want, (name, module.__name__)


# Ties the two modules settle differently, with positive gap extensions. In
# _vexb the full matrix's walk goes back from the first best cell; _vexa's
# banded pass reaches the same score and keeps its own walk.
TIES = [
    (b"CCCTTAGTCTTATGGTTTATAGAACTGGGCATTG", b"TGACTTCATCTGAGATGCATCCGCATAAAGAATC",
     (2, 0, -2, 1), True, ("33I1=32D", 61, 1, 34, 0, 34), ("34I33D", 61, 1, 34, 0, 34)),
    (b"CATGGGTGGGGGTGCTGGCCCGTGATCTGGACCTCCC", b"ATCCACAGCTCATTGTACCGAGTGTAGAGAGGGGCTTG",
     (1, -1, 2, -1), False, ("1I1D33I1D1I1D1I1D1I1D1I32D", 150, 0, 37, 0, 38),
     ("1I1D37I36D", 150, 0, 37, 0, 38)),
]


@pytest.mark.parametrize("q, t, scores, local, vexa_path, vexb_path", TIES)
def test_ties_each_module_settles_its_own_way(mod, q, t, scores, local, vexa_path, vexb_path):
    want = vexb_path if is_vexb(mod) else vexa_path
    fn = mod.smith_waterman_path_info if local else mod.needleman_wunsch_path_info
    assert trace_fields(fn(q, t, **keywords(scores))) == want
    assert affine_path_reference(mod, q, t, scores, local) == want
    if is_vexb(mod):
        # One full-matrix kernel serves the path and the path information.
        fn = mod.smith_waterman_path if local else mod.needleman_wunsch_path
        r = fn(q, t, **keywords(scores))
        assert (r.operations, r.score, r.query_start, r.query_end, r.target_start,
                r.target_end) == (cigar_operations(want[0]),) + want[1:]
    # The CIGAR functions take the banded driver in both modules.
    cigar = (mod.smith_waterman_cigar if local else mod.needleman_wunsch_cigar)(
        q, t, **keywords(scores))
    assert cigar == vexa_path[0]


def test_digest_reference_values(mod):
    assert cigar_digest("") == 0x44bd2bd473ccf799
    assert cigar_digest("abc") == 0xbc593aba50b6299a
    # No positive local score: the empty CIGAR, whatever the gap model.
    for scores in SCORES:
        assert mod._smith_waterman_cigar_digest(b"aaa", b"bbb", **keywords(scores)) \
            == 0x44bd2bd473ccf799 or scores[2] > 0
    assert mod._needleman_wunsch_cigar_digest(b"", b"") == 0x44bd2bd473ccf799


def test_gap_resolution_selects_the_linear_routes(mod):
    q, t = b"acgtttacgatcga", b"acgtacgaatcga"
    linear = mod.smith_waterman_cigar(q, t, gap_score=-3)
    assert mod.smith_waterman_cigar(q, t, gap_open_score=-3) == linear
    assert mod.smith_waterman_cigar(q, t, gap_open_score=-3, gap_extend_score=-3) == linear
    assert mod.needleman_wunsch_cigar(q, t, gap_open_score=-3) == mod.needleman_wunsch_cigar(
        q, t, gap_score=-3)


def test_empty_affine_local(mod):
    kw = dict(gap_open_score=-3, gap_extend_score=-1)
    assert mod.smith_waterman_cigar(b"", b"abc", **kw) == ""
    path = mod.smith_waterman_path_info(b"abc", b"", **kw)
    assert (path.score, path.query_start, path.query_end, path.target_start, path.target_end,
            path.operations, path.cigar, path.matches, path.mismatches, path.insertions,
            path.deletions, path.aligned_length) == (0, 0, 0, 0, 0, "", "", 0, 0, 0, 0, 0)


def test_global_affine_reference_values(mod):
    kw = dict(match_score=1, mismatch_score=0, gap_open_score=-1, gap_extend_score=1)
    assert mod.needleman_wunsch_cigar(b"a" * 33, b"b" * 37, **kw) == "33D37I"
    path = mod.needleman_wunsch_path_info(b"", b"abcde", gap_open_score=-3, gap_extend_score=-1)
    assert (path.score, path.cigar, path.insertions, path.aligned_length) == (-7, "5I", 5, 5)


def test_affine_path_counts(mod):
    path = mod.smith_waterman_path_info(b"xxacgtacgtyy", b"acgaacgt", gap_open_score=-3,
                                        gap_extend_score=-1)
    assert (path.cigar, path.score) == ("3=1X4=", 13)
    assert (path.query_start, path.query_end, path.target_start, path.target_end) == (2, 10, 0, 8)
    assert (path.matches, path.mismatches, path.aligned_length) == (7, 1, 8)
    assert path.operations == cigar_operations(path.cigar)


@pytest.mark.parametrize("n", [700, 2500])
def test_long_affine_routes(mod, n):
    # Bands of 43 and 128: the CIGAR of the banded pass re-scores to the
    # striped kernels' score over the reported ranges.
    rng = rng_for("long routes", n)
    items_q = random_items(rng, n)
    items_t = mutate(rng, items_q, n // 25)
    q, t = bytes(97 + i for i in items_q), bytes(97 + i for i in items_t)
    kw = keywords((2, -1, -3, -1))
    path = mod.smith_waterman_path_info(q, t, **kw)
    assert path.score == mod.smith_waterman_score(q, t, **kw)
    check_path(path, q, t, (2, -1, -3, -1))
    path = mod.needleman_wunsch_path_info(q, t, **kw)
    assert path.score == mod.needleman_wunsch_score(q, t, **kw)
    check_path(path, q, t, (2, -1, -3, -1))
    assert mod.needleman_wunsch_cigar(q, t, **kw) == mod._needleman_wunsch_affine_cigar_prepared(
        mod._prepare_needleman_wunsch_affine_cigar(q, t, **kw))


@pytest.mark.parametrize("scores", [s for s in SCORES if s[2] != s[3]])
def test_affine_routes_at_every_width(mod, scores):
    # The lane type changes, the alignment does not.
    rng = rng_for("route widths", scores)
    items_q = random_items(rng, 45)
    items_t = mutate(rng, items_q, 3)
    q, t = make("str2", items_q), make("str2", items_t)
    local = affine_local_trace(items_q, items_t, *scores)
    glob = affine_global_trace(items_q, items_t, *scores)
    for width in (16, 32, 64):
        kw = keywords(scores, width)
        assert mod.smith_waterman_cigar(q, t, **kw) == local[0]
        assert mod.needleman_wunsch_cigar(q, t, **kw) == glob[0]
        path = mod.smith_waterman_path_info(q, t, **kw)
        assert trace_fields(path) == affine_path_reference(mod, items_q, items_t, scores, True)
        path = mod.needleman_wunsch_path_info(q, t, **kw)
        assert path.cigar == affine_path_reference(mod, items_q, items_t, scores, False)[0]
