"""Folders are layers and includes run only downward:
simd <- scoring <- {metrics, traceback} <- cdist <- module <- modules/.
Python and the binding library stay in src/module and modules/, so every
kernel layer can be read, built and tested on plain buffers."""
import os
import re

import pytest

from conftest import ROOT

RANK = {"simd": 0, "scoring": 1, "metrics": 2, "traceback": 2, "cdist": 3, "module": 4,
        "modules": 5}
BINDING_LAYERS = {"module", "modules"}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
PY_OBJECT = re.compile(r"\bPyObject\b")


def sources():
    for top in ("src", "modules"):
        for directory, _, names in os.walk(os.path.join(ROOT, top)):
            for name in sorted(names):
                if name.endswith((".hpp", ".cpp", ".h")):
                    path = os.path.join(directory, name)
                    relative = os.path.relpath(path, ROOT)
                    parts = relative.split(os.sep)
                    layer = "modules" if parts[0] == "modules" else parts[1]
                    with open(path, encoding="utf-8") as f:
                        yield relative, layer, f.read()


def violations(relative, layer, text):
    found = []
    for target in QUOTED.findall(text):
        head = target.split("/")[0]
        if head not in RANK:
            found.append(f"{relative}: include {target!r} is not below src/")
        elif head != layer and RANK[head] >= RANK[layer]:
            found.append(f"{relative} ({layer}) includes {target} ({head})")
    if layer not in BINDING_LAYERS:
        for target in ANGLED.findall(text):
            if target == "Python.h" or target.startswith("nanobind/"):
                found.append(f"{relative} ({layer}) includes <{target}>")
        code = "\n".join(line.split("//", 1)[0] for line in text.splitlines())
        if PY_OBJECT.search(code):
            found.append(f"{relative} ({layer}) names PyObject")
    return found


def test_source_tree_has_the_layers():
    layers = {layer for _, layer, _ in sources()}
    assert layers == set(RANK), layers


def test_includes_run_only_downward_and_python_stays_in_the_binding_layer():
    found = [v for source in sources() for v in violations(*source)]
    assert not found, "\n".join(found)


@pytest.mark.parametrize("relative, layer, text", [
    ("src/traceback/x.cpp", "traceback", '#include "module/op_runs.hpp"\n'),
    ("src/metrics/x.cpp", "metrics", '#include "traceback/op_runs.hpp"\n'),
    ("src/metrics/x.cpp", "metrics", '#include "cdist/scorer_id.hpp"\n'),
    ("src/cdist/x.hpp", "cdist", "#include <nanobind/nanobind.h>\n"),
    ("src/scoring/x.hpp", "scoring", "  #  include <Python.h>\n"),
    ("src/simd/x.hpp", "simd", "typedef struct _object PyObject;\n"),
    ("src/metrics/x.cpp", "metrics", '#include "x.hpp"\n'),
])
def test_rule_catches(relative, layer, text):
    assert violations(relative, layer, text)


@pytest.mark.parametrize("relative, layer, text", [
    ("src/cdist/x.cpp", "cdist", '#include "metrics/packed_patterns_simd.hpp"\n'),
    ("src/module/x.cpp", "module", "#include <nanobind/nanobind.h>\nPyObject* p;\n"),
    ("src/scoring/x.hpp", "scoring", "// no PyObject here\n#include <vector>\n"),
])
def test_rule_allows(relative, layer, text):
    assert not violations(relative, layer, text)
