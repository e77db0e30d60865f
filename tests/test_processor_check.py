"""Processor check: the predicate table, and both modules under an emulated
processor that lacks their instruction set."""
import shutil
import subprocess
import sys

import pytest

from conftest import vexb_test_build_path


def test_vexb_refuses_here_without_avx10(vexb):
    # No processor here reports AVX10.1/256: the real _vexb refuses checked calls
    # but keeps its unchecked ones.
    import conftest
    if "avx10" in " ".join(conftest.CPU_FLAGS):
        pytest.skip("processor reports AVX10")
    assert vexb.levenshtein_score("kitten", "sitting") == 3


QEMU = shutil.which("qemu-x86_64")

PROBE = r"""
import sys
sys.path[:0] = {paths!r}
{load}
print(m.__doc__)
print(m.levenshtein_score("kitten", "sitting"))
checked = [n for n in ("levenshtein_scores", "smith_waterman_score") if hasattr(m, n)]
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


@pytest.mark.skipif(QEMU is None, reason="qemu-user not installed")
def test_vexa_without_avx2():
    done = _run_under_qemu("Nehalem", "from morvane import _vexa as m")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "x86 AVX2 alignment backend."
    assert lines[1] == "3"
    for line in lines[2:]:
        assert line == "refused: x86 AVX2 backend is not available on this machine"


@pytest.mark.skipif(QEMU is None, reason="qemu-user not installed")
@pytest.mark.parametrize("which", ["installed", "test build"])
def test_vexb_import_runs_no_avx512(which):
    # Under '-cpu max' AVX-512 instructions trap: importing proves the import
    # path runs none, and checked calls must refuse before any kernel runs.
    if which == "installed":
        load = "from morvane import _vexb as m"
    else:
        path = vexb_test_build_path()
        if path is None:
            pytest.skip("test build of _vexb not found")
        load = ("import importlib.util as u\n"
                f"s = u.spec_from_file_location('morvane_test._vexb', {path!r})\n"
                "m = u.module_from_spec(s); s.loader.exec_module(m)")
    done = _run_under_qemu("max", load)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "x86 AVX10.1 256-bit alignment backend."
    for line in lines[2:]:
        assert line == "refused: x86 AVX10.1 256-bit backend is not available on this machine"
