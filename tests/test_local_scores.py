"""Local alignment scores (smith_waterman_score, smith_waterman_farrar_score)
against the full-matrix references, at every lane width the bound allows."""
import pytest

from conftest import provides
from inputs import KINDS, make, mutate, random_items, rng_for
from reference import smith_waterman_affine, smith_waterman_linear
from test_errors import SYMBOLS

WIDTHS = (8, 16, 32, 64)
LIMITS = {8: 2**7 - 1, 16: 2**15 - 1, 32: 2**31 - 1, 64: 2**63 - 1}


def automatic_width(n, m, scores):
    bound = (n + m) * max(abs(s) for s in scores)
    return next(w for w in WIDTHS if bound <= LIMITS[w])


def token_width(x):
    """Width the tokenised and storage-checked routes need for a str."""
    if not isinstance(x, str) or not x:
        return 8
    top = max(map(ord, x))
    return 8 if top <= 0xFF else 16 if top <= 0xFFFF else 32


def reference(q, t, match, mismatch, gap_open, gap_extend):
    if gap_open == gap_extend:
        return smith_waterman_linear(q, t, match, mismatch, gap_open)
    return smith_waterman_affine(q, t, match, mismatch, gap_open, gap_extend)


def score_both(mod, q, t, match, mismatch, gap_open, gap_extend, width=None):
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
              gap_extend_score=gap_extend, width=width)
    return (mod.smith_waterman_score(q, t, **kw), mod.smith_waterman_farrar_score(q, t, **kw))


def check_every_width(mod, q, t, scores, expected):
    match, mismatch, gap_open, gap_extend = scores
    auto = automatic_width(len(q), len(t), scores)
    assert score_both(mod, q, t, *scores) == (expected, expected)
    # smith_waterman_score tokenises (gap > 0) or checks the str storage
    # (gap <= 0) on its linear route; the farrar function only encodes.
    linear_floor = max(token_width(q), token_width(t)) if gap_open == gap_extend else 8
    for width in WIDTHS:
        if width < auto:
            continue
        kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                  gap_extend_score=gap_extend, width=width)
        assert mod.smith_waterman_farrar_score(q, t, **kw) == expected, width
        if width >= linear_floor:
            assert mod.smith_waterman_score(q, t, **kw) == expected, width


# (match, mismatch, gap_open, gap_extend): every sign mix the routes separate.
PARAMETERS = [
    (2, -1, -1, -1),   # default linear
    (2, 1, 0, 0),      # zero gap, no closed form
    (1, -1, 0, 0),     # zero gap, longest common subsequence
    (1, -1, 1, 1),     # positive linear gap: anti-diagonal kernel
    (2, 3, -1, -1),    # mismatch above match
    (3, -2, -5, -1),   # usual affine: prefix carry
    (2, -1, -1, -3),   # extension costlier than opening: lazy passes
    (2, -1, 2, -1),    # positive opening: scalar recurrence / lazy passes
    (1, -2, -1, 1),    # positive extension
    (-1, -2, 1, 2),    # only gaps score
    (0, 0, 0, 0),
]

# Around the segment boundaries of every lane count (32, 16, 8, 4).
QUERY_LENGTHS = [0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64]


@pytest.mark.parametrize("scores", PARAMETERS, ids=str)
@pytest.mark.parametrize("n", QUERY_LENGTHS)
@pytest.mark.parametrize("kind", KINDS)
def test_random_against_reference(mod, kind, n, scores):
    rng = rng_for("local", kind, n, scores)
    for _ in range(2):
        items = random_items(rng, n)
        if rng.random() < 0.6 and n:
            target = mutate(rng, items[rng.randrange(n):], rng.randrange(1, 6))
        else:
            target = random_items(rng, rng.randrange(0, 24))
        q, t = make(kind, items), make(kind, target)
        check_every_width(mod, q, t, scores, reference(q, t, *scores))


