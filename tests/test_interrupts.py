"""Ctrl-C during one long call: the call ends with KeyboardInterrupt soon
after the signal (not at its own end), gives its memory back, and the next
call in the same process gives the right result. Also: another Python thread
keeps running while a long CIGAR is computed."""
import os
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

from conftest import BUILD_DIR, ROOT

# Each call runs for several seconds on this kind of machine; the signal
# comes one second in. `x` is made from the pair (q, t) by the case's setup.
SCRIPT = r"""
import random, sys
sys.path.insert(0, {build!r})
from morvane import _vexa as m

A = dict(match_score=2, mismatch_score=-1, gap_score=-1)
AF = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)

def seq(n, seed):
    return bytes(random.Random(seed).choices(b"ACGT", k=n))

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096

def inputs(q, t):
    return {setup}

def run(x):
    return {call}

# The same route on a pair small enough to finish, but above the size that
# releases the interpreter lock.
small = lambda: run(inputs(seq(300, 1), seq(300, 2)))
expected = small()
x = inputs(seq({n}, 1), seq({n}, 2))
before = rss()
print("ready", flush=True)
try:
    run(x)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print("grown", (rss() - before) >> 20, flush=True)
print("next", small() == expected, flush=True)
"""

PAIR = "(q, t)"
CASES = {
    "smith_waterman_trade_cigar": (60000, PAIR, "m.smith_waterman_trade_cigar(*x, **A)"),
    "checkpointed_cigar": (
        40000, PAIR, "m._needleman_wunsch_affine_checkpointed_cigar(*x, **AF)"),
    "affine_path": (20000, PAIR, "m.smith_waterman_path(*x, **AF).operations"),
    "affine_cigar": (50000, PAIR, "m.needleman_wunsch_cigar(*x, **AF)"),
    "unit_cost_cigar": (
        300000, PAIR, "m.needleman_wunsch_cigar(*x, match_score=0, mismatch_score=-1, gap_score=-1)"),
    "global_score": (200000, PAIR, "m.needleman_wunsch_score(*x, **A)"),
    "levenshtein_pair": (1000000, PAIR, "m.levenshtein_score(*x)"),
    "true_damerau_many": (
        3000, "(q, [t] * 300)", "m.true_damerau_levenshtein_scores(*x).tolist()"),
    # A prepared object keeps the interpreter lock and still answers.
    "prepared_score": (
        100000, "m._prepare_smith_waterman_affine_score(q, t, **AF)",
        "m._smith_waterman_affine_score_prepared(x)"),
}


def interrupted_call(n, setup, call):
    build = os.path.abspath(BUILD_DIR) if BUILD_DIR else ROOT
    script = SCRIPT.format(build=build, n=n, setup=setup, call=call)
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        first = proc.stdout.readline().strip()
        answered = time.monotonic() - sent
        rest = proc.stdout.read().split("\n")
        assert proc.wait(timeout=60) == 0, rest
        return first, answered, rest
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("case", sorted(CASES))
def test_ctrl_c_ends_a_long_call(case):
    first, answered, rest = interrupted_call(*CASES[case])
    assert first == "interrupted"
    # Loose: the point is that the call did not run to its end.
    assert answered < 3.0
    assert rest[0].startswith("grown "), rest
    grown = int(rest[0].split()[1])
    assert grown < 64, f"{grown} MiB still held after the interrupt"
    assert rest[1] == "next True"


AF = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)


@pytest.mark.parametrize("call", [
    lambda m, q, t: m.smith_waterman_trade_cigar(q, t, match_score=2, mismatch_score=-1,
                                                 gap_score=-1),
    lambda m, q, t: m._smith_waterman_affine_checkpointed_cigar(q, t, **AF),
    lambda m, q, t: m.needleman_wunsch_path(q, t, **AF).operations,
], ids=["trade", "checkpointed", "affine_path"])
def test_other_threads_run_during_a_long_cigar(mod, call):
    rng = random.Random(7)
    q = bytes(rng.choices(b"ACGT", k=6000))
    t = bytes(rng.choices(b"ACGT", k=6000))
    ticks = 0
    done = threading.Event()

    def ticker():
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            time.sleep(0.001)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        expected = call(mod, q, t)
        seen = ticks
        again = call(mod, q, t)
        during = ticks - seen
    finally:
        done.set()
        thread.join()
    assert again == expected
    # A call holding the lock throughout lets the ticker run not at all.
    assert during >= 5
