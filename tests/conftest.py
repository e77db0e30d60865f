"""Loads the modules under test.

`mod` runs a test against `_vexa` and against `_vexb`: the installed `_vexb`
where this processor passes `_vexb`'s own check (AVX10.1 with 256-bit
vectors), otherwise the test build of `_vexb` from a development build (the
same sources with the AVX10 bits of the processor check waived, so its
kernels run on AVX-512 machines). The modules tested are the installed ones;
set MORVANE_BUILD_DIR to test a CMake build tree instead.

`provides` is the one place that says which functions a module has, and
`affine_path_reference` the one that says which traceback a module's affine
path information comes from.
"""
import glob
import importlib
import importlib.util
import os
import sys

import pytest

import reference

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = os.environ.get("MORVANE_BUILD_DIR")
if BUILD_DIR:
    sys.path.insert(0, os.path.abspath(BUILD_DIR))

NEEDS_DEV_BUILD = "needs the development build (see README: Building for development)"
NEEDS_QEMU = "needs qemu-user (see README: Building for development)"
VEXA_MISSING = "x86 AVX2 backend is not available on this machine"
VEXB_MISSING = "x86 AVX10.1 256-bit backend is not available on this machine"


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

# Batch scoring exists only in the first module.
VEXA_ONLY = frozenset([
    "_PreparedScoreBatch", "_PreparedAffineScoreBatch",
    "_prepare_smith_waterman_scores", "_smith_waterman_scores_prepared",
    "_prepare_smith_waterman_farrar_scores", "_smith_waterman_farrar_scores_prepared",
    "_prepare_smith_waterman_affine_scores", "_smith_waterman_affine_scores_prepared",
    "_prepare_smith_waterman_affine_farrar_scores",
    "_smith_waterman_affine_farrar_scores_prepared",
    "_prepare_needleman_wunsch_scores", "_needleman_wunsch_scores_prepared",
    "_prepare_needleman_wunsch_affine_scores", "_needleman_wunsch_affine_scores_prepared",
])


def is_vexb(module):
    return module.__doc__ == "x86 AVX10.1 256-bit alignment backend."


def provides(module, name):
    """Whether `module` is meant to have `name`; a name it should have but
    lacks is then an AttributeError in the test, never a skip."""
    return not (is_vexb(module) and name in VEXA_ONLY)


def trace_fields(path):
    """An AlignmentPath's fields in the order the reference tracebacks give."""
    return (path.cigar, path.score, path.query_start, path.query_end, path.target_start,
            path.target_end)


def affine_path_reference(module, a, b, scores, local):
    """(cigar, score, query_start, query_end, target_start, target_end) of
    the affine path information `module` gives. _vexa traces the banded pass
    when it reaches the best score, else the full matrix; _vexb always fills
    the full matrix, so where several alignments tie for the best it may end
    its walk elsewhere than _vexa."""
    if is_vexb(module):
        fill = reference.affine_local_pass if local else reference.affine_global_pass
        return fill(a, b, *scores)
    trace = reference.affine_local_trace if local else reference.affine_global_trace
    return trace(a, b, *scores)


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
            return os.path.abspath(found[0])
    return None


def vexb_test_load_code():
    """Python source that loads the test build of _vexb as `m` in a fresh
    interpreter (for probes under an emulated processor); skips the test
    when there is no development build."""
    path = vexb_test_build_path()
    if path is None:
        pytest.skip(f"test build of _vexb: {NEEDS_DEV_BUILD}")
    return ("import importlib.util as u\n"
            f"s = u.spec_from_file_location('morvane_test._vexb', {path!r})\n"
            "m = u.module_from_spec(s); s.loader.exec_module(m)")


def load_code(module):
    """Python source that loads the same module as `m` in a fresh interpreter
    started with this one's sys.path."""
    prefix = f"import sys\nsys.path[:0] = {[p for p in sys.path if p]!r}\n"
    if module.__name__ == "morvane_test._vexb":
        return prefix + vexb_test_load_code()
    return prefix + f"from morvane import {module.__name__.rsplit('.', 1)[1]} as m"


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
            pytest.skip(f"test build of _vexb: {NEEDS_DEV_BUILD}")
        spec = importlib.util.spec_from_file_location("morvane_test._vexb", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    _loaded[name] = module
    return module


def passes_own_check(module):
    """Asks the module itself whether this processor passes its check."""
    try:
        module.levenshtein_scores("a", [])  # a cheap call that runs the check
    except RuntimeError as error:
        if str(error) in (VEXA_MISSING, VEXB_MISSING):
            return False
        raise
    return True


def vexb_test_build():
    """The test build of `_vexb`, where this processor can run its kernels
    (AVX-512F/VL/BW); skips elsewhere."""
    module = load_module("vexb_test")
    if not passes_own_check(module):
        pytest.skip("test build of _vexb: processor lacks AVX-512F/VL/BW")
    return module


def vexb_under_test():
    """The `_vexb` that runs here: the installed one on a processor with
    AVX10.1/256, else the test build on an AVX-512 processor."""
    installed = load_module("vexb")
    if passes_own_check(installed):
        return installed
    if not HAS_AVX512:
        pytest.skip("processor lacks AVX10.1/256 and AVX-512F/VL/BW")
    if vexb_test_build_path() is None:
        pytest.skip(f"processor lacks AVX10.1/256; running _vexb's kernels on AVX-512 {NEEDS_DEV_BUILD}")
    return load_module("vexb_test")


@pytest.fixture(scope="session", params=["vexa", "vexb"])
def mod(request):
    if request.param == "vexa":
        if not HAS_AVX2:
            pytest.skip("processor lacks AVX2")
        return load_module("vexa")
    return vexb_under_test()


@pytest.fixture(scope="session")
def vexa():
    if not HAS_AVX2:
        pytest.skip("processor lacks AVX2")
    return load_module("vexa")


@pytest.fixture(scope="session")
def vexb():
    """The installed `_vexb`, whatever the processor."""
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
