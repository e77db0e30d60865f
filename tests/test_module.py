"""Module identity, registration shapes and argument conversion."""
import pytest


def test_docstrings(vexa, vexb):
    assert vexa.__doc__ == "x86 AVX2 alignment backend."
    assert vexb.__doc__ == "x86 AVX10.1 256-bit alignment backend."


def test_test_build_is_vexb():
    # Same entry point and docstring in the test build: only the check differs.
    from conftest import load_module
    assert load_module("vexb_test").__doc__ == "x86 AVX10.1 256-bit alignment backend."


def test_module_names(vexa, vexb):
    assert vexa.__name__ == "morvane._vexa"
    assert vexb.__name__ == "morvane._vexb"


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
        "levenshtein_score(query: object | None, target: object | None, "
        "score_cutoff: object | None = None) -> int")


def test_reimport_keeps_working(vexa):
    # A second module object from the same definition registers again.
    import importlib.util
    import sys
    spec = importlib.util.find_spec("morvane._vexa")
    fresh = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(fresh)
    assert fresh.levenshtein_score("ab", "ba") == 2
    assert sys.modules["morvane._vexa"] is vexa


# Every registered name in registration order: functions and the classes
# bound between them.
BATCH_NAMES = [
    "_PreparedScoreBatch",
    "_prepare_smith_waterman_scores", "_smith_waterman_scores_prepared",
    "_prepare_smith_waterman_farrar_scores", "_smith_waterman_farrar_scores_prepared",
    "_prepare_needleman_wunsch_scores", "_needleman_wunsch_scores_prepared",
    "_PreparedAffineScoreBatch",
    "_prepare_smith_waterman_affine_scores", "_smith_waterman_affine_scores_prepared",
    "_prepare_smith_waterman_affine_farrar_scores",
    "_smith_waterman_affine_farrar_scores_prepared",
    "_prepare_needleman_wunsch_affine_scores", "_needleman_wunsch_affine_scores_prepared",
]

METRIC_NAMES = [
    f"{prefix}{suffix}"
    for prefix in ("levenshtein_", "damerau_levenshtein_", "hamming_", "indel_",
                   "true_damerau_levenshtein_")
    for suffix in ("score", "normalized_score", "scores", "normalized_scores")
] + ["jaro_similarity", "jaro_winkler_similarity", "jaro_similarities",
     "jaro_winkler_similarities"] + [
    f"{prefix}{suffix}"
    for prefix in ("levenshtein_", "damerau_levenshtein_", "hamming_", "indel_",
                   "true_damerau_levenshtein_")
    for suffix in ("top_k", "normalized_top_k")
] + ["jaro_top_k", "jaro_winkler_top_k"]

REGISTRATION_ORDER = [
    "AlignmentResult", "AlignmentPath", "_PreparedAffineCigar",
    "smith_waterman_score", "smith_waterman_scores", "smith_waterman_path",
    "smith_waterman_path_info", "smith_waterman_cigar", "_smith_waterman_cigar_digest",
    "_smith_waterman_affine_checkpointed_cigar", "_prepare_smith_waterman_affine_cigar",
    "_smith_waterman_affine_cigar_prepared", "smith_waterman_trace_cigar",
    "smith_waterman_trade_cigar", "smith_waterman_farrar_score", "smith_waterman_farrar_scores",
    "_PreparedSmithWatermanFarrarScore", "_prepare_smith_waterman_farrar_score",
    "_smith_waterman_farrar_score_prepared",
    "_PreparedAffineScore", "_prepare_smith_waterman_affine_score",
    "_smith_waterman_affine_score_prepared", "_prepare_smith_waterman_affine_farrar_score",
    "_smith_waterman_affine_farrar_score_prepared", "_prepare_needleman_wunsch_affine_score",
    "_needleman_wunsch_affine_score_prepared",
] + BATCH_NAMES + [
    "needleman_wunsch_score", "needleman_wunsch_scores", "needleman_wunsch_path",
    "needleman_wunsch_path_info", "needleman_wunsch_cigar", "_needleman_wunsch_cigar_digest",
    "_needleman_wunsch_affine_checkpointed_cigar", "_prepare_needleman_wunsch_affine_cigar",
    "_needleman_wunsch_affine_cigar_prepared", "needleman_wunsch_trace_cigar",
    "needleman_wunsch_trade_cigar",
] + METRIC_NAMES + [
    "smith_waterman_top_k", "extract", "_register_scorer", "cdist", "_ThresholdIterator",
    "cdist_above_threshold", "cdist_top_k",
]


