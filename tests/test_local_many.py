"""Local alignment scores of one query against many targets: the batch
routes (gap scores <= 0, `_vexa`), the per-target routes (a positive gap
score, and every call in `_vexb`) and `smith_waterman_top_k`."""
import pytest

from conftest import is_vexb, provides
from inputs import KINDS, make, random_items, rng_for
from reference import assert_top_k, smith_waterman
from test_errors import MIXED, NARROWER, SYMBOLS

BATCH_NAMES = [
    "_prepare_smith_waterman_scores", "_smith_waterman_scores_prepared",
    "_prepare_smith_waterman_farrar_scores", "_smith_waterman_farrar_scores_prepared",
    "_prepare_smith_waterman_affine_scores", "_smith_waterman_affine_scores_prepared",
    "_prepare_smith_waterman_affine_farrar_scores",
    "_smith_waterman_affine_farrar_scores_prepared",
    "_PreparedScoreBatch", "_PreparedAffineScoreBatch",
]

MANY = ["smith_waterman_scores", "smith_waterman_farrar_scores"]


def function(mod, name):
    return getattr(mod, name)


_reference_cache = {}


def expected_scores(query, targets, match=2, mismatch=-1, gap_open=-1, gap_extend=None):
    # Both modules and both function families share one reference per input.
    gap_extend = gap_open if gap_extend is None else gap_extend
    out = []
    for t in targets:
        key = (type(query), repr(query), type(t), repr(t), match, mismatch, gap_open, gap_extend)
        if key not in _reference_cache:
            _reference_cache[key] = smith_waterman(query, t, match, mismatch, gap_open, gap_extend)
        out.append(_reference_cache[key])
    return out


def gap_kwargs(gap_open, gap_extend):
    if gap_open == gap_extend:
        return {"gap_score": gap_open}
    return {"gap_open_score": gap_open, "gap_extend_score": gap_extend}


def random_targets(rng, kind, count, alphabet):
    # Lengths around the lane counts of the 8- and 16-bit cells.
    lengths = [0, 1, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65]
    return [make(kind, random_items(rng, rng.choice(lengths), alphabet)) for _ in range(count)]


# (match, mismatch, gap_open, gap_extend): gap scores <= 0 take the batch
# routes in _vexa, a positive one the per-target routes.
PARAMS = [
    (2, -1, -1, -1),
    (2, -1, 0, 0),
    (3, -2, -2, -2),
    (1, 1, -1, -1),      # match == mismatch: closed form
    (2, -1, 1, 1),
    (2, -1, -3, -1),
    (2, -1, -1, -3),
    (2, -1, 1, -1),
    (2, -1, -2, 1),
    (60, -50, -40, -7),  # 16-bit cells at these lengths
]


@pytest.mark.parametrize("name", MANY)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("count", [0, 1, 5, 33])
def test_many_against_reference(mod, name, kind, count):
    rng = rng_for("many", kind, count)
    fn = function(mod, name)
    for match, mismatch, gap_open, gap_extend in PARAMS:
        if count == 33 and (match, gap_open) not in ((2, -1), (2, 1), (60, -40)):
            continue
        query = make(kind, random_items(rng, rng.choice([0, 1, 7, 32, 33, 50]), 5))
        targets = random_targets(rng, kind, count, 5)
        got = fn(query, targets, match_score=match, mismatch_score=mismatch,
                 **gap_kwargs(gap_open, gap_extend))
        assert got.dtype.name == "int64" and got.shape == (count,)
        assert list(got) == expected_scores(query, targets, match, mismatch, gap_open, gap_extend)


@pytest.mark.parametrize("name", MANY)
@pytest.mark.parametrize("gaps", [(-1, -1), (1, 1), (-3, -1), (2, -1)])
def test_many_matches_pair_function(mod, name, gaps):
    rng = rng_for("pair", name, gaps)
    pair = getattr(mod, name[:-1])
    for kind in KINDS:
        query = make(kind, random_items(rng, 20, 4))
        targets = random_targets(rng, kind, 6, 4)
        got = getattr(mod, name)(query, targets, **gap_kwargs(*gaps))
        assert list(got) == [pair(query, t, **gap_kwargs(*gaps)) for t in targets]


