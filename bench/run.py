"""Side-by-side timings of this engine and the libraries users would pick instead.

    MORVANE_BUILD_DIR=build/rel python bench/run.py [--quick] [--publish]

Data is generated here with fixed seeds. Each row times our function and every
installed peer on the same inputs, alternating between them, and keeps the
fastest repetition of each. A row's ratio is the fastest correct peer's time
divided by ours: above 1.0 we are faster. A function this build does not have
yet is shown as "not built"; a missing peer library is skipped; a peer whose
answer differs from ours is a row error, printed and kept out of the ratio.

Writes bench/out/results.{md,png,json}; --publish also copies the table and
chart to bench/results.{md,png} and puts the table into README.md.
"""
import argparse
import importlib
import json
import os
import platform
import random
import resource
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out")
QUICK = "--quick" in sys.argv

# --------------------------------------------------------------------------- data

LETTERS = "abcdefghijklmnopqrstuvwxyz"
DNA = "ACGT"
PROTEIN = "ACDEFGHIKLMNPQRSTVWY"


def rand_text(rng, n, alphabet=LETTERS):
    return "".join(rng.choices(alphabet, k=n))


def mutate(rng, s, rate, alphabet=LETTERS):
    """Random substitutions, insertions and deletions at about `rate` per symbol."""
    out = []
    for ch in s:
        r = rng.random()
        if r < rate / 3:
            out.append(rng.choice(alphabet))
        elif r < 2 * rate / 3:
            out.append(ch + rng.choice(alphabet))
        elif r >= rate:
            out.append(ch)
    return "".join(out)


_data_cache = {}


def data(key, make):
    if key not in _data_cache:
        _data_cache[key] = make(random.Random(repr(key)))
    return _data_cache[key]


def short_pairs(rng):
    qs = [rand_text(rng, rng.randint(5, 20)) for _ in range(2000)]
    ts = [mutate(rng, q, 0.3)[:20] or "a" for q in qs]
    return qs, ts


def word_phrases(count):
    """Queries and targets of one to three words from a shared vocabulary."""

    def make(rng):
        vocab = [rand_text(rng, rng.randint(3, 10)) for _ in range(2000)]
        phrase = lambda: " ".join(rng.choices(vocab, k=rng.randint(1, 3)))
        return [phrase() for _ in range(count)], [phrase() for _ in range(count)]

    return data(("phrases", count), make)


def many_targets(qlen):
    count = 10_000 if QUICK else 100_000

    def make(rng):
        return rand_text(rng, qlen), [rand_text(rng, rng.randint(4, 64)) for _ in range(count)]

    return data(("many", qlen, count), make)


def long_pair(n, related):
    def make(rng):
        q = rand_text(rng, n)
        return q, (mutate(rng, q, 0.1) if related else rand_text(rng, n))

    return data(("long", n, related), make)


def align_pair(alphabet, n):
    # Homologous-looking pair: the target keeps about 70% of the query.
    def make(rng):
        q = rand_text(rng, n, alphabet)
        return q, mutate(rng, q, 0.3, alphabet)

    return data(("align", alphabet, n), make)


def unrelated_pair(alphabet, n):
    return data(("unrelated", alphabet, n), lambda rng: (rand_text(rng, n, alphabet),
                                                        rand_text(rng, n, alphabet)))


def edited_pair(n, rate):
    """DNA pair with about `rate` edits per symbol (unit-cost rows)."""

    def make(rng):
        q = rand_text(rng, n, DNA)
        return q, mutate(rng, q, rate, DNA)

    return data(("edited", n, rate), make)


