"""CIGARs of long alignments on the routes that bound memory: the
checkpointed affine CIGARs (local and global), the linear-gap global CIGAR
with its divide and conquer, and the linear-space local CIGAR. Each is
compared with a full-matrix traceback written from the recurrences, and
re-scored where a CIGAR run can be re-scored (gap open <= gap extend)."""
import functools

import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import (affine_traceback_cigar, cigar_operations, linear_space_local_cigar,
                       linear_traceback_cigar, rescore_cigar)

# (match, mismatch, gap_open, gap_extend), every sign, open below, equal to
# and above extend.
AFFINE_PARAMS = [
    (2, -1, -3, -1),
    (2, -2, -1, -3),
    (1, -1, -1, -1),
    (3, -2, -4, 0),
    (2, -1, 0, -1),
    (1, 0, 1, -1),
    (1, -1, -2, 1),
    (-1, 1, -1, -1),
    (5, -4, -10, -1),
]


def random_pair(rng, n, m, alphabet=4):
    q = random_items(rng, n, alphabet)
    if m is None:
        return q, mutate(rng, q, max(1, n // 5), alphabet)
    return q, random_items(rng, m, alphabet)


def check_rescored(q, t, cigar, ref, params):
    match, mismatch, gap_open, gap_extend = params
    score, q0, q1, t0, t1, _ = ref
    got, used_q, used_t = rescore_cigar(q, t, q0, t0, cigar, match, mismatch, gap_open,
                                        gap_extend)
    assert (used_q, used_t) == (q1 - q0, t1 - t0)
    if gap_open <= gap_extend:
        assert got == score


# ---------------------------------------------------------------- checkpointed

@pytest.mark.parametrize("q, t, local, cigar", [
    ("", "", True, ""),
    ("ACGT", "", True, ""),
    ("", "ACGT", True, ""),
    ("AAAA", "CCCC", True, ""),
    ("ACGTACGT", "ACGTACGT", True, "8="),
    ("ACGT", "TTACGTTT", True, "4="),
    ("ACGT", "ACGGT", True, "2=1I2="),
    ("ACGTACGT", "ACGTTACGT", True, "3=1I5="),
    ("", "", False, ""),
    ("", "abc", False, "3I"),
    ("abc", "", False, "3D"),
    ("AAAA", "CCCC", False, "4X"),
    ("ACGT", "ACGGT", False, "2=1I2="),
    ("ACGT", "AGT", False, "1=1D2="),
    ("AC", "ACGT", False, "2=2I"),
    ("ACGT", "TTACGTTT", False, "2I3=2I1="),
])
def test_checkpointed_reference_values(mod, q, t, local, cigar):
    fn = (mod._smith_waterman_affine_checkpointed_cigar if local
          else mod._needleman_wunsch_affine_checkpointed_cigar)
    assert fn(q, t) == cigar
    assert fn(q, t, width=64) == cigar
    assert fn(q.encode(), t.encode()) == cigar


def test_checkpointed_open_cheaper_than_extend(mod):
    # A gap reopened right after a gap merges into one run that cannot be
    # re-scored as one gap.
    q, t = [0, 1, 1, 0], [0, 0]
    fn = mod._needleman_wunsch_affine_checkpointed_cigar
    assert fn(q, t, match_score=2, mismatch_score=-2, gap_open_score=-1,
              gap_extend_score=-3) == "1=2D1="
    assert affine_traceback_cigar(q, t, 2, -2, -1, -3)[0] == 2
    assert fn(q, t, match_score=2, mismatch_score=-2, gap_open_score=-3,
              gap_extend_score=-1) == "1=2D1="


@pytest.mark.parametrize("local", [True, False])
@pytest.mark.parametrize("params", AFFINE_PARAMS)
def test_checkpointed_equals_full_matrix(mod, local, params):
    fn = (mod._smith_waterman_affine_checkpointed_cigar if local
          else mod._needleman_wunsch_affine_checkpointed_cigar)
    match, mismatch, gap_open, gap_extend = params
    rng = rng_for("checkpointed", local, params)
    # Lengths around the checkpoint rows of short targets (128 rows).
    shapes = [(1, 1), (3, 7), (17, 5), (40, 33), (127, 6), (128, 9), (129, 4),
              (260, 5), (33, 37)]
    for n, m in shapes:
        for similar in (False, True):
            q, t = random_pair(rng, n, None if similar else m)
            kind = KINDS[rng.randrange(len(KINDS))]
            ref = affine_traceback_cigar(q, t, match, mismatch, gap_open, gap_extend, local)
            got = fn(make(kind, q), make(kind, t), match_score=match, mismatch_score=mismatch,
                     gap_open_score=gap_open, gap_extend_score=gap_extend)
            assert got == ref[5], (kind, n, m, q, t)
            check_rescored(q, t, got, ref, params)


def long_target_case():
    rng = rng_for("checkpointed long")
    t = random_items(rng, 4100)
    return tuple(t[1000:1025] + [9] * 12 + t[1025:1050]), tuple(t)


@functools.lru_cache(maxsize=None)
def long_target_reference(local):
    q, t = long_target_case()
    return affine_traceback_cigar(q, t, 2, -1, -3, -1, local)


@pytest.mark.parametrize("local", [True, False])
def test_checkpointed_long_target_blocks(mod, local):
    # Targets of 4096 items and more: blocks of 16 rows or more, and a
    # vertical gap that crosses checkpoint rows stays one run.
    fn = (mod._smith_waterman_affine_checkpointed_cigar if local
          else mod._needleman_wunsch_affine_checkpointed_cigar)
    q, t = long_target_case()
    ref = long_target_reference(local)
    got = fn(q, t, gap_open_score=-3, gap_extend_score=-1)
    assert got == ref[5]
    assert "12D" in got or not local



# ------------------------------------------------------- linear-gap global

LINEAR_PARAMS = [(2, -1, -1), (1, -1, 0), (3, -2, -2), (1, 1, -1), (0, -1, -1), (-1, -2, -1)]


@pytest.mark.parametrize("q, t, cigar", [
    ("A", "AA", "1I1="),
    ("AA", "A", "1D1="),
    ("ACGT", "AGT", "1=1D2="),
    ("GATTACA", "GCATGCU", "1=1I1=1D1=1X1=1X"),
    ("", "abc", "3I"),
    ("abc", "", "3D"),
    ("", "", ""),
])
def test_global_linear_reference_values(mod, q, t, cigar):
    for fn in (mod.needleman_wunsch_cigar, mod.needleman_wunsch_trade_cigar):
        assert fn(q, t) == cigar
        assert fn(list(q), tuple(t), width=64) == cigar


@pytest.mark.parametrize("params", LINEAR_PARAMS)
def test_global_linear_equals_full_matrix(mod, params):
    match, mismatch, gap = params
    rng = rng_for("global linear", params)
    for n, m in [(1, 1), (5, 9), (31, 33), (64, 70), (90, 3)]:
        for similar in (False, True):
            q, t = random_pair(rng, n, None if similar else m)
            kind = KINDS[rng.randrange(len(KINDS))]
            ref = linear_traceback_cigar(q, t, match, mismatch, gap)
            got = mod.needleman_wunsch_cigar(make(kind, q), make(kind, t), match_score=match,
                                             mismatch_score=mismatch, gap_score=gap)
            assert got == ref[5], (kind, q, t)


@pytest.mark.parametrize("n, m", [(4095, 4097), (4096, 4096), (5000, 3357), (1, 30000),
                                  (2, 20000)])
@pytest.mark.parametrize("params", [(2, -1, -1), (1, -1, 0)])
def test_global_linear_divide_and_conquer_is_optimal(mod, n, m, params):
    # 4095 x 4097 is the last full-matrix size, 4096 x 4096 the first one
    # split; the striped score kernel is the oracle for the optimum.
    match, mismatch, gap = params
    rng = rng_for("divide and conquer", n, m, params)
    q, t = random_pair(rng, n, m if n < 3 else None)
    t = t[:m] + random_items(rng, max(0, m - len(t)))
    kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap)
    cigar = mod.needleman_wunsch_cigar(bytes(q), bytes(t), **kw)
    score, used_q, used_t = rescore_cigar(q, t, 0, 0, cigar, match, mismatch, gap)
    assert (used_q, used_t) == (len(q), len(t))
    assert score == mod.needleman_wunsch_score(bytes(q), bytes(t), **kw)


# -------------------------------------------------------- linear-space local

@pytest.mark.parametrize("q, t, kwargs, cigar", [
    ("", "abc", {}, ""),
    ("abc", "", {}, ""),
    ("abc", "xyz", {}, ""),
    ("xxABCyy", "zABCz", {}, "3="),
    ("ABAB", "AB", {}, "2="),
    ("GATTACA", "GCATGCU", {}, "1=1I2="),
    ("ACGT", "AGT", {}, "1=1D2="),
    ("AXB", "AB", {"gap_score": 0}, "1=1D1="),
    ("abc", "abc", {"match_score": -1}, ""),
])
def test_trade_reference_values(mod, q, t, kwargs, cigar):
    assert mod.smith_waterman_trade_cigar(q, t, **kwargs) == cigar
    assert mod.smith_waterman_trade_cigar(q.encode(), t.encode(), width=64, **kwargs) == cigar


@pytest.mark.parametrize("kwargs", [
    {"gap_score": 1},
    {"gap_open_score": -3, "gap_extend_score": -1},
    {"gap_open_score": -1, "gap_extend_score": -2},
])
def test_trade_other_gaps_take_the_router(mod, kwargs):
    rng = rng_for("trade router", sorted(kwargs.items()))
    for n, m in [(0, 4), (6, 9), (40, 35)]:
        q, t = random_pair(rng, n, m)
        q, t = make("str2", q), make("str2", t)
        assert (mod.smith_waterman_trade_cigar(q, t, **kwargs)
                == mod.smith_waterman_cigar(q, t, **kwargs))


@pytest.mark.parametrize("params", LINEAR_PARAMS[:3] + [(5, -4, -3), (1, 0, 0)])
def test_trade_is_a_best_local_alignment(mod, params):
    match, mismatch, gap = params
    rng = rng_for("trade", params)
    for n, m in [(1, 1), (7, 5), (30, 41), (70, 65), (120, 9)]:
        for similar in (False, True):
            q, t = random_pair(rng, n, None if similar else m)
            kind = KINDS[rng.randrange(len(KINDS))]
            best, _, q_end, _, t_end, _ = linear_traceback_cigar(q, t, match, mismatch, gap,
                                                                 local=True)
            got = mod.smith_waterman_trade_cigar(make(kind, q), make(kind, t), match_score=match,
                                                 mismatch_score=mismatch, gap_score=gap)
            if best == 0:
                assert got == ""
                continue
            # Ends at the first best cell in row-major order, which the
            # full-matrix reference also ends at.
            runs = cigar_operations(got)
            used_q = sum(op in "=XD" for op in runs)
            used_t = sum(op in "=XI" for op in runs)
            score, uq, ut = rescore_cigar(q, t, q_end - used_q, t_end - used_t, got, match,
                                          mismatch, gap)
            assert (score, uq, ut) == (best, used_q, used_t), (kind, q, t, got)
            assert runs[0] in "=X" and runs[-1] in "=X"


def test_trade_reads_a_one_shot_input_once(mod):
    got = mod.smith_waterman_trade_cigar(iter("xxABCyy"), (c for c in "zABCz"))
    assert got == "3="


@pytest.mark.parametrize("similar", [False, True])
@pytest.mark.parametrize("params", [(2, -1, -3, -1), (3, -2, -2, -2), (1, -1, -4, 0)])
def test_long_pairs_rescore_to_the_striped_scores(mod, similar, params):
    # Beyond the Python references' reach: many checkpoint blocks and
    # recursion levels; every CIGAR covers its ranges and re-scores to the
    # score kernels' answer.
    match, mismatch, gap_open, gap_extend = params
    rng = rng_for("long pairs", similar, params)
    q, t = random_pair(rng, 2100, None if similar else 1900)
    q, t = bytes(q), bytes(t)
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
              gap_extend_score=gap_extend)
    cigar = mod._needleman_wunsch_affine_checkpointed_cigar(q, t, **kw)
    assert rescore_cigar(q, t, 0, 0, cigar, match, mismatch, gap_open, gap_extend) == (
        mod.needleman_wunsch_score(q, t, **kw), len(q), len(t))
    local_calls = [mod._smith_waterman_affine_checkpointed_cigar]
    if gap_open == gap_extend:
        local_calls.append(mod.smith_waterman_trade_cigar)
    # Every local route ends at the first best cell in row-major order, the
    # end the path information reports.
    path = mod.smith_waterman_path_info(q, t, **kw)
    assert path.score == mod.smith_waterman_score(q, t, **kw)
    for fn in local_calls:
        cigar = fn(q, t, **kw)
        ops = cigar_operations(cigar)
        used_q, used_t = sum(op in "=XD" for op in ops), sum(op in "=XI" for op in ops)
        assert rescore_cigar(q, t, path.query_end - used_q, path.target_end - used_t, cigar,
                             match, mismatch, gap_open, gap_extend) == (
            path.score, used_q, used_t), fn.__name__


