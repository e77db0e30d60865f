"""Automatic widths run the score kernels in narrower lanes first and rerun a
pair or target one width up when its narrow score is not proven. These tests
put scores exactly at, and just past, the largest score each narrow width
proves (its lane maximum less the largest positive score parameter) and at
the lane maximum itself, with a kernel-width rule that picks a wider width,
and check every route against scores known by construction, the full-matrix
references, or the same call at a requested (exactly run) width."""
import pytest

from inputs import KINDS, make, random_items, results_on_threads, rng_for
from reference import global_score, gotoh_global, local_score, needleman_wunsch, smith_waterman_affine

LANE_MAX = {8: 2**7 - 1, 16: 2**15 - 1, 32: 2**31 - 1}

# (gap_open, gap_extend) in units of the match score: every sign mix that
# keeps the kernels on the striped routes of the pair functions, linear
# (equal) and affine.
NONPOSITIVE_GAPS = [(-1, -1), (-2, -2), (0, 0), (-3, -1), (-1, -3), (-2, 0), (0, -2)]


def local_kwargs(match, mismatch, gap_open, gap_extend, width=None):
    k = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
             gap_extend_score=gap_extend)
    if width:
        k["width"] = width
    return k


def local_scores(mod, q, targets, k):
    out = {
        "pair": [mod.smith_waterman_score(q, t, **k) for t in targets],
        "farrar": [mod.smith_waterman_farrar_score(q, t, **k) for t in targets],
    }
    out["many"] = [int(s) for s in mod.smith_waterman_scores(q, targets, **k)]
    out["farrar many"] = [int(s) for s in mod.smith_waterman_farrar_scores(q, targets, **k)]
    out["top_k"] = [s for _, s, _ in sorted(
        mod.smith_waterman_top_k(q, targets, k=len(targets), **k), key=lambda r: r[2])]
    return out


def core_pair(kind, core, lead=3, tail=2):
    """A query and a target that share only a run of `core` equal symbols:
    with a positive match and no positive mismatch or gap score, the best
    local score is core x match."""
    q = [5, 6] * lead + [0] * core + [7] * tail
    t = [8] * tail + [0] * core + [9, 10] * lead
    return make(kind, q), make(kind, t)


