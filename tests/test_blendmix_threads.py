"""threads= of blit and blits: the bytes of one thread for every rule, size, window, overlap and
thread count; sprites split by bands of rows against the serial loop; the pool after fork(), at
interpreter exit and beside exceptions and KeyboardInterrupt in other threads (each of these in
a fresh interpreter under a time limit)."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import blendmix
from blend_model import SWIG_OPS as OPS
from blendmix_cases import as_uint32, random_rect, rectmix_blit, window

THREADS = (2, 3, 8, "auto")
# (h, w) of the blit: one pixel, one long row, a few tasks, many tasks, past the size at which
# "auto" starts threads.
SIZES = ((1, 1), (2, 3000), (70, 129), (257, 333), (1100, 1000))
LIMIT = 120  # seconds for a fresh interpreter


def kw(op):
    return {"alpha": 173} if op == "add_alpha" else {}


@pytest.mark.parametrize("size", SIZES, ids=[f"{h}x{w}" for h, w in SIZES])
@pytest.mark.parametrize("op", OPS)
def test_blit_with_threads_is_one_thread_on_windows(op, size):
    """Row-strided windows of separate arrays, clipped at random, all of src or an area of it."""
    h, w = size
    rng = np.random.default_rng([OPS.index(op), h, w])
    dst_mem = rng.integers(0, 256, (2 * h + 1, w + 5, 4), np.uint8)
    src_mem = rng.integers(0, 256, (2 * h + 1, w + 5, 4), np.uint8)
    dwin, swin = window(rng, dst_mem, h, w), window(rng, src_mem, h, w)
    dest = (int(rng.integers(-2, 3)), int(rng.integers(-2, 3)))
    area = None if h * w < 100 else (1, 1, w - 1, h)
    ref = dst_mem.copy()
    rectmix_blit(op, ref[dwin], src_mem[swin], dest, area, alpha=173)
    one = dst_mem.copy()
    expect_changed = blendmix.blit(one[dwin], src_mem[swin], dest, area, mode=op, **kw(op))
    assert (one == ref).all()
    for threads in THREADS:
        d = dst_mem.copy()
        changed = blendmix.blit(as_uint32(rng, d[dwin]), as_uint32(rng, src_mem[swin]), dest,
                                area, mode=op, threads=threads, **kw(op))
        assert changed == expect_changed, threads
        assert (d == ref).all(), threads


# name: (dst window, src window) of one (600, 300) array; blit at (0, 0).
SHARED = {
    "same memory": (np.s_[:], np.s_[:]),
    "src a row below": (np.s_[:-1], np.s_[1:]),
    "src a row above": (np.s_[1:], np.s_[:-1]),
    "src a pixel right": (np.s_[:, :-1], np.s_[:, 1:]),
    "side by side, rows interleaved": (np.s_[:, :150], np.s_[:, 150:]),
    "every other row": (np.s_[::2], np.s_[1::2]),
    "top and bottom halves": (np.s_[:300], np.s_[300:]),
}


@pytest.mark.parametrize("dwin,swin", SHARED.values(), ids=SHARED.keys())
@pytest.mark.parametrize("op", ("add", "subtract", "add_alpha"))
def test_blit_with_threads_on_shared_memory(op, dwin, swin):
    """src and dst in one array: the bytes of rows top to bottom, whatever threads asks."""
    rng = np.random.default_rng([OPS.index(op), len(str(dwin))])
    mem = rng.integers(0, 256, (600, 300, 4), np.uint8)
    ref = mem.copy()
    rectmix_blit(op, ref[dwin], ref[swin], (0, 0), None, alpha=173)
    for threads in THREADS:
        m = mem.copy()
        blendmix.blit(m[dwin], m[swin], mode=op, threads=threads, **kw(op))
        assert (m == ref).all(), threads


def test_blit_with_threads_from_a_broadcast_source():
    """One row read for every row (a pitch of 0) into a large array."""
    dst = np.random.default_rng(7).integers(0, 256, (1100, 1000, 4), np.uint8)
    ref = dst.copy()
    row = np.broadcast_to(np.arange(4000, dtype=np.uint8).reshape(1, 1000, 4), (1100, 1000, 4))
    blendmix.blit(ref, row)
    blendmix.blit(dst, row, threads=8)
    assert (dst == ref).all()


# name: (dst shape, sprite sheet shape, sprites, sprite size range, with areas)
SPRITE_CASES = {
    "crowded on a small dst": ((300, 400), (64, 64), 2000, (8, 40), False),
    "sheet areas on 1080p": ((1080, 1920), (128, 256), 3000, (16, 64), True),
    "a few large, clipped": ((700, 900), (600, 800), 12, (300, 600), False),
    "a column of rows": ((2000, 40), (40, 40), 500, (1, 40), True),
}


@pytest.mark.parametrize("dst_shape,sheet_shape,n,sizes,with_areas", SPRITE_CASES.values(),
                         ids=SPRITE_CASES.keys())
@pytest.mark.parametrize("op", OPS)
def test_blits_split_by_rows_is_the_serial_loop(op, dst_shape, sheet_shape, n, sizes, with_areas):
    """Overlapping sprites accumulate in order however the rows are shared out."""
    rng = np.random.default_rng([OPS.index(op), n])
    dst = rng.integers(0, 256, (*dst_shape, 4), np.uint8)
    sheet = rng.integers(0, 256, (*sheet_shape, 4), np.uint8)
    positions = np.stack([rng.integers(-sizes[1], dst_shape[1], n),
                          rng.integers(-sizes[1], dst_shape[0], n)], axis=1)
    areas = None
    if with_areas:
        wh = rng.integers(sizes[0], sizes[1] + 1, (n, 2))
        xy = rng.integers(-4, np.array(sheet_shape[::-1]) - sizes[0] + 1, (n, 2))
        areas = np.concatenate([xy, wh], axis=1)
    ref = dst.copy()
    for i in range(n):
        blendmix.blit(ref, sheet, tuple(positions[i]),
                      None if areas is None else tuple(areas[i]), mode=op, **kw(op))
    for threads in THREADS:
        d = dst.copy()
        blendmix.blits(d, sheet, positions, areas, mode=op, threads=threads, **kw(op))
        assert (d == ref).all(), threads


def test_blits_with_threads_onto_their_own_source():
    """The sheet a window of dst: each sprite reads what earlier ones wrote, as in the loop."""
    rng = np.random.default_rng(11)
    mem = rng.integers(0, 256, (800, 800, 4), np.uint8)
    ref = mem.copy()
    positions = rng.integers(-50, 800, (400, 2))
    areas = np.array([random_rect(rng, 100) for _ in range(400)])
    for p, a in zip(positions, areas):
        blendmix.blit(ref, ref[:300, :300], tuple(p), tuple(a))
    blendmix.blits(mem, mem[:300, :300], positions, areas, threads=8)
    assert (mem == ref).all()


def run_python(code, timeout=LIMIT):
    """Runs code in a fresh interpreter; its exit status and output, or a failure on timeout."""
    try:
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                              text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"hung for {timeout} s: {e.stdout!r} {e.stderr!r}")


# Blends a large pair with threads and checks it against one thread; the workers it started.
CHECK = """
import os, sys, threading, numpy as np, blendmix
rng = np.random.default_rng(3)
A = rng.integers(0, 256, (1200, 1200, 4), np.uint8)
B = rng.integers(0, 256, (1200, 1200, 4), np.uint8)
EXPECT = A.copy()
blendmix.blit(EXPECT, B)

