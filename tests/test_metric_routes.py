"""Routes of the metric bodies that the single-kind tests do not reach: str
inputs of mixed storage widths recoded into one-byte codes, targets that
leave the batch one by one (other kinds, beyond a vector limit), queries
with 255 and 256 distinct symbols, the code choices that let one-byte
targets be read in place, short Indel queries stepping four targets
together, and long kernels run on several threads with the interpreter lock
released. Every result against the full-matrix references or against the
token path of the same symbols."""

import pytest

import reference as ref
from inputs import mutate, random_items, results_on_threads, rng_for

# Symbols of every storage width; the last ones never occur in queries.
WIDE = "ab\u00e9\u0101\u4e2d\U0001f600"
ABSENT = "z\u00ff\u20ac\U0001f601"

DISTANCES = [
    ("levenshtein_scores", ref.levenshtein),
    ("damerau_levenshtein_scores", ref.osa),
    ("indel_scores", ref.indel),
    ("true_damerau_levenshtein_scores", ref.true_damerau),
]
SIMILARITIES = [
    ("jaro_similarities", ref.jaro),
    ("jaro_winkler_similarities", ref.jaro_winkler),
]
NORMALIZED = [
    ("levenshtein_normalized_scores", ref.levenshtein, ref.normalized_by_max),
    ("damerau_levenshtein_normalized_scores", ref.osa, ref.normalized_by_max),
    ("indel_normalized_scores", ref.indel, ref.normalized_by_sum),
    ("true_damerau_levenshtein_normalized_scores", ref.true_damerau, ref.normalized_by_max),
]


def text(items, alphabet=WIDE):
    return "".join(alphabet[i % len(alphabet)] for i in items)


def mixed_targets(rng, items, count):
    """str targets of one-, two- and four-byte storage (near copies of the
    query and unrelated ones, with symbols the query lacks), an empty one,
    and a bytes object."""
    out = []
    for i in range(count):
        pick = i % 6
        base = mutate(rng, items, rng.randrange(0, 6), len(WIDE))
        if pick == 0:
            out.append(text(base, "abcdef"))          # one-byte storage
        elif pick == 1:
            out.append(text(base))                    # wide, query symbols
        elif pick == 2:
            s = list(text(base))
            for _ in range(3):
                if s:
                    s[rng.randrange(len(s))] = rng.choice(ABSENT)
            out.append("".join(s))
        elif pick == 3:
            out.append("")
        elif pick == 4:
            out.append(bytes(97 + i % 6 for i in base))
        else:
            out.append(text(random_items(rng, rng.randrange(0, len(items) + 9), 10),
                            WIDE + ABSENT))
    return out


@pytest.mark.parametrize("n", [0, 1, 5, 63, 64, 65, 130])
@pytest.mark.parametrize("query_alphabet", ["abcdef", WIDE])
def test_mixed_widths_against_reference(mod, n, query_alphabet):
    rng = rng_for("mixed-widths", n, query_alphabet)
    items = random_items(rng, n, len(WIDE))
    q = text(items, query_alphabet)
    targets = mixed_targets(rng, items, 12)
    if query_alphabet != "abcdef":  # bytes against a wide query raise
        targets = [t for t in targets if not isinstance(t, bytes)]
    for name, fn in DISTANCES:
        assert getattr(mod, name)(q, targets).tolist() == [fn(q, t) for t in targets], name
    for name, fn in SIMILARITIES:
        assert getattr(mod, name)(q, targets).tolist() == [fn(q, t) for t in targets], name
    for name, fn, norm in NORMALIZED:
        want = [norm(fn(q, t), len(q), len(t)) for t in targets]
        assert getattr(mod, name)(q, targets).tolist() == want, name
    for name, fn in DISTANCES + SIMILARITIES:
        pair = getattr(mod, name.replace("scores", "score").replace("similarities", "similarity"))
        assert [pair(q, t) for t in targets] == [fn(q, t) for t in targets], name


def test_other_kinds_keep_their_places(mod):
    # A list among str targets takes the pair procedure; the rest stay coded.
    q = "ab\u20acd"
    targets = ["ab\u20acd", ["a", "b"], "\u20acb", (1, 2, 3), "abd"]
    for name in ("levenshtein", "indel", "damerau_levenshtein", "true_damerau_levenshtein"):
        many = getattr(mod, name + "_scores")(q, targets).tolist()
        assert many == [getattr(mod, name + "_score")(q, t) for t in targets], name
    for name in ("jaro", "jaro_winkler"):
        many = getattr(mod, name + "_similarities")(q, targets).tolist()
        assert many == [getattr(mod, name + "_similarity")(q, t) for t in targets], name


