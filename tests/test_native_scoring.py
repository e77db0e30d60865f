"""Native tests of the vector layer, profiles, contexts and closed forms, one
binary per backend (built with -DMORVANE_TEST_BUILD=ON)."""
import glob
import os
import subprocess

import pytest

from conftest import BUILD_DIR, HAS_AVX2, HAS_AVX512, ROOT


def _binary(name):
    dirs = [BUILD_DIR] if BUILD_DIR else []
    dirs += sorted(glob.glob(os.path.join(ROOT, "build", "*")))
    for d in dirs:
        path = os.path.join(d, name)
        if os.path.exists(path):
            return path
    return None


@pytest.mark.parametrize("backend, usable", [("vexa", HAS_AVX2), ("vexb", HAS_AVX512)])
def test_scoring_units(backend, usable):
    if not usable:
        pytest.skip(f"processor cannot run the {backend} backend")
    binary = _binary(f"scoring_test_{backend}")
    if binary is None:
        pytest.skip("scoring tests not built (cmake -DMORVANE_TEST_BUILD=ON)")
    done = subprocess.run([binary], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout
    assert done.stdout.strip().endswith("passed, 0 failed")
