"""Runs the native checks of the plain-buffer metric kernels (Indel four-lane
kernel, Jaro vector dispatcher edges, matrix size checks, asserted
preconditions)."""
import glob
import os
import subprocess

import pytest

from conftest import BUILD_DIR, HAS_AVX2, ROOT


def _binary():
    dirs = [BUILD_DIR] if BUILD_DIR else []
    dirs += sorted(glob.glob(os.path.join(ROOT, "build", "*")))
    for d in dirs:
        path = os.path.join(d, "metric_kernels_test")
        if os.path.exists(path):
            return path
    return None


def test_metric_kernels():
    binary = _binary()
    if binary is None:
        pytest.skip("metric_kernels_test not built (cmake -DMORVANE_TEST_BUILD=ON)")
    if not HAS_AVX2:
        pytest.skip("processor lacks AVX2")
    done = subprocess.run([binary], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout
    assert done.stdout.strip().endswith("passed, 0 failed")
    assert "FAIL" not in done.stdout
