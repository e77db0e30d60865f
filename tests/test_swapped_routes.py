"""Queries longer than one word against short targets: the many-target
Levenshtein, optimal string alignment and Indel bodies pack the targets of 1
to 64 symbols as patterns and run the query through them as the text. Every
result against the full-matrix references (or, for queries past 65,535
symbols, against known distances and the pair functions), for every input
kind, with targets too long or empty for the packed lanes at the start, in
the middle and at the end, and with Levenshtein cut-offs."""
import pytest

import reference as ref
from inputs import rng_for

# Symbols 0-3 occur in queries; 4 never does (a code of its own for str input).
ALPHABETS = {
    "bytes": b"abcdz",
    "str1": "abc\u00e9z",
    "str2": "ab\u2019cz",
    "str1-wide-absent": "abc\u00e9\u2019",  # one-byte query, two-byte targets
    "str4": "ab\U0001f600c\U0001f601",
    "mixed": "ab\u2019\U0001f600z",  # storage width follows the symbols used
    "tuple": (1, "x", (1, 2), None, 3.5),
}
KINDS = list(ALPHABETS)

DISTANCES = [
    ("levenshtein_scores", ref.levenshtein),
    ("damerau_levenshtein_scores", ref.osa),
    ("indel_scores", ref.indel),
]
NORMALIZED = [
    ("levenshtein_normalized_scores", "levenshtein_scores", ref.normalized_by_max),
    ("damerau_levenshtein_normalized_scores", "damerau_levenshtein_scores",
     ref.normalized_by_max),
    ("indel_normalized_scores", "indel_scores", ref.normalized_by_sum),
]


def render(kind, items):
    alphabet = ALPHABETS[kind]
    if kind == "bytes":
        return bytes(alphabet[i] for i in items)
    if kind == "tuple":
        return tuple(alphabet[i] for i in items)
    return "".join(alphabet[i] for i in items)


# Targets of 1 to 64 symbols that fill whole vectors of each lane width (32
# of 8 bits, 16 of 16, 8 of 32, 4 of 64), mostly near the width's longest, as
# when the packed route pays off, with a few short ones among them.
FULL_VECTORS = ([8] * 20 + [7] * 6 + [1, 2, 3, 4, 5, 6]
                + [16] * 10 + list(range(9, 15))
                + [32] * 5 + [17, 24, 31]
                + [64] * 6 + [33, 50])