@pytest.mark.parametrize("name", MANY)
@pytest.mark.parametrize("width", [None, 0, 8, 16, 32, 64])
def test_requested_width(mod, name, width):
    rng = rng_for("width", name, width)
    # (15 + 25) * 3 fits 8-bit cells.
    query = make("bytes", random_items(rng, 15, 4))
    targets = [make("bytes", random_items(rng, n, 4)) for n in (0, 1, 16, 25, 17)]
    for gaps in [(-1, -1), (-3, -1), (1, 1)]:
        got = getattr(mod, name)(query, targets, width=width, **gap_kwargs(*gaps))
        assert list(got) == expected_scores(query, targets, 2, -1, *gaps)


@pytest.mark.parametrize("name", MANY)
def test_one_width_for_the_batch(mod, name):
    # A short target next to a long one: all cells at the width the longest
    # needs; every score stays exact.
    query = b"acgtacgtac"
    targets = [b"acg", b"acgt" * 40, b"", b"tttt"]
    assert list(getattr(mod, name)(query, targets)) == expected_scores(query, targets)


def symbols_257():
    # Query and first target 128 symbols each, second target a 257th.
    chars = [chr(0x100 + i) for i in range(257)]
    return "".join(chars[:128]), ["".join(chars[128:256]), chars[256] + chars[0]]


@pytest.mark.parametrize("name", MANY)
def test_shared_alphabet_limit(mod, name):
    fn = function(mod, name)
    chars = [chr(0x100 + i) for i in range(256)]
    query, targets = "".join(chars[:128]), ["".join(chars[128:]), chars[5] + chars[200]]
    for gaps in [(-1, -1), (-3, -1)]:
        assert list(fn(query, targets, **gap_kwargs(*gaps))) == expected_scores(
            query, targets, 2, -1, *gaps)
    query, targets = symbols_257()
    for gaps in [(-1, -1), (-3, -1)]:
        if is_vexb(mod):   # never batched: each pair alone stays within 256
            assert list(fn(query, targets, **gap_kwargs(*gaps))) == expected_scores(
                query, targets, 2, -1, *gaps)
        else:
            with pytest.raises(ValueError, match=f"^{SYMBOLS}$"):
                fn(query, targets, **gap_kwargs(*gaps))
    # The per-target routes score each pair on its own.
    for gaps in [(1, 1), (2, -1)]:
        assert list(fn(query, targets, **gap_kwargs(*gaps))) == expected_scores(
            query, targets, 2, -1, *gaps)


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
def test_bytes_query_with_str_targets(mod, name):
    fn = function(mod, name)
    message = f"^{MIXED}$"
    # Only str targets: refused on every route.
    for gaps in [(-1, -1), (-3, -1), (1, 1)]:
        with pytest.raises(TypeError, match=message):
            fn(b"abc", ["abc", "b"], **gap_kwargs(*gaps))
        with pytest.raises(TypeError, match=message):
            fn("abc", [b"abc"], **gap_kwargs(*gaps))
    # Mixed targets: the batch codes every side as objects (the query's bytes
    # are ints, which never equal one-character strings); per target the str
    # target is refused.
    targets = [b"abc", "abc"]
    for gaps in [(-1, -1), (-3, -1)]:
        if is_vexb(mod):
            with pytest.raises(TypeError, match=message):
                fn(b"abc", targets, **gap_kwargs(*gaps))
        else:
            got = fn(b"abc", targets, **gap_kwargs(*gaps))
            scores = [s for _, s, _ in got] if name.endswith("top_k") else list(got)
            assert scores == [6, 0]
    with pytest.raises(TypeError, match=message):
        fn(b"abc", targets, gap_score=1)


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
def test_one_shot_targets(mod, name):
    fn = function(mod, name)
    for gaps in [(-1, -1), (1, 1), (-3, -1)]:
        # One-shot iterables are read once.
        got = fn("abc", (t for t in ["abc", "xbc"]), **gap_kwargs(*gaps))
        scores = [s for _, s, _ in got] if name.endswith("top_k") else list(got)
        assert scores == expected_scores("abc", ["abc", "xbc"], 2, -1, *gaps)


@pytest.mark.parametrize("name", MANY)
def test_empty_targets(mod, name):
    for gaps in [(-1, -1), (1, 1), (-3, -1), (2, -1)]:
        got = getattr(mod, name)("abc", [], **gap_kwargs(*gaps))
        assert got.dtype.name == "int64" and got.shape == (0,)


