"""Affine CIGAR tracebacks (banded pass with full-matrix fallback) through the
prepared affine CIGAR functions, against the full-matrix references with the
same tie rules, at every lane width the bound allows and for every input
kind."""
import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import (affine_global_trace, affine_local_trace, affine_trace_band,
                       gotoh_global, rescore_cigar, smith_waterman_affine)

WIDTHS = (8, 16, 32, 64)
LIMITS = {8: 2**7 - 1, 16: 2**15 - 1, 32: 2**31 - 1, 64: 2**63 - 1}


def automatic_width(n, m, scores):
    bound = (n + m) * max(abs(s) for s in scores)
    return next(w for w in WIDTHS if bound <= LIMITS[w])


def keywords(scores, width=None):
    match, mismatch, gap_open, gap_extend = scores
    return dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                gap_extend_score=gap_extend, width=width)


def prepared_local(mod, q, t, scores, width=None):
    prepared = mod._prepare_smith_waterman_affine_cigar(q, t, **keywords(scores, width))
    return mod._smith_waterman_affine_cigar_prepared(prepared)


def prepared_global(mod, q, t, scores, width=None):
    prepared = mod._prepare_needleman_wunsch_affine_cigar(q, t, **keywords(scores, width))
    return mod._needleman_wunsch_affine_cigar_prepared(prepared)


# (match, mismatch, gap_open, gap_extend): opening dearer than extending,
# cheaper than extending, zero and positive gap scores.
SCORES = [
    (2, -1, -3, -1),
    (1, -1, -1, -3),
    (3, -2, 0, -1),
    (2, 0, -2, 1),
    (1, -1, 2, -1),
    (2, -3, -5, -5),
]


def random_pair(rng, n, m, similar):
    q = random_items(rng, n)
    t = mutate(rng, q, rng.randrange(1, 6)) if similar else random_items(rng, m)
    return q, t


@pytest.mark.parametrize("n, m, band", [
    (40, 40, 32), (32, 40, None), (32, 32, None), (33, 33, 32), (40, 30, None),
    (511, 511, 32), (512, 512, 32), (1024, 1000, 88), (4096, 4096, 128), (0, 0, None),
])
def test_reference_band_rule(n, m, band):
    # The reference's band against worked examples of the documented rule.
    assert affine_trace_band(n, m) == band


# Lengths around the band rule: 32 items or fewer never band, 33 and more do
# when the lengths are close.
LENGTHS = [(0, 0), (0, 7), (5, 0), (1, 1), (32, 32), (33, 33), (34, 40), (40, 34), (47, 80),
           (65, 64)]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("lengths", LENGTHS)
def test_prepared_cigars_match_reference(mod, kind, lengths):
    rng = rng_for("prepared", kind, lengths)
    for scores in SCORES:
        items_q, items_t = random_pair(rng, *lengths, similar=rng.random() < 0.5)
        q, t = make(kind, items_q), make(kind, items_t)
        local = affine_local_trace(items_q, items_t, *scores)
        glob = affine_global_trace(items_q, items_t, *scores)
        assert prepared_local(mod, q, t, scores) == local[0], scores
        assert prepared_global(mod, q, t, scores) == glob[0], scores


@pytest.mark.parametrize("seed", range(6))
def test_every_width_gives_the_same_cigar(mod, seed):
    rng = rng_for("widths", seed)
    scores = SCORES[seed % len(SCORES)]
    n = rng.randrange(30, 70)
    items_q, items_t = random_pair(rng, n, n + rng.randrange(-3, 4), similar=True)
    q, t = bytes(97 + i for i in items_q), bytes(97 + i for i in items_t)
    local = affine_local_trace(items_q, items_t, *scores)[0]
    glob = affine_global_trace(items_q, items_t, *scores)[0]
    for width in WIDTHS:
        if width < automatic_width(n, len(t), scores):
            continue
        assert prepared_local(mod, q, t, scores, width) == local, width
        assert prepared_global(mod, q, t, scores, width) == glob, width