def check(threads=8):
    a = A.copy()
    blendmix.blit(a, B, threads=threads)
    assert (a == EXPECT).all()

def pool_threads():
    names = [open(f"/proc/self/task/{t}/comm").read().strip() for t in os.listdir("/proc/self/task")]
    return names.count("blendmix-pool")
"""

several_cpus = pytest.mark.skipif(
    not sys.platform.startswith("linux") or len(os.sched_getaffinity(0)) < 2,
    reason="needs Linux and two CPUs for the pool to start workers")


SHARES = {
    "rows of a blit": "check()",
    "bands of blits": "blendmix.blits(A.copy(), B[:400, :400], [(0, 0), (500, 500), (900, 900)], "
                      "threads=8)",
}


@several_cpus
@pytest.mark.parametrize("share", SHARES.values(), ids=SHARES.keys())
def test_threads_start_the_pool_and_one_thread_does_not(share):
    """Both ways of sharing out work reach the pool (so the tests above test them)."""
    out = run_python(CHECK + """
check(threads=1)
blendmix.blits(A.copy(), B, [(0, 0)] * 3)
blendmix.blit(A.copy(), B[:10, :10], threads=8)  # too small to share out
print(pool_threads())
%s
print(pool_threads())
""" % share)
    assert out.returncode == 0, out.stderr
    before, after = out.stdout.split()
    assert before == "0" and int(after) >= 1


FORKS = {
    "pool asleep": "",
    # Another thread is inside a threaded blit, the pool busy, when the fork comes.
    "pool busy in another thread": """
