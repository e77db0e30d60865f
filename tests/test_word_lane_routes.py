"""Many-target Levenshtein, OSA and Indel with queries of more than four
64-bit words (up to 64 words, 4096 symbols): the word-lane vector kernels
with a run-time word count, against the row-at-a-time references, for every
input kind, with cutoffs, targets of mixed lengths and transpositions across
word boundaries."""
import functools

import pytest

import reference as ref
from inputs import mutate, random_items, rng_for

ALPHABET = 8
# Symbols per input kind: a curly apostrophe makes a two-byte str, an emoji a
# four-byte one; tuples take the pair procedure.
SYMBOLS = {
    "bytes": b"abcdefg'",
    "str1": "abcdefg\u00e9",
    "str2": "abcdefg\u2019",
    "str4": "abcdefg\U0001f600",
    "tuple": [1, "x", (1, 2), 3.5, None, b"z", "y", 2],
}
KINDS = list(SYMBOLS) + ["str1+str2"]


def build(kind, items):
    s = SYMBOLS[kind]
    if kind == "bytes":
        return bytes(s[i] for i in items)
    if kind == "tuple":
        return tuple(s[i] for i in items)
    return "".join(s[i] for i in items)


def swapped(rng, items, swaps):
    """A copy with adjacent symbols swapped, at random places and across the
    64-symbol word boundaries of the query."""
    out = list(items)
    bounds = [w - 1 for w in range(64, len(out) - 1, 64)]
    for _ in range(swaps):
        if len(out) > 1:
            i = rng.choice([rng.randrange(len(out) - 1)] + bounds)
            out[i], out[i + 1] = out[i + 1], out[i]
    return out


@functools.lru_cache(maxsize=None)
def case(n):
    """Query items and nine targets of mixed lengths (65 to 2000 with long
    outliers at the start and the end, a short one in the middle, an empty one
    and one under a word), with the three reference distances of each."""
    rng = rng_for("word-lanes", n)
    q = random_items(rng, n, ALPHABET)
    targets = [
        random_items(rng, 2000, ALPHABET),
        swapped(rng, mutate(rng, q, rng.randrange(0, 6), ALPHABET), 12),
        swapped(rng, q, 20),
        random_items(rng, rng.randrange(65, n), ALPHABET),
        swapped(rng, q[: rng.randrange(65, 80)], 3),
        [],
        random_items(rng, rng.randrange(1, 64), ALPHABET),
        mutate(rng, q, 30, ALPHABET)[: n + rng.randrange(1, 200)],
        swapped(rng, random_items(rng, rng.randrange(1900, 2001), ALPHABET), 5),
    ]
    expected = [(ref.levenshtein_rows(q, t), ref.osa_rows(q, t), ref.indel_rows(q, t))
                for t in targets]
    return q, targets, expected


def test_row_references_match_the_plain_matrices():
    rng = rng_for("row-references")
    for _ in range(200):
        a = random_items(rng, rng.randrange(0, 14), 3)
        b = swapped(rng, mutate(rng, a, rng.randrange(0, 4), 3), 2) if rng.randrange(2) else \
            random_items(rng, rng.randrange(0, 14), 3)
        assert ref.levenshtein_rows(a, b) == ref.levenshtein(a, b)
        assert ref.osa_rows(a, b) == ref.osa(a, b)
        assert ref.indel_rows(a, b) == ref.indel(a, b)