@pytest.mark.parametrize("n", [600, 1100, 2100, 3000])
def test_long_global_cigars_rescore_to_the_optimum(mod, n):
    # Bands of 37 to 128 around the diagonal; the optimum comes from the
    # score kernels, the CIGAR must consume both sides and reach it.
    rng = rng_for("long", n)
    items_q = random_items(rng, n)
    items_t = mutate(rng, items_q, n // 20)
    q, t = bytes(97 + i for i in items_q), bytes(97 + i for i in items_t)
    for scores in [(2, -1, -3, -1), (2, -2, -4, -2)]:
        cigar = prepared_global(mod, q, t, scores)
        assert rescore_cigar(q, t, 0, 0, cigar, *scores) == (
            mod.needleman_wunsch_score(q, t, **keywords(scores)), len(q), len(t))


@pytest.mark.parametrize("q, t, scores, expected", [
    (b"", b"abcde", (2, -1, -3, -1), "5I"),
    (b"abcd", b"", (2, -1, -3, -1), "4D"),
    (b"", b"", (2, -1, -3, -1), ""),
    # Opening cheaper than extending: each query item 1 opens its own gap,
    # yet the walk writes one run.
    (bytes([0, 1, 1, 0]), bytes([0, 0]), (2, -2, -1, -3), "1=2D1="),
    (bytes([0, 1, 1, 0]), bytes([0, 0]), (2, -2, -3, -1), "1=2D1="),
    # Two gaps tie at (33, 37); the full pass would start with the vertical
    # one (37I33D), but cell (0, 37) lies outside the band.
    (b"a" * 33, b"b" * 37, (1, 0, -1, 1), "33D37I"),
    (b"acgt" * 250, b"acgt" * 250, (2, -1, -3, -1), "1000="),
])
def test_global_reference_values(mod, q, t, scores, expected):
    assert prepared_global(mod, q, t, scores) == expected


def test_global_full_pass_tie(mod):
    # Below the band rule the full pass decides the same tie the other way.
    assert prepared_global(mod, b"a" * 31, b"b" * 32, (1, 0, -1, 1)) == "32I31D"


def test_local_alignment_far_from_the_diagonal(mod):
    # The only scoring stretch lies 500 columns off the diagonal, outside a
    # band of 62: the banded best falls short and the full pass answers.
    core = bytes(range(100, 150))
    q = core + b"x" * 950
    t = b"y" * 500 + core + b"y" * 450
    assert prepared_local(mod, q, t, (2, -1, -3, -1)) == "50="


def test_local_without_positive_cell(mod):
    assert prepared_local(mod, b"aaaa", b"bbbb", (2, -1, -3, -1)) == ""
    assert prepared_local(mod, b"", b"abc", (2, -1, -3, -1)) == ""


def test_prepared_object_is_reusable(mod):
    prepared = mod._prepare_smith_waterman_affine_cigar(b"acgtacgtta", b"acgaacgtt",
                                                        gap_open_score=-3, gap_extend_score=-1)
    first = mod._smith_waterman_affine_cigar_prepared(prepared)
    assert first == mod._smith_waterman_affine_cigar_prepared(prepared) == "3=1X5="


def test_prepared_equal_gap_scores_run_the_affine_traceback(mod):
    rng = rng_for("equal gaps")
    items_q, items_t = random_pair(rng, 45, 45, similar=True)
    for gap in (-2, 0, 1):
        scores = (2, -1, gap, gap)
        assert prepared_local(mod, items_q, items_t, scores) == affine_local_trace(
            items_q, items_t, *scores)[0]
        assert prepared_global(mod, items_q, items_t, scores) == affine_global_trace(
            items_q, items_t, *scores)[0]


def test_prepared_object_of_the_other_kind_is_refused(mod):
    # Its best score belongs to the kind it was made for: traced as the other
    # kind, this pair gave '' where the local CIGAR is '4='.
    q, t = b"TTTTTTTTTTACGT", b"ACGTGGGGGGGGGG"
    kw = dict(gap_open_score=-3, gap_extend_score=-1)
    global_object = mod._prepare_needleman_wunsch_affine_cigar(q, t, **kw)
    local_object = mod._prepare_smith_waterman_affine_cigar(q, t, **kw)
    with pytest.raises(TypeError, match="prepared for global alignment"):
        mod._smith_waterman_affine_cigar_prepared(global_object)
    with pytest.raises(TypeError, match="prepared for local alignment"):
        mod._needleman_wunsch_affine_cigar_prepared(local_object)
    # Each kind's own function still answers.
    assert mod._smith_waterman_affine_cigar_prepared(local_object) == "4="
    assert mod._needleman_wunsch_affine_cigar_prepared(global_object) == \
        mod.needleman_wunsch_cigar(q, t, **kw)


def test_prepared_class_is_opaque(mod):
    with pytest.raises(TypeError):
        mod._PreparedAffineCigar()
    with pytest.raises(TypeError):
        mod._smith_waterman_affine_cigar_prepared(None)
    score_object = mod._prepare_smith_waterman_affine_score(b"ab", b"ab", gap_open_score=-2,
                                                           gap_extend_score=-1)
    with pytest.raises(TypeError):
        mod._needleman_wunsch_affine_cigar_prepared(score_object)


def test_prepare_reads_a_one_shot_iterable_once(mod):
    items = [1, 2, 3, 4, 5, 6]
    prepared = mod._prepare_needleman_wunsch_affine_cigar(
        iter(items), items[:3] + items[4:], gap_open_score=-3, gap_extend_score=-1)
    assert mod._needleman_wunsch_affine_cigar_prepared(prepared) == "3=1D2="