@pytest.mark.parametrize("n", [64, 65, 128, 129, 192, 193, 256, 257, 300])
def test_long_wide_queries_against_token_path(mod, n):
    # The lists of the same characters take the tokenised kernels.
    rng = rng_for("wide-long", n)
    items = random_items(rng, n, len(WIDE))
    q = text(items)
    targets = [text(mutate(rng, items, rng.randrange(0, 30), len(WIDE)))
               for _ in range(6)] + [text(random_items(rng, n + 40, 10), WIDE + ABSENT)]
    for name, _ in DISTANCES + SIMILARITIES:
        f = getattr(mod, name)
        assert f(q, targets).tolist() == f(list(q), [list(t) for t in targets]).tolist(), name


@pytest.mark.parametrize("distinct", [255, 256])
def test_queries_at_the_code_limit(mod, distinct):
    # 255 distinct symbols take codes; 256 leave every target to the token path.
    rng = rng_for("code-limit", distinct)
    q = "".join(chr(0x100 + i) for i in range(distinct))
    targets = ["".join(chr(0x100 + rng.randrange(distinct + 20)) for _ in range(rng.randrange(1, 40)))
               for _ in range(5)] + [q[::-1][:50], q[:70] + "x"]
    for name, fn in [("levenshtein_scores", ref.levenshtein), ("indel_scores", ref.indel),
                     ("jaro_similarities", ref.jaro)]:
        assert getattr(mod, name)(q, targets).tolist() == [fn(q, t) for t in targets], name


@pytest.mark.parametrize("n", [3000])
def test_long_wide_pairs_against_token_path(mod, n):
    rng = rng_for("wide-pair", n)
    items = random_items(rng, n, len(WIDE))
    q = text(items)
    for t in (text(mutate(rng, items, 200, len(WIDE))), text(random_items(rng, n, 10), WIDE + ABSENT)):
        for name in ("levenshtein_score", "damerau_levenshtein_score", "indel_score",
                     "jaro_similarity"):
            f = getattr(mod, name)
            assert f(q, t) == f(list(q), list(t)), name
        for cutoff in (0, 100, 2000):
            assert (mod.levenshtein_score(q, t, score_cutoff=cutoff)
                    == mod.levenshtein_score(list(q), list(t), score_cutoff=cutoff))


@pytest.mark.parametrize("where", ["start", "middle", "end"])
def test_jaro_targets_beyond_the_vector_limit(mod, where):
    rng = rng_for("jaro-long", where)
    items = random_items(rng, 40, 6)
    q = bytes(97 + i for i in items)
    targets = [bytes(97 + i for i in mutate(rng, items, 5, 6)) for _ in range(9)]
    targets += [bytes(97 + i for i in random_items(rng, 65, 6))]  # a two-word target
    longer = bytes(97 + i for i in items * 7)[:rng.choice([257, 300])]
    at = {"start": 0, "middle": 5, "end": len(targets)}[where]
    targets.insert(at, longer)
    assert mod.jaro_similarities(q, targets).tolist() == [ref.jaro(q, t) for t in targets]
    assert (mod.jaro_winkler_similarities(q, targets).tolist()
            == [ref.jaro_winkler(q, t) for t in targets])


def test_threads_give_unchanged_results(mod):
    # Long enough that every kernel runs with the lock released.
    rng = rng_for("metric-threads")
    items = random_items(rng, 150, 4)
    q = bytes(97 + i for i in items)
    wq = text(items)
    targets = [bytes(97 + i for i in mutate(rng, items, rng.randrange(0, 20), 4)) for _ in range(120)]
    wide = [text(list(t)[:rng.randrange(1, 160)]) for t in targets]
    long_q, long_t = q * 20, bytes(reversed(q)) * 20
    calls = [
        lambda: mod.indel_scores(q, targets).tolist(),
        lambda: mod.jaro_winkler_similarities(q, targets).tolist(),
        lambda: mod.jaro_similarities(wq, wide).tolist(),
        lambda: mod.levenshtein_scores(wq, wide).tolist(),
        lambda: mod.damerau_levenshtein_scores(q, targets).tolist(),
        lambda: mod.true_damerau_levenshtein_scores(q[:40], targets[:20]).tolist(),
        lambda: mod.hamming_scores(q, [t[:150].ljust(150, b"x") for t in targets]).tolist(),
        lambda: mod.levenshtein_score(long_q, long_t),
        lambda: mod.indel_score(long_q, long_t),
        lambda: mod.damerau_levenshtein_score(long_q, long_t),
        lambda: mod.jaro_similarity(long_q, long_t),
    ]
    want = [c() for c in calls]
    results = results_on_threads(calls, threads=4, rounds=3)
    assert len(results) == 12 and all(r == want for r in results)


