"""Global alignment functions on a processor without AVX2: every checked call
refuses with the processor RuntimeError before any other error or work."""
import pytest

from conftest import NEEDS_QEMU
from test_processor_check import QEMU, _run_under_qemu

PROBE_CALLS = r"""
def show(label, f):
    try:
        r = f()
    except Exception as e:
        print(label, type(e).__name__, e)
    else:
        print(label, "ok", list(r) if hasattr(r, "__len__") else r)

show("pair", lambda: m.needleman_wunsch_score(b"ab", b"ab"))
show("pair-affine", lambda: m.needleman_wunsch_score(b"ab", b"ab", gap_open_score=-3, gap_extend_score=-1))
show("many-linear", lambda: m.needleman_wunsch_scores(b"ab", [b"ab"]))
show("many-affine", lambda: m.needleman_wunsch_scores(b"ab", [b"ab"], gap_open_score=-3, gap_extend_score=-1))
show("many-positive", lambda: m.needleman_wunsch_scores(b"ab", [b"ab"], gap_score=1))
show("many-positive-empty", lambda: m.needleman_wunsch_scores(b"ab", [], gap_score=1))
show("prep-affine", lambda: m._prepare_needleman_wunsch_affine_score(b"ab", b"ab"))
show("prep-batch-unequal", lambda: m._prepare_needleman_wunsch_scores(b"ab", [b"ab"], gap_open_score=-3, gap_extend_score=-1))
show("prep-affine-batch", lambda: m._prepare_needleman_wunsch_affine_scores(b"ab", [b"ab"]))
"""


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
@pytest.mark.parametrize("module, cpu, message", [
    ("_vexa", "Nehalem", "x86 AVX2 backend is not available on this machine"),
    # Under '-cpu max' AVX-512 instructions trap: a call that ran any kernel
    # code of the second module would crash instead of refusing.
    ("_vexb", "max", "x86 AVX10.1 256-bit backend is not available on this machine"),
])
def test_global_functions_refuse_without_their_instruction_set(module, cpu, message):
    done = _run_under_qemu(cpu, f"from morvane import {module} as m\n" + PROBE_CALLS)
    assert done.returncode == 0, done.stderr
    labels = {"pair", "pair-affine", "many-linear", "many-affine", "many-positive",
              "many-positive-empty", "prep-affine", "prep-batch-unequal", "prep-affine-batch"}
    results = dict(line.split(" ", 1) for line in done.stdout.splitlines()
                   if line.split(" ", 1)[0] in labels)
    assert results.pop("many-positive-empty") == "ok []"
    if module == "_vexb":  # no batch objects in the second module
        assert results.pop("prep-batch-unequal").startswith("AttributeError")
        assert results.pop("prep-affine-batch").startswith("AttributeError")
    popped = {"many-positive-empty"}
    if module == "_vexb":
        popped |= {"prep-batch-unequal", "prep-affine-batch"}
    assert set(results) == labels - popped
    for label, result in results.items():
        assert result == "RuntimeError " + message, label