# Scores whose passes cross a lane limit at the lengths below: 120 per symbol
# puts the global passes of 16-bit lanes at their limit near 273 symbols
# together and the local ones near 272 matches; -128 and 127 are the 8-bit
# limits.
LANE_LIMIT_PARAMS = [(2, -1, -1), (1, -1, 0), (3, -2, -2), (120, -7, -3), (1, -120, -120),
                     (127, -128, -1), (5, -4, -3)]


@pytest.mark.parametrize("params", LANE_LIMIT_PARAMS)
def test_trade_equals_the_linear_space_reference(mod, params):
    # The whole route written out in Python: end cell, start cell, and the
    # split of every divide-and-conquer level, so a pass that is off by one
    # cell anywhere changes the text.
    match, mismatch, gap = params
    rng = rng_for("trade reference", params)
    for n, m in [(1, 1), (1, 40), (16, 17), (33, 31), (64, 65), (150, 131), (275, 270),
                 (290, 330)]:
        for similar in (False, True):
            q, t = random_pair(rng, n, None if similar else m, rng.choice([2, 4, 20]))
            kind = KINDS[rng.randrange(len(KINDS))]
            q, t = make(kind, q), make(kind, t)
            want = linear_space_local_cigar(q, t, match, mismatch, gap)
            got = mod.smith_waterman_trade_cigar(q, t, match_score=match, mismatch_score=mismatch,
                                                 gap_score=gap)
            assert got == want, (kind, n, m, similar)


