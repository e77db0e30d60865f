"""Runs the native checks of the plain-buffer metric kernels (Indel four-lane
kernel, Jaro vector dispatcher edges, matrix size checks, asserted
preconditions), once per instruction set."""
import glob
import os
import subprocess

import pytest

from conftest import BUILD_DIR, HAS_AVX2, HAS_AVX512, ROOT


def _binary(variant):
    dirs = [BUILD_DIR] if BUILD_DIR else []
    dirs += sorted(glob.glob(os.path.join(ROOT, "build", "*")))
    for d in dirs:
        path = os.path.join(d, f"metric_kernels_test_{variant}")
        if os.path.exists(path):
            return path
    return None


@pytest.mark.parametrize("variant, usable", [("vexa", HAS_AVX2), ("vexb", HAS_AVX512)])
def test_metric_kernels(variant, usable):
    binary = _binary(variant)
    if binary is None:
        pytest.skip("metric_kernels_test not built (cmake -DMORVANE_TEST_BUILD=ON)")
    if not usable:
        pytest.skip("processor lacks the instruction set")
    done = subprocess.run([binary], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout
    assert done.stdout.strip().endswith("passed, 0 failed")
    assert "FAIL" not in done.stdout