def blend():
    a = A.copy()
    while True:
        blendmix.blit(a, B, threads=8)
threading.Thread(target=blend, daemon=True).start()
""",
}


@several_cpus
@pytest.mark.parametrize("setup", FORKS.values(), ids=FORKS.keys())
def test_a_forked_child_gets_a_working_pool(setup):
    out = run_python(CHECK + "check()\n" + setup + """
import warnings
warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a process with threads
for _ in range(5):
    pid = os.fork()
    if pid == 0:
        status = 2
        try:
            check(); check("auto"); check(3)
            blendmix.blits(A.copy(), B[:100, :100], [(x, x) for x in range(0, 1000, 7)], threads=8)
            status = 0 if pool_threads() >= 1 else 3
        finally:
            sys.exit(status)  # through the interpreter's own exit, atexit functions and all
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, status
check()
print("ok")
""")
    assert out.returncode == 0 and out.stdout.split() == ["ok"], out.stderr


EXITS = {
    "after a threaded blit": "check()\nprint('ok')\n",
    # The daemon thread is most likely without the GIL, in a blit, when the interpreter stops.
    "while a daemon thread blends with threads": """
def blend(threads):
    a = A.copy()
    while True:
        blendmix.blit(a, B, threads=threads)
for threads in (1, 8):
    threading.Thread(target=blend, args=(threads,), daemon=True).start()
check()
print('ok')
""",
    "SystemExit while a daemon thread blits": """
def blend():
    while True:
        blendmix.blits(A.copy(), B[:300, :300], [(x, x) for x in range(0, 900, 30)], threads="auto")
threading.Thread(target=blend, daemon=True).start()
check()
print('ok')
raise SystemExit(0)
""",
}


@pytest.mark.parametrize("code", EXITS.values(), ids=EXITS.keys())
def test_interpreter_exit_with_the_pool_alive(code):
    out = run_python(CHECK + code, timeout=60)
    assert out.returncode == 0 and out.stdout.split() == ["ok"], out.stderr


def test_exceptions_and_keyboard_interrupt_in_other_threads():
    """Threads that fail between threaded blits, and a KeyboardInterrupt in the main thread while
    others blend with threads, leave a pool that still gives the right bytes to all."""
    out = run_python(CHECK + """
import signal, time
errors = []
def failing():
    for _ in range(20):
        check()
        try:
            blendmix.blit(A.copy(), B, threads=0)
        except ValueError:
            pass
    raise RuntimeError("a thread's own failure")
def blending():
    try:
        for _ in range(20):
            check()
    except BaseException as e:
        errors.append(e)
threading.excepthook = lambda args: None
others = [threading.Thread(target=failing)] + [threading.Thread(target=blending) for _ in range(3)]
for t in others:
    t.start()
main = threading.main_thread().ident
interrupted = False
try:
    # Started inside the try, so that the interrupt lands in it however late this thread runs.
    threading.Timer(0.05, lambda: signal.pthread_kill(main, signal.SIGINT)).start()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        check()
except KeyboardInterrupt:
    interrupted = True
for t in others:
    t.join()
assert interrupted and not errors, errors
check(); check("auto")
print("ok")
""")
    assert out.returncode == 0 and out.stdout.split() == ["ok"], out.stderr
