"""smith_waterman_path and needleman_wunsch_path, and the record classes.

The paths are compared with the full-matrix tracebacks of reference.py, which
follow the same tie rules. Linear paths must match them exactly in both
modules; affine paths too in _vexb (full-matrix kernels), while _vexa's
striped affine traceback may break ties differently across lane boundaries,
so there the score, the end cell and the re-scored operations are compared.
"""
import pytest

import reference
from inputs import KINDS, make, mutate, random_items, rng_for

LINEAR = [(2, -1, -1), (1, -1, 0), (3, 1, -2), (2, -1, 1), (1, 1, -1), (5, -3, -4)]
AFFINE = [(2, -1, -3, -1), (2, -1, -1, -3), (1, -1, 2, 3), (2, -1, -2, 0), (1, -5, -2, -1),
          (3, -2, -5, -2)]
# Around the segment and lane boundaries of every width (32, 16, 8, 4 lanes).
LENGTHS = [0, 1, 3, 4, 5, 8, 9, 16, 17, 31, 32, 33, 64, 65]


def is_vexa(mod):
    return mod.__name__.endswith("_vexa")


def widths_for(*lengths_and_scores):
    return [None, 8, 16, 32, 64]


def call(fn, q, t, scores, width=None):
    if len(scores) == 3:
        m, x, g = scores
        return fn(q, t, match_score=m, mismatch_score=x, gap_score=g, width=width)
    m, x, o, e = scores
    return fn(q, t, match_score=m, mismatch_score=x, gap_open_score=o, gap_extend_score=e,
              width=width)


def reference_path(q, t, scores, local):
    """(score, query_start, query_end, target_start, target_end, operations)."""
    if len(scores) == 3:
        got = reference.linear_traceback_cigar(q, t, *scores, local=local)
    else:
        got = reference.affine_traceback_cigar(q, t, *scores, local=local)
    return got[:5] + (reference.cigar_operations(got[5]),)


def rendered(x, start, operations, gap_op):
    """The aligned sequence a path gives for one side."""
    items = list(x) if not isinstance(x, (bytes, str)) else x
    out, i = [], start
    for op in operations:
        if op == gap_op:
            out.append(None)
        else:
            out.append(items[i])
            i += 1
    if isinstance(x, bytes):
        return bytes(ord("-") if c is None else c for c in out)
    if isinstance(x, str):
        return "".join("-" if c is None else c for c in out)
    return tuple(out)


def best_split_score(q, t, query_start, target_start, ops, match, mismatch, open_):
    a, b = reference.symbols(q), reference.symbols(t)
    i, j, total = query_start, target_start, 0
    for op in ops:
        if op in "=X":
            total += match if a[i] == b[j] else mismatch
            i, j = i + 1, j + 1
        else:
            total += open_
            i, j = (i + 1, j) if op == "D" else (i, j + 1)
    return total


def check_result(r, q, t, scores, local, exact):
    want = reference_path(q, t, scores, local)
    qlen, tlen = len(q), len(t)
    got = (r.score, r.query_start, r.query_end, r.target_start, r.target_end, r.operations)
    if exact:
        assert got == want
    else:
        assert r.score == want[0]
        assert (r.query_end, r.target_end) == (want[2], want[4])
        if not local:
            assert (r.query_start, r.target_start) == (0, 0)
    ops = r.operations
    assert sum(op != "I" for op in ops) == r.query_end - r.query_start
    assert sum(op != "D" for op in ops) == r.target_end - r.target_start
    assert r.query_end <= qlen and r.target_end <= tlen
    open_, extend = (scores[2], scores[2]) if len(scores) == 3 else scores[2:]
    if open_ <= extend:
        total, used_q, used_t = reference.rescore_cigar(
            q, t, r.query_start, r.target_start, reference.cigar_text(ops), scores[0], scores[1],
            open_, extend)
        assert (total, used_q, used_t) == (r.score, r.query_end - r.query_start,
                                           r.target_end - r.target_start)
    else:
        # An opening cheaper than an extension may reopen a gap right after
        # one, which the operations cannot show: each run of k gap positions
        # is worth at most k openings, exactly that in a local path (the
        # global border runs are single gaps).
        best = best_split_score(q, t, r.query_start, r.target_start, ops, scores[0],
                                scores[1], open_)
        assert best == r.score if local else best >= r.score
    assert r.aligned_query == rendered(q, r.query_start, ops, "I")
    assert r.aligned_target == rendered(t, r.target_start, ops, "D")
    if not isinstance(q, (bytes, str)):
        items = list(q)
        i = r.query_start
        for op, item in zip(ops, r.aligned_query):
            if op != "I":
                assert item is items[i]
                i += 1