@pytest.mark.parametrize("similar", [False, True])
def test_trade_narrow_trials_equal_the_reference(mod, similar):
    # Over a million cells the best cell is searched in 8-bit lanes first:
    # an unrelated pair stays below their limit, a similar one passes it.
    rng = rng_for("trade trials", similar)
    q, t = random_pair(rng, 1100, None if similar else 1000)
    want = linear_space_local_cigar(q, t, 2, -1, -1)
    assert mod.smith_waterman_trade_cigar(bytes(q), bytes(t)) == want
    assert mod.smith_waterman_trade_cigar(bytes(q), bytes(t), width=64) == want


@pytest.mark.parametrize("local", [True, False])
@pytest.mark.parametrize("params", AFFINE_PARAMS[:7] + [(120, -7, -11, -3), (120, -120, -120, -120),
                                                        (3, -2, 0, 0), (127, -1, -128, -1)])
def test_checkpointed_striped_forward_equals_full_matrix(mod, local, params):
    # Shapes whose forward pass runs striped (64 target items or more), with
    # lane counts and segment ends on both sides; at 120 per symbol, 136 + 136
    # items put the 16-bit lanes at the edge of what the striped pass takes
    # and 137 + 136 just past it (the scalar rows run).
    fn = (mod._smith_waterman_affine_checkpointed_cigar if local
          else mod._needleman_wunsch_affine_checkpointed_cigar)
    match, mismatch, gap_open, gap_extend = params
    rng = rng_for("checkpointed striped", local, params)
    for n, m in [(130, 129), (64, 257), (136, 136), (137, 136), (20, 1000)]:
        for similar in (False, True):
            q, t = random_pair(rng, n, None if similar else m)
            kind = KINDS[rng.randrange(len(KINDS))]
            q, t = make(kind, q), make(kind, t)
            ref = affine_traceback_cigar(q, t, match, mismatch, gap_open, gap_extend, local)
            got = fn(q, t, match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                     gap_extend_score=gap_extend)
            assert got == ref[5], (kind, n, m, similar)