def registered_names(module):
    return [name for name in module.__dict__
            if not (name.startswith("__") and name.endswith("__"))]


@pytest.mark.parametrize("which", ["vexa", "vexb", "vexb_test"])
def test_registration_order(which):
    from conftest import load_module, provides
    module = load_module(which)
    expected = [name for name in REGISTRATION_ORDER if provides(module, name)]
    assert not any(hasattr(module, name) for name in REGISTRATION_ORDER
                   if not provides(module, name))
    names = registered_names(module)
    # Nothing unlisted, every name at most once, in registration order.
    assert [name for name in expected if name in names] == names
    assert set(METRIC_NAMES + ["_register_scorer"]) <= set(names)
    assert names == expected  # every function and class is built


ARRAY = "numpy.ndarray[dtype={}, shape=(*)]"
ALIGN = ("*, match_score: int = 2, mismatch_score: int = -1, gap_score: int = -1, "
         "gap_open_score: object | None = None, gap_extend_score: object | None = None, "
         "width: object | None = None")


@pytest.mark.parametrize("name, text", [
    ("smith_waterman_score", f"(query: object | None, target: object | None, {ALIGN}) -> int"),
    ("smith_waterman_scores",
     f"(query: object | None, targets: object | None, {ALIGN}) -> " + ARRAY.format("int64")),
    ("levenshtein_score",
     "(query: object | None, target: object | None, score_cutoff: object | None = None) -> int"),
    ("levenshtein_normalized_scores",
     "(query: object | None, targets: object | None, score_cutoff: object | None = None) -> "
     + ARRAY.format("float64")),
    ("damerau_levenshtein_scores", "(query: object | None, targets: object | None) -> "
     + ARRAY.format("int64")),
    ("levenshtein_top_k",
     "(query: object | None, targets: object | None, k: int = 5) -> list"),
    ("smith_waterman_top_k",
     f"(query: object | None, targets: object | None, *, k: int = 5, {ALIGN[3:]}) -> list"),
    ("extract",
     "(query: object | None, targets: object | None, *, scorer: int, k: int = 5) -> list"),
    ("cdist", "(queries: object | None, targets: object | None, *, scorer: object | None, "
     "tqdm: object | None = None, cpu_count: int = 1, prefix_weight: float = 0.1, "
     "prefix_threshold: float = 0.7, prefix_cap: int = 4) -> object"),
    ("jaro_winkler_similarity",
     "(query: object | None, target: object | None, *, prefix_weight: float = 0.1, "
     "prefix_threshold: float = 0.7, prefix_cap: int = 4) -> float"),
    ("_register_scorer", "(fn: object | None, scorer_id: int) -> None"),
])
def test_signature_texts(mod, name, text):
    assert getattr(mod, name).__doc__ == name + text


