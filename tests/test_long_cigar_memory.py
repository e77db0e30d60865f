"""The long-alignment CIGAR routes run without a quadratic buffer: each
route aligns a pair in a fresh interpreter whose address space is capped
(resource.setrlimit RLIMIT_AS) at what it already uses plus ALLOWANCE, far
less than one byte per cell of the pair would need.

Size: the routes are designed for 100,000 x 100,000 items, but at scalar
speed that is 10^10 cells, about a minute per route here. The shapes below
(1.1 x 10^8 cells, a second or two per route) keep the suite fast while a
single trace byte per cell would still need twice the allowance; the
memory the routes keep grows with the lengths (rows, checkpoint rows of
sqrt(n) x m cells), which the allowance covers with room to spare."""
import re
import subprocess
import sys

import pytest

ALLOWANCE = 48 << 20

CHILD = r"""
import importlib.util, random, resource, sys
path, name, function, n, m, gap_open, gap_extend = sys.argv[1:8]
n, m, gap_open, gap_extend = int(n), int(m), int(gap_open), int(gap_extend)
spec = importlib.util.spec_from_file_location(name, path)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
rng = random.Random(n * 31 + m)
q = bytearray(rng.choice(b"ACGT") for _ in range(n))
t = bytearray(q[:m]) + bytearray(rng.choice(b"ACGT") for _ in range(max(0, m - n)))
for _ in range(m // 25):
    t[rng.randrange(m)] = rng.choice(b"ACGT")
q, t = bytes(q), bytes(t)
fn = getattr(module, function)
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
limit = used + int(sys.argv[8])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
cigar = fn(q, t, match_score=2, mismatch_score=-1, gap_open_score=gap_open,
           gap_extend_score=gap_extend)
print(cigar)
"""

# (function, query length, target length, gap open, gap extend, global)
ROUTES = [
    ("smith_waterman_trade_cigar", 10500, 10500, -1, -1, False),
    ("needleman_wunsch_cigar", 10500, 10500, -1, -1, True),  # divide and conquer
    ("smith_waterman_cigar", 10500, 10500, -3, -1, False),  # banded
    ("needleman_wunsch_cigar", 10500, 10500, -3, -1, True),  # banded
    ("_smith_waterman_affine_checkpointed_cigar", 10500, 10500, -3, -1, False),
    ("_needleman_wunsch_affine_checkpointed_cigar", 10500, 10500, -3, -1, True),
]


@pytest.mark.parametrize("function, n, m, gap_open, gap_extend, is_global", ROUTES)
def test_route_needs_no_quadratic_buffer(mod, function, n, m, gap_open, gap_extend, is_global):
    assert n * m > 2 * ALLOWANCE  # one trace byte per cell could not fit
    done = subprocess.run(
        [sys.executable, "-c", CHILD, mod.__file__, mod.__name__, function, str(n), str(m),
         str(gap_open), str(gap_extend), str(ALLOWANCE)],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    cigar = done.stdout.strip()
    runs = re.findall(r"(\d+)([=XDI])", cigar)
    assert "".join(a + b for a, b in runs) == cigar
    used_q = sum(int(k) for k, op in runs if op in "=XD")
    used_t = sum(int(k) for k, op in runs if op in "=XI")
    if is_global:
        assert (used_q, used_t) == (n, m)
    else:
        # Similar sequences: the local alignment covers nearly everything.
        assert used_q > n * 9 // 10 and used_t > m * 9 // 10
