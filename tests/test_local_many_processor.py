"""Where the many-target and prepared local score functions run the
processor check: once before a batch route, before each target on the
per-target routes (so never for an empty target list), and before the
linear-gaps refusal of the prepared linear makers."""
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
def run(label, call):
    try:
        r = call()
    except Exception as e:
        print(label, type(e).__name__, e)
    else:
        print(label, "ok", len(r) if hasattr(r, "__len__") else r)
for name in ("smith_waterman_scores", "smith_waterman_farrar_scores", "smith_waterman_top_k"):
    f = getattr(m, name)
    run(name + " empty batch", lambda: f("abc", []))
    run(name + " empty affine batch", lambda: f("abc", [], gap_open_score=-3, gap_extend_score=-1))
    run(name + " empty per-target", lambda: f("abc", [], gap_score=1))
    run(name + " empty per-target affine", lambda: f("abc", [], gap_open_score=1, gap_extend_score=-1))
    run(name + " not a sequence", lambda: f("abc", 5, gap_score=1))
    run(name + " bad target", lambda: f("abc", [5], gap_score=1))
    run(name + " bad target batch", lambda: f("abc", [5]))
run("prepare affine gaps", lambda: m._prepare_smith_waterman_farrar_score(
    "a", "b", gap_open_score=-3, gap_extend_score=-1))
if {batch}:
    run("prepare batch affine gaps", lambda: m._prepare_smith_waterman_scores(
        "a", [], gap_open_score=-3, gap_extend_score=-1))
    run("prepare batch empty", lambda: m._prepare_smith_waterman_affine_scores("a", []))
"""


def run_probe(cpu, load, batch):
    code = PROBE.format(paths=[p for p in sys.path if p], load=load, batch=batch)
    done = subprocess.run([QEMU, "-cpu", cpu, sys.executable, "-c", code],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def outcome(lines, label):
    for line in lines:
        if line.startswith(label + " "):
            return line[len(label) + 1:]
    raise AssertionError(f"{label} missing in {lines}")


NAMES = ["smith_waterman_scores", "smith_waterman_farrar_scores", "smith_waterman_top_k"]


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
def test_vexa_without_avx2():
    lines = run_probe("Nehalem", "from morvane import _vexa as m", batch=True)
    refused = "RuntimeError x86 AVX2 backend is not available on this machine"
    for name in NAMES:
        assert outcome(lines, name + " empty batch") == refused
        assert outcome(lines, name + " empty affine batch") == refused
        assert outcome(lines, name + " empty per-target") == "ok 0"
        assert outcome(lines, name + " empty per-target affine") == "ok 0"
        assert outcome(lines, name + " not a sequence") == (
            "TypeError " + TARGETS)
        assert outcome(lines, name + " bad target") == refused
        assert outcome(lines, name + " bad target batch") == refused
    assert outcome(lines, "prepare affine gaps") == refused
    assert outcome(lines, "prepare batch affine gaps") == refused
    assert outcome(lines, "prepare batch empty") == refused


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
def test_vexb_without_avx10():
    lines = run_probe("max", vexb_test_load_code(), batch=False)
    refused = "RuntimeError x86 AVX10.1 256-bit backend is not available on this machine"
    for name in NAMES:
        # Never batched: an empty list runs no check, whatever the gap scores.
        for label in ("empty batch", "empty affine batch", "empty per-target",
                      "empty per-target affine"):
            assert outcome(lines, name + " " + label) == "ok 0"
        assert outcome(lines, name + " not a sequence") == (
            "TypeError " + TARGETS)
        assert outcome(lines, name + " bad target") == refused
        assert outcome(lines, name + " bad target batch") == refused
    assert outcome(lines, "prepare affine gaps") == refused
