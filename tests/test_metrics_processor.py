"""Hamming, Indel, unrestricted Damerau-Levenshtein and Jaro under an emulated
processor without the module's instruction set: the families without a
processor check give the same results as here (their byte fast paths must not
reach vector code), while the many-target Jaro functions refuse before they
even look at `targets`, and top-k/extract check after converting `targets`."""
import shutil
import subprocess
import sys

import pytest

from conftest import NEEDS_QEMU, vexb_test_load_code
from test_errors import TARGETS

QEMU = shutil.which("qemu-x86_64")

PROBE = r"""
import sys
sys.path[:0] = {paths!r}
{load}
q = b"abcd" * 25
ts = [b"abdc" * 25, q, b"x" + q[1:], b"a" * 100, q[::-1]]
calls = [
    ("hamming_scores", lambda: m.hamming_scores(q, ts)),
    ("hamming_normalized_scores", lambda: m.hamming_normalized_scores(q, ts)),
    ("hamming_fast_path_error", lambda: m.hamming_scores(q, [q, b"ab"])),
    ("indel_scores", lambda: m.indel_scores(q[:60], ts)),
    ("indel_normalized_scores", lambda: m.indel_normalized_scores(q, ts)),
    ("true_damerau_scores", lambda: m.true_damerau_levenshtein_scores(q[:30], ts)),
    ("true_damerau_normalized_scores",
     lambda: m.true_damerau_levenshtein_normalized_scores(q[:30], ts)),
    ("hamming_token_paths", lambda: (m.hamming_score("ab\u0101" * 40, "ab\u0102" * 40),
                                     m.hamming_score(list(q), list(ts[0])),
                                     m.hamming_scores("\U0001f600a" * 30, ["\U0001f600b" * 30]))),
    ("pairs", lambda: (m.hamming_score(q, ts[0]), m.indel_score(q, ts[0]),
                       m.true_damerau_levenshtein_score(q[:9], ts[0][:9]),
                       m.jaro_similarity(q, ts[0]), m.jaro_winkler_similarity(q, ts[2]))),
    ("top_k", lambda: (m.hamming_top_k(q, ts, k=2), m.indel_normalized_top_k(q, ts, k=2),
                       m.true_damerau_levenshtein_top_k(q[:20], ts, k=3))),
    ("extract", lambda: [m.extract(q[:20], ts, scorer=s, k=2) for s in (8, 9, 10, 11)]),
    ("jaro_targets_first", lambda: m.jaro_similarities(q, 5)),
    ("jaro_winkler_targets_first", lambda: m.jaro_winkler_similarities(q, 5)),
    ("jaro_winkler_keyword_first",
     lambda: m.jaro_winkler_similarities(q, ts, prefix_cap=-1)),
    ("jaro_top_k_targets_first", lambda: m.jaro_top_k(q, 5)),
    ("extract_targets_first", lambda: m.extract(q, 5, scorer=6)),
    ("jaro_similarities", lambda: m.jaro_similarities(q, ts)),
    ("jaro_top_k", lambda: m.jaro_top_k(q, ts)),
]
for name, call in calls:
    try:
        result = call()
    except Exception as e:
        print(name, type(e).__name__, str(e).splitlines()[0])
    else:
        print(name, "ran", repr(result.tolist() if hasattr(result, "tolist") else result))
"""

CHECKED = {"jaro_targets_first", "jaro_winkler_targets_first", "jaro_similarities",
           "jaro_top_k"}


def _load(which):
    if which == "vexa":
        return "from morvane import _vexa as m", "Nehalem", "x86 AVX2"
    load = vexb_test_load_code()
    return load, "max", "x86 AVX10.1 256-bit"


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
@pytest.mark.parametrize("which", ["vexa", "vexb"])
def test_unchecked_families_and_jaro_check_order(which):
    load, cpu, backend = _load(which)
    code = PROBE.format(paths=[p for p in sys.path if p], load=load)
    here = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    emulated = subprocess.run([QEMU, "-cpu", cpu, sys.executable, "-c", code],
                              capture_output=True, text=True, timeout=600)
    assert here.returncode == 0, here.stderr
    assert emulated.returncode == 0, emulated.stderr
    here_lines = here.stdout.splitlines()
    lines = emulated.stdout.splitlines()
    assert len(lines) == len(here_lines)
    refused = f"RuntimeError {backend} backend is not available on this machine"
    for line, reference in zip(lines, here_lines):
        name, rest = line.split(" ", 1)
        assert name == reference.split(" ", 1)[0]
        if name in CHECKED:
            assert rest == refused, line
        else:
            assert line == reference
    results = dict(line.split(" ", 1) for line in here_lines)
    assert results["hamming_fast_path_error"] == (
        "ValueError Hamming requires equal-length inputs (target index 1 has length 2, "
        "query has length 100)")
    assert results["jaro_winkler_keyword_first"].startswith("TypeError jaro_winkler_similarities")
    for name in ("jaro_top_k_targets_first", "extract_targets_first"):
        assert results[name] == "TypeError " + TARGETS
