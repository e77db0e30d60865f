"""Optimal string alignment (damerau_levenshtein_*), one pair and many targets,
against the full-matrix reference."""
import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import normalized_by_max, osa


@pytest.mark.parametrize("q, t, expected", [
    ("ca", "ac", 1),
    ("ca", "abc", 3),           # no edit of a transposed pair
    ("abcd", "badc", 2),
    ("", "", 0),
    ("", "abc", 3),
    ("abc", "", 3),
    (b"abc", "acb", 1),         # bytes against a one-byte str: byte path
    (["a", "b"], ("b", "a"), 1),
    ("\u20acx", "x\u20ac", 1),
])
def test_reference_values(mod, q, t, expected):
    assert mod.damerau_levenshtein_score(q, t) == expected
    assert osa(q, t) == expected


@pytest.mark.parametrize("q, t, expected", [
    ("", "", 1.0),
    ("", "abc", 0.0),
    ("abc", "", 0.0),
    ("abcd", "badc", 0.5),
    ("ca", "abc", 0.0),
])
def test_normalized_reference_values(mod, q, t, expected):
    assert mod.damerau_levenshtein_normalized_score(q, t) == expected


PAIR_LENGTHS = [0, 1, 2, 3, 63, 64, 65, 100]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", PAIR_LENGTHS)
def test_pair_against_reference(mod, kind, n):
    rng = rng_for("osa", kind, n)
    for alphabet in (2, 5):
        a = random_items(rng, n, alphabet)
        b = mutate(rng, a, rng.randrange(1, 6), alphabet) if n else random_items(rng, 3, alphabet)
        if n >= 2:  # make sure transpositions occur
            i = rng.randrange(len(b) - 1) if len(b) > 1 else 0
            b[i:i + 2] = b[i:i + 2][::-1]
        q, t = make(kind, a), make(kind, b)
        d = osa(q, t)
        assert mod.damerau_levenshtein_score(q, t) == d
        assert mod.damerau_levenshtein_score(t, q) == d
        assert mod.damerau_levenshtein_normalized_score(q, t) == \
            normalized_by_max(d, len(a), len(b))


@pytest.mark.parametrize("n", [64, 65])
def test_disjoint_alphabets(mod, n):
    q = b"a" * n
    for m in (1, 30, n, 90):
        assert mod.damerau_levenshtein_score(q, b"z" * m) == max(n, m)


def test_wide_str_equals_lists_of_characters(mod):
    rng = rng_for("osa-wide")
    a = make("str2", random_items(rng, 40, 6))
    b = make("str2", mutate(rng, random_items(rng, 40, 6), 3, 6))
    assert mod.damerau_levenshtein_score(a, b) == mod.damerau_levenshtein_score(list(a), list(b))
    assert mod.damerau_levenshtein_score(a, b) == osa(a, b)


# Many targets ---------------------------------------------------------------

def test_many_target_reference_values(mod):
    assert mod.damerau_levenshtein_scores("ca", ["ac", "abc", ""]).tolist() == [1, 3, 2]
    assert mod.damerau_levenshtein_normalized_scores("ca", ["ac", "abc", ""]).tolist() == \
        [0.5, 0.0, 0.0]
    assert mod.damerau_levenshtein_normalized_scores("", ["", "a"]).tolist() == [1.0, 0.0]


def make_targets(rng, kind, a, count):
    """Targets of mixed lengths around the query (some empty, some long)."""
    out = []
    for i in range(count):
        pick = rng.randrange(5)
        if pick == 0:
            items = []
        elif pick == 1:
            items = random_items(rng, rng.randrange(1, 2 * len(a) + 10), 4)
        else:
            items = mutate(rng, a, rng.randrange(0, 5), 4)
            if len(items) > 1:
                j = rng.randrange(len(items) - 1)
                items[j:j + 2] = items[j:j + 2][::-1]
        out.append(make(kind, items))
    return out


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 1, 2, 63, 64, 65])
@pytest.mark.parametrize("count", [0, 1, 3, 4, 5, 8, 9])
def test_many_targets_against_reference(mod, kind, n, count):
    rng = rng_for("osa-many", kind, n, count)
    a = random_items(rng, n, 4)
    q = make(kind, a)
    targets = make_targets(rng, kind, a, count)
    expected = [osa(q, t) for t in targets]
    got = mod.damerau_levenshtein_scores(q, targets)
    assert got.dtype == "int64" and got.shape == (count,)
    assert got.tolist() == expected
    norm = mod.damerau_levenshtein_normalized_scores(q, targets)
    assert norm.dtype == "float64" and norm.shape == (count,)
    assert norm.tolist() == [normalized_by_max(d, len(q), len(t))
                             for d, t in zip(expected, targets)]


@pytest.mark.parametrize("n", [1, 40, 64])
@pytest.mark.parametrize("position", [0, 4, 8])
def test_one_wide_target_sends_all_to_fallback(mod, n, position):
    rng = rng_for("osa-fallback", n, position)
    a = random_items(rng, n, 4)
    q = make("str1", a)
    targets = make_targets(rng, "str1", a, 9)
    byte_results = mod.damerau_levenshtein_scores(q, targets).tolist()
    wide = make("str2", mutate(rng, a, 2, 7))
    mixed = targets[:position] + [wide] + targets[position:]
    got = mod.damerau_levenshtein_scores(q, mixed).tolist()
    assert got == byte_results[:position] + [osa(q, wide)] + byte_results[position:]
    assert got == [mod.damerau_levenshtein_score(q, t) for t in mixed]


def test_target_containers_agree(mod):
    targets = ["ac", "abc", "", "ca", "cab" * 30]
    for fn in (mod.damerau_levenshtein_scores, mod.damerau_levenshtein_normalized_scores):
        expected = fn("ca", list(targets)).tolist()
        assert fn("ca", tuple(targets)).tolist() == expected
        assert fn("ca", (t for t in targets)).tolist() == expected
        assert fn((c for c in "ca"), iter(targets)).tolist() == expected
