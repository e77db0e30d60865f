"""Automatic widths run the score kernels in narrower lanes first and rerun a
pair or target one width up when its narrow score is not proven. These tests
put scores exactly at, and just past, the largest score each narrow width
proves (its lane maximum less the largest positive score parameter) and at
the lane maximum itself, with a kernel-width rule that picks a wider width,
and check every route against scores known by construction, the full-matrix
references, or the same call at a requested (exactly run) width."""
import pytest

from inputs import KINDS, make, random_items, rng_for
from reference import gotoh_global, needleman_wunsch, smith_waterman_affine, smith_waterman_linear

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


def local_ref(q, t, p):
    if p[2] == p[3]:
        return smith_waterman_linear(q, t, p[0], p[1], p[2])
    return smith_waterman_affine(q, t, *p)


def global_ref(q, t, p):
    if p[2] == p[3]:
        return needleman_wunsch(q, t, p[0], p[1], p[2])
    return gotoh_global(q, t, *p)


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
        want = local_ref(q, t, p)
        for route, got in local_scores(mod, q, [t], k).items():
            assert got == [want], (route, n, m, p, kind)
        want_global = global_ref(q, t, p)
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
        want = [global_ref(q, t, p) for t in targets]
        for route, got in global_scores(mod, q, targets, local_kwargs(*p)).items():
            assert got == want, (route, n, p, kind)


def test_alignment_calls_on_threads_agree_with_one_thread(mod):
    """Large batches and pairs run their kernels with the interpreter lock
    released; calls on several threads at once give what one thread gives."""
    import threading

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
    got = [[None] * len(calls) for _ in range(4)]

    def work(slot):
        for _ in range(3):
            for i, c in enumerate(calls):
                got[slot][i] = c()

    threads = [threading.Thread(target=work, args=(s,)) for s in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(g == want for g in got)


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