def edge_cores(width, match):
    """Run lengths whose scores sit just under, at and past the narrow width's
    proven limit, and at and past its lane maximum."""
    limit = LANE_MAX[width] - match
    wanted = {limit - match, limit, limit + 1, LANE_MAX[width], LANE_MAX[width] + 1}
    return sorted({-(-s // match) for s in wanted} | {s // match for s in wanted})


@pytest.mark.parametrize("width,match", [(8, 1), (8, 2), (16, 127), (16, 128), (16, 151)])
@pytest.mark.parametrize("gaps", NONPOSITIVE_GAPS)
def test_local_scores_at_the_narrow_limits(mod, width, match, gaps):
    kind = "bytes" if match != 2 else "str1"
    cores = edge_cores(width, match)
    for core in cores:
        # Long enough (over 2**20 cells) that the pair functions try narrow lanes too.
        q, t = core_pair(kind, core, lead=520)
        k = local_kwargs(match, -match, gaps[0] * match, gaps[1] * match)
        for route, got in local_scores(mod, q, [t], k).items():
            assert got == [core * match], (route, core, gaps)


@pytest.mark.parametrize("width,match", [(8, 1), (16, 128)])
def test_batch_with_targets_on_both_sides_of_the_limit(mod, width, match):
    """One batch whose narrow run proves some targets and not others: every
    target keeps its own score and its place."""
    limit = LANE_MAX[width] - match
    cores = [limit // match - 1, limit // match, limit // match + 1, 3,
             LANE_MAX[width] // match + 1, limit // match + 1, 1]
    q = make("bytes", [5, 6] * 3 + [0] * (max(cores) + 2) + [7] * 2)
    targets = [core_pair("bytes", c)[1] for c in cores]
    for gaps in [(-1, -1), (-3, -1)]:
        k = local_kwargs(match, -match, gaps[0] * match, gaps[1] * match)
        for route, got in local_scores(mod, q, targets, k).items():
            assert got == [c * match for c in cores], (route, gaps)


# Sign mixes of (match, mismatch, gap_open, gap_extend), positive gaps too.
SIGNS = [(1, -1, -1, -1), (1, 1, -1, -1), (1, -1, 0, 0), (1, -1, 1, 1), (1, -1, -1, 0),
         (1, -1, 0, -1), (1, 0, 1, -1), (-1, 1, -1, 1), (1, -1, -1, 1), (2, -3, -5, -2),
         (1, -2, -1, -1)]


@pytest.mark.parametrize("signs", SIGNS)
def test_scores_near_the_8_bit_limit_against_references(mod, signs):
    """Related pairs long enough for a 16-bit rule, scaled so that their
    scores fall on either side of what 8-bit lanes prove."""
    rng = rng_for("narrow-8", signs)
    for n, m, scale in [(40, 45, 3), (33, 31, 4), (64, 70, 2), (70, 64, 2)]:
        base = random_items(rng, n, 3)
        other = [x if rng.random() < 0.8 else rng.randrange(3) for x in base[:m]]
        other += random_items(rng, m - len(other), 3)
        kind = rng.choice(KINDS)
        q, t = make(kind, base), make(kind, other)
        p = tuple(s * scale for s in signs)
        k = local_kwargs(*p)
        want = local_score(q, t, p)
        for route, got in local_scores(mod, q, [t], k).items():
            assert got == [want], (route, n, m, p, kind)
        want_global = global_score(q, t, p)
        assert mod.needleman_wunsch_score(q, t, **k) == want_global, (n, m, p, kind)


@pytest.mark.parametrize("signs", SIGNS)
def test_automatic_width_matches_the_rule_width(mod, signs):
    """Random pairs and batches, every input kind, lengths around the lane
    counts, scores scaled to cross the narrow limits: the automatic width
    gives what 64-bit lanes, requested, give."""
    rng = rng_for("narrow-auto", signs)
    for _ in range(6):
        n = rng.choice([15, 16, 17, 31, 32, 33, 63, 64, 65, 100])
        kind = rng.choice(KINDS)
        q_items = random_items(rng, n, 4)
        t_items = [[x if rng.random() < 0.7 else rng.randrange(4) for x in q_items]
                   [: rng.randrange(1, n + 1)] + random_items(rng, rng.randrange(0, 20), 4)
                   for _ in range(4)]
        q = make(kind, q_items)
        targets = [make(kind, t) for t in t_items]
        for scale in (1, 3, 60, 1000):
            p = tuple(s * scale for s in signs)
            auto = local_kwargs(*p)
            fixed = local_kwargs(*p, width=64)
            assert local_scores(mod, q, targets, auto) == local_scores(mod, q, targets, fixed), (
                n, p, kind)
            for t in targets:
                assert (mod.needleman_wunsch_score(q, t, **auto)
                        == mod.needleman_wunsch_score(q, t, **fixed)), (n, p, kind)


def global_scores(mod, q, targets, k):
    out = {"pair": [mod.needleman_wunsch_score(q, t, **k) for t in targets]}
    out["many"] = [int(s) for s in mod.needleman_wunsch_scores(q, targets, **k)]
    return out


# Global affine pairs whose largest H, or whose score and smallest H, sweep
# across what 16-bit lanes prove: (match, mismatch, gap_open, gap_extend),
# the query and the targets' items as functions of a run length k.
GLOBAL_EDGES = [
    # H peaks at k x 128 on the run's diagonal; 16-bit lanes prove up to 32639.
    ((128, -128, -2, -1), range(252, 258),
     lambda k: [0] * k + [3] * 2, lambda k: [0] * k + [4] * 3),
    # The peak is the last cell: no later cell takes it as a predecessor.
    ((128, -128, -2, -1), range(252, 258), lambda k: [0] * k, lambda k: [0] * k),
    ((127, -100, -3, -2), range(255, 260),
     lambda k: [5] + [0] * k, lambda k: [0] * k + [6]),
    # Every pair a mismatch: the score, k x -44, crosses the lane minimum.
    ((5, -44, -16000, -1), range(740, 752),
     lambda k: [0] * k, lambda k: [1] * k),
    ((1, -44, -15000, -2), range(740, 746),
     lambda k: [0] * k, lambda k: [1] * (k - 3)),
]


@pytest.mark.parametrize("edge", range(len(GLOBAL_EDGES)))
def test_global_affine_scores_across_the_16_bit_limits(mod, edge):
    params, lengths, query, target = GLOBAL_EDGES[edge]
    auto = local_kwargs(*params)
    fixed = local_kwargs(*params, width=64)
    for k in lengths:
        q = make("bytes", query(k))
        targets = [make("bytes", target(k)), make("bytes", target(k)[: k // 2]),
                   make("bytes", [0] * 5)]
        want = global_scores(mod, q, targets, fixed)
        assert global_scores(mod, q, targets, auto) == want, (params, k)


@pytest.mark.parametrize("signs", [(1, -1, -1, -1), (2, -3, -5, -2), (1, -2, -2, 0),
                                   (3, -1, 0, -1), (1, -1, 0, 0)])
def test_global_scores_at_8_bit_scale_against_references(mod, signs):
    """Short pairs and batches whose boundary fits 8-bit lanes, so that the
    global trial runs there, checked against the full-matrix reference."""
    rng = rng_for("narrow-global-8", signs)
    for _ in range(8):
        n = rng.choice([3, 10, 31, 32, 33, 40])
        scale = rng.choice([1, 2, 3])
        p = tuple(s * scale for s in signs)
        kind = rng.choice(KINDS)
        q_items = random_items(rng, n, 3)
        t_items = [random_items(rng, rng.randrange(1, 45), 3) for _ in range(3)]
        q = make(kind, q_items)
        targets = [make(kind, t) for t in t_items]
        want = [global_score(q, t, p) for t in targets]
        for route, got in global_scores(mod, q, targets, local_kwargs(*p)).items():
            assert got == want, (route, n, p, kind)


def test_alignment_calls_on_threads_agree_with_one_thread(mod):
    """Large batches and pairs run their kernels with the interpreter lock
    released; calls on several threads at once give what one thread gives."""
    rng = rng_for("threads")
    q = make("bytes", random_items(rng, 300, 4))
    targets = [make("bytes", random_items(rng, rng.randrange(100, 400), 4)) for _ in range(60)]
    long_t = make("bytes", random_items(rng, 600, 4))
    params = [local_kwargs(2, -3, -5, -2), local_kwargs(2, -3, -5, -5)]
    calls = []
    for k in params:
        calls.append(lambda k=k: mod.smith_waterman_score(q, long_t, **k))
        calls.append(lambda k=k: mod.needleman_wunsch_score(q, long_t, **k))
        calls.append(lambda k=k: list(mod.smith_waterman_scores(q, targets, **k)))
        calls.append(lambda k=k: list(mod.needleman_wunsch_scores(q, targets, **k)))
    want = [c() for c in calls]
    results = results_on_threads(calls, threads=4, rounds=3)
    assert all(r == want for r in results)


@pytest.mark.parametrize("n,gap_len", [(100, 40), (100, 3), (300, 60), (300, 9), (64, 31)])
def test_local_affine_vertical_gaps_within_and_across_lanes(mod, n, gap_len):
    """A best local alignment that skips a run of query positions: the
    vertical gap it needs ends within a few segments of its lane, or
    outlives them and crosses lanes."""
    rng = rng_for("vertical", n, gap_len)
    half = (n - gap_len) // 2
    core = random_items(rng, half, 4)
    tail = random_items(rng, n - gap_len - half, 4)
    q = make("bytes", core + [5] * gap_len + tail)
    t = make("bytes", [6, 7] + core + tail + [8])
    for p in [(3, -2, -4, -1), (2, -3, -5, -2), (5, -4, -10, -1), (4, -1, -3, -3)]:
        want = smith_waterman_affine(q, t, *p)
        for w in (None, 32, 64):
            got = local_scores(mod, q, [t], local_kwargs(*p, width=w))
            for route, scores in got.items():
                assert scores == [want], (route, p, w)


@pytest.mark.parametrize("params", [(2, -3, -5, -2), (40, -60, -100, -40), (60, -20, -30, -10),
                                    (5, -4, -10, -1)])
def test_long_pairs_automatic_width_matches_64_bit_lanes(mod, params):
    """Pairs over 2**20 cells, where the pair functions try narrow lanes:
    related and unrelated, with scores that 16-bit lanes hold or not."""
    rng = rng_for("long-pairs", params)
    base = random_items(rng, 1100, 4)
    related = [x if rng.random() < 0.8 else rng.randrange(4) for x in base[:1000]]
    for t_items in (related, random_items(rng, 1050, 4)):
        q, t = make("bytes", base), make("bytes", t_items)
        auto, fixed = local_kwargs(*params), local_kwargs(*params, width=64)
        assert local_scores(mod, q, [t], auto) == local_scores(mod, q, [t], fixed), params
        assert (mod.needleman_wunsch_score(q, t, **auto)
                == mod.needleman_wunsch_score(q, t, **fixed)), params


# Global linear scores. On trial the global linear kernel lets H reach the
# lane minimum (a long pair's boundary rows lie far below it) and proves a
# score only when it stands above what the cells at the minimum could lift it
# to; these tests check the limits of that proof against the row reference.

from reference import needleman_wunsch_rows  # noqa: E402

# A two-byte str alphabet with a curly apostrophe, and the other input kinds.
STR2_QUOTE = "ab\u2019c\u20acd\u0101"


def make_input(kind, items):
    if kind == "str2q":
        return "".join(STR2_QUOTE[i % len(STR2_QUOTE)] for i in items)
    return make(kind, items)


LINEAR_KINDS = ["bytes", "str1", "str2q", "str4", "list", "tuple"]


def linear_kwargs(match, mismatch, gap, width=None):
    k = dict(match_score=match, mismatch_score=mismatch, gap_score=gap)
    if width:
        k["width"] = width
    return k


def assert_global_linear(mod, q, targets, p, want=None, note=""):
    """Every global linear route, at the automatic width and at 64-bit lanes,
    against the reference."""
    if want is None:
        want = [needleman_wunsch_rows(q, t, *p) for t in targets]
    for width in (None, 64):
        for route, got in global_scores(mod, q, targets, linear_kwargs(*p, width)).items():
            assert got == want, (route, width, p, note)


def test_row_reference_matches_the_full_matrix():
    rng = rng_for("nw-rows")
    for _ in range(40):
        q = random_items(rng, rng.randrange(0, 30), 3)
        t = random_items(rng, rng.randrange(0, 30), 3)
        p = (rng.randrange(-3, 4), rng.randrange(-3, 4), rng.randrange(-3, 3))
        assert needleman_wunsch_rows(q, t, *p) == needleman_wunsch(q, t, *p), (q, t, p)


@pytest.mark.parametrize("r", [0, 1, 31, 32, 33, 64, 65, 66])
def test_global_linear_scores_at_the_16_bit_limit(mod, r):
    """1024 matches worth 32 each, then r target items in gaps of -1: scores
    from 32768 - 66 to 32768, across what 16-bit lanes prove (32735) and
    their maximum, on pairs of 2**20 cells and more."""
    q = make("bytes", [0] * 1024)
    t = make("bytes", [0] * 1024 + [1] * r)
    assert_global_linear(mod, q, [t], (32, -32, -1), [32768 - r])


@pytest.mark.parametrize("k", [1021, 1022, 1023, 1024, 1025])
def test_global_linear_peak_at_the_last_cell(mod, k):
    """Equal sequences: the largest H is the last cell, which no cell takes
    as a predecessor; 32 x 1023 = 32736 fits 16-bit lanes, 32 x 1024 does
    not."""
    q = make("bytes", [0] * k)
    t = make("bytes", [0] * k)
    assert_global_linear(mod, q, [t], (32, -5, -3), [32 * k])


@pytest.mark.parametrize("r", [1050, 1055, 1056, 1057, 1058, 1060])
def test_global_linear_scores_crossing_the_16_bit_minimum(mod, r):
    """A pair whose score falls to about -32768 as its target grows; some of
    its cells and boundary lie far below the lane minimum."""
    rng = rng_for("nw-minimum", r)
    base = random_items(rng, 1024, 4)
    q = make("bytes", base)
    t = make("bytes", [x if rng.random() < 0.9 else 5 for x in base] + [6] * r)
    assert_global_linear(mod, q, [t], (1, -1, -32))


RESTART_CASES = [
    # (match, mismatch, gap, extra): the query is `extra` items, then `core`
    # items equal to the target. The exact score is core * match +
    # extra * gap; from the cell at the lane minimum on the query's column,
    # core matches would lift a clamped value above it.
    (1, -1, -1, 200), (1, -1, -1, 150), (2, -1, -1, 140), (1, -2, 0, 300),
    (1, -1, -2, 80),
]


@pytest.mark.parametrize("case", RESTART_CASES)
@pytest.mark.parametrize("core", [60, 100, 127])
def test_global_linear_cells_at_the_8_bit_minimum_do_not_lift_the_score(mod, case, core):
    match, mismatch, gap, extra = case
    q = make("bytes", [7] * extra + [0, 1, 2] * (core // 3) + [0] * (core % 3))
    t = make("bytes", [0, 1, 2] * (core // 3) + [0] * (core % 3))
    other = make("bytes", [7] * 10 + [0] * 20)
    assert_global_linear(mod, q, [t, other, t[: core // 2]], (match, mismatch, gap))


@pytest.mark.parametrize("extra,core", [(40000, 40), (36000, 33), (33000, 40), (20000, 60)])
def test_global_linear_cells_at_the_16_bit_minimum_do_not_lift_the_score(mod, extra, core):
    """The same on long pairs, whose first column reaches -40000."""
    q = make("bytes", [7] * extra + [0, 1] * (core // 2))
    t = make("bytes", [0, 1] * (core // 2))
    p = (1000, -1000, -1)
    want = core // 2 * 2 * 1000 - extra
    assert_global_linear(mod, q, [t], p, [want])
    assert_global_linear(mod, t, [q], p, [want])


@pytest.mark.parametrize("m", [1759, 1760, 1761, 1776, 1777])
def test_global_linear_lane_steps_too_large_for_16_bits(mod, m):
    """Gap -300: the lane step (S - 1) x 300 fits 16 bits up to 1760 query
    items (S = 110) and not past them; the carries across lanes step by
    multiples of S x 300, far beyond 16 bits."""
    rng = rng_for("nw-steps", m)
    base = random_items(rng, m, 4)
    q = make("bytes", base)
    t = make("bytes", [x if rng.random() < 0.85 else rng.randrange(4)
                       for x in base[: m - rng.randrange(0, 60)]])
    assert_global_linear(mod, q, [t], (10, -10, -300))


# Sign mixes (match, mismatch, gap), gap 0 and positive gaps included.
LINEAR_SIGNS = [(1, -1, -1), (2, -3, -5), (1, 1, -1), (1, -1, 0), (-1, 1, -1), (3, 0, -2),
                (1, -1, 1), (2, -1, 3)]


def global_long_pairs_every_kind(mod, gaps, signs):
    """Pairs over 2**20 cells, related and not, of every input kind, scaled
    so that 16-bit lanes hold their scores or not."""
    rng = rng_for("nw-long" if gaps == "linear" else "gotoh-long", signs)
    check = assert_global_linear if gaps == "linear" else assert_global_affine
    base = random_items(rng, 1030, 4)
    related = [x if rng.random() < 0.8 else rng.randrange(4) for x in base[:1020]]
    for scale, t_items in [(1, related), (40, related), (3, random_items(rng, 1040, 4))]:
        kind = rng.choice(LINEAR_KINDS)
        q, t = make_input(kind, base), make_input(kind, t_items)
        p = tuple(s * scale for s in signs)
        check(mod, q, [t], p, note=kind)


@pytest.mark.parametrize("signs", LINEAR_SIGNS)
def test_global_linear_long_pairs_every_kind(mod, signs):
    global_long_pairs_every_kind(mod, "linear", signs)


@pytest.mark.parametrize("signs", LINEAR_SIGNS)
def test_global_linear_batches_every_kind(mod, signs):
    """Short queries and batches (tried in 8- and 16-bit lanes whatever their
    size), lengths around the lane counts, every input kind, scales that put
    the scores on both sides of the narrow limits."""
    rng = rng_for("nw-batch", signs)
    for kind in LINEAR_KINDS:
        n = rng.choice([15, 16, 17, 31, 32, 33, 64, 65, 100])
        q_items = random_items(rng, n, 4)
        t_items = [[x if rng.random() < 0.8 else rng.randrange(4) for x in q_items]
                   [: rng.randrange(1, n + 1)] + random_items(rng, rng.randrange(0, 40), 4)
                   for _ in range(4)] + [[], q_items]
        q = make_input(kind, q_items)
        targets = [make_input(kind, t) for t in t_items]
        for scale in (1, 4, 50, 700):
            p = tuple(s * scale for s in signs)
            assert_global_linear(mod, q, targets, p, note=(kind, n, scale))


@pytest.mark.parametrize("width,match", [(8, 1), (8, 2), (16, 32)])
def test_global_linear_batch_with_targets_on_both_sides_of_the_limit(mod, width, match):
    """One batch whose narrow runs prove some targets and not others: equal
    runs of k matches scoring k x match around the lane's limit, some ending
    in gaps; every target keeps its score and its place."""
    limit = LANE_MAX[width] - match
    ks = [limit // match - 1, limit // match, limit // match + 1, LANE_MAX[width] // match,
          LANE_MAX[width] // match + 1, 3, limit // match + 2]
    q = make("bytes", [0] * max(ks))
    targets = [make("bytes", [0] * k) for k in ks] + [make("bytes", [0] * max(ks) + [1] * 5)]
    p = (match, -match, -1)
    want = [needleman_wunsch_rows(q, t, *p) for t in targets]
    assert_global_linear(mod, q, targets, p, want)


@pytest.mark.parametrize("lead,core,p", [
    (200, 100, (1, -1, -1)), (160, 120, (1, -1, -1)), (130, 60, (2, -2, -3)),
    (1100, 1000, (32, -32, -32)), (1050, 1000, (32, -32, -20)), (1030, 1020, (32, -32, -17)),
])
def test_global_linear_mismatched_lead_then_equal_tail(mod, lead, core, p):
    """A lead of mismatches drives the diagonal below the lane minimum and an
    equal tail climbs back: from a clamped cell the tail would end far above
    the exact score, which the trial must not report."""
    q = make("bytes", [4] * lead + [0, 1, 2, 3] * (core // 4))
    t = make("bytes", [5] * lead + [0, 1, 2, 3] * (core // 4))
    assert_global_linear(mod, q, [t, q], p)


@pytest.mark.parametrize("n", [11, 12, 13, 14])
@pytest.mark.parametrize("p", [(1, -10, -10), (1, -10, -11), (3, -12, -7)])
def test_global_linear_score_just_past_the_8_bit_minimum(mod, n, p):
    """All mismatches: H falls by 10 or so per cell and the score just past
    -128 comes from predecessors above it, so only the score itself shows
    that 8-bit lanes could not hold it."""
    q = make("bytes", [1] * n)
    targets = [make("bytes", [2] * n), make("bytes", [2] * (n - 1)), make("bytes", [1] * n)]
    assert_global_linear(mod, q, targets, p)


# Global affine scores: the same trial and proof, with max(open, extend) as
# the gap score in the bound on what cells at the lane minimum could add.

from reference import gotoh_global_rows  # noqa: E402


def test_affine_row_reference_matches_the_full_matrix():
    rng = rng_for("gotoh-rows")
    for _ in range(60):
        q = random_items(rng, rng.randrange(0, 20), 3)
        t = random_items(rng, rng.randrange(0, 20), 3)
        p = tuple(rng.randrange(-4, 4) for _ in range(4))
        assert gotoh_global_rows(q, t, *p) == gotoh_global(q, t, *p), (q, t, p)


def assert_global_affine(mod, q, targets, p, want=None, note=""):
    """Every global affine route, at the automatic width and at 64-bit lanes,
    against the reference."""
    if want is None:
        want = [gotoh_global_rows(q, t, *p) for t in targets]
    for width in (None, 64):
        for route, got in global_scores(mod, q, targets, local_kwargs(*p, width)).items():
            assert got == want, (route, width, p, note)


@pytest.mark.parametrize("r", [1050, 1056, 1058, 1060])
@pytest.mark.parametrize("gaps", [(-32, -32), (-40, -31), (-20, -35)])
def test_global_affine_scores_crossing_the_16_bit_minimum(mod, r, gaps):
    """Pairs whose score falls to about -32768 as the target grows; some of
    their cells and boundary lie far below the lane minimum."""
    rng = rng_for("gotoh-minimum", r, gaps)
    base = random_items(rng, 1024, 4)
    q = make("bytes", base)
    t = make("bytes", [x if rng.random() < 0.9 else 5 for x in base] + [6] * r)
    assert_global_affine(mod, q, [t], (1, -1) + gaps)


@pytest.mark.parametrize("k", [1021, 1023, 1024, 1025])
def test_global_affine_peak_at_the_last_cell(mod, k):
    """Equal sequences with a boundary far below the lane minimum: the
    largest H is the last cell; 32 x 1023 fits 16-bit lanes, 32 x 1024 not."""
    q = make("bytes", [0] * k)
    assert_global_affine(mod, q, [q], (32, -5, -40, -33), [32 * k])


AFFINE_RESTART_CASES = [
    # (match, mismatch, gap_open, gap_extend, extra): the query is `extra`
    # items, then `core` items equal to the target; from a cell at the lane
    # minimum on the query's column, the core would lift a clamped value
    # above the exact score.
    (1, -1, -1, -1, 200), (1, -1, -3, -1, 150), (2, -1, -1, -2, 140), (1, -2, 0, 0, 300),
    (1, -1, -5, 0, 300), (1, -1, -2, -1, 120), (1, -1, 0, -2, 90),
]


@pytest.mark.parametrize("case", AFFINE_RESTART_CASES)
@pytest.mark.parametrize("core", [60, 127])
def test_global_affine_cells_at_the_8_bit_minimum_do_not_lift_the_score(mod, case, core):
    *p, extra = case
    q = make("bytes", [7] * extra + [0, 1, 2] * (core // 3) + [0] * (core % 3))
    t = make("bytes", [0, 1, 2] * (core // 3) + [0] * (core % 3))
    other = make("bytes", [7] * 10 + [0] * 20)
    assert_global_affine(mod, q, [t, other, t[: core // 2]], tuple(p))
    assert_global_affine(mod, t, [q], tuple(p))


@pytest.mark.parametrize("extra,core,gaps", [
    (40000, 40, (-1, -1)), (36000, 34, (-3, -1)), (20000, 60, (-1, -2)), (33000, 40, (0, -1)),
])
def test_global_affine_cells_at_the_16_bit_minimum_do_not_lift_the_score(mod, extra, core,
                                                                         gaps):
    """The same on long pairs, whose first column reaches -40000, and with the
    sides swapped (the top row there)."""
    q = make("bytes", [7] * extra + [0, 1] * (core // 2))
    t = make("bytes", [0, 1] * (core // 2))
    p = (1000, -1000) + gaps
    want = [gotoh_global_rows(q, t, *p)]
    assert_global_affine(mod, q, [t], p, want)
    assert_global_affine(mod, t, [q], p, want)


@pytest.mark.parametrize("lead,gap,p", [
    (200, 100, (1, -1, -2, -1)), (130, 60, (2, -2, -1, -3)), (150, 90, (1, -1, 0, -1)),
    (1100, 900, (32, -32, -40, -30)), (1050, 1000, (32, -32, -20, -33)),
])
def test_global_affine_long_gap_after_a_restart(mod, lead, gap, p):
    """A lead of mismatches drives the diagonal below the lane minimum, then
    an equal stretch climbs back, a long gap follows and the tail matches:
    from a clamped cell the path would end far above the exact score."""
    core = [0, 1, 2, 3] * 30
    q = make("bytes", [4] * lead + core + [6] * gap + core)
    t = make("bytes", [5] * lead + core + core)
    assert_global_affine(mod, q, [t, q], p)
    assert_global_affine(mod, t, [q], p)


@pytest.mark.parametrize("m", [1759, 1760, 1761, 1777])
def test_global_affine_lane_steps_too_large_for_16_bits(mod, m):
    """Extend -300: the lane step (S - 1) x 300 fits 16 bits up to 1760 query
    items (S = 110) and not past them."""
    rng = rng_for("gotoh-steps", m)
    base = random_items(rng, m, 4)
    q = make("bytes", base)
    t = make("bytes", [x if rng.random() < 0.85 else rng.randrange(4)
                       for x in base[: m - rng.randrange(0, 60)]])
    assert_global_affine(mod, q, [t], (10, -10, -200, -300))


# Sign mixes (match, mismatch, gap_open, gap_extend): open above and below
# extend, zeros, and positive gaps (never tried narrow).
AFFINE_SIGNS = [(1, -1, -2, -1), (2, -3, -5, -2), (1, -1, -1, -3), (1, 1, -1, 0),
                (1, -1, 0, -1), (-1, 1, -2, -1), (3, 0, -2, -2), (1, -1, 1, -1),
                (1, -1, -1, 1), (2, -1, 3, 2)]


@pytest.mark.parametrize("signs", AFFINE_SIGNS)
def test_global_affine_long_pairs_every_kind(mod, signs):
    global_long_pairs_every_kind(mod, "affine", signs)


@pytest.mark.parametrize("signs", AFFINE_SIGNS)
def test_global_affine_batches_every_kind(mod, signs):
    """Short queries and batches (tried in 8- and 16-bit lanes whatever their
    size), lengths around the lane counts, every input kind, scales that put
    the scores and boundaries on both sides of the narrow limits."""
    rng = rng_for("gotoh-batch", signs)
    for kind in LINEAR_KINDS:
        n = rng.choice([15, 16, 17, 31, 32, 33, 64, 65, 100])
        q_items = random_items(rng, n, 4)
        t_items = [[x if rng.random() < 0.8 else rng.randrange(4) for x in q_items]
                   [: rng.randrange(1, n + 1)] + random_items(rng, rng.randrange(0, 40), 4)
                   for _ in range(4)] + [[], q_items, random_items(rng, 300, 4)]
        q = make_input(kind, q_items)
        targets = [make_input(kind, t) for t in t_items]
        for scale in (1, 4, 50, 700):
            p = tuple(s * scale for s in signs)
            assert_global_affine(mod, q, targets, p, note=(kind, n, scale))


@pytest.mark.parametrize("n", [11, 12, 13, 14])
@pytest.mark.parametrize("p", [(1, -10, -10, -10), (1, -10, -15, -9), (3, -12, -3, -8)])
def test_global_affine_score_just_past_the_8_bit_minimum(mod, n, p):
    """All mismatches: the score just past -128 comes from predecessors above
    it, so only the score itself shows that 8-bit lanes could not hold it."""
    q = make("bytes", [1] * n)
    targets = [make("bytes", [2] * n), make("bytes", [2] * (n - 1)), make("bytes", [1] * n)]
    assert_global_affine(mod, q, targets, p)


@pytest.mark.parametrize("linear", [False, True])
def test_global_batch_whose_first_targets_fail_narrow(mod, linear):
    """Forty unrelated targets that 8-bit lanes cannot prove, then targets
    they can: the batch gives up its 8-bit trials part way, and every target
    keeps its exact score and its place."""
    rng = rng_for("nw-odds", linear)
    q_items = random_items(rng, 60, 4)
    t_items = [random_items(rng, rng.randrange(100, 200), 4) for _ in range(40)]
    t_items += [q_items[: rng.randrange(20, 61)] for _ in range(8)] + [q_items]
    q = make("bytes", q_items)
    targets = [make("bytes", t) for t in t_items]
    if linear:
        assert_global_linear(mod, q, targets, (1, -1, -1))
    else:
        assert_global_affine(mod, q, targets, (1, -1, -2, -1))


@pytest.mark.parametrize("width,match", [(8, 1), (8, 2), (16, 127), (16, 151)])
@pytest.mark.parametrize("gap", [-1, 0, -3])
def test_local_linear_cigar_at_the_narrow_limits(mod, width, match, gap):
    # The linear local CIGAR's fill runs in the narrowest lanes its best
    # score proves; the run of equal symbols is the one best alignment.
    cores = edge_cores(width, match)
    for core in cores:
        # Kinds whose symbols of the leads stay distinct (see core_pair).
        kind = ("bytes", "str1")[core % 2]
        q, t = core_pair(kind, core, lead=520)
        k = dict(match_score=match, mismatch_score=-match, gap_score=gap * match)
        assert mod.smith_waterman_cigar(q, t, **k) == f"{core}=", (core, kind)
        info = mod.smith_waterman_path_info(q, t, **k)
        assert (info.score, info.cigar, info.query_end - info.query_start) == \
            (core * match, f"{core}=", core), (core, kind)


@pytest.mark.parametrize("params", [(2, -1, -1), (1, -1, 0), (3, -2, -2), (40, -1, -1),
                                    (100, -120, -50), (1, 0, -1)])
@pytest.mark.parametrize("similar", [False, True])
def test_local_linear_cigar_automatic_width_matches_the_rule_width(mod, params, similar):
    # Over 2**20 cells: the automatic width tries narrow lanes, a requested
    # width runs as it is; both must write the same CIGAR.
    match, mismatch, gap = params
    rng = rng_for("local linear cigar widths", params, similar)
    q = random_items(rng, 1100)
    t = [x if rng.random() < 0.8 else rng.randrange(4) for x in q] if similar \
        else random_items(rng, 1000)
    kind = KINDS[rng.randrange(len(KINDS))]
    q, t = make(kind, q), make(kind, t)
    k = dict(match_score=match, mismatch_score=mismatch, gap_score=gap)
    want = mod.smith_waterman_cigar(q, t, width=64, **k)
    assert mod.smith_waterman_cigar(q, t, **k) == want
    # The path information and the path take the same fill.
    fields = ("score", "query_start", "query_end", "target_start", "target_end")
    info = mod.smith_waterman_path_info(q, t, **k)
    wide = mod.smith_waterman_path_info(q, t, width=64, **k)
    assert [getattr(info, f) for f in fields + ("cigar",)] == \
        [getattr(wide, f) for f in fields + ("cigar",)]
    path = mod.smith_waterman_path(q, t, **k)
    wide = mod.smith_waterman_path(q, t, width=64, **k)
    assert [getattr(path, f) for f in fields + ("operations",)] == \
        [getattr(wide, f) for f in fields + ("operations",)]
    assert (path.aligned_query, path.aligned_target) == (wide.aligned_query, wide.aligned_target)


@pytest.mark.parametrize("n,gap_len", [(100, 40), (100, 3), (300, 60), (300, 9), (64, 31),
                                       (130, 1)])
@pytest.mark.parametrize("params", [(3, -2, -1), (2, -3, -2), (1, -1, 0), (4, -1, -3)])
def test_local_linear_cigar_vertical_gaps_across_lanes(mod, n, gap_len, params):
    """The linear local CIGAR through a run of skipped query positions, at
    every lane width (8 and 16 bits by the width rule at these lengths): its
    cross-lane gap passes end early, and a vertical gap that ties a
    horizontal one still takes the cell."""
    from reference import linear_traceback_cigar
    match, mismatch, gap = params
    rng = rng_for("linear vertical", n, gap_len, params)
    half = (n - gap_len) // 2
    core = random_items(rng, half, 4)
    tail = random_items(rng, n - gap_len - half, 4)
    for q, t in [(core + [5] * gap_len + tail, [6, 7] + core + tail + [8]),
                 ([6] + core + tail, core + [5] * gap_len + tail + [7])]:
        want = linear_traceback_cigar(q, t, match, mismatch, gap, local=True)[5]
        for w in (None, 16, 32, 64):
            k = dict(match_score=match, mismatch_score=mismatch, gap_score=gap)
            try:
                got = mod.smith_waterman_cigar(make("bytes", q), make("bytes", t), width=w, **k)
            except ValueError:
                continue  # narrower than the rule's width
            assert got == want, (w, params)