def swapped(rng, items, swaps):
    """A copy with adjacent symbols swapped in a few places (transpositions
    also across the 64-symbol word boundaries of the query)."""
    out = list(items)
    for _ in range(swaps):
        if len(out) > 1:
            i = rng.choice([rng.randrange(len(out) - 1)] + [w - 1 for w in (64, 128, 192)
                                                             if w < len(out)])
            out[i], out[i + 1] = out[i + 1], out[i]
    return out


@pytest.mark.parametrize("n", [65, 127, 128, 129, 191, 192, 193, 256, 257])
@pytest.mark.parametrize("kind", ["bytes", "str1", "str2"])
def test_long_queries_against_reference(mod, n, kind):
    # Queries over one word: the blocked kernels, against the full matrices.
    rng = rng_for("blocked", n, kind)
    alphabet = {"bytes": "abc", "str1": "ab\u00e9", "str2": "a\u20acb"}[kind]
    conv = (lambda s: s.encode("latin-1")) if kind == "bytes" else (lambda s: s)
    items = random_items(rng, n, 3)
    q = conv(text(items, alphabet))
    targets = [conv(text(swapped(rng, mutate(rng, items, rng.randrange(0, 4), 3), 12), alphabet)),
               conv(text(swapped(rng, items, 30), alphabet)),
               conv(text(random_items(rng, rng.randrange(1, 70), 3), alphabet)),
               conv(""),
               conv(text(random_items(rng, n + rng.randrange(-3, 60), 3), alphabet))]
    # More groups of four lanes, with lengths that put each lane's end elsewhere.
    targets += [conv(text(swapped(rng, mutate(rng, items, rng.randrange(0, 3), 3)[:cut], 5),
                          alphabet)) for cut in (1, 63, 64, 65, n // 2, n + 5)]
    assert mod.damerau_levenshtein_scores(q, targets).tolist() == [ref.osa(q, t) for t in targets]
    assert mod.indel_scores(q, targets).tolist() == [ref.indel(q, t) for t in targets]
    assert mod.jaro_similarities(q, targets).tolist() == [ref.jaro(q, t) for t in targets]
    assert (mod.jaro_winkler_similarities(q[:40], targets).tolist()
            == [ref.jaro_winkler(q[:40], t) for t in targets])
    for t in targets[:2]:
        assert mod.damerau_levenshtein_score(q, t) == ref.osa(q, t)
        assert mod.indel_score(q, t) == ref.indel(q, t)
        assert mod.jaro_similarity(q, t) == ref.jaro(q, t)


@pytest.mark.parametrize("n", [1000, 2100])
def test_very_long_queries_against_token_path(mod, n):
    rng = rng_for("blocked-long", n)
    items = random_items(rng, n, 4)
    q = bytes(97 + i for i in items)
    targets = [bytes(97 + i for i in swapped(rng, mutate(rng, items, 20, 4), 40)),
               bytes(97 + i for i in random_items(rng, n // 3, 4))]
    for name in ("damerau_levenshtein_scores", "indel_scores", "jaro_similarities"):
        f = getattr(mod, name)
        assert f(q, targets).tolist() == f(list(q), [list(t) for t in targets]).tolist(), name


# Query alphabets that put the codes of the query's symbols above 255 in each
# place: beside ASCII (ASCII targets read in place), below 128 when the query
# holds every Latin-1 symbol from 128 up (ASCII targets coded too), beside
# NUL, astral; and one-byte queries (every one-byte target read in place).
# The extra symbols include the byte values the high symbols' codes take.
HIGH_LATIN1 = "".join(chr(c) for c in range(128, 256))
CODE_CASES = {
    "wide": ("ab\u2019c d\u4e2d", "abxy\u0080\u0081\u00e9\u2019\u20ac"),
    "wide-low-codes": (HIGH_LATIN1 + "ab\u2019\u4e2d", "\x00\x01\x02ab\u00ff\u0080\u2019\u20ac"),
    "wide-nul": ("\x00a\x01\u2019", "\x00\x01\x02a\u0080\u00e9\u2019\u20ac"),
    "astral": ("a\U0001f600\u00e9\u2019", "ab\u0080\U0001f600\U0001f601\u2019\u00e9"),
    "one-byte": ("ab\u00e9\u00ffc", "ab\u00e9\u00ff\x00\u2019\U0001f600"),
    "one-byte-full": ("".join(chr(c) for c in range(256)), "a\u00ff\x00\u2019"),
    "mixed-255": ("".join(chr(c) for c in range(40, 240)) + "".join(chr(0x400 + i) for i in range(55)),
                  "\x00\x01!(\u00f0\u00ff\u0400\u0436\u0500"),
}


def coded_call_targets(rng, q, extra, with_bytes):
    """Near copies of the query and text over its symbols plus `extra`, of
    every storage width: one-byte ASCII and non-ASCII, two- and four-byte,
    empty, and (for a one-byte query) bytes."""
    symbols = sorted(set(q)) + list(extra)
    ascii_symbols = [c for c in symbols if c < "\x80"] or ["a"]
    out = [""]
    for i in range(14):
        n = rng.randrange(0, min(len(q), 70) + 8)
        pool = [ascii_symbols, symbols, [c for c in symbols if c < "\u0100"] or ["a"]][i % 3]
        t = "".join(rng.choice(pool) for _ in range(n))
        if i % 4 == 0 and q:  # a near copy, sharing long runs with the query
            at = rng.randrange(len(q))
            t = q[at:at + rng.randrange(1, 80)] + t[:5]
        out.append(t)
    if with_bytes:
        out += [b"", bytes(rng.randrange(256) for _ in range(rng.randrange(1, 30))),
                q[:50].encode("latin-1")]
    return out


@pytest.mark.parametrize("case", sorted(CODE_CASES))
@pytest.mark.parametrize("n", [0, 7, 33, 150])
def test_code_choices_against_reference(mod, case, n):
    alphabet, extra = CODE_CASES[case]
    rng = rng_for("code-choices", case, n)
    symbols = list(alphabet)
    rng.shuffle(symbols)
    if case in ("wide-low-codes", "one-byte-full", "mixed-255"):
        q = "".join(symbols) + "".join(rng.choice(symbols) for _ in range(n))
    else:
        q = "".join(rng.choice(symbols) for _ in range(n))
    one_byte_query = q.isascii() or max(q, default="a") < "\u0100"
    targets = coded_call_targets(rng, q, extra, one_byte_query)
    for name, fn in DISTANCES + SIMILARITIES:
        assert getattr(mod, name)(q, targets).tolist() == [fn(q, t) for t in targets], name
    for name, fn, norm in NORMALIZED:
        want = [norm(fn(q, t), len(q), len(t)) for t in targets]
        assert getattr(mod, name)(q, targets).tolist() == want, name
    lev = [ref.levenshtein(q, t) for t in targets]
    for cutoff in (0, 2, 9):
        want = [ref.with_cutoff(d, cutoff, len(q), len(t)) for d, t in zip(lev, targets)]
        assert mod.levenshtein_scores(q, targets, cutoff).tolist() == want
    for scorer, fn in [(0, ref.levenshtein), (2, ref.osa), (6, ref.jaro), (8, ref.indel)]:
        got = {i: s for _, s, i in mod.extract(q, targets, scorer=scorer, k=len(targets))}
        assert got == {i: fn(q, t) for i, t in enumerate(targets)}, scorer
    for name, fn in DISTANCES + SIMILARITIES:
        pair = getattr(mod, name.replace("scores", "score").replace("similarities", "similarity"))
        assert [pair(q, t) for t in targets] == [fn(q, t) for t in targets], name


@pytest.mark.parametrize("kind", ["bytes", "str1", "str2", "str4"])
@pytest.mark.parametrize("n", [1, 7, 63, 64])
@pytest.mark.parametrize("longest", [16, 150])
def test_short_query_indel_groups(mod, kind, n, longest):
    # Short queries step four targets together, each group as long as its
    # shortest target, then each target on alone; 4k + 1..3 targets leave a
    # remainder, and long targets are taken in length order.
    from inputs import make
    rng = rng_for("indel-groups", kind, n, longest)
    items = random_items(rng, n, 6)
    q = make(kind, items)
    targets = [make(kind, mutate(rng, items, rng.randrange(0, 5), 6)[:rng.randrange(0, longest)])
               for _ in range(8)]
    targets += [make(kind, random_items(rng, rng.randrange(0, longest + 1), 8)) for _ in range(5)]
    targets.insert(rng.randrange(len(targets)), make(kind, []))
    assert mod.indel_scores(q, targets).tolist() == [ref.indel(q, t) for t in targets]
    for count in (1, 2, 3, 5):
        assert mod.indel_scores(q, targets[:count]).tolist() == [ref.indel(q, t) for t in targets[:count]]