def many_full_vectors(rng, groups):
    """`groups` times the vectors of FULL_VECTORS, lengths drawn near the
    top of each width: enough to run several vectors per pass."""
    out = []
    for bits, lanes in ((8, 32), (16, 16), (32, 8), (64, 4)):
        out += [rng.randrange(bits * 3 // 4, bits + 1) for _ in range(lanes * groups)]
    return out


def target_items(rng, query, length):
    """Near copies of a slice of the query, with symbols it lacks, or random."""
    pick = rng.randrange(3)
    if pick == 0:
        return [rng.randrange(5) for _ in range(length)]
    start = rng.randrange(len(query) - length + 1)
    out = list(query[start:start + length])
    for _ in range(rng.randrange(4)):
        out[rng.randrange(length)] = 4 if pick == 1 else rng.randrange(4)
    if length > 1 and rng.random() < 0.5:
        k = rng.randrange(length - 1)
        out[k], out[k + 1] = out[k + 1], out[k]
    return out


_CASES = {}


def case(n):
    """Query items, target items (long and empty ones at start, middle and
    end) and the reference distances, built once per query length."""
    if n not in _CASES:
        rng = rng_for("swapped", n)
        query = [rng.randrange(4) for _ in range(n)]
        targets = [target_items(rng, query, length) for length in FULL_VECTORS]
        rng.shuffle(targets)
        targets.insert(0, [rng.randrange(5) for _ in range(65)])
        targets.insert(len(targets) // 2, [])
        targets.insert(len(targets) // 2 + 1, [rng.randrange(5) for _ in range(100)])
        targets.append([rng.randrange(5) for _ in range(70)])
        targets.append([])
        expected = {name: [fn(query, t) for t in targets] for name, fn in DISTANCES}
        _CASES[n] = query, targets, expected
    return _CASES[n]


def inputs(kind, n):
    query, targets, expected = case(n)
    return render(kind, query), [render(kind, t) for t in targets], targets, expected


@pytest.mark.parametrize("n", [65, 129, 200, 450])
@pytest.mark.parametrize("kind", KINDS)
def test_distances_against_reference(mod, kind, n):
    q, ts, items, expected = inputs(kind, n)
    for name, _ in DISTANCES:
        assert getattr(mod, name)(q, ts).tolist() == expected[name], name
    for name, base, normalize in NORMALIZED:
        want = [normalize(d, n, len(t)) for d, t in zip(expected[base], items)]
        assert getattr(mod, name)(q, ts).tolist() == want, name


@pytest.mark.parametrize("n", [129, 200, 450])
@pytest.mark.parametrize("kind", ["bytes", "str2", "mixed", "tuple"])
def test_levenshtein_cutoffs(mod, kind, n):
    q, ts, items, expected = inputs(kind, n)
    distances = expected["levenshtein_scores"]
    # None, 0, small, about the distances of the short targets, beyond all.
    for cutoff in (None, 0, 3, n - 60, n - 20, n - 1, n, 10 ** 6):
        want = [ref.with_cutoff(d, cutoff, n, len(t)) for d, t in zip(distances, items)]
        assert mod.levenshtein_scores(q, ts, score_cutoff=cutoff).tolist() == want, cutoff
        norm = [ref.normalized_by_max(d, n, len(t)) for d, t in zip(want, items)]
        got = mod.levenshtein_normalized_scores(q, ts, score_cutoff=cutoff).tolist()
        assert got == norm, cutoff


@pytest.mark.parametrize("kind", ["bytes", "str4"])
def test_top_k_and_extract(mod, kind):
    q, ts, _, expected = inputs(kind, 450)
    k = 7
    for name, scorer in (("levenshtein", 0), ("damerau_levenshtein", 2), ("indel", 8)):
        scores = expected[name + "_scores"]
        ref.assert_top_k(getattr(mod, name + "_top_k")(q, ts, k), ts, scores, k, False)
        ref.assert_top_k(mod.extract(q, ts, scorer=scorer, k=k), ts, scores, k, False)


@pytest.mark.parametrize("n", [1000, 1100])
@pytest.mark.parametrize("kind", ["bytes", "str2", "mixed"])
def test_many_vectors_per_pass_against_pairs(mod, kind, n):
    """Enough targets of each width for every vector of a pass; the pair
    functions (checked against the references elsewhere) as the oracle."""
    rng = rng_for("swapped-many", kind, n)
    query = [rng.randrange(4) for _ in range(n)]
    targets = [target_items(rng, query, length) for length in many_full_vectors(rng, 9)]
    rng.shuffle(targets)
    targets[len(targets) // 3:len(targets) // 3] = [[0] * 300, []]
    q, ts = render(kind, query), [render(kind, t) for t in targets]
    for name, pair in (("levenshtein_scores", "levenshtein_score"),
                       ("damerau_levenshtein_scores", "damerau_levenshtein_score"),
                       ("indel_scores", "indel_score")):
        want = [getattr(mod, pair)(q, t) for t in ts]
        assert getattr(mod, name)(q, ts).tolist() == want, name
    want = [min(mod.levenshtein_score(q, t), n - 30) for t in ts]
    got = mod.levenshtein_scores(q, ts, score_cutoff=n - 31).tolist()
    assert got == [d if t else n for d, t in zip(want, targets)]


@pytest.mark.parametrize("kind", ["bytes", "str2"])
def test_queries_past_sixteen_bits(mod, kind):
    """Distances above 65,535 in every lane width: the known ones (a slice
    of the query, symbols the query lacks) and the pair functions."""
    rng = rng_for("swapped-long", kind)
    n = 65_600
    query = [rng.randrange(4) for _ in range(n)]
    targets = []
    for i, length in enumerate(many_full_vectors(rng, 1)):
        pick = i % 3
        targets.append(query[-length:] if pick == 0 else [4] * length if pick == 1
                       else [rng.randrange(5) for _ in range(length)])
    q, ts = render(kind, query), [render(kind, t) for t in targets]
    got = {name: getattr(mod, name)(q, ts).tolist() for name, _ in DISTANCES}
    for i, t in enumerate(targets):
        p = len(t)
        if t == query[-p:]:
            want = {"levenshtein_scores": n - p, "damerau_levenshtein_scores": n - p,
                    "indel_scores": n - p}
        elif t == [4] * p:
            want = {"levenshtein_scores": n, "damerau_levenshtein_scores": n,
                    "indel_scores": n + p}
        else:
            continue
        for name, value in want.items():
            assert got[name][i] == value, (name, p)
    for i in range(0, len(ts), 5):
        assert got["levenshtein_scores"][i] == mod.levenshtein_score(q, ts[i])
        assert got["damerau_levenshtein_scores"][i] == mod.damerau_levenshtein_score(q, ts[i])
        assert got["indel_scores"][i] == mod.indel_score(q, ts[i])
    for cutoff in (65_535, 65_536, n - 1):
        want = [min(d, cutoff + 1) for d in got["levenshtein_scores"]]
        assert mod.levenshtein_scores(q, ts, score_cutoff=cutoff).tolist() == want


def test_query_with_every_byte_value(mod):
    """A bytes query holding all 256 byte values (zero included) against
    targets of random bytes and slices of the query."""
    rng = rng_for("swapped-bytes")
    query = list(range(256)) + [rng.randrange(256) for _ in range(194)]
    rng.shuffle(query)
    targets = []
    for length in FULL_VECTORS:
        if rng.random() < 0.5:
            targets.append([rng.randrange(256) for _ in range(length)])
        else:
            start = rng.randrange(len(query) - length + 1)
            targets.append(query[start:start + length])
    q, ts = bytes(query), [bytes(t) for t in targets]
    for name, fn in DISTANCES:
        assert getattr(mod, name)(q, ts).tolist() == [fn(q, t) for t in ts], name
