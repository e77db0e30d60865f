"""Indel and optimal string alignment for queries above one machine word, which
run the full edit table: target lengths around the inner loop's chunk edges,
symbols spanning each token width, and the switch between counter widths."""
import pytest

from inputs import KINDS, make, mutate, random_items, rng_for
from reference import indel, osa

TARGET_LENGTHS = [0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 64, 65, 66, 80, 97]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [65, 66, 81, 300])
def test_long_query_against_reference(mod, kind, n):
    rng = rng_for("long-table", kind, n)
    for m in TARGET_LENGTHS:
        alphabet = rng.choice((2, 3, 8))
        a = random_items(rng, n, alphabet)
        if m and rng.random() < 0.5:
            b = mutate(rng, a, rng.randrange(1, 8), alphabet)[:m]
            for _ in range(3):  # adjacent swaps exercise the transposition term
                if len(b) > 1:
                    i = rng.randrange(len(b) - 1)
                    b[i:i + 2] = b[i:i + 2][::-1]
        else:
            b = random_items(rng, m, alphabet)
        q, t = make(kind, a), make(kind, b)
        assert mod.indel_score(q, t) == indel(q, t), (m, alphabet)
        assert mod.damerau_levenshtein_score(q, t) == osa(q, t), (m, alphabet)
        assert list(mod.indel_scores(q, [t, q])) == [indel(q, t), 0]
        assert list(mod.damerau_levenshtein_scores(q, [t, q])) == [osa(q, t), 0]


# Symbols at both ends of each storage width: a narrowed copy must keep them
# distinct, including from the padding around the sequences.
WIDE_ALPHABETS = [
    "\x00\x01\xfe\xff",
    "\x00\u7fff\u8000\uffff",
    "\x00\U00010000\U0010ffff\uffff",
]


@pytest.mark.parametrize("n", [70, 260])  # byte and wider counters
@pytest.mark.parametrize("alphabet", WIDE_ALPHABETS)
def test_extreme_symbol_values(mod, alphabet, n):
    rng = rng_for("long-table-wide", alphabet, n)
    for m in (1, 2, 17, 40, 70):
        a = "".join(rng.choice(alphabet) for _ in range(n))
        b = "".join(rng.choice(alphabet) for _ in range(m))
        assert mod.indel_score(a, b) == indel(a, b)
        assert mod.damerau_levenshtein_score(a, b) == osa(a, b)
        # Large integers tokenise to 64-bit symbols.
        la = [ord(c) << 40 for c in a]
        lb = [ord(c) << 40 for c in b]
        assert mod.indel_score(la, lb) == indel(a, b)
        assert mod.damerau_levenshtein_score(la, lb) == osa(a, b)


def _banded(a, b, rule):
    """The full table restricted to a short `b`: exact for any length of `a`."""
    m = len(b)
    prev = list(range(m + 1))
    prev2 = None
    for i in range(1, len(a) + 1):
        cur = [i] + [0] * m
        for j in range(1, m + 1):
            if rule == "indel":
                cur[j] = prev[j - 1] if a[i - 1] == b[j - 1] else min(prev[j], cur[j - 1]) + 1
            else:
                cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1]))
                if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                    cur[j] = min(cur[j], prev2[j - 2] + 1)
        prev2, prev = prev, cur
    return prev[m]


@pytest.mark.parametrize("n", [32_700, 32_770])
def test_counter_width_switch(mod, n):
    # Distances near the narrow counters' range on both sides of the switch.
    rng = rng_for("long-table-counters", n)
    a = "".join(rng.choice("ab") for _ in range(n))
    b = "".join(rng.choice("ab") for _ in range(8))
    for q, t in ((a, b), (b, a)):
        assert mod.indel_score(q, t) == _banded(a, b, "indel")
        assert mod.damerau_levenshtein_score(q, t) == _banded(a, b, "osa")


@pytest.mark.parametrize("count", [1, 2, 5, 8, 13])
@pytest.mark.parametrize("query_kind", ["bytes", "str1"])
def test_many_targets_long_byte_query(mod, query_kind, count):
    # Byte targets are scored in pairs: mix them with empty targets, targets
    # that need tokenising and targets whose tables need wider counters.
    rng = rng_for("long-table-many", query_kind, count)
    a = random_items(rng, 130, 3)
    items = []
    for k in range(count):
        length = rng.choice([0, 5, 40, 125, 140, 200, 260])
        items.append((rng.choice(["bytes", "str1", "str2", "list"]),
                      (mutate(rng, a, 6, 3) + random_items(rng, 260, 3))[:length]))
    q = make(query_kind, a)
    if query_kind == "bytes":
        items = [(k if k in ("bytes", "list") else "bytes", b) for k, b in items]
    ts = [make(k, b) for k, b in items]
    assert mod.indel_scores(q, ts).tolist() == [mod.indel_score(q, t) for t in ts]
    assert mod.damerau_levenshtein_scores(q, ts).tolist() == \
        [mod.damerau_levenshtein_score(q, t) for t in ts]
    byte_like = [i for i, (k, _) in enumerate(items) if k in ("bytes", "str1")]
    for i in byte_like[:3]:
        assert mod.indel_score(q, ts[i]) == indel(q, ts[i])
        assert mod.damerau_levenshtein_score(q, ts[i]) == osa(q, ts[i])
