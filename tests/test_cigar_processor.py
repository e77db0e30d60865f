"""CIGAR, path-information and prepared CIGAR functions on a processor
without their instruction set: every checked call refuses with the processor
RuntimeError before its inputs are encoded (a bytes query against a str
target would otherwise fail with TypeError)."""
import pytest

from conftest import NEEDS_QEMU
from test_processor_check import QEMU, _run_under_qemu

FUNCTIONS = [
    "smith_waterman_path_info", "smith_waterman_cigar", "smith_waterman_trace_cigar",
    "_smith_waterman_cigar_digest", "_smith_waterman_affine_checkpointed_cigar",
    "_prepare_smith_waterman_affine_cigar", "smith_waterman_trade_cigar",
    "needleman_wunsch_path_info", "needleman_wunsch_cigar", "needleman_wunsch_trace_cigar",
    "needleman_wunsch_trade_cigar", "_needleman_wunsch_cigar_digest",
    "_needleman_wunsch_affine_checkpointed_cigar",
    "_prepare_needleman_wunsch_affine_cigar",
]

PROBE_CALLS = r"""
gaps = {{"linear": {{}}, "zero": {{"gap_score": 0}}, "positive": {{"gap_score": 1}},
         "affine": {{"gap_open_score": -3, "gap_extend_score": -1}}}}
for name in {functions!r}:
    for label, kw in gaps.items():
        try:
            getattr(m, name)(b"ab", "ab", **kw)
        except Exception as e:
            print(name, label, type(e).__name__, e)
        else:
            print(name, label, "ran")
"""


@pytest.mark.skipif(QEMU is None, reason=NEEDS_QEMU)
@pytest.mark.parametrize("module, cpu, message", [
    ("_vexa", "Nehalem", "x86 AVX2 backend is not available on this machine"),
    ("_vexb", "max", "x86 AVX10.1 256-bit backend is not available on this machine"),
])
def test_cigar_functions_refuse_without_their_instruction_set(module, cpu, message):
    code = f"from morvane import {module} as m\n" + PROBE_CALLS.format(functions=FUNCTIONS)
    done = _run_under_qemu(cpu, code)
    assert done.returncode == 0, done.stderr
    lines = [line for line in done.stdout.splitlines() if line.split(" ", 1)[0] in FUNCTIONS]
    assert len(lines) == 4 * len(FUNCTIONS)
    for line in lines:
        assert line.split(" ", 2)[2] == "RuntimeError " + message, line