@pytest.mark.parametrize("scores", [
    (2, -1, -1, -1), (3, -3, -1, -1), (2, 1, 0, 0), (3, -2, -5, -1), (4, -4, -3, -1),
    (2, -1, -1, -3), (1, -1, 2, -1),
], ids=str)
@pytest.mark.parametrize("n", [1023, 1024, 1025])
@pytest.mark.parametrize("width", [16, 32])
def test_long_queries(mod, n, width, scores):
    """1024 positions take the prefix-carry kernels; 1023 and 1025 the general ones."""
    rng = rng_for("long", n, width, scores)
    items = random_items(rng, n)
    # Query positions 3S+1 .. 3S+4 against a gap: a vertical gap that crosses
    # from lane 2 into lane 3 (S segments per lane).
    segments = -(-n // (256 // width))
    start = 3 * segments - 6
    target = items[start:start + 5] + items[start + 9:start + 30]
    target[12] = (target[12] + 1) % 4
    q, t = make("bytes", items), make("bytes", target)
    expected = reference(q, t, *scores)
    kw = dict(match_score=scores[0], mismatch_score=scores[1], gap_open_score=scores[2],
              gap_extend_score=scores[3], width=width)
    assert mod.smith_waterman_farrar_score(q, t, **kw) == expected
    assert mod.smith_waterman_score(q, t, **kw) == expected


@pytest.mark.parametrize("q, t, scores, expected", [
    # striped linear
    (b"A", b"AA", (3, 1, -1, -1), 3),
    (b"AB", b"CD", (2, -1, 1, 1), 3),
    (b"ACGT", b"ACGA", (2, -1, -1, -1), 6),
    # striped affine
    (b"A", b"AA", (3, 1, -3, -1), 3),
    (b"AB", b"CD", (2, -1, -2, 1), 0),
    (b"ACGTACGT", b"ACGTTTACGT", (2, -1, -3, -1), 12),
    (b"ACGTACGT", b"ACGTTTACGT", (2, -1, -1, -1), 14),
    (b"ACGTACGT", b"ACGTTTACGT", (2, -1, -1, -3), 14),
    # closed forms
    (b"AAA", b"AAAAA", (2, 2, 1, 1), 8),
    (b"AB", b"CD", (3, 3, 2, 2), 7),
    (b"ABCD", b"EF", (-2, -2, 2, 2), 10),
    (b"A", b"B", (-1, -1, 3, 3), 3),
    (b"ACGT", b"AGT", (1, -1, 0, 0), 3),
    (b"ab", b"ab", (2, -1, -1, -1), 4),
    (b"aaa", b"bbb", (2, -1, -1, -1), 0),
    (b"abc", b"abd", (2, -3, 1, 1), 6),
    (b"ACGT", b"AGT", (-1, -2, 0, 0), 0),
    (b"", b"ACGT", (2, -1, 3, 3), 0),
    (b"ACGT", b"", (2, -1, -3, -1), 0),
    # scalar affine
    (b"A", b"A", (2, -1, 1, 1), 2),
    (b"AC", b"GT", (-1, -1, 3, 2), 9),
    (b"ACGT", b"ACGT", (2, -1, -3, -1), 8),
    (b"AAAA", b"TTTT", (2, -1, 1, -2), 7),
    # anti-diagonal
    (b"A", b"B", (5, -5, 1, 1), 1),
    (b"ACGT", b"TTTT", (2, -1, 1, 1), 7),
    (b"ACGT", b"AGT", (2, -1, 1, 1), 7),
    (b"A" * 40, b"A" * 40, (1, -1, 1, 1), 79),
])
def test_reference_values(mod, q, t, scores, expected):
    assert reference(q, t, *scores) == expected
    check_every_width(mod, q, t, scores, expected)


@pytest.mark.parametrize("q, t, scores, expected", [
    # A carry constant d * S * gap_extend that does not fit the lane type must
    # not wrap into a positive value.
    (b"A", b"A", (2, -1, -10, -9), 2),
    (b"AC", b"AG", (1, -1, -6000, -5000), 1),
    (b"ACGTAC", b"ACGAAC", (1, -1, -6000, -5000), 4),
    (b"A" * 3, b"A" * 2, (1, -1, -40, -30), 2),
])
def test_prefix_carry_never_wraps(mod, q, t, scores, expected):
    assert reference(q, t, *scores) == expected
    check_every_width(mod, q, t, scores, expected)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("scores", [(2, -1, 1, 1), (2, -1, 3, -1), (3, -1, -2, 1)], ids=str)
def test_positive_gaps_agree_across_routes(mod, kind, scores):
    """Larger inputs: anti-diagonal or scalar route against the striped kernels."""
    rng = rng_for("routes", kind, scores)
    items = random_items(rng, 150, alphabet=6)
    q, t = make(kind, items), make(kind, mutate(rng, items[20:140], 12, alphabet=6))
    plain, farrar = score_both(mod, q, t, *scores)
    assert plain == farrar


def test_per_position_profile_scores_the_same(mod):
    # A target of many distinct symbols at 16 bits takes the per-position profile.
    alphabet = [chr(0x100 + i) for i in range(200)]
    rng = rng_for("dense")
    t = "".join(rng.sample(alphabet, 200))
    q = t[50:120] + "".join(rng.choice(alphabet) for _ in range(30)) + t[10:40]
    expected = smith_waterman_linear(q, t, 2, -1, -1)
    assert mod.smith_waterman_farrar_score(q, t) == expected
    assert mod.smith_waterman_score(q, t) == expected
    assert mod.smith_waterman_score(q, t, gap_open_score=-3, gap_extend_score=-1) == \
        smith_waterman_affine(q, t, 2, -1, -3, -1)


@pytest.mark.parametrize("q, t, make_inputs", [
    ([1, 2, 3], (3.0, True, 2), None),     # 1, 1.0 and True are one symbol
    ("cab", ["c", "a", "b"], None),        # a str paired with a list: object path
    (b"ab", [97, 98], None),
    ([1, 2, 3], [2, 3], lambda q, t: (iter(q), (x for x in t))),
])
def test_object_inputs(mod, q, t, make_inputs):
    expected = smith_waterman_linear(list(q), list(t), 2, -1, -1)
    for fn in (mod.smith_waterman_score, mod.smith_waterman_farrar_score):
        args = make_inputs(q, t) if make_inputs else (q, t)
        assert fn(*args) == expected


def test_more_than_256_symbols(mod):
    q = [f"s{i}" for i in range(200)]
    t = [f"s{i}" for i in range(100, 300)]
    # More than 256 symbols are refused on the encoded routes (test_errors.py);
    # the tokenised route of a positive gap has no such limit.
    assert mod.smith_waterman_score(q, t, gap_score=1) == smith_waterman_linear(q, t, 2, -1, 1)


def test_width_accepted_cases(mod):
    # The farrar function has no storage check: its codes are one byte.
    assert mod.smith_waterman_farrar_score("\u20acab", "ab", width=8) == 4
    assert mod.smith_waterman_score("\u20acab", "ab", width=16) == 4
    assert mod.smith_waterman_score("\u20acab", "ab", gap_score=1, width=16) == \
        smith_waterman_linear("\u20acab", "ab", 2, -1, 1)
    assert mod.smith_waterman_score(b"ab", b"ab", width=None) == 4
    assert mod.smith_waterman_score(b"ab", b"ab", width=0) == 4


@pytest.mark.parametrize("kw, expected", [
    (dict(gap_score=-2), smith_waterman_linear("ACGTTACG", "ACGACG", 2, -1, -2)),
    (dict(gap_open_score=-3), smith_waterman_linear("ACGTTACG", "ACGACG", 2, -1, -3)),
    (dict(gap_open_score=-3, gap_extend_score=-1),
     smith_waterman_affine("ACGTTACG", "ACGACG", 2, -1, -3, -1)),
    (dict(gap_extend_score=-2), smith_waterman_affine("ACGTTACG", "ACGACG", 2, -1, -1, -2)),
    (dict(gap_open_score=True), smith_waterman_linear("ACGTTACG", "ACGACG", 2, -1, 1)),
])
def test_gap_resolution(mod, kw, expected):
    assert mod.smith_waterman_score("ACGTTACG", "ACGACG", **kw) == expected
    assert mod.smith_waterman_farrar_score("ACGTTACG", "ACGACG", **kw) == expected


def test_strings_are_coded_per_call(mod):
    # Per-thread symbol tables: a second call never sees the first call's codes.
    assert mod.smith_waterman_score("xy", "yx") == 2
    assert mod.smith_waterman_score("y", "y") == 2
    many = "".join(chr(0x100 + i) for i in range(256))
    with pytest.raises(ValueError):
        mod.smith_waterman_score(many, "\u4e2d")
    assert mod.smith_waterman_score("\u4e2d\u4e2e", "\u4e2e") == 2


@pytest.mark.parametrize("chars", [range(256), range(0x100, 0x200), range(0x1F000, 0x1F100)],
                         ids=["one-byte", "two-byte", "four-byte"])
def test_256_distinct_characters(mod, chars):
    chars = [chr(c) for c in chars]
    q, t = "".join(chars[:128]), "".join(chars[128:])
    assert mod.smith_waterman_farrar_score(q, t) == 0
    assert mod.smith_waterman_farrar_score(q, t + chars[0]) == 2
    extra = chr(0x2603)  # a 257th symbol, first seen in the target
    with pytest.raises(ValueError, match=f"^{SYMBOLS}$"):
        mod.smith_waterman_farrar_score(q, t + extra)
    with pytest.raises(ValueError, match=f"^{SYMBOLS}$"):
        mod.smith_waterman_score(q, t + extra, gap_open_score=-2, gap_extend_score=-1)


def _gapped_pair(rng, n, cut):
    """A query and a target that skips `cut` query positions in the middle and
    adds a few of its own: the best local alignment runs a vertical gap (and a
    horizontal one) over several segments, across lane boundaries."""
    q = random_items(rng, n)
    a = rng.randrange(n // 4, n // 2)
    t = q[:a] + random_items(rng, rng.randrange(0, 4)) + q[a + cut:]
    return q, mutate(rng, t, 2)


# (match, mismatch, gap_open, gap_extend): linear passes, the affine prefix
# carry (open <= extend <= 0) and the affine lazy passes (extend < open).
GAPPED_SCORES = [
    (3, -3, -1, -1), (2, -1, 0, 0), (4, -4, -3, -1), (5, -4, -10, -1), (2, -3, -5, -2),
    (6, -2, -4, -4), (2, -1, -1, -3),
]


@pytest.mark.parametrize("scores", GAPPED_SCORES, ids=str)
@pytest.mark.parametrize("n, cut", [(40, 9), (70, 30), (150, 45), (150, 100)])
def test_vertical_gaps_across_lanes(mod, n, cut, scores):
    """Single pairs at every width, and the same pairs as one batch (first module)."""
    rng = rng_for("gapped", n, cut, scores)
    pairs = [_gapped_pair(rng, n, cut) for _ in range(3)]
    pairs.append((pairs[0][1], pairs[0][0]))  # the gap turned horizontal
    match, mismatch, gap_open, gap_extend = scores
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
              gap_extend_score=gap_extend)
    for items, target in pairs:
        q, t = make("bytes", items), make("bytes", target)
        check_every_width(mod, q, t, scores, reference(q, t, *scores))
    query = make("bytes", pairs[0][0])
    targets = [make("bytes", t) for _, t in pairs[:3]] + [make("bytes", pairs[3][1])]
    want = [reference(query, t, *scores) for t in targets]
    if gap_open == gap_extend:
        routes = [("smith_waterman_scores", "_prepare_smith_waterman_scores",
                   "_smith_waterman_scores_prepared")]
    else:
        routes = [(None, "_prepare_smith_waterman_affine_scores",
                   "_smith_waterman_affine_scores_prepared")]
    for many, prepare, scored in routes:
        if not provides(mod, prepare):
            continue  # batch objects exist in the first module only
        if many is not None:
            assert list(getattr(mod, many)(query, targets, **kw)) == want
        assert list(getattr(mod, scored)(getattr(mod, prepare)(query, targets, **kw))) == want