@pytest.mark.parametrize("n", [257, 320, 448, 1000, 1024, 1025])
def test_long_queries_against_reference(mod, n):
    items, target_items, expected = case(n)
    lev = [e[0] for e in expected]
    large = max(lev) + 5
    for kind in KINDS:
        q = build(kind.split("+")[0], items)
        targets = [build(kind.split("+")[0], t) for t in target_items]
        want = list(expected)
        if kind == "str1+str2":
            # A one-byte query with one two-byte target among one-byte ones:
            # every target is coded.
            targets[4] = build("str2", target_items[4] + [ALPHABET - 1])
            t = targets[4]
            want[4] = (ref.levenshtein_rows(q, t), ref.osa_rows(q, t), ref.indel_rows(q, t))
        got = mod.levenshtein_scores(q, targets).tolist()
        assert got == [w[0] for w in want], kind
        for cutoff in (0, 3, min(w[0] for w in want), large):
            assert mod.levenshtein_scores(q, targets, cutoff).tolist() == [
                ref.with_cutoff(w[0], cutoff, len(q), len(t)) for w, t in zip(want, targets)
            ], (kind, cutoff)
        assert mod.levenshtein_normalized_scores(q, targets, 3).tolist() == [
            ref.normalized_by_max(ref.with_cutoff(w[0], 3, len(q), len(t)), len(q), len(t))
            for w, t in zip(want, targets)
        ], kind
        assert mod.damerau_levenshtein_scores(q, targets).tolist() == [w[1] for w in want], kind
        assert mod.indel_scores(q, targets).tolist() == [w[2] for w in want], kind
        assert mod.indel_normalized_scores(q, targets).tolist() == [
            ref.normalized_by_sum(w[2], len(q), len(t)) for w, t in zip(want, targets)
        ], kind


@functools.lru_cache(maxsize=None)
def limit_case(n):
    rng = rng_for("word-limit", n)
    q = random_items(rng, n, ALPHABET)
    targets = [swapped(rng, mutate(rng, q, 40, ALPHABET), 30), random_items(rng, 300, ALPHABET), []]
    expected = [(ref.levenshtein_rows(q, t), ref.osa_rows(q, t), ref.indel_rows(q, t))
                for t in targets]
    return q, targets, expected


@pytest.mark.parametrize("n", [4095, 4096, 4097])
def test_queries_at_the_word_limit(mod, n):
    # 64 words is the longest query the vector kernels take; one more symbol
    # takes the blocked kernels.
    items, target_items, expected = limit_case(n)
    for kind in ("bytes", "str2"):
        q = build(kind, items)
        targets = [build(kind, t) for t in target_items]
        assert mod.levenshtein_scores(q, targets).tolist() == [e[0] for e in expected], kind
        assert mod.levenshtein_scores(q, targets, 50).tolist() == [
            ref.with_cutoff(e[0], 50, len(q), len(t)) for e, t in zip(expected, targets)], kind
        assert mod.damerau_levenshtein_scores(q, targets).tolist() == [e[1] for e in expected], kind
        assert mod.indel_scores(q, targets).tolist() == [e[2] for e in expected], kind


@pytest.mark.parametrize("count", [1, 3, 4, 5, 8, 9, 13])
def test_lane_groups_with_unequal_lengths(mod, count):
    # Groups of four lanes whose targets end at different steps, with cutoffs
    # that stop some lanes early.
    rng = rng_for("word-lane-groups", count)
    q = random_items(rng, 700, 4)
    target_items = [swapped(rng, mutate(rng, q, rng.randrange(0, 20), 4)[: rng.randrange(65, 900)], 4)
                    for _ in range(count)]
    query = build("bytes", q)
    targets = [build("bytes", t) for t in target_items]
    lev = [ref.levenshtein_rows(query, t) for t in targets]
    for cutoff in (None, 10, 300):
        assert mod.levenshtein_scores(query, targets, cutoff).tolist() == [
            ref.with_cutoff(d, cutoff, len(query), len(t)) for d, t in zip(lev, targets)]
    assert mod.damerau_levenshtein_scores(query, targets).tolist() == [
        ref.osa_rows(query, t) for t in targets]
    assert mod.indel_scores(query, targets).tolist() == [ref.indel_rows(query, t) for t in targets]