def align_batch(alphabet, qlen, count):
    def make(rng):
        q = rand_text(rng, qlen, alphabet)
        return q, [rand_text(rng, rng.randint(qlen // 2, 2 * qlen), alphabet) for _ in range(count)]

    return data(("batch", alphabet, qlen, count), make)


def vocabulary(rng):
    """Words of 1-10 letters, a few with an apostrophe (don't, it's)."""
    words = []
    for _ in range(3000):
        w = rand_text(rng, rng.choice((1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10)))
        if rng.random() < 0.08 and len(w) > 2:
            w = w[:-1] + "'" + w[-1]
        words.append(w)
    return words


def word_text(rng, n, words):
    """About n characters of running text: words drawn with a skewed
    frequency (a few very common ones), separated by spaces, cut at n."""
    out, size = [], 0
    while size < n:
        w = words[min(int(rng.paretovariate(1.2)) - 1, len(words) - 1)] if rng.random() < 0.6 \
            else rng.choice(words)
        out.append(w)
        size += len(w) + 1
    return " ".join(out)[:n]


def word_targets(qlen, curly):
    """One query of qlen characters of word-built text against targets of
    qlen/2 to 2 qlen characters; `curly` writes every apostrophe as U+2019,
    which makes each str that has one a two-byte str."""
    count = (1000 if QUICK else 10_000) if qlen <= 200 else (200 if QUICK else 2000)

    def make(rng):
        words = vocabulary(rng)
        q = word_text(rng, qlen, words)
        if "'" not in q:
            q = q[:-1] + "'"
        ts = [word_text(rng, rng.randint(max(4, qlen // 2), 2 * qlen), words) for _ in range(count)]
        if curly:
            q, ts = q.replace("'", "\u2019"), [t.replace("'", "\u2019") for t in ts]
        return q, ts

    return data(("words", qlen, count, curly), make)


def few_long_targets(qlen):
    """Targets of 4-64 letters with three of 300 letters among them (start,
    middle, end)."""
    count = 10_000 if QUICK else 100_000

    def make(rng):
        ts = [rand_text(rng, rng.randint(4, 64)) for _ in range(count)]
        for at in (0, count // 2, count - 1):
            ts[at] = rand_text(rng, 300)
        return rand_text(rng, qlen), ts

    return data(("few-long", qlen, count), make)


# ---------------------------------------------------------------------- scores

SCORES = {  # alphabet -> (match, mismatch, linear gap, affine open, affine extend)
    DNA: (2, -3, -5, -5, -2),
    PROTEIN: (5, -4, -8, -10, -1),
}


def our_kwargs(alphabet, gaps):
    match, mismatch, gap, gap_open, gap_extend = SCORES[alphabet]
    kw = dict(match_score=match, mismatch_score=mismatch)
    if gaps == "linear":
        kw["gap_score"] = gap
    else:
        kw.update(gap_open_score=gap_open, gap_extend_score=gap_extend)
    return kw


def parasail_args(alphabet, gaps):
    """Positive open/extend penalties and a match/mismatch matrix: a gap of k
    costs open + (k - 1) * extend there, as here."""
    import parasail

    match, mismatch, gap, gap_open, gap_extend = SCORES[alphabet]
    matrix = parasail.matrix_create(alphabet, match, mismatch)
    if gaps == "linear":
        return -gap, -gap, matrix
    return -gap_open, -gap_extend, matrix


# ----------------------------------------------------------------------- cases

class PeerSaturated(Exception):
    """A fixed-width peer overflowed its lanes: its answer is not a result."""


@dataclass
class Case:
    group: str
    label: str
    needs: tuple  # names our module must have
    inputs: Callable  # () -> inputs
    ours: Callable  # (module, inputs) -> zero-argument callable
    peers: dict  # peer name -> (inputs) -> zero-argument callable
    per: int = 1  # the callable does this many units of work (pairs)
    cells: Callable = None  # (inputs) -> DP cells per call, for cells/s
    memory: bool = False  # also measure peak memory in a subprocess
    same: Callable = None  # (ours result, peer result) -> bool
    reference: Callable = None  # (inputs) -> trusted result; else peers are checked against ours
    scaling_of: str = None  # label of the same call with one worker: note the speed-up over it
    reps: int = None  # fewer repetitions for calls of seconds


def wrong_count(expected, got):
    import numpy as np

    a, b = np.asarray(expected).ravel(), np.asarray(got).ravel()
    return int((a != b).sum()) if a.shape == b.shape else a.size, a.size


def equal(a, b):
    import numpy as np

    return np.array_equal(np.asarray(a).ravel(), np.asarray(b).ravel())


def close(a, b):
    import numpy as np

    a, b = np.asarray(a, float).ravel(), np.asarray(b, float).ravel()
    return a.shape == b.shape and np.allclose(a, b, rtol=0, atol=1e-12)


def rf(path):
    """rapidfuzz scorer by dotted name, e.g. 'Levenshtein.distance'."""
    from rapidfuzz import distance

    obj = distance
    for part in path.split("."):
        obj = getattr(obj, part)
    return obj


def pairwise(fn):
    def make(inp):
        qs, ts = inp
        return lambda: list(map(fn(), qs, ts))

    return make


def cdist(scorer, transposed=False):
    def make(inp):
        from rapidfuzz import process

        import numpy as np

        q, ts = inp
        s = rf(scorer)
        # Similarities come back as float32 unless asked: ask for our doubles.
        kw = dict(scorer=s, workers=1, dtype=np.float64 if "similarity" in scorer else None)
        if transposed:  # every target as a row: lets rapidfuzz pack targets in vectors
            return lambda: process.cdist(ts, [q], **kw)
        return lambda: process.cdist([q], ts, **kw)

    return make


def parasail_pair(name, alphabet, gaps):
    def make(inp):
        import parasail

        q, t = inp
        fn = getattr(parasail, name)
        o, e, matrix = parasail_args(alphabet, gaps)

        def run():
            r = fn(q, t, o, e, matrix)
            if r.saturated:
                raise PeerSaturated(name)
            return r.score

        return run

    return make


def parasail_many(name, alphabet, gaps, profile, kind="sw"):
    """One query against many targets with parasail's `name` functions (e.g.
    'striped_16', 'scan_sat'). profile: None = none, 'inside' = built within
    the timed call, 'ready' = built beforehand (as our prepared object is)."""

    def make(inp):
        import parasail

        q, ts = inp
        o, e, matrix = parasail_args(alphabet, gaps)
        method, width = name.split("_")
        if profile is None:
            fn = getattr(parasail, f"{kind}_{name}")
            call = lambda: [fn(q, t, o, e, matrix) for t in ts]
        else:
            create = getattr(parasail, "profile_create_" + width)
            fn = getattr(parasail, f"{kind}_{method}_profile_{width}")
            ready = create(q, matrix) if profile == "ready" else None
            call = lambda: (lambda p: [fn(p, t, o, e) for t in ts])(ready or create(q, matrix))

        def run():
            results = call()
            if any(r.saturated for r in results):
                raise PeerSaturated(name)
            return [r.score for r in results]

        return run

    return make


def parasail_reference(name, alphabet, gaps, many=False):
    """parasail's plain (not vectorised) dynamic programme: the arbiter when a
    vector peer and ours disagree (the striped peers are not always right)."""

    def ref(inp):
        import parasail

        fn = getattr(parasail, name)
        o, e, matrix = parasail_args(alphabet, gaps)
        q, ts = inp
        return [fn(q, t, o, e, matrix).score for t in ts] if many else fn(q, ts, o, e, matrix).score

    ref.key = (name, alphabet, gaps, many)
    return ref


def build_cases():
    cases = []
    pairs = lambda: data("short", short_pairs)
    n_pairs = len(pairs()[0])
    one_pair = [
        ("levenshtein_score", equal, {
            "rapidfuzz": pairwise(lambda: rf("Levenshtein.distance")),
            "Levenshtein": pairwise(lambda: importlib.import_module("Levenshtein").distance),
            "polyleven": pairwise(lambda: importlib.import_module("polyleven").levenshtein),
            "edlib": pairwise(lambda: (lambda a, b: importlib.import_module("edlib").align(a, b)["editDistance"])),
        }),
        ("jaro_winkler_similarity", close, {
            "rapidfuzz": pairwise(lambda: rf("JaroWinkler.similarity")),
            "Levenshtein": pairwise(lambda: importlib.import_module("Levenshtein").jaro_winkler),
        }),
        ("indel_normalized_score", close, {
            "rapidfuzz": pairwise(lambda: rf("Indel.normalized_similarity")),
            "Levenshtein": pairwise(lambda: importlib.import_module("Levenshtein").ratio),
        }),
    ]
    for name, same, peers in one_pair:
        cases.append(Case("1. one pair, 5-20 chars", name, (name,), pairs,
                          lambda m, inp, name=name: pairwise(lambda: getattr(m, name))(inp),
                          peers, per=n_pairs, same=same))

    many = [("levenshtein_scores", "Levenshtein.distance", equal),
            ("damerau_levenshtein_scores", "OSA.distance", equal),
            ("jaro_winkler_similarities", "JaroWinkler.similarity", close),
            ("indel_scores", "Indel.distance", equal)]
    count = 10_000 if QUICK else 100_000
    for name, scorer, same in many:
        for qlen in (16, 64, 200):
            cases.append(Case(
                f"2. one query x {count:,} targets (4-64)", f"{name} q={qlen}", (name,),
                lambda qlen=qlen: many_targets(qlen),
                lambda m, inp, name=name: (lambda f, q, ts: lambda: f(q, ts))(getattr(m, name), *inp),
                {"rapidfuzz cdist": cdist(scorer), "rapidfuzz cdist (targets as rows)": cdist(scorer, True)},
                per=1, same=same))

    text_metrics = [("levenshtein_scores", "Levenshtein.distance", equal),
                    ("damerau_levenshtein_scores", "OSA.distance", equal),
                    ("indel_scores", "Indel.distance", equal),
                    ("jaro_winkler_similarities", "JaroWinkler.similarity", close)]
    for curly in (False, True):
        for name, scorer, same in text_metrics:
            for qlen in (8, 32, 200, 1000):
                if curly and name == "jaro_winkler_similarities" and qlen > 32:
                    continue
                n_t = len(word_targets(qlen, curly)[1])
                cases.append(Case(
                    f"2b. word-built text{', curly apostrophe' if curly else ''}",
                    f"{name} q={qlen} x {n_t:,} (q/2-2q)" + (" \u2019" if curly else ""), (name,),
                    lambda qlen=qlen, curly=curly: word_targets(qlen, curly),
                    lambda m, inp, name=name: (lambda f, q, ts: lambda: f(q, ts))(getattr(m, name), *inp),
                    {"rapidfuzz cdist": cdist(scorer), "rapidfuzz cdist (targets as rows)": cdist(scorer, True)},
                    per=1, same=same))
    for qlen in (200, 1000):
        cases.append(Case(
            f"2. one query x {count:,} targets (4-64)", f"jaro_winkler_similarities q={qlen}, 3 targets of 300",
            ("jaro_winkler_similarities",), lambda qlen=qlen: few_long_targets(qlen),
            lambda m, inp: (lambda f, q, ts: lambda: f(q, ts))(m.jaro_winkler_similarities, *inp),
            {"rapidfuzz cdist": cdist("JaroWinkler.similarity"),
             "rapidfuzz cdist (targets as rows)": cdist("JaroWinkler.similarity", True)},
            per=1, same=close))
    for name, scorer, same in many:
        if name in ("indel_scores", "damerau_levenshtein_scores"):
            cases.append(Case(
                f"2. one query x {count:,} targets (4-64)", f"{name} q=1000", (name,),
                lambda: many_targets(1000),
                lambda m, inp, name=name: (lambda f, q, ts: lambda: f(q, ts))(getattr(m, name), *inp),
                {"rapidfuzz cdist": cdist(scorer), "rapidfuzz cdist (targets as rows)": cdist(scorer, True)},
                per=1, same=same))

    def extract_peer(scorer):
        def make(inp):
            from rapidfuzz import process

            q, ts = inp
            s = rf(scorer)
            return lambda: process.extract(q, ts, scorer=s, limit=5)

        return make

    for scorer_id, scorer in ((0, "Levenshtein.distance"), (7, "JaroWinkler.similarity")):
        cases.append(Case(
            f"2. one query x {count:,} targets (4-64)", f"extract scorer={scorer_id} k=5 q=64", ("extract",),
            lambda: many_targets(64),
            lambda m, inp, scorer_id=scorer_id: (lambda q, ts: lambda: m.extract(q, ts, scorer=scorer_id, k=5))(*inp),
            {"rapidfuzz process.extract": extract_peer(scorer)},
            same=lambda a, b: close(sorted(r[1] for r in a), sorted(r[1] for r in b))))

    def pair_peer(fn_name):
        return lambda inp: (lambda f, q, t: lambda: f(q, t))(fn_name(), *inp)

    for n in ((10_000,) if QUICK else (10_000, 100_000)):
        for related in (True, False):
            cases.append(Case(
                "3. long pairs", f"levenshtein_score {n:,} {'10% edits' if related else 'unrelated'}",
                ("levenshtein_score",), lambda n=n, related=related: long_pair(n, related),
                lambda m, inp: (lambda f, q, t: lambda: f(q, t))(m.levenshtein_score, *inp),
                {"rapidfuzz": pair_peer(lambda: rf("Levenshtein.distance")),
                 "polyleven": pair_peer(lambda: importlib.import_module("polyleven").levenshtein),
                 "edlib": pair_peer(lambda: lambda a, b: importlib.import_module("edlib").align(
                     a, b, task="distance")["editDistance"])},
                memory=True, same=equal))

    sizes = [(DNA, 1000, "DNA"), (DNA, 10_000, "DNA"), (PROTEIN, 500, "protein"),
             (PROTEIN, 10_000, "protein"), (DNA, 30_000, "DNA"), (PROTEIN, 30_000, "protein")]
    if QUICK:
        sizes = [s for s in sizes if s[1] <= 1000]
    for fn, short in (("smith_waterman_score", "sw"), ("needleman_wunsch_score", "nw")):
        for alphabet, n, alpha_name in sizes:
            for gaps in ("linear", "affine"):
                kw = our_kwargs(alphabet, gaps)
                inp = lambda alphabet=alphabet, n=n: align_pair(alphabet, n)
                cases.append(Case(
                    "4. alignment scores", f"{fn} {alpha_name} {n:,}x{n:,} {gaps}", (fn,), inp,
                    lambda m, inp, fn=fn, kw=kw: (lambda f, q, t: lambda: f(q, t, **kw))(getattr(m, fn), *inp),
                    {f"parasail {short}_{k}": parasail_pair(f"{short}_{k}", alphabet, gaps)
                     for k in ("striped_16", "striped_sat", "striped_32", "scan_16")},
                    cells=lambda inp: len(inp[0]) * len(inp[1]), memory=n >= 10_000, same=equal,
                    reference=parasail_reference(short, alphabet, gaps)))

    count = 1000 if QUICK else 10_000
    for alphabet, qlen, alpha_name in ((DNA, 200, "DNA"), (PROTEIN, 300, "protein")):
        for gaps in ("linear", "affine"):
            kw = our_kwargs(alphabet, gaps)
            inp = lambda alphabet=alphabet, qlen=qlen: align_batch(alphabet, qlen, count)
            cells = lambda inp: len(inp[0]) * sum(map(len, inp[1]))
            label = f"{alpha_name} q={qlen} x {count:,} {gaps}"
            cases.append(Case(
                "4. alignment scores", f"smith_waterman_scores {label}", ("smith_waterman_scores",), inp,
                lambda m, inp, kw=kw: (lambda f, q, ts: lambda: f(q, ts, **kw))(m.smith_waterman_scores, *inp),
                {f"parasail sw_{k} loop{' with profile' if p else ''}": parasail_many(k, alphabet, gaps, p)
                 for k in ("striped_16", "striped_sat", "scan_16") for p in (None, "inside")},
                cells=cells, same=equal, reference=parasail_reference("sw", alphabet, gaps, many=True)))
            prep = "smith_waterman_scores" if gaps == "linear" else "smith_waterman_affine_scores"
            cases.append(Case(
                "4. alignment scores", f"_{prep}_prepared {label}", (f"_prepare_{prep}", f"_{prep}_prepared"), inp,
                lambda m, inp, kw=kw, prep=prep: (lambda run, p: lambda: run(p))(
                    getattr(m, f"_{prep}_prepared"), getattr(m, f"_prepare_{prep}")(*inp, **kw)),
                {f"parasail sw_{k} loop, profile ready": parasail_many(k, alphabet, gaps, "ready")
                 for k in ("striped_16", "striped_sat", "scan_16")},
                cells=cells, same=equal, reference=parasail_reference("sw", alphabet, gaps, many=True)))
        # Global affine batches.
        kw = our_kwargs(alphabet, "affine")
        inp = lambda alphabet=alphabet, qlen=qlen: align_batch(alphabet, qlen, count)
        cases.append(Case(
            "4. alignment scores", f"needleman_wunsch_scores {alpha_name} q={qlen} x {count:,} affine",
            ("needleman_wunsch_scores",), inp,
            lambda m, inp, kw=kw: (lambda f, q, ts: lambda: f(q, ts, **kw))(m.needleman_wunsch_scores, *inp),
            {f"parasail nw_{k} loop{' with profile' if p else ''}": parasail_many(k, alphabet, "affine", p, "nw")
             for k in ("striped_16", "striped_sat", "scan_16") for p in (None, "inside")},
            cells=lambda inp: len(inp[0]) * sum(map(len, inp[1])), same=equal,
            reference=parasail_reference("nw", alphabet, "affine", many=True)))

    # One alignment batch on four threads against one: each thread scores a
    # quarter of the targets (the kernels run without the interpreter lock).
    def on_threads(run, threads):
        from concurrent.futures import ThreadPoolExecutor

        def call(ts):
            if threads == 1:
                return list(run(ts))
            parts = [ts[i::threads] for i in range(threads)]
            with ThreadPoolExecutor(threads) as pool:
                done = list(pool.map(run, parts))
            out = [None] * len(ts)
            for i, part in enumerate(done):
                out[i::threads] = list(part)
            return out

        return call

    kw = our_kwargs(DNA, "affine")
    for threads in (1, 4):
        label = f"smith_waterman_scores DNA q=200 x {count:,} affine, {threads} thread{'s' if threads > 1 else ''}"
        cases.append(Case(
            "5. threads", label, ("smith_waterman_scores",),
            lambda: align_batch(DNA, 200, count),
            lambda m, inp, threads=threads: (lambda q, ts: (lambda call: lambda: call(ts))(
                on_threads(lambda part: m.smith_waterman_scores(q, part, **kw), threads)))(*inp),
            {f"parasail sw_striped_sat loop, {threads} thread{'s' if threads > 1 else ''}":
             (lambda threads: lambda inp: (lambda q, ts: (lambda call: lambda: call(ts))(
                 on_threads(lambda part: parasail_many("striped_sat", DNA, "affine", None)((q, part))(),
                            threads)))(*inp))(threads)},
            cells=lambda inp: len(inp[0]) * sum(map(len, inp[1])), same=equal,
            scaling_of=(f"smith_waterman_scores DNA q=200 x {count:,} affine, 1 thread"
                        if threads > 1 else None)))
    cores = os.cpu_count() or 1
    n = 1000 if QUICK else 3000
    phrases = lambda: word_phrases(n)
    group = f"5. all pairs, {n:,} x {n:,} word-built phrases ({cores} cores)"

    def rf_cdist(scorer, workers, self_mode=False, **extra):
        def make(inp):
            from rapidfuzz import process

            import numpy as np

            qs, ts = inp
            dtype = np.int64 if scorer.endswith("distance") else np.float64
            targets = qs if self_mode else ts
            return lambda: process.cdist(qs, targets, scorer=rf(scorer), workers=workers,
                                         dtype=dtype, **extra)

        return make

    def same_matrix(a, b):
        import numpy as np

        return a.shape == b.shape and np.allclose(a, b, rtol=0, atol=1e-12)

    worker_counts = sorted({1, min(4, cores), cores})
    for sid, scorer in ((0, "Levenshtein.distance"), (1, "Levenshtein.normalized_similarity"),
                        (9, "Indel.normalized_similarity"), (7, "JaroWinkler.similarity")):
        for w in worker_counts:
            label = f"cdist scorer={sid}, {w} worker{'s' if w > 1 else ''}"
            cases.append(Case(
                group, label, ("cdist",), phrases,
                lambda m, inp, sid=sid, w=w: (lambda qs, ts: lambda: m.cdist(
                    qs, ts, scorer=sid, cpu_count=w))(*inp),
                {f"rapidfuzz process.cdist, {w} worker{'s' if w > 1 else ''}": rf_cdist(scorer, w)},
                same=same_matrix,
                scaling_of=f"cdist scorer={sid}, 1 worker" if w > 1 else None))
    cases.append(Case(
        group, f"cdist scorer=0 self, {cores} workers", ("cdist",), phrases,
        lambda m, inp: (lambda qs: lambda: m.cdist(qs, qs, scorer=0, cpu_count=cores))(inp[0]),
        {f"rapidfuzz process.cdist, {cores} workers": rf_cdist("Levenshtein.distance", cores, True)},
        same=same_matrix))

    def top_scores(result, k):
        import numpy as np

        if isinstance(result, list):
            return sorted(s for s, _, _ in result)
        return sorted(np.partition(result.ravel(), result.size - k)[result.size - k:].tolist())

    def above(result, threshold):
        import numpy as np

        if isinstance(result, list):
            return sorted(s for s, _, _ in result)
        return sorted(result[result >= threshold].tolist())

    for sid, scorer in ((1, "Levenshtein.normalized_similarity"), (9, "Indel.normalized_similarity")):
        for w in sorted({1, cores}):
            workers = f"{w} worker{'s' if w > 1 else ''}"
            cases.append(Case(
                group, f"cdist_top_k scorer={sid} k=10, {workers}", ("cdist_top_k",), phrases,
                lambda m, inp, sid=sid, w=w: (lambda qs, ts: lambda: m.cdist_top_k(
                    qs, ts, scorer=sid, k=10, cpu_count=w))(*inp),
                {f"rapidfuzz process.cdist (whole matrix), {workers}": rf_cdist(scorer, w)},
                same=lambda a, b: close(top_scores(a, 10), top_scores(b, 10))))
            cases.append(Case(
                group, f"cdist_above_threshold scorer={sid} >= 0.8, {workers}",
                ("cdist_above_threshold",), phrases,
                lambda m, inp, sid=sid, w=w: (lambda qs, ts: lambda: list(m.cdist_above_threshold(
                    qs, ts, scorer=sid, threshold=0.8, cpu_count=w)))(*inp),
                {f"rapidfuzz process.cdist score_cutoff=0.8, {workers}": rf_cdist(
                    scorer, w, score_cutoff=0.8)},
                same=lambda a, b: close(above(a, 0.8), above(b, 0.8))))
    cases += path_and_cigar_cases()
    return cases


# ------------------------------------------------------- paths and CIGARs

@dataclass
class Traced:
    """One engine's alignment, kept raw while timed and checked afterwards:
    the CIGAR (this module's letters: 'D' a query item against a gap, 'I' a
    target item against one), where it starts, the score the engine claims
    (None when it gives none) and whether it must span both inputs."""
    q: str
    t: str
    local: bool
    cigar: str = ""
    start: tuple = (0, 0)
    score: Optional[int] = None
    locate: Callable = None  # () -> (end, score) for a bare local CIGAR


def rescore(q, t, start, cigar, match, mismatch, gap_open, gap_extend):
    """(score, query items used, target items used) of a CIGAR; a gap run of
    k costs open + (k - 1) * extend; None when an '='/'X' lies."""
    import re

    i, j = start
    total = 0
    for count, op in re.findall(r"(\d+)([=XDI])", cigar):
        k = int(count)
        if op in "=X":
            a, b = q[i:i + k], t[j:j + k]
            if len(a) != k or len(b) != k:
                return None
            for x, y in zip(a, b):
                if (x == y) != (op == "="):
                    return None
                total += match if x == y else mismatch
            i, j = i + k, j + k
        else:
            total += gap_open + (k - 1) * gap_extend
            i, j = (i + k, j) if op == "D" else (i, j + k)
    return total, i - start[0], j - start[1]


def checked_score(answer, scores):
    """The score an answer proves: its CIGAR re-scored (and equal to the score
    it claims, spanning both inputs for a global one); None when it fails."""
    if isinstance(answer, int):
        return answer
    if answer.locate:  # placed to end where the best local alignment ends
        import re

        (query_end, target_end), score = answer.locate()
        runs = [(int(k), op) for k, op in re.findall(r"(\d+)([=XDI])", answer.cigar)]
        used_q = sum(k for k, op in runs if op != "I")
        used_t = sum(k for k, op in runs if op != "D")
        answer = Traced(answer.q, answer.t, True, answer.cigar,
                        (query_end - used_q, target_end - used_t), score)
    got = rescore(answer.q, answer.t, answer.start, answer.cigar, *scores)
    if got is None:
        return None
    score, used_q, used_t = got
    if not answer.local and (used_q, used_t) != (len(answer.q), len(answer.t)):
        return None
    if answer.score is not None and answer.score != score:
        return None
    return score


def same_alignment_score(scores):
    def same(a, b):
        x = checked_score(a, scores)
        return x is not None and x == checked_score(b, scores)

    return same


def alignment_scores(alphabet, gaps):
    match, mismatch, gap, gap_open, gap_extend = SCORES[alphabet]
    return (match, mismatch, gap, gap) if gaps == "linear" else (match, mismatch, gap_open, gap_extend)


def swap_gap_letters(cigar):
    """Peers write 'I' for a query item against a gap, 'D' for a target item."""
    return cigar.translate(str.maketrans("ID", "DI"))


def parasail_trace(name, alphabet, gaps, local):
    def make(inp):
        import parasail

        q, t = inp
        fn = getattr(parasail, name)
        o, e, matrix = parasail_args(alphabet, gaps)

        def run():
            r = fn(q, t, o, e, matrix)
            if r.saturated:
                raise PeerSaturated(name)
            c = r.get_cigar()
            return Traced(q, t, local, swap_gap_letters(c.decode.decode()), (c.beg_query, c.beg_ref),
                          r.score)

        return run

    return make


def edlib_path(inp):
    import edlib

    q, t = inp

    def run():
        r = edlib.align(q, t, mode="NW", task="path")
        return Traced(q, t, False, swap_gap_letters(r["cigar"]), (0, 0), -r["editDistance"])

    return run


def our_cigar(fn, kw, local, info=None):
    """Our CIGAR function on the pair; a local CIGAR is placed (for the check,
    after timing) at the end cell and with the score the path-info function
    reports for the same arguments."""

    def make(m, inp):
        f = getattr(m, fn)
        q, t = inp

        def locate():
            p = getattr(m, info)(q, t, **kw)
            return (p.query_end, p.target_end), p.score

        return lambda: Traced(q, t, local, f(q, t, **kw), locate=locate if local else None)

    return make


def our_path_info(fn, kw, local):
    def make(m, inp):
        f = getattr(m, fn)
        q, t = inp

        def run():
            p = f(q, t, **kw)
            return Traced(q, t, local, p.cigar, (p.query_start, p.target_start), p.score)

        return run

    return make


def path_and_cigar_cases():
    """CIGARs and paths against parasail's trace functions, the long routes,
    and unit-cost global CIGARs against edlib's path."""
    cases = []
    every = [f"{m}_{w}" for m in ("striped", "scan") for w in ("16", "32", "sat")]
    lengths = (1000,) if QUICK else (1000, 5000, 10_000)
    for n in lengths:
        # Slow peers only where they are cheap: 16-bit lanes saturate on long
        # global pairs, and the saturating forms rerun at the width they need.
        kinds = every if n <= 1000 else ["striped_16", "striped_sat", "scan_sat"]
        for fn, short, local in (("smith_waterman_cigar", "sw", True),
                                 ("needleman_wunsch_cigar", "nw", False)):
            for alphabet, alpha_name in ((DNA, "DNA"), (PROTEIN, "protein")):
                if QUICK and alphabet != DNA:
                    continue
                for gaps in ("linear", "affine"):
                    for related in (True, False):
                        kw = our_kwargs(alphabet, gaps)
                        inp = (lambda alphabet=alphabet, n=n: align_pair(alphabet, n)) if related else (
                            lambda alphabet=alphabet, n=n: unrelated_pair(alphabet, n))
                        info = fn.replace("_cigar", "_path_info")
                        cases.append(Case(
                            "6. CIGARs", f"{fn} {alpha_name} {n:,} {gaps}, "
                            + ("30% mutated" if related else "unrelated"), (fn, info), inp,
                            our_cigar(fn, kw, local, info),
                            {f"parasail {short}_trace_{k}": parasail_trace(f"{short}_trace_{k}", alphabet,
                                                                           gaps, local) for k in kinds},
                            cells=lambda inp: len(inp[0]) * len(inp[1]), memory=n >= 10_000,
                            same=same_alignment_score(alignment_scores(alphabet, gaps)),
                            reference=parasail_reference(short, alphabet, gaps),
                            reps=3 if n >= 10_000 else None))
    for fn, short, local in (("smith_waterman_path_info", "sw", True),
                             ("needleman_wunsch_path_info", "nw", False)):
        for alphabet, alpha_name in ((DNA, "DNA"), (PROTEIN, "protein")):
            for gaps in ("linear", "affine"):
                if QUICK and (alphabet != DNA or gaps != "linear"):
                    continue
                kw = our_kwargs(alphabet, gaps)
                cases.append(Case(
                    "6. paths", f"{fn} {alpha_name} 1,000 {gaps}, 30% mutated", (fn,),
                    lambda alphabet=alphabet: align_pair(alphabet, 1000), our_path_info(fn, kw, local),
                    {f"parasail {short}_trace_{k}": parasail_trace(f"{short}_trace_{k}", alphabet, gaps, local)
                     for k in every},
                    cells=lambda inp: len(inp[0]) * len(inp[1]),
                    same=same_alignment_score(alignment_scores(alphabet, gaps)),
                    reference=parasail_reference(short, alphabet, gaps)))
    if not QUICK:
        long_routes = [
            ("smith_waterman_trade_cigar", "sw", True, "linear", "smith_waterman_path_info"),
            ("_smith_waterman_affine_checkpointed_cigar", "sw", True, "affine", "smith_waterman_path_info"),
            ("_needleman_wunsch_affine_checkpointed_cigar", "nw", False, "affine", None),
        ]
        for fn, short, local, gaps, info in long_routes:
            kw = our_kwargs(DNA, gaps)
            cases.append(Case(
                "6. long CIGAR routes", f"{fn} DNA 30,000 {gaps}, 30% mutated",
                (fn,) + ((info,) if info else ()), lambda: align_pair(DNA, 30_000),
                our_cigar(fn, kw, local, info),
                {f"parasail {short}_trace_striped_sat": parasail_trace(f"{short}_trace_striped_sat", DNA,
                                                                       gaps, local)},
                cells=lambda inp: len(inp[0]) * len(inp[1]), memory=True,
                same=same_alignment_score(alignment_scores(DNA, gaps)),
                reference=parasail_reference(short, DNA, gaps), reps=2))
    unit = dict(match_score=0, mismatch_score=-1, gap_score=-1)
    for n in ((10_000,) if QUICK else (10_000, 100_000)):
        for rate in (0.01, 0.1):
            cases.append(Case(
                "6. unit-cost global CIGARs", f"needleman_wunsch_cigar unit costs {n:,}, {rate:.0%} edits",
                ("needleman_wunsch_cigar",), lambda n=n, rate=rate: edited_pair(n, rate),
                our_cigar("needleman_wunsch_cigar", unit, False), {"edlib path": edlib_path},
                memory=n >= 100_000, same=same_alignment_score((0, -1, -1, -1))))
    return cases


# ---------------------------------------------------------------------- timing

def timed(fn, loops):
    start = time.perf_counter()
    for _ in range(loops):
        fn()
    return time.perf_counter() - start


def measure(fns, reps, min_time):
    """Fastest time per call of each callable. Each is warmed up and given a
    loop count that lasts at least `min_time`; the repetitions alternate
    between callables so that machine noise falls on all of them."""
    loops = {}
    for key, fn in fns.items():
        n = 1
        while True:
            t = timed(fn, n)
            if t >= min_time or n >= 1 << 20:
                break
            n = max(n + 1, int(n * min(10.0, 1.5 * min_time / max(t, 1e-9))))
        loops[key] = n
    best = dict.fromkeys(fns, float("inf"))
    for _ in range(reps):
        for key, fn in fns.items():
            best[key] = min(best[key], timed(fn, loops[key]) / loops[key])
    return best


def peak_memory(label, engine, module_name):
    """(peak resident memory one call adds, peak of the whole process), in MiB,
    measured in a fresh process that makes only this case's data, so native
    allocations count too."""
    cmd = [sys.executable, os.path.abspath(__file__), "--memory-child", label, engine,
           "--module", module_name] + (["--quick"] if QUICK else [])
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=600, check=True).stdout
        before, peak, process_peak = map(int, out.split()[-3:])
        return max(0, peak - before) / 1024, process_peak / 1024
    except Exception as exc:  # noqa: BLE001 - reported, not hidden
        print(f"    memory of {engine}: failed ({exc})", file=sys.stderr)
        return None


def status_kib(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def memory_child(label, engine, module_name):
    case = next(c for c in build_cases() if c.label == label)
    inp = case.inputs()
    fn = case.ours(load_module(module_name), inp) if engine == "ours" else case.peers[engine](inp)
    try:  # reset the high-water mark, so that it tells this call's peak
        process_peak = status_kib("VmHWM")  # per address space: not the parent's
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = status_kib("VmRSS")
        fn()
        peak = status_kib("VmHWM")
    except OSError:  # no reset: the process's peak so far stands in
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        fn()
        process_peak = peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(before, peak, max(process_peak, peak))


# --------------------------------------------------------------------- running

def load_module(name):
    build = os.environ.get("MORVANE_BUILD_DIR")
    if build:
        sys.path.insert(0, os.path.abspath(build))
    try:
        return importlib.import_module(f"morvane._{name}")
    except ImportError as exc:
        sys.exit(f"cannot import morvane._{name} ({exc}); build it and set MORVANE_BUILD_DIR "
                 "to the CMake build directory, e.g. MORVANE_BUILD_DIR=build/rel")


@dataclass
class Row:
    case: Case
    ours: Optional[float] = None
    peers: dict = field(default_factory=dict)  # name -> seconds
    notes: list = field(default_factory=list)
    error: bool = False
    memory: dict = field(default_factory=dict)  # engine -> (MiB one call adds, process peak MiB)

    @property
    def best_peer(self):
        return min(self.peers.items(), key=lambda kv: kv[1]) if self.peers else None

    @property
    def ratio(self):
        best = self.best_peer
        return best[1] / self.ours if best and self.ours else None


_reference_cache = {}


def run_case(case, module, module_name, reps, min_time, with_memory):
    row = Row(case)
    missing = [n for n in case.needs if not hasattr(module, n)]
    fns, results, wrong = {}, {}, {}
    expected, arbiter = None, None
    if case.reference:
        key = (case.reference.key, id(case.inputs()))
        if key not in _reference_cache:
            _reference_cache[key] = case.reference(case.inputs())
        expected, arbiter = _reference_cache[key], "reference"
    if missing:
        row.notes.append("not built: " + ", ".join(missing))
    else:
        try:
            fns["ours"] = case.ours(module, case.inputs())
            results["ours"] = fns["ours"]()
        except Exception as exc:  # noqa: BLE001
            row.error = True
            row.notes.append(f"ours failed: {type(exc).__name__}: {exc}")
            fns.pop("ours", None)
        if "ours" in results:
            if expected is None:
                expected, arbiter = results["ours"], "ours"
            elif not case.same(results["ours"], expected):
                row.error = True
                row.notes.append("MISMATCH: ours differs from the reference")
                fns.pop("ours")
    for name, make in case.peers.items():
        try:
            fn = make(case.inputs())
            result = fn()
        except ImportError as exc:
            row.notes.append(f"{name}: not installed ({exc.name})")
            continue
        except PeerSaturated:
            row.notes.append(f"{name}: lanes saturated, skipped")
            continue
        if expected is not None and not case.same(expected, result):
            if arbiter == "ours":
                row.error = True
                row.notes.append(f"MISMATCH with {name}")
                continue
            wrong[name] = wrong_count(expected, result)  # timed, but not a result
        fns[name] = fn
    times = measure(fns, min(reps, case.reps or reps), min_time) if fns else {}
    row.ours = times.pop("ours", None)
    for name, (bad, total) in wrong.items():
        row.notes.append(f"{name}: wrong score on {bad:,} of {total:,} (reference), "
                         f"not counted; its time {fmt_time(times.pop(name), case)}")
    row.peers = times
    if with_memory and case.memory and row.ours is not None:
        row.memory["ours"] = peak_memory(case.label, "ours", module_name)
        if row.best_peer:
            row.memory[row.best_peer[0]] = peak_memory(case.label, row.best_peer[0], module_name)
    return row


def fmt_time(seconds, case):
    if seconds is None:
        return "-"
    per = seconds / case.per
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if per >= scale:
            text = f"{per / scale:.3g} {unit}"
            break
    else:
        text = f"{per * 1e9:.3g} ns"
    if case.per > 1:
        text += "/pair"
    if case.cells:
        text += f" ({case.cells(case.inputs()) / seconds / 1e9:.2f} GCUPS)"
    return text


def machine_info(module):
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
               platform.processor())
    versions = []
    for dist in ("rapidfuzz", "Levenshtein", "polyleven", "edlib", "parasail"):
        try:
            from importlib.metadata import version
            versions.append(f"{dist} {version(dist)}")
        except Exception:  # noqa: BLE001
            versions.append(f"{dist} not installed")
    commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    return (f"{cpu}, {os.cpu_count()} logical cores, Linux {platform.release()}, "
            f"Python {platform.python_version()}; `{module.__name__}` at commit {commit}; "
            + ", ".join(versions) + f"; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")


def write_table(rows, info, path):
    lines = ["# Benchmark results", "", f"Machine: {info}", "",
             "Ratio = fastest correct peer's time / ours (above 1.0: this engine is faster). "
             "Times are the fastest of several alternating repetitions, one core unless a row names "
             "its workers.", "",
             "| case | ours | fastest peer | peer time | ratio | notes |",
             "|---|---|---|---|---|---|"]
    group = None
    for row in rows:
        c = row.case
        if c.group != group:
            group = c.group
            lines.append(f"| **{group}** | | | | | |")
        best = row.best_peer
        ratio = f"{row.ratio:.2f}" if row.ratio else ("ERROR" if row.error else "-")
        notes = list(row.notes)
        if row.memory:
            notes.append("memory one call adds (process peak): " + ", ".join(
                f"{k} {v[0]:.1f} MiB ({v[1]:.0f} MiB)" if v else f"{k} ?" for k, v in row.memory.items()))
        ours = fmt_time(row.ours, c) if row.ours else ("**not built**" if any("not built" in n for n in notes)
                                                       else "**error**")
        lines.append(f"| {c.label} | {ours} | {best[0] if best else '-'} | "
                     f"{fmt_time(best[1], c) if best else '-'} | {ratio} | {'; '.join(notes)} |")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_chart(rows, info, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    labels = [f"{r.case.group.split('.')[0]}. {r.case.label}" for r in rows]
    ratios = [r.ratio for r in rows]
    known = [x for x in ratios if x] or [1.0]
    lo, hi = min(0.5, min(known) / 1.5), max(2.0, max(known) * 1.5)
    fig, ax = plt.subplots(figsize=(10, 0.28 * len(rows) + 1.5))
    ys = list(range(len(rows)))[::-1]
    for y, r in zip(ys, rows):
        if r.ratio:  # bars grow from 1.0: right = faster than the peer
            ax.barh(y, r.ratio - 1.0, left=1.0, color="#2a9d4a" if r.ratio >= 1 else "#d1495b")
            ax.text(r.ratio if r.ratio >= 1 else 1.0, y, f" {r.ratio:.2f}", va="center", fontsize=7)
        else:
            text = "error" if r.error else ("not built" if r.ours is None else "no peer")
            ax.text(1.0, y, " " + text, va="center", fontsize=7, color="#888888")
    ax.set_yticks(list(ys))
    ax.set_yticklabels(labels, fontsize=7)
    ax.set_xscale("log")
    ax.set_xlim(lo, hi)
    ticks = [t for t in (0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 1, 2, 4, 10, 20, 50) if lo <= t <= hi]
    ax.set_xticks(ticks, [f"{t:g}" for t in ticks])
    ax.xaxis.set_minor_locator(matplotlib.ticker.NullLocator())
    ax.set_ylim(-0.7, len(rows) - 0.3)
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_xlabel("fastest peer time / our time (log scale; right of 1 = faster than the peer)")
    ax.set_title("morvane vs peer libraries, one core unless a row names its workers", fontsize=10)
    fig.text(0.01, 0.005, info.split(";")[0] + "; " + info.split(";")[-1].strip(), fontsize=6, color="#555555")
    fig.tight_layout(rect=(0, 0.02, 1, 1))
    fig.savefig(path, dpi=120)
    plt.close(fig)


def publish_readme(table_path):
    """Puts the latest table between the README's benchmark markers."""
    readme = os.path.join(os.path.dirname(HERE), "README.md")
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    text = open(readme).read()
    if begin not in text or end not in text:
        print("README.md has no benchmark markers; left unchanged", file=sys.stderr)
        return
    table = open(table_path).read().split("\n", 2)[2].strip()  # drop the title
    head, rest = text.split(begin, 1)
    with open(readme, "w") as f:
        f.write(head + begin + "\n" + table + "\n" + end + rest.split(end, 1)[1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="smaller inputs, fewer repetitions, no memory runs")
    ap.add_argument("--publish", action="store_true", help="also write bench/results.md and bench/results.png")
    ap.add_argument("--module", default="vexa", choices=["vexa", "vexb"])
    ap.add_argument("--filter", default="", help="only cases whose label contains this text")
    ap.add_argument("--memory-child", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.memory_child:
        memory_child(args.memory_child[0], args.memory_child[1], args.module)
        return
    module = load_module(args.module)
    print(f"module: {module.__file__}")
    cache = os.path.join(os.path.dirname(os.path.dirname(module.__file__)), "CMakeCache.txt")
    if os.path.exists(cache) and "CMAKE_BUILD_TYPE:STRING=Release" not in open(cache).read():
        print("warning: this build is not a Release build", file=sys.stderr)
    reps, min_time = (3, 0.02) if args.quick else (7, 0.1)
    rows = []
    cases = build_cases()
    assert len({c.label for c in cases}) == len(cases), "case labels must be unique"
    for case in cases:
        if args.filter not in case.label:
            continue
        print(f"{case.label} ...", flush=True)
        row = run_case(case, module, args.module, reps, min_time, not args.quick)
        for note in row.notes:
            print(("  ERROR: " if row.error and ("MISMATCH" in note or "failed" in note) else "  ") + note)
        best = row.best_peer
        ratio = f"{row.ratio:.2f}" if row.ratio else "-"
        print(f"  ours {fmt_time(row.ours, case)}; "
              f"peer {best[0] + ' ' + fmt_time(best[1], case) if best else '-'}; ratio {ratio}", flush=True)
        if case.scaling_of and row.ours:
            base = next((r for r in rows if r.case.label == case.scaling_of), None)
            if base and base.ours:
                workers = int(case.label.rsplit(", ", 1)[1].split()[0])
                row.notes.append(f"{base.ours / row.ours:.2f}x our 1-worker time "
                                 f"(0.8 x {workers} = {0.8 * workers:.1f})")
                print("  " + row.notes[-1])
        rows.append(row)
    os.makedirs(OUT, exist_ok=True)
    info = machine_info(module)
    write_table(rows, info, os.path.join(OUT, "results.md"))
    write_chart(rows, info, os.path.join(OUT, "results.png"))
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump([{"group": r.case.group, "case": r.case.label, "ours_s": r.ours, "peers_s": r.peers,
                    "ratio": r.ratio, "notes": r.notes, "memory_mib": r.memory} for r in rows], f, indent=1)
    if args.publish:
        for name in ("results.md", "results.png"):
            shutil.copy(os.path.join(OUT, name), os.path.join(HERE, name))
        publish_readme(os.path.join(HERE, "results.md"))
    print(f"wrote {OUT}/results.md and results.png" + (" (published)" if args.publish else ""))


if __name__ == "__main__":
    main()
