"""Random inputs of every kind the modules accept."""
import random

# Alphabets per input kind; str kinds pick the storage width CPython uses.
STR1 = "abcdefgh\u00e9"            # one-byte storage (Latin-1)
STR2 = "abcd\u0101\u20ac\u4e2d"     # two-byte storage
STR4 = "abc\U0001f600\U0001f601"    # four-byte storage
OBJECTS = [1, 2, "x", "y", (1, 2), 3.5, None, b"z"]

KINDS = ["bytes", "str1", "str2", "str4", "list", "tuple"]


def make(kind, items):
    """Builds an input of `kind` from abstract symbol indices."""
    if kind == "bytes":
        return bytes(97 + i for i in items)
    if kind == "str1":
        return "".join(STR1[i % len(STR1)] for i in items)
    if kind == "str2":
        s = "".join(STR2[i % len(STR2)] for i in items)
        return s
    if kind == "str4":
        return "".join(STR4[i % len(STR4)] for i in items)
    objs = [OBJECTS[i % len(OBJECTS)] for i in items]
    return objs if kind == "list" else tuple(objs)


def random_items(rng, length, alphabet=4):
    return [rng.randrange(alphabet) for _ in range(length)]


def mutate(rng, items, edits, alphabet=4):
    """A copy of `items` with a few random edits, so distances stay small."""
    out = list(items)
    for _ in range(edits):
        op = rng.randrange(3)
        pos = rng.randrange(len(out) + 1)
        if op == 0 or not out:
            out.insert(pos, rng.randrange(alphabet))
        elif op == 1:
            del out[min(pos, len(out) - 1)]
        else:
            out[min(pos, len(out) - 1)] = rng.randrange(alphabet)
    return out


def rng_for(*key):
    return random.Random(repr(key))


def results_on_threads(calls, threads, rounds):
    """Runs [c() for c in calls] `rounds` times on each of `threads` threads
    at once; returns every round's list of results and re-raises the first
    error a thread met."""
    import threading

    results, errors = [], []

    def work():
        try:
            for _ in range(rounds):
                results.append([c() for c in calls])
        except Exception as e:  # pragma: no cover - raised below
            errors.append(e)

    started = [threading.Thread(target=work) for _ in range(threads)]
    for t in started:
        t.start()
    for t in started:
        t.join()
    if errors:
        raise errors[0]
    assert len(results) == threads * rounds
    return results