@functools.lru_cache(maxsize=None)
def guessing_case():
    """A 600-symbol query, 40 unrelated targets of about its length (first in
    length order) and 10 longer near copies: the first guesses of a narrow
    band fail, so the call stops guessing before the near copies."""
    rng = rng_for("word-lane-guesses")
    q = random_items(rng, 600, ALPHABET)
    unrelated = [random_items(rng, rng.randrange(585, 615), ALPHABET) for _ in range(40)]
    near = [mutate(rng, q, 5, ALPHABET) + random_items(rng, 20 + k, ALPHABET) for k in range(10)]
    targets = near[:5] + unrelated + near[5:]
    return q, targets, [ref.levenshtein_rows(q, t) for t in targets]


def test_narrow_band_guesses_that_fail(mod):
    items, target_items, expected = guessing_case()
    for kind in ("bytes", "str2"):
        q = build(kind, items)
        targets = [build(kind, t) for t in target_items]
        assert mod.levenshtein_scores(q, targets).tolist() == expected, kind
        for cutoff in (40, 400):
            assert mod.levenshtein_scores(q, targets, cutoff).tolist() == [
                ref.with_cutoff(d, cutoff, len(q), len(t)) for d, t in zip(expected, targets)
            ], (kind, cutoff)


# One-word queries (at most 64 symbols) take the same word-lane step with one
# word per lane, read from the match rows of the query's symbols.
EDGE_BYTES = bytes([0, 1, 254, 255, 97])


@functools.lru_cache(maxsize=None)
def one_word_case(n, count):
    """A query of n symbols over an alphabet of five and `count` targets: an
    empty one, one of a single symbol, copies with swaps, one of 64 and one
    of 65 symbols, the rest random of up to 70."""
    rng = rng_for("one-word-lanes", n, count)
    q = random_items(rng, n, 5)
    pool = [[], [rng.randrange(5)], swapped(rng, mutate(rng, q, 2, 5), 3),
            random_items(rng, 64, 5), swapped(rng, q, 4), random_items(rng, 65, 5)]
    targets = [pool[i] if i < len(pool) else random_items(rng, rng.randrange(0, 71), 5)
               for i in range(count)]
    rng.shuffle(targets)
    return q, targets


@pytest.mark.parametrize("n", [1, 2, 31, 63, 64])
@pytest.mark.parametrize("count", [1, 2, 3, 5, 6, 7, 9])
def test_one_word_queries_every_symbol_and_lane_group(mod, n, count):
    # Counts leave groups of one to three lanes at the end; bytes 0 and 255
    # are the first and last rows of the match table.
    items, target_items = one_word_case(n, count)
    kinds = [("edge bytes", lambda xs: bytes(EDGE_BYTES[i] for i in xs))] + [
        (kind, functools.partial(build, kind)) for kind in SYMBOLS]
    for kind, make_input in kinds:
        q = make_input(items)
        targets = [make_input(t) for t in target_items]
        osa = [ref.osa(q, t) for t in targets]
        indel = [ref.indel(q, t) for t in targets]
        assert mod.damerau_levenshtein_scores(q, targets).tolist() == osa, kind
        assert mod.indel_scores(q, targets).tolist() == indel, kind
        assert mod.levenshtein_scores(q, targets).tolist() == [
            ref.levenshtein(q, t) for t in targets], kind
        assert mod.jaro_similarities(q, targets).tolist() == [ref.jaro(q, t) for t in targets], kind
        if kind in ("edge bytes", "bytes", "str1"):
            # One query row of the all-pairs functions runs the one-word kernels
            # directly, the threshold stream with per-target cutoffs.
            assert mod.cdist([q], targets, scorer=2).tolist() == [osa], kind
            assert mod.cdist([q], targets, scorer=8).tolist() == [indel], kind
            scores = [ref.normalized_by_max(d, len(q), len(t)) for d, t in zip(osa, targets)]
            got = mod.cdist_above_threshold([q], targets, scorer=3, threshold=0.5)
            assert sorted((s, t) for s, _, t in got) == sorted(
                (s, t) for s, t in zip(scores, targets) if s >= 0.5), kind
