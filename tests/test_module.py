"""Module identity, registration shapes and argument conversion."""
import pytest



def test_docstrings(vexa, vexb):
    assert vexa.__doc__ == "x86 AVX2 alignment backend."
    assert vexb.__doc__ == "x86 AVX10.1 256-bit alignment backend."


def test_test_build_is_vexb(mod):
    # Same docstring in the test build: only the check differs.
    assert mod.__doc__ in ("x86 AVX2 alignment backend.",
                           "x86 AVX10.1 256-bit alignment backend.")


@pytest.mark.parametrize("call, exc", [
    # score_cutoff may be positional
    (lambda m: m.levenshtein_score("ab", "ac", 0), None),
    (lambda m: m.levenshtein_score("ab", "ac", score_cutoff=0), None),
    (lambda m: m.levenshtein_score("ab"), TypeError),
    (lambda m: m.levenshtein_score("ab", "ac", None, 1), TypeError),
    (lambda m: m.levenshtein_score("ab", "ac", bogus=1), TypeError),
])
def test_call_shapes(mod, call, exc):
    if exc is None:
        call(mod)
    else:
        with pytest.raises(exc):
            call(mod)


class Indexable:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("cutoff, expected", [
    (None, 3), (-1, 3), (-7, 3), (-(2**63), 3),   # every negative means no cutoff
    (0, 1), (1, 2), (2, 3), (True, 2), (Indexable(1), 2),
])
def test_cutoff_conversion(mod, cutoff, expected):
    assert mod.levenshtein_score("saturday", "sunday", cutoff) == expected


@pytest.mark.parametrize("cutoff", [1.5, 2.0, "1", 2**63, object()])
def test_cutoff_bad_cast(mod, cutoff):
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        mod.levenshtein_score("saturday", "sunday", cutoff)


def test_register_scorer(mod):
    f = lambda *a: None  # noqa: E731
    assert mod._register_scorer(f, 42) is None
    assert mod._register_scorer(f, 1) is None   # overwrite keeps the last id
    assert mod._register_scorer(f, True) is None
    with pytest.raises(TypeError):
        mod._register_scorer(f, 1.0)
    with pytest.raises(TypeError):
        mod._register_scorer(f, 2**31)
    with pytest.raises(TypeError):
        mod._register_scorer(f)


def test_signature_text(mod):
    assert mod.levenshtein_score.__doc__.startswith(
        "levenshtein_score(query: object, target: object, score_cutoff: object | None = None) -> int")


def test_reimport_keeps_working(vexa):
    # A second module object from the same definition registers again.
    import importlib.util
    import sys
    spec = importlib.util.find_spec("morvane._vexa")
    fresh = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(fresh)
    assert fresh.levenshtein_score("ab", "ba") == 2
    assert sys.modules["morvane._vexa"] is vexa