class Meddler:
    """An item whose hashing empties the caller's target list, dropping the
    list's references to the targets while they are being read."""

    def __init__(self, victims):
        self.victims = victims

    def __hash__(self):
        self.victims.clear()
        return 7

    def __eq__(self, other):
        return self is other


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
@pytest.mark.parametrize("gaps", [(-1, -1), (1, 1), (-3, -1)])
def test_targets_list_emptied_while_read(mod, name, gaps):
    targets = []
    meddler = Meddler(targets)
    targets.extend([[meddler, 1, 2], [object(), 1, 2, 3], [object(), 2]])
    expected = expected_scores([1, 2, 3], [[object(), 1, 2], [object(), 1, 2, 3], [object(), 2]],
                               2, -1, *gaps)
    got = function(mod, name)([1, 2, 3], targets, **gap_kwargs(*gaps))
    scores = [s for _, s, _ in got] if name.endswith("top_k") else list(got)
    assert scores == expected
    assert targets == []


# ---- each target at its own pair's width ---------------------------------
# In _vexb every target is answered as its own pair, also where the targets
# share one encoding and one query profile; in _vexa the batch answers for all.

def scores_of(name, got):
    return [s for _, s, _ in sorted(got, key=lambda r: r[2])] if name.endswith("top_k") \
        else list(got)


def pair_function(mod, name):
    return mod.smith_waterman_farrar_score if name == "smith_waterman_farrar_scores" \
        else mod.smith_waterman_score


def many_keywords(name, k, **kw):
    return dict(kw, k=k) if name.endswith("top_k") else kw


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
@pytest.mark.parametrize("kind", KINDS)
def test_targets_needing_different_widths(mod, name, kind):
    # Short and long targets: the pairs need 8- and 16-bit (then 16- and
    # 32-bit) cells; equal, zero and affine gap scores, the opening alone.
    rng = rng_for("own-widths", name, kind)
    cases = [((3, -2), 10, [0, 1, 5, 30, 40, 200]), ((60, -50), 20, [0, 1, 2, 100, 600])]
    gap_sets = [{"gap_score": -1}, {"gap_score": 0}, {"gap_open_score": -2},
                {"gap_open_score": -3, "gap_extend_score": -1},
                {"gap_open_score": -1, "gap_extend_score": -3},
                {"gap_open_score": 0, "gap_extend_score": -2}]
    fn = function(mod, name)
    for (match, mismatch), n, lengths in cases:
        query = make(kind, random_items(rng, n, 4))
        targets = [make(kind, random_items(rng, m, 4)) for m in lengths]
        for gaps in gap_sets:
            gap_open = gaps.get("gap_open_score", gaps.get("gap_score"))
            gap_extend = gaps.get("gap_extend_score", gap_open)
            want = expected_scores(query, targets, match, mismatch, gap_open, gap_extend)
            for width in (None, 32, 64):
                kw = dict(match_score=match, mismatch_score=mismatch, width=width, **gaps)
                got = scores_of(name, fn(query, targets, **many_keywords(name, len(targets), **kw)))
                assert got == want, (gaps, width)
                if width is None:
                    assert got == [pair_function(mod, name)(query, t, **kw) for t in targets]


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
@pytest.mark.parametrize("gaps", [{"gap_score": -1}, {"gap_open_score": -3, "gap_extend_score": -1}])
def test_first_target_that_fails_raises(mod, name, gaps):
    fn = function(mod, name)
    kw = many_keywords(name, 2, **gaps)
    # A second target whose pair needs 16-bit cells under width=8.
    with pytest.raises(ValueError, match=f"^{NARROWER}$"):
        fn(b"acgt", [b"ac", b"acgt" * 20], width=8, **kw)
    # The first pair needs 64-bit cells, under width=32; the second pair's
    # bound passes 64 bits. Pair by pair, the first error is the width.
    targets = [b"", b"aa"]
    if is_vexb(mod):
        with pytest.raises(ValueError, match=f"^{NARROWER}$"):
            fn(b"a", targets, match_score=2**62, width=32, **kw)
    else:   # the batch applies the rule to the query and its longest target
        with pytest.raises(OverflowError):
            fn(b"a", targets, match_score=2**62, width=32, **kw)
    with pytest.raises(OverflowError):
        fn(b"a", targets, match_score=2**62, **kw)


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
def test_str_storage_against_requested_width(mod, name):
    # smith_waterman_score refuses a two-byte str under width=8 with linear
    # gaps; smith_waterman_farrar_score and the affine routes do not.
    fn = function(mod, name)
    targets = ["abc", "\u0101bc"]
    linear = many_keywords(name, 2, gap_score=-1)
    if is_vexb(mod) and name != "smith_waterman_farrar_scores":
        with pytest.raises(ValueError, match=f"^{NARROWER}$"):
            fn("abc", targets, width=8, **linear)
    else:
        assert scores_of(name, fn("abc", targets, width=8, **linear)) == [6, 4]
    affine = many_keywords(name, 2, gap_open_score=-3, gap_extend_score=-1)
    assert scores_of(name, fn("abc", targets, width=8, **affine)) == [6, 4]


