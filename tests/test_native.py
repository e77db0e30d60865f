"""Runs the native test programs (built with -DMORVANE_TEST_BUILD=ON): checks
on plain buffers that Python cannot reach (the processor predicate table,
kernels called with empty queries or per-target cutoffs, asserted
preconditions, the vector layer, profiles and contexts), once per
instruction set."""
import subprocess

import pytest

from conftest import HAS_AVX2, HAS_AVX512, NEEDS_DEV_BUILD, native_binary

PROGRAMS = [("cpu_features_test", True)] + [
    (f"{name}_{variant}", usable)
    for name in ("string_kernels_test", "metric_kernels_test", "scoring_test",
                 "global_kernels_test", "affine_traceback_test", "long_cigars_test",
                 "path_kernels_test")
    for variant, usable in (("vexa", HAS_AVX2), ("vexb", HAS_AVX512))
] + [("prepared_objects_test_vexa", HAS_AVX2)]


@pytest.mark.parametrize("program, usable", PROGRAMS)
def test_native_program(program, usable):
    binary = native_binary(program)
    if binary is None:
        pytest.skip(f"native program {program}: {NEEDS_DEV_BUILD}")
    if not usable:
        pytest.skip("processor lacks the instruction set")
    done = subprocess.run([binary], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.strip().endswith("passed, 0 failed")
    assert "FAIL" not in done.stdout
