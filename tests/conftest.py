"""Loads the modules under test.

`mod` runs a test against `_vexa` and against the test build of `_vexb`
(the same `_vexb` sources with the AVX10 bits of the processor check
waived). Set MORVANE_BUILD_DIR to test a CMake build tree instead of the
installed package.
"""
import glob
import importlib
import importlib.util
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = os.environ.get("MORVANE_BUILD_DIR")
if BUILD_DIR:
    sys.path.insert(0, os.path.abspath(BUILD_DIR))


def _cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


CPU_FLAGS = _cpu_flags()
HAS_AVX2 = "avx2" in CPU_FLAGS
HAS_AVX512 = {"avx512f", "avx512vl", "avx512bw"} <= CPU_FLAGS


def vexb_test_build_path():
    explicit = os.environ.get("MORVANE_VEXB_TEST")
    if explicit:
        return explicit
    dirs = []
    if BUILD_DIR:
        dirs.append(os.path.join(BUILD_DIR, "vexb_test"))
    dirs += sorted(glob.glob(os.path.join(ROOT, "build", "*", "vexb_test")))
    for d in dirs:
        found = glob.glob(os.path.join(d, "_vexb*.so"))
        if found:
            return found[0]
    return None


def vexb_test_load_code():
    """Python source that loads the test build of _vexb as `m` in a fresh
    interpreter (for probes under an emulated processor), or None."""
    path = vexb_test_build_path()
    if path is None:
        return None
    return ("import importlib.util as u\n"
            f"s = u.spec_from_file_location('morvane_test._vexb', {path!r})\n"
            "m = u.module_from_spec(s); s.loader.exec_module(m)")


_loaded = {}


def load_module(name):
    if name in _loaded:
        return _loaded[name]
    if name == "vexa":
        module = importlib.import_module("morvane._vexa")
    elif name == "vexb":
        module = importlib.import_module("morvane._vexb")
    else:  # the test build of _vexb
        path = vexb_test_build_path()
        if path is None:
            pytest.skip("test build of _vexb not found (cmake -DMORVANE_TEST_BUILD=ON)")
        spec = importlib.util.spec_from_file_location("morvane_test._vexb", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    _loaded[name] = module
    return module


@pytest.fixture(scope="session", params=["vexa", "vexb_test"])
def mod(request):
    if request.param == "vexa" and not HAS_AVX2:
        pytest.skip("processor lacks AVX2")
    if request.param == "vexb_test" and not HAS_AVX512:
        pytest.skip("processor lacks AVX-512F/VL/BW")
    return load_module(request.param)


@pytest.fixture(scope="session")
def vexa():
    return load_module("vexa")


@pytest.fixture(scope="session")
def vexb():
    return load_module("vexb")


def native_binary(name):
    """Path of a native test program from a CMake build tree, or None."""
    dirs = [BUILD_DIR] if BUILD_DIR else []
    dirs += sorted(glob.glob(os.path.join(ROOT, "build", "*")))
    for d in dirs:
        path = os.path.join(d, name)
        if os.path.exists(path):
            return path
    return None