@pytest.mark.parametrize("call", [
    lambda m: m.smith_waterman_score("ab", "ab", 3),          # match_score keyword-only
    lambda m: m.smith_waterman_scores("ab", ["ab"], 3),
    lambda m: m.smith_waterman_top_k("ab", ["ab"], 3),        # k keyword-only
    lambda m: m.jaro_winkler_similarity("ab", "ab", 0.2),
    lambda m: m.jaro_winkler_top_k("ab", ["ab"], 3),
    lambda m: m.extract("ab", ["ab"]),                        # scorer required
    lambda m: m.extract("ab", ["ab"], 0),                     # and keyword-only
    lambda m: m.smith_waterman_score("ab", "ab", match_score=2**63),
    lambda m: m.smith_waterman_score("ab", "ab", match_score=1.5),
    lambda m: m.levenshtein_top_k("ab", ["ab"], -1),
    lambda m: m.jaro_winkler_similarity("ab", "ab", prefix_weight="x"),
])
def test_signature_refusals(mod, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(mod)


ALL_THREE = [("ab", 0, 0), ("ac", 1, 1), ("xy", 2, 2)]


@pytest.mark.parametrize("call, expected", [
    (lambda m: m.levenshtein_top_k("ab", ["ab", "ac", "xy"], 3), ALL_THREE),  # k positional
    (lambda m: m.levenshtein_top_k(query="ab", targets=["ab", "ac", "xy"], k=3), ALL_THREE),
    (lambda m: m.extract("ab", ["ab", "ac", "xy"], scorer=0, k=1), [("ab", 0, 0)]),
    (lambda m: m.smith_waterman_score(query="ab", target="ab", match_score=True), 2),
    (lambda m: m.smith_waterman_score("ab", "ab", match_score=Indexable(3)), 6),
    (lambda m: m.levenshtein_top_k("ab", ["ab", "ac", "xy"], Indexable(1)), [("ab", 0, 0)]),
])
def test_signature_acceptances(mod, call, expected):
    assert call(mod) == expected


def smith_waterman_ab(m, **kw):
    return m.smith_waterman_score("ACGTTACG", "ACGACG", **kw)


@pytest.mark.parametrize("kw, same_as", [
    # Lax integer conversion of the objects the entries convert themselves.
    (dict(gap_open_score=True), dict(gap_score=1)),
    (dict(gap_open_score=Indexable(-3)), dict(gap_score=-3)),
    (dict(gap_open_score=-3, gap_extend_score=Indexable(-1)),
     dict(gap_open_score=-3, gap_extend_score=-1)),
    (dict(width=Indexable(16)), dict(width=16)),
    (dict(width=0), dict()),
    (dict(width=None), dict()),
])
def test_gap_and_width_conversion(mod, kw, same_as):
    assert smith_waterman_ab(mod, **kw) == smith_waterman_ab(mod, **same_as)


@pytest.mark.parametrize("kw", [
    dict(gap_open_score=1.5), dict(gap_open_score=-2.0), dict(gap_open_score=2**63),
    dict(gap_open_score="x"), dict(gap_extend_score=-(2**63) - 1),
    dict(width=-8), dict(width=2.5), dict(width=16.0), dict(width=2**40),
])
def test_gap_and_width_bad_cast(mod, kw):
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        smith_waterman_ab(mod, **kw)


def test_registry_keeps_its_keys_alive(mod):
    # Keys are identities: a registered object must outlive its entry, or a
    # new object at the same address would inherit the id.
    import sys
    f = lambda: None  # noqa: E731
    before = sys.getrefcount(f)
    mod._register_scorer(f, 3)
    assert sys.getrefcount(f) == before + 1
    mod._register_scorer(f, 4)          # overwriting adds no second reference
    assert sys.getrefcount(f) == before + 1
    with pytest.raises(TypeError):
        mod._register_scorer(f, 1.0)
    assert sys.getrefcount(f) == before + 1


def test_import_error_chains_the_python_error(mod):
    # A module object that refuses attribute writes makes the module body
    # fail; the import reports it as ImportError caused by that error.
    import importlib.util
    import types

    class Refusing(types.ModuleType):
        def __setattr__(self, name, value):
            raise KeyError(name)

    spec = importlib.util.spec_from_file_location(mod.__name__, mod.__file__)
    fresh = importlib.util.module_from_spec(spec)
    fresh.__class__ = Refusing
    with pytest.raises(ImportError) as info:
        spec.loader.exec_module(fresh)
    error = info.value
    assert str(error) == "Encountered an error while initializing the extension."
    assert isinstance(error.__cause__, KeyError)
    assert error.__context__ is error.__cause__
    assert error.__cause__.__traceback__ is not None


@pytest.mark.parametrize("fn, dtype", [
    ("levenshtein_scores", "int64"), ("levenshtein_normalized_scores", "float64"),
    ("damerau_levenshtein_scores", "int64"), ("damerau_levenshtein_normalized_scores", "float64"),
])
def test_numpy_results_are_fresh_writable_arrays(mod, fn, dtype):
    f = getattr(mod, fn)
    first = f("kitten", ["sitting", "kitten", ""])
    assert first.dtype == dtype and first.ndim == 1 and first.shape == (3,)
    assert first.flags.c_contiguous and first.flags.writeable
    expected = first.tolist()
    first[0] = 99
    assert first.tolist() == [99] + expected[1:]
    assert f("kitten", ["sitting", "kitten", ""]).tolist() == expected