def test_batch_names_only_in_vexa(vexa, mod):
    for name in BATCH_NAMES:
        assert hasattr(vexa, name)
        assert hasattr(mod, name) == provides(mod, name) == (not is_vexb(mod))


# ---- smith_waterman_top_k ------------------------------------------------

@pytest.fixture
def top_k(mod):
    return mod.smith_waterman_top_k


@pytest.mark.parametrize("gaps", [(-1, -1), (1, 1), (-3, -1), (2, -1)])
@pytest.mark.parametrize("k", [0, 1, 2, 3, 4, 5, 7, 12, 40])
def test_top_k_heap_order(mod, top_k, gaps, k):
    rng = rng_for("topk", gaps, k)
    for kind in ["bytes", "str1", "list"]:
        query = make(kind, random_items(rng, 12, 3))
        # Few distinct scores, so ties fall on the boundary of the kept set.
        targets = [make(kind, random_items(rng, rng.randrange(0, 8), 3)) for _ in range(30)]
        scores = expected_scores(query, targets, 2, -1, *gaps)
        result = top_k(query, targets, k=k, **gap_kwargs(*gaps))
        assert isinstance(result, list)
        assert_top_k(result, targets, scores, k, largest=True)


def test_top_k_examples(top_k):
    targets = [b"zz", b"acgt", b"acg", b"acgt", b"a"]
    assert top_k(b"acgt", targets, k=2) == [
        (b"acgt", 8, 1), (b"acgt", 8, 3)]
    # Ties with the root never replace it: the earlier targets stay.
    assert top_k(b"a", [b"a"] * 4, k=2) == [(b"a", 2, 1), (b"a", 2, 0)]
    # Scores 2, 6, 0, 8: the heap of the first two keeps 2 at the root, 0 does
    # not beat it, 8 replaces it and stays below 6.
    assert top_k(b"acgt", [b"a", b"acg", b"zz", b"acgt"], k=2) == [
        (b"acg", 6, 1), (b"acgt", 8, 3)]
    assert top_k(b"acgt", targets, k=9) == [
        (t, s, i) for i, (t, s) in enumerate(zip(targets, [0, 8, 6, 8, 2]))]
    assert top_k(b"acgt", [], k=3) == []
    assert top_k(b"acgt", [], k=3, gap_score=1) == []
    with pytest.raises(TypeError):
        top_k(b"acgt", targets, k=-1)
    with pytest.raises(TypeError):
        top_k(b"acgt", targets, 2)


def test_top_k_scores_equal_many(mod, top_k):
    rng = rng_for("topk-many")
    query = make("str2", random_items(rng, 30, 6))
    targets = random_targets(rng, "str2", 20, 6)
    for gaps in [(-1, -1), (1, 1), (-3, -1), (-2, 1)]:
        scores = list(mod.smith_waterman_scores(query, targets, **gap_kwargs(*gaps)))
        result = top_k(query, targets, k=len(targets), **gap_kwargs(*gaps))
        assert [s for _, s, _ in result] == scores


@pytest.mark.parametrize("name", MANY + ["smith_waterman_top_k"])
@pytest.mark.parametrize("gaps", [(-1, -1), (1, 1), (-3, -1), (2, -1)])
def test_one_shot_query_serves_every_target(mod, name, gaps):
    fn = function(mod, name)
    targets = [[1, 2, 3], [2, 3], [3, 1, 2]]
    got = fn((x for x in [1, 2, 3]), targets, **gap_kwargs(*gaps))
    scores = [s for _, s, _ in got] if name.endswith("top_k") else list(got)
    assert scores == expected_scores([1, 2, 3], targets, 2, -1, *gaps)
