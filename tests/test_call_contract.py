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
    head = "(query: object | None, targets: object | None"
    return sorted(name for name in dir(module) if head in (getattr(module, name).__doc__ or ""))


def comparable(result, module, name):
    if name.startswith("_prepare_"):
        # A prepared batch: compare what its scoring function gives.
        result = getattr(module, name[len("_prepare"):] + "_prepared")(result)
    return result.tolist() if hasattr(result, "tolist") else result


def outcome(module, name, query, targets, kwargs):
    try:
        return "ok", comparable(getattr(module, name)(query, targets, **kwargs), module, name)
    except Exception as error:  # the list call's error must be the generator call's too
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


# A valid value for every required parameter; the others keep their defaults.
VALID = {"query": b"ab", "target": b"ab", "targets": [b"ab"], "queries": [b"ab"],
         "scorer": 1, "threshold": 0.5, "k": 1, "fn": len, "scorer_id": 0}


def object_parameters(function):
    """(name, required) of each parameter the binding layer takes as `object`,
    read from the signature text."""
    text = (function.__doc__ or "").split("\n", 1)[0]
    params = text[text.find("(") + 1:text.rfind(") ->")].split(", ")
    return [(p.split(":")[0], "=" not in p) for p in params
            if p.split(": ", 1)[-1].startswith("object")]


def required_parameters(function):
    text = (function.__doc__ or "").split("\n", 1)[0]
    params = text[text.find("(") + 1:text.rfind(") ->")].split(", ")
    return [p.split(":")[0] for p in params if ":" in p and "=" not in p]


def test_none_reaches_the_body_of_every_object_parameter(mod):
    # None is never refused by the binding layer: the bodies check it and
    # give their own errors.
    checked = 0
    for name in dir(mod):
        function = getattr(mod, name)
        if isinstance(function, type) or not callable(function) or name == "_register_scorer":
            continue  # _register_scorer would keep None in the registry: below
        for param, _ in object_parameters(function):
            kwargs = {p: VALID[p] for p in required_parameters(function)}
            kwargs[param] = None
            try:
                result = function(**kwargs)
            except TypeError as error:
                assert "incompatible function arguments" not in str(error), (name, param)
            except Exception:
                pass
            else:
                del result  # a threshold iterator stops its workers
            checked += 1
    assert checked > 200
    # The bodies' own answers.
    with pytest.raises(NotImplementedError, match="^cdist currently requires all queries"):
        mod.cdist(None, [b"a"], scorer=0)
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        mod.levenshtein_scores(b"a", None)
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        mod.extract(b"a", None, scorer=0)
    with pytest.raises(TypeError, match="^query must be bytes, str, or a sequence"):
        mod.smith_waterman_score(None, b"a")
    with pytest.raises(ValueError, match="^cdist scorer must be"):
        mod.cdist([b"a"], [b"a"], scorer=None)
    for name in ("cdist_top_k", "cdist_above_threshold"):
        with pytest.raises(NotImplementedError, match=f"^{name} currently requires byte-compat"):
            getattr(mod, name)([b"a"], None, **{p: VALID[p] for p in ("scorer", "k", "threshold")
                                                if p in required_parameters(getattr(mod, name))})


def test_register_scorer_takes_none(mod):
    out = run_fresh(mod, """
print(m._register_scorer(None, 1))
print(m.cdist([b'ab'], [b'ab'], scorer=None).tolist())
""")
    assert out == ["None", "[[1.0]]"]
