"""Processor check: the predicate table, and both modules under an emulated
processor that lacks their instruction set."""
import shutil
import subprocess
import sys

import pytest

from conftest import NEEDS_QEMU, VEXB_MISSING, passes_own_check, vexb_test_load_code

CHECKED_CALLS = [
    ("levenshtein_scores", ("kitten", ["sitting"]), {}),
    ("damerau_levenshtein_normalized_scores", ("ca", ["ac"]), {}),
    ("jaro_winkler_similarities", ("MARTHA", ["MARHTA"]), {}),
    ("levenshtein_top_k", ("kitten", ["sitting"]), {}),
    ("extract", ("kitten", ["sitting"]), {"scorer": 0}),
    ("smith_waterman_score", (b"ACGT", b"ACGA"), {}),
    ("smith_waterman_scores", (b"ACGT", [b"ACGA"]), {"gap_score": 1}),
    ("needleman_wunsch_score", (b"ABCD", b"ACD"), {"gap_open_score": -3, "gap_extend_score": -1}),
    ("_prepare_smith_waterman_farrar_score", (b"ACGT", b"ACGA"), {}),
]


def test_vexb_refuses_here_without_avx10(vexb):
    # The installed _vexb: on a processor without AVX10.1/256 every checked call
    # is refused with the module's own text, and the unchecked ones still run;
    # with it, every checked call runs.
    usable = passes_own_check(vexb)
    for name, args, kwargs in CHECKED_CALLS:
        if usable:
            getattr(vexb, name)(*args, **kwargs)
        else:
            with pytest.raises(RuntimeError) as info:
                getattr(vexb, name)(*args, **kwargs)
            assert str(info.value) == VEXB_MISSING, name
    assert vexb.levenshtein_score("kitten", "sitting") == 3
    assert vexb.indel_scores("kitten", ["sitting"]).tolist() == [5]


QEMU = shutil.which("qemu-x86_64")

PROBE = r"""
import sys
sys.path[:0] = {paths!r}
{load}
print(m.__doc__)
print(m.levenshtein_score("kitten", "sitting"), m.levenshtein_normalized_score("ab", "ac"),
      m.damerau_levenshtein_score("ca", "ac"), m.damerau_levenshtein_normalized_score("", "a"))
try:  # an argument that does not convert fails before the processor check
    m.levenshtein_scores("abc", ["abd"], 1.5)
except RuntimeError as e:
    print("cast:", e)
checked = ["levenshtein_scores", "levenshtein_normalized_scores",
           "damerau_levenshtein_scores", "damerau_levenshtein_normalized_scores",
           "smith_waterman_score"]
for name in checked:
    try:
        getattr(m, name)("abc", ["abd"] if name.endswith("s") else "abd")
    except RuntimeError as e:
        print("refused:", e)
    else:
        print("ran:", name)
"""


def _run_under_qemu(cpu, load):
    code = PROBE.format(paths=[p for p in sys.path if p], load=load)
    return subprocess.run([QEMU, "-cpu", cpu, sys.executable, "-c", code],
                          capture_output=True, text=True, timeout=600)


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
def test_vexa_without_avx2():
    done = _run_under_qemu("Nehalem", "from morvane import _vexa as m")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "x86 AVX2 alignment backend."
    # The one-pair metrics run no check and work on any processor.
    assert lines[1] == "3 0.5 1 0.0"
    assert lines[2:3] == ["cast: std::bad_cast"] and len(lines) == 8
    for line in lines[3:]:
        assert line == "refused: x86 AVX2 backend is not available on this machine"


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
@pytest.mark.parametrize("which", ["installed", "test build"])
def test_vexb_import_runs_no_avx512(which):
    # Under '-cpu max' AVX-512 instructions trap: importing proves the import
    # path runs none, and checked calls must refuse before any kernel runs.
    if which == "installed":
        load = "from morvane import _vexb as m"
    else:
        load = vexb_test_load_code()
    done = _run_under_qemu("max", load)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "x86 AVX10.1 256-bit alignment backend."
    assert lines[2:3] == ["cast: std::bad_cast"] and len(lines) == 8
    for line in lines[3:]:
        assert line == "refused: x86 AVX10.1 256-bit backend is not available on this machine"
