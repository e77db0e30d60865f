"""Binding, input and scalar code is built for baseline x86-64: importing a
module and the calls that skip the processor check must run no AVX
instruction. Scans the frame objects of a CMake build tree for VEX- or
EVEX-encoded instructions."""
import glob
import os
import re
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, NEEDS_DEV_BUILD, ROOT

OBJDUMP = shutil.which("objdump")
# Every VEX/EVEX instruction mnemonic starts with 'v'; no baseline one does.
VECTOR_EXTENSION = re.compile(r"^\s+[0-9a-f]+:\s+v[a-z0-9]+\s", re.M)


def frame_objects():
    trees = [BUILD_DIR] if BUILD_DIR else sorted(glob.glob(os.path.join(ROOT, "build", "*")))
    for tree in trees:
        found = glob.glob(os.path.join(tree, "CMakeFiles", "*_frame.dir", "**", "*.o"),
                          recursive=True)
        if found:
            return sorted(found)
    return []


@pytest.mark.skipif(OBJDUMP is None, reason=f"needs objdump (binutils); {NEEDS_DEV_BUILD}")
def test_frame_objects_are_baseline():
    objects = frame_objects()
    if not objects:
        pytest.skip(f"frame objects: {NEEDS_DEV_BUILD}")
    offenders = []
    for path in objects:
        listing = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", path],
                                 capture_output=True, text=True, check=True).stdout
        hits = VECTOR_EXTENSION.findall(listing)
        if hits:
            offenders.append(f"{path}: {hits[0].strip()}")
    assert not offenders, offenders
