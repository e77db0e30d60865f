"""What every function promises about its arguments and results, checked
across all of them: targets read once from any iterable, and a failure of
the NumPy import behind the first array result surfacing as itself."""
import os
import subprocess
import sys

import pytest

from conftest import load_code


def many_target_functions(module):
    """Every function of the module that takes one query and its targets."""
    return sorted(name for name in dir(module)
                  if "(query: object, targets: object" in (getattr(module, name).__doc__ or ""))


def comparable(result, module, name):
    if name.startswith("_prepare_"):
        # A prepared batch: compare what its scoring function gives.
        result = getattr(module, name[len("_prepare"):] + "_prepared")(result)
    return result.tolist() if hasattr(result, "tolist") else result


def outcome(module, name, query, targets, kwargs):
    try:
        return "ok", comparable(getattr(module, name)(query, targets, **kwargs), module, name)
    except Exception as error:  # the list form's error must be the generator form's too
        return type(error).__name__, str(error)


ALIGNMENT_GAPS = [{}, {"gap_score": 1}, {"gap_open_score": -3, "gap_extend_score": -1}]


def call_variants(name):
    if name == "extract":
        return [{"scorer": scorer} for scorer in range(12)]
    if "smith_waterman" in name or "needleman_wunsch" in name:
        return ALIGNMENT_GAPS
    return [{}]


def test_every_many_target_function_reads_a_generator_of_targets(mod):
    names = many_target_functions(mod)
    assert "levenshtein_normalized_scores" in names and "extract" in names
    for query, targets in [("kitten", ["sittin", "kitten", "mitten", "kitte\u20ac"]),
                           (b"ACGTAC", [b"ACGAAC", b"TTTTTT", b"ACGTAC"]),
                           ((1, 2, 3), [[1, 2, 4], (3, 2, 1)])]:
        for name in names:
            for kwargs in call_variants(name):
                want = outcome(mod, name, query, list(targets), kwargs)
                got = outcome(mod, name, query, (t for t in targets), kwargs)
                assert got == want, (name, kwargs)
                assert outcome(mod, name, query, iter(tuple(targets)), kwargs) == want


def run_fresh(module, body):
    done = subprocess.run([sys.executable, "-c", load_code(module) + "\n" + body],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


ARRAY_CALLS = [
    "m.levenshtein_scores('kitten', ['sitting'])",
    "m.indel_normalized_scores('kitten', ['sitting'])",
    "m.smith_waterman_scores(b'ACGT', [b'ACGA'])",
    "m.cdist(['kitten'], ['sitting'], scorer=0)",
    "m.cdist(['kitten'], ['sitting'], scorer=1)",
]


@pytest.mark.parametrize("call", ARRAY_CALLS)
def test_missing_numpy_raises_its_import_error(mod, call):
    out = run_fresh(mod, f"""
sys.modules["numpy"] = None  # any import of numpy now fails
try:
    {call}
except ImportError as e:
    print("ImportError", "numpy" in str(e))
except BaseException as e:
    print(type(e).__name__)
else:
    print("returned")
""")
    assert out == ["ImportError", "True"]


@pytest.mark.parametrize("call", ARRAY_CALLS)
def test_interrupt_during_the_numpy_import_propagates(mod, call, tmp_path):
    # Ctrl-C while NumPy is being imported behind the first array result.
    fake = tmp_path / "numpy"
    fake.mkdir()
    (fake / "__init__.py").write_text("raise KeyboardInterrupt\n")
    out = run_fresh(mod, f"""
sys.path.insert(0, {os.fspath(tmp_path)!r})
try:
    {call}
except BaseException as e:
    print(type(e).__name__)
sys.path.pop(0)
sys.modules.pop("numpy", None)
print(type({call}).__name__)  # the real NumPy imports on the next call
""")
    assert out == ["KeyboardInterrupt", "ndarray"]


ALL_PAIRS = [("cdist", {"scorer": 0}), ("cdist_top_k", {"scorer": 1, "k": 2}),
             ("cdist_above_threshold", {"scorer": 1, "threshold": 0.1})]


@pytest.mark.parametrize("name, kwargs", ALL_PAIRS)
def test_all_pairs_functions_read_generators(mod, name, kwargs):
    queries, targets = ["kitten", "sitting"], ["kitten", "mitten", "sit"]

    def run(qs, ts):
        result = getattr(mod, name)(qs, ts, **kwargs)
        return result.tolist() if hasattr(result, "tolist") else sorted(result)

    want = run(queries, targets)
    assert run((q for q in queries), (t for t in targets)) == want
    assert run(iter(tuple(queries)), iter(tuple(targets))) == want
