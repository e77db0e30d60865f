"""The error texts of the module's own failures, one table for every
function that raises them, plus the refusal of a `targets` that is not
iterable by every many-target function."""
import pytest

from conftest import provides
from test_call_contract import call_variants, many_target_functions, outcome

TARGETS = "targets must be a sequence of target sequences"
MIXED = "bytes and str inputs cannot be aligned directly against each other"
NARROWER = "width cannot be narrower than the automatically selected kernel width"
WIDTHS = "width must be None, 0, 8, 16, 32, or 64"
SYMBOLS = "Farrar token channel supports at most 256 distinct symbols"
UNKNOWN_SCORER = "unknown Scorer value"
BAD_CAST = "std::bad_cast"

WIDE = "".join(chr(0x100 + i) for i in range(257))  # 257 symbols
OBJECTS_Q = [f"s{i}" for i in range(200)]
OBJECTS_T = [f"s{i}" for i in range(100, 300)]
AFFINE = {"gap_open_score": -3, "gap_extend_score": -1}

# (function, arguments, keywords, error, text); a text ending in "..." is a prefix.
ERRORS = [
    # inputs of both kinds
    ("levenshtein_score", (b"abc", "ab\u20ac"), {}, TypeError, MIXED),
    ("levenshtein_score", ("ab\u20ac", b"abc"), {}, TypeError, MIXED),
    ("levenshtein_scores", (b"abc", [b"abc", "ab\u20ac"]), {}, TypeError, MIXED),
    ("damerau_levenshtein_score", (b"abc", "ab\u20ac"), {}, TypeError, MIXED),
    ("damerau_levenshtein_scores", (b"abc", [b"abc", "ab\u20ac"]), {}, TypeError, MIXED),
    ("jaro_similarity", (b"abc", "ab\u20ac"), {}, TypeError, MIXED),
    ("jaro_similarities", (b"abc", ["abc", "ab\u20ac"]), {}, TypeError, MIXED),
    ("indel_scores", (b"abc", [b"ab", "a\u20ac"]), {}, TypeError, MIXED),
    # a wide str query against byte targets, also among targets the byte kernels take
    ("levenshtein_scores", ("a\u20ac", ["ab", b"ab", "a"]), {}, TypeError, MIXED),
    ("indel_scores", ("a\u20ac", ["a\u20ac", b"ab"]), {}, TypeError, MIXED),
    *[(name, (b"abc", ["abc", "\u20ac"]), {}, TypeError, MIXED)
      for name in ("hamming_scores", "indel_scores", "true_damerau_levenshtein_scores",
                   "hamming_normalized_scores", "indel_normalized_scores",
                   "true_damerau_levenshtein_normalized_scores")],
    ("smith_waterman_score", (b"ab", "a\u20ac"), {}, TypeError, MIXED),
    ("needleman_wunsch_score", (b"abc", "abc"), {}, TypeError, MIXED),
    ("needleman_wunsch_score", (b"abc", "abc"), AFFINE, TypeError, MIXED),
    ("_prepare_smith_waterman_farrar_score", (b"ab", "ab"), {}, TypeError, MIXED),
    ("_prepare_smith_waterman_affine_score", ("ab", b"ab"), {}, TypeError, MIXED),
    *[(name, (b"ab", "ab"), AFFINE, TypeError, MIXED)
      for name in ("_prepare_smith_waterman_affine_cigar",
                   "_prepare_needleman_wunsch_affine_cigar")],
    ("_smith_waterman_affine_checkpointed_cigar", (b"ab", "ab"), {}, TypeError, MIXED),
    *[(name, (b"abc", ["abc"]), {}, TypeError, MIXED)
      for name in ("_prepare_smith_waterman_scores", "_prepare_smith_waterman_farrar_scores",
                   "_prepare_smith_waterman_affine_scores",
                   "_prepare_smith_waterman_affine_farrar_scores",
                   "_prepare_needleman_wunsch_scores", "_prepare_needleman_wunsch_affine_scores")],
    *[(name, (b"a", "a"), {}, TypeError, MIXED)
      for name in ("smith_waterman_path", "needleman_wunsch_path")],
    # widths
    # (the tokeniser's width rule comes first: a code point above 255 needs 16 bits)
    *[(name, ("\u20ac", "a"), {"width": 8}, ValueError, NARROWER)
      for name in ("smith_waterman_path", "needleman_wunsch_path")],
    *[(name, (b"a", b"a"), {"width": 12}, ValueError, WIDTHS)
      for name in ("smith_waterman_path", "needleman_wunsch_path")],
    *[(name, (b"a", b"a"), {"match_score": 2**62}, OverflowError,
       "alignment score bound exceeds the 64-bit kernel capacity")
      for name in ("smith_waterman_path", "needleman_wunsch_path")],
    ("smith_waterman_score", ("\u20acab", "ab"), {"width": 8}, ValueError, NARROWER),
    ("smith_waterman_score", (b"ab", "a\u20ac"), {"width": 8}, ValueError, NARROWER),
    ("smith_waterman_score", ("ab", "ab"), {"width": 7}, ValueError, NARROWER),
    ("smith_waterman_score", (b"a" * 40, b"a" * 40), {"width": 8}, ValueError, NARROWER),
    ("needleman_wunsch_score", ("a\u20ac", "a"), {"width": 8}, ValueError, NARROWER),
    ("needleman_wunsch_score", (b"A" * 40, b"A" * 40), {"width": 8, "gap_score": -3},
     ValueError, NARROWER),
    ("needleman_wunsch_scores", (b"ab", [b"ab", b"a" * 200]), {"width": 8}, ValueError, NARROWER),
    ("_prepare_smith_waterman_affine_score", (b"a" * 100, b"a" * 100), {"width": 8},
     ValueError, NARROWER),
    *[(name, (b"abc", [b"abc", b"a" * 200]), kw, ValueError, NARROWER)
      for name in ("smith_waterman_scores", "smith_waterman_farrar_scores")
      for kw in ({"width": 8}, {"width": 8, "gap_score": 1})],
    ("smith_waterman_score", ("ab", "ab"), {"width": 9}, ValueError, WIDTHS),
    ("smith_waterman_score", (b"ab", b"ab"), {"width": 12}, ValueError, WIDTHS),
    ("smith_waterman_score", (b"ab", b"ab"), {"width": True}, ValueError, WIDTHS),
    ("needleman_wunsch_score", (b"A" * 40, b"A" * 40), {"width": 7}, ValueError, WIDTHS),
    *[(name, (b"ab", b"ab"), dict(AFFINE, width=12), ValueError, WIDTHS)
      for name in ("_prepare_smith_waterman_affine_cigar",
                   "_prepare_needleman_wunsch_affine_cigar")],
    ("_needleman_wunsch_affine_checkpointed_cigar", ("ab", "ab"), {"width": 12}, ValueError,
     WIDTHS),
    ("smith_waterman_score", (b"a", b"a"), {"match_score": -2**63, "gap_score": 0, "width": 12},
     OverflowError, "alignment score bound exceeds the 64-bit kernel capacity"),
    # conversions the binding layer refuses with no Python error pending
    ("smith_waterman_score", (b"a", b"a"), {"width": -8}, RuntimeError, BAD_CAST),
    ("smith_waterman_score", (b"a", b"a"), {"gap_open_score": 1.5}, RuntimeError, BAD_CAST),
    ("levenshtein_scores", ("abc", ["abd"], 1.5), {}, RuntimeError, BAD_CAST),
    ("levenshtein_normalized_scores", ("abc", ["abd"], 1.5), {}, RuntimeError, BAD_CAST),
    # more than 256 symbols for the one-byte codes
    ("smith_waterman_score", (OBJECTS_Q, OBJECTS_T), {}, ValueError, SYMBOLS),
    ("smith_waterman_farrar_score", (OBJECTS_Q, OBJECTS_T), {"gap_score": 1}, ValueError, SYMBOLS),
    ("_prepare_smith_waterman_farrar_score", (WIDE[:200], WIDE[200:]), {}, ValueError, SYMBOLS),
    *[(name, (WIDE[:128], [WIDE[128:256], WIDE[256]]), {}, ValueError, SYMBOLS)
      for name in ("_prepare_smith_waterman_scores", "_prepare_smith_waterman_farrar_scores",
                   "_prepare_smith_waterman_affine_scores",
                   "_prepare_smith_waterman_affine_farrar_scores")],
    *[(name, (list(range(300)), [1]), {}, ValueError, SYMBOLS)
      for name in ("smith_waterman_path", "needleman_wunsch_path")],
    # inputs of no accepted kind
    ("smith_waterman_score", (5, b"a"), {}, TypeError,
     "query must be bytes, str, or a sequence of immutable hashable objects"),
    ("smith_waterman_farrar_score", ([1], 5), {}, TypeError,
     "target must be bytes, str, or a sequence of immutable hashable objects"),
    ("smith_waterman_farrar_score", ([[1]], [1]), {}, TypeError, "unhashable type..."),
    ("smith_waterman_score", (b"a", b"a", 3), {}, TypeError,
     "smith_waterman_score(): incompatible function arguments..."),
    # Hamming lengths, scorer ids
    ("hamming_top_k", ("abc", ["abd", "ab"]), {}, ValueError,
     "Hamming requires equal-length inputs (target index 1 has length 2, query has length 3)"),
    ("extract", ("abc", ["ab"]), {"scorer": 4}, ValueError,
     "Hamming requires equal-length inputs (target index 0 has length 2, query has length 3)"),
    ("extract", ("a", ["b"]), {"scorer": 12}, ValueError, UNKNOWN_SCORER),
    ("extract", ("a", ["b"]), {"scorer": -1}, ValueError, UNKNOWN_SCORER),
]


@pytest.mark.parametrize("name, args, kwargs, error, text", ERRORS)
def test_error_texts(mod, name, args, kwargs, error, text):
    if not provides(mod, name):
        assert not hasattr(mod, name)
        return
    with pytest.raises(error) as info:
        getattr(mod, name)(*args, **kwargs)
    if text.endswith("..."):
        assert str(info.value).startswith(text[:-3])
    else:
        assert str(info.value) == text


def unreadable_query():
    raise KeyError("query read")
    yield "a"


def test_every_many_target_function_refuses_targets_that_are_no_sequence(mod):
    for name in many_target_functions(mod):
        for kwargs in call_variants(name):
            if outcome(mod, name, "abc", ["abd"], kwargs)[0] == "ValueError":
                continue  # affine gaps refused first by the linear-only makers
            # The targets are converted first, before the query is read.
            for query in ("abc", unreadable_query()):
                with pytest.raises(TypeError) as info:
                    getattr(mod, name)(query, 5, **kwargs)
                assert str(info.value) == TARGETS, (name, kwargs)