def pairs(kind, seed):
    rng = rng_for("paths", kind, seed)
    for n in LENGTHS:
        a = random_items(rng, n)
        yield make(kind, a), make(kind, mutate(rng, a, 1 + n // 8))
        yield make(kind, a), make(kind, random_items(rng, rng.choice(LENGTHS)))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", LINEAR)
def test_linear_paths_match_reference(mod, kind, scores):
    for q, t in pairs(kind, scores):
        for local, fn in ((True, mod.smith_waterman_path), (False, mod.needleman_wunsch_path)):
            check_result(call(fn, q, t, scores), q, t, scores, local, exact=True)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", AFFINE)
def test_affine_paths_match_reference(mod, kind, scores):
    exact = not is_vexa(mod)
    for q, t in pairs(kind, scores):
        for local, fn in ((True, mod.smith_waterman_path), (False, mod.needleman_wunsch_path)):
            check_result(call(fn, q, t, scores), q, t, scores, local, exact)


@pytest.mark.parametrize("scores", LINEAR[:4] + AFFINE[:3])
@pytest.mark.parametrize("width", [8, 16, 32, 64])
def test_every_width(mod, scores, width):
    """Requested widths run the wider kernel instances; a width below the
    automatic one is refused."""
    rng = rng_for("widths", scores, width)
    exact = len(scores) == 3 or not is_vexa(mod)
    for n in (1, 4, 5, 8, 9, 16, 17, 32, 33, 40):
        a = random_items(rng, n)
        q, t = make("bytes", a), make("bytes", mutate(rng, a, 3))
        for local, fn in ((True, mod.smith_waterman_path), (False, mod.needleman_wunsch_path)):
            try:
                r = call(fn, q, t, scores, width)
            except ValueError as e:
                assert "narrower" in str(e)
                continue
            check_result(r, q, t, scores, local, exact)


def test_long_vertical_runs(mod):
    """Runs of 'D' that cross several segments and lanes."""
    for width in (None, 16, 64):
        for n in (40, 70, 130):
            q = b"AC" + b"G" * n + b"TT"
            t = b"ACTT"
            for scores in ((2, -1, -1), (2, -1, 0), (3, -1, -4, -1), (2, -1, -2, 0)):
                for local, fn in ((True, mod.smith_waterman_path),
                                  (False, mod.needleman_wunsch_path)):
                    exact = len(scores) == 3 or not is_vexa(mod)
                    check_result(call(fn, q, t, scores, width), q, t, scores, local, exact)


# Reference values.

def test_defaults_take_the_linear_route(mod):
    r = mod.smith_waterman_path(b"ACGT", b"ACGT")
    assert (r.score, r.query_start, r.query_end, r.target_start, r.target_end) == (8, 0, 4, 0, 4)
    assert r.operations == "====" and r.aligned_query == b"ACGT" == r.aligned_target


@pytest.mark.parametrize("query, target, kwargs, want", [
    # Profile traceback and masked traceback examples.
    (b"AB", b"BA", dict(match_score=1, gap_score=0), (1, 0, 1, 1, 2, "=")),
    (b"AB", b"CD", dict(match_score=2, gap_score=1), (3, 0, 2, 1, 2, "DID")),
    (b"A", b"AA", dict(match_score=3, mismatch_score=1), (3, 0, 1, 0, 1, "=")),
    (b"A", b"A", dict(), (2, 0, 1, 0, 1, "=")),
    (b"AAA", b"BBB", dict(), (0, 0, 0, 0, 0, "")),
    (b"", b"ABC", dict(), (0, 0, 0, 0, 0, "")),
    # Affine examples every route gives.
    (b"A", b"AA", dict(gap_open_score=-3, gap_extend_score=-1), (2, 0, 1, 0, 1, "=")),
    (b"AAA", b"CCC", dict(gap_open_score=-3, gap_extend_score=-1), (0, 0, 0, 0, 0, "")),
    (b"AAAA", b"C", dict(gap_open_score=-1, gap_extend_score=2), (5, 0, 4, 1, 1, "DDDD")),
    (b"AC", b"GT", dict(gap_open_score=-1, gap_extend_score=2), (1, 1, 1, 0, 2, "II")),
    (b"AAAAAA", b"A", dict(gap_open_score=-4, gap_extend_score=1), (2, 0, 1, 0, 1, "=")),
    (b"CAAAGGC", b"GCAGCG", dict(gap_open_score=-2, gap_extend_score=0),
     (6, 0, 7, 1, 5, "==DDD==")),
    (b"ACGT", b"AGT", dict(gap_open_score=-3, gap_extend_score=-1), (4, 2, 4, 1, 3, "==")),
    (b"ABAB", b"AB", dict(gap_open_score=-3, gap_extend_score=-1), (4, 0, 2, 0, 2, "==")),
    (b"AB", b"B", dict(match_score=1, gap_open_score=2, gap_extend_score=3),
     (5, 0, 2, 1, 1, "DD")),
    (b"", b"AC", dict(gap_open_score=-3, gap_extend_score=-1), (0, 0, 0, 0, 0, "")),
])
def test_local_reference_values(mod, query, target, kwargs, want):
    r = mod.smith_waterman_path(query, target, **kwargs)
    assert (r.score, r.query_start, r.query_end, r.target_start, r.target_end,
            r.operations) == want


@pytest.mark.parametrize("query, target, kwargs, want", [
    (b"AAA", b"AA", dict(), (3, 0, 3, 0, 2, "D==")),
    (b"AA", b"AAA", dict(), (3, 0, 2, 0, 3, "I==")),
    (b"", b"ABC", dict(gap_score=-2), (-6, 0, 0, 0, 3, "III")),
    (b"ACGT", b"AGT", dict(), (5, 0, 4, 0, 3, "=D==")),
    (b"ACG", b"", dict(gap_open_score=-3, gap_extend_score=-1), (-5, 0, 3, 0, 0, "DDD")),
    (b"", b"AC", dict(gap_open_score=-3, gap_extend_score=-1), (-4, 0, 0, 0, 2, "II")),
    (b"", b"", dict(gap_open_score=-3, gap_extend_score=-1), (0, 0, 0, 0, 0, "")),
    (b"CAAAC", b"CA", dict(gap_open_score=-3, gap_extend_score=-1), (-1, 0, 5, 0, 2, "==DDD")),
    (b"CAAAC", b"CA", dict(gap_open_score=-3, gap_extend_score=-1, width=64),
     (-1, 0, 5, 0, 2, "==DDD")),
    (b"A", b"B", dict(match_score=1, mismatch_score=-5, gap_open_score=-2,
                      gap_extend_score=-1), (-4, 0, 1, 0, 1, "ID")),
    (b"AAAA", b"AA", dict(match_score=1, gap_open_score=-2, gap_extend_score=-1),
     (-1, 0, 4, 0, 2, "DD==")),
    (b"AAAA", b"AA", dict(match_score=1, gap_open_score=-1, gap_extend_score=-2),
     (0, 0, 4, 0, 2, "D=D=")),
    (b"ACGT", b"AGT", dict(gap_open_score=-3, gap_extend_score=-1), (3, 0, 4, 0, 3, "=D==")),
    (b"", b"ABC", dict(gap_open_score=-3, gap_extend_score=-1), (-5, 0, 0, 0, 3, "III")),
])
def test_global_reference_values(mod, query, target, kwargs, want):
    r = mod.needleman_wunsch_path(query, target, **kwargs)
    assert (r.score, r.query_start, r.query_end, r.target_start, r.target_end,
            r.operations) == want


def test_rendering(mod):
    r = mod.needleman_wunsch_path(b"ACGT", b"AGT")
    assert (r.aligned_query, r.aligned_target) == (b"ACGT", b"A-GT")
    r = mod.needleman_wunsch_path("ab", "axb")
    assert r.operations == "=I=" and (r.aligned_query, r.aligned_target) == ("a-b", "axb")
    k, k2 = (1, "k"), (1, "k")
    r = mod.smith_waterman_path(["x", k, None], [k2])
    assert (r.query_start, r.target_start, r.operations) == (1, 0, "=")
    assert r.aligned_query[0] is k and r.aligned_target[0] is k2
    assert mod.smith_waterman_path("", "abc").aligned_query == ""
    assert mod.smith_waterman_path((), ("a",)).aligned_target == ()
    r = mod.smith_waterman_path("a\ud800b\U0001f600", "\ud800b\U0001f600")
    assert r.aligned_query == "\ud800b\U0001f600" == r.aligned_target
    # A gap holds None even where None is one of the caller's items.
    r = mod.needleman_wunsch_path([None, 1], [1])
    assert r.operations == "D=" and r.aligned_target == (None, 1)


def test_record_properties(mod):
    r = mod.needleman_wunsch_path(b"AAAA", b"C", gap_score=-3)
    assert r.score < 0 and repr(r) == (
        f"AlignmentResult(score={r.score}, query=[0, 4), target=[0, 1), "
        f"operations='{r.operations}')")
    assert r.aligned_query is r.aligned_query
    for name in ("score", "query_start", "query_end", "target_start", "target_end",
                 "aligned_query", "aligned_target", "operations"):
        with pytest.raises(AttributeError):
            setattr(r, name, 1)
    for cls in (mod.AlignmentResult, mod.AlignmentPath):
        with pytest.raises(TypeError):
            cls()
    assert repr(mod.smith_waterman_path(b"xACG", b"ACGy")) == (
        "AlignmentResult(score=6, query=[1, 4), target=[0, 3), operations='===')")
    if hasattr(mod, "smith_waterman_path_info"):
        p = mod.needleman_wunsch_path_info(b"ACGTT", b"AGT", mismatch_score=-3)
        assert (p.score, p.operations, p.cigar) == (4, "=D=D=", "1=1D1=1D1=")
        assert (p.matches, p.mismatches, p.insertions, p.deletions, p.aligned_length) == (
            3, 0, 0, 2, 5)
        assert repr(p) == (
            "AlignmentPath(score=4, query=[0, 5), target=[0, 3), cigar='1=1D1=1D1=')")
        with pytest.raises(AttributeError):
            p.cigar = "1="
    path_props = ["score", "query_start", "query_end", "target_start", "target_end",
                  "operations", "cigar", "matches", "mismatches", "insertions", "deletions",
                  "aligned_length"]
    assert all(isinstance(getattr(mod.AlignmentPath, p), property) for p in path_props)


@pytest.mark.parametrize("fn", ["smith_waterman_path", "needleman_wunsch_path"])
def test_signature(mod, fn):
    text = getattr(mod, fn).__doc__
    assert text.startswith(
        f"{fn}(query: object | None, target: object | None, *, match_score: int = 2, "
        "mismatch_score: int = -1, gap_score: int = -1, gap_open_score: object | None = None, "
        "gap_extend_score: object | None = None, width: object | None = None) -> ")
    assert text.endswith("._vexa.AlignmentResult") or text.endswith("._vexb.AlignmentResult")


@pytest.mark.parametrize("fn", ["smith_waterman_path", "needleman_wunsch_path"])
def test_input_errors(mod, fn):
    # The texts of the refusals: test_errors.py.
    f = getattr(mod, fn)
    with pytest.raises(TypeError):
        f(b"a", b"a", 2)
    # A wide str fits a requested 16-bit width: one mismatch, or nothing local.
    result = f("\u20ac", "a", width=16)
    if fn == "smith_waterman_path":
        assert (result.score, result.aligned_query, result.aligned_target) == (0, "", "")
    else:
        assert (result.score, result.aligned_query, result.aligned_target) == (-1, "\u20ac", "a")


@pytest.mark.parametrize("fn", ["smith_waterman_path", "needleman_wunsch_path"])
@pytest.mark.parametrize("gaps", [dict(), dict(gap_score=1), dict(gap_open_score=-3)])
def test_inputs_read_once(mod, fn, gaps):
    """Inputs that change on a second reading are read once: the rendered
    items are the ones the kernel aligned."""
    f = getattr(mod, fn)
    r = f((c for c in "abcab"), iter("zbca"), **gaps)
    assert r.aligned_query == rendered(tuple("abcab"), r.query_start, r.operations, "I")

    class Shifting:
        def __init__(self):
            self.calls = 0

        def __iter__(self):
            self.calls += 1
            return iter(["a", "b"] * self.calls)

    r = f(Shifting(), ["a", "b", "a", "b"], **gaps)
    assert r.query_end <= 2

    grown = []

    class Grower:
        def __init__(self, v):
            self.v = v

        def __hash__(self):
            grown.append(Grower(self.v + 100))
            return hash(self.v)

        def __eq__(self, other):
            return isinstance(other, Grower) and other.v == self.v

    grown.extend([Grower(1), Grower(2), Grower(1)])
    r = f(grown, [Grower(1), Grower(2)], **gaps)
    assert r.query_end <= 3
    assert len(r.aligned_query) == len(r.operations)


@pytest.mark.parametrize("fn, gaps", [
    ("needleman_wunsch_path", dict()),
    ("smith_waterman_path", dict(gap_score=1)),
    ("smith_waterman_path", dict()),
    ("smith_waterman_path", dict(gap_open_score=-3)),
    ("needleman_wunsch_path", dict(gap_open_score=-3)),
])
def test_trace_beyond_memory_is_refused(mod, fn, gaps):
    """A trace larger than the machine's memory is refused up front."""
    q = b"A" * 1_000_000
    with pytest.raises(MemoryError):
        getattr(mod, fn)(q, q, **gaps)


@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_dense_targets(mod, width):
    """Targets of 128 items or more with at least three quarters distinct
    symbols (per-position profile rows at 16 and 32 bits)."""
    rng = rng_for("dense", width)
    alphabet = [chr(0x100 + k) for k in range(230)]
    for n in (128, 150, 200):
        t = "".join(rng.sample(alphabet, 200)[:n])
        for m in (1, 17, 40):
            start = rng.randrange(n - m)
            q = list(t[start:start + m])
            for k in range(0, m, 7):
                q[k] = rng.choice(alphabet)
            q = "".join(q)
            for scores in ((2, -1, -1), (1, -1, 0), (2, -1, 1)):
                check_result(call(mod.smith_waterman_path, q, t, scores, width), q, t, scores,
                             True, exact=True)
