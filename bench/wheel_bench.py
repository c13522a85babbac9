"""Speed of builds of the wheel, call for call: each wheel installed into a venv of its own
(kept in build/bench/, made once per wheel), its modules loaded by a worker process of that
venv, --processes of them per wheel (a process's own memory layout moves its figures by a few
per cent: a second process of the same wheel differs as much); the workers take turns, in an
order that changes every round, at every case of every round, and each case's figure for a
wheel is the median of the rounds of all its processes. Printed: per-call times of the first
wheel (A) and the ratio of each other to it (above 1: slower than A). Give the first wheel
twice to see how far apart two measurements of one build come out.

    python bench/wheel_bench.py WHEEL_A WHEEL_B [WHEEL_C ...] [--rounds N] [--processes N]
                                [--only CASE ...]

e.g. the GCC wheel (scripts/build_wheels.sh --gcc 3.11) against the manylinux2014 one:

    python bench/wheel_bench.py build/wheels/x86_64-gcc/dist/*cp311*.whl dist/*cp311*.whl

The machine is shared and noisy: compare the ratios, and run it again before believing a
difference of a few per cent.
"""
import argparse
import glob
import hashlib
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
CASES = ["rectmix_add 1x1, pointers", "rectmix_add 1x1, Surfaces", "rectmix_add 32x32",
         "blendmix.blit 32x32, numpy", "blendmix.blits 1000 sprites", "blendmix.blit 1920x1080",
         "rectmix_add 256x256"]   # the last: the row kernel in L2, little of the call


def worker():
    """Reads "CASE SECONDS" lines; for each runs the case's call for about that long and writes
    back the seconds per call."""
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    import numpy as np
    import _rectmix
    import blendmix
    import sdlsurface

    rng = np.random.default_rng(1)

    # Every buffer is cut from one pool, numpy's allocation of which is given huge pages where
    # the kernel has them, each at offset bytes past the start of a 2 MiB page of it. Where the
    # allocator puts a buffer, and in which physical pages, differs from one process to the
    # next (with what each build allocates before): a misaligned vector, a source at the same
    # offset in its page as the destination (loads that wait on stores they only seem to
    # depend on) and 4 KiB pages that crowd into the same sets of the cache each cost more
    # than the difference between the builds. Every process gets the same layout.
    huge = 2 << 20
    pool = np.empty(48 << 20, np.uint8)
    free = [(-pool.__array_interface__["data"][0]) % huge]

    def aligned(pixels, offset):
        start = free[0] + offset
        free[0] += -(-(offset + pixels.nbytes) // huge) * huge
        out = pool[start:start + pixels.nbytes].view(pixels.dtype).reshape(pixels.shape)
        out[...] = pixels
        return out

    add = _rectmix.rectmix_add
    one, s, at = sdlsurface.Surface(1, 1), sdlsurface.Surface(64, 64), sdlsurface.Rect(5, 7)
    one_p, s_p, at_p = one.this, s.this, at.this
    # Destinations at the start of a page, sources half a page on.
    dst, src = 0, 2048
    a32, b32 = (aligned(rng.integers(0, 256, (32, 32, 4), np.uint8), at) for at in (dst, src))
    # Surfaces over such copies (sdlsurface.Surface's own pixels are wherever SDL's malloc
    # puts them).
    s32a, s32b = (sdlsurface.from_buffer(aligned(a, at)) for a, at in ((a32, dst), (b32, src)))
    s256a, s256b = (sdlsurface.from_buffer(aligned(rng.integers(0, 256, (256, 256, 4), np.uint8),
                                                   at)) for at in (dst, src))
    screen = aligned(rng.integers(0, 256, (1080, 1920, 4), np.uint8), dst)
    big = aligned(rng.integers(0, 64, (1080, 1920, 4), np.uint8), src)
    sprite = aligned(rng.integers(0, 64, (16, 16, 4), np.uint8), src)
    positions = np.stack([rng.integers(-8, 1920, 1000), rng.integers(-8, 1080, 1000)],
                         1).astype(np.int32)
    fns = {
        CASES[0]: lambda: add(one_p, None, s_p, at_p),
        CASES[1]: lambda: add(one, None, s, at),
        CASES[2]: lambda: add(s32b, None, s32a, None),
        CASES[3]: lambda: blendmix.blit(a32, b32),
        CASES[4]: lambda: blendmix.blits(screen, sprite, positions),
        CASES[5]: lambda: blendmix.blit(screen, big),
        CASES[6]: lambda: add(s256b, None, s256a, None),
    }
    calls = {}
    print("ready", flush=True)
    for line in sys.stdin:
        name, budget = line.rsplit(" ", 1)
        fn = fns[name]
        if name not in calls:
            fn()
            t0 = time.perf_counter()
            fn()
            calls[name] = max(1, int(float(budget) / max(time.perf_counter() - t0, 1e-9)))
        n = calls[name]
        for _ in range(min(n, 100)):   # back in cache after the other worker's turn
            fn()
        r = range(n)
        t0 = time.perf_counter()
        for _ in r:
            fn()
        print((time.perf_counter() - t0) / n, flush=True)


def cpython(minor):
    dirs = sorted(glob.glob(os.path.expanduser(f"~/.pyenv/versions/{minor}.[0-9]*")),
                  key=lambda d: [int(x) for x in re.findall(r"\d+", os.path.basename(d))])
    for d in reversed(dirs):
        exe = os.path.join(d, "bin", f"python{minor}")
        if os.access(exe, os.X_OK):
            return exe
    return f"python{minor}"


def venv_for(wheel):
    wheel = pathlib.Path(wheel).resolve()
    digest = hashlib.sha256(wheel.read_bytes()).hexdigest()[:12]
    venv = ROOT / "build" / "bench" / f"{wheel.name[:-4]}-{digest}"
    py = venv / "bin" / "python"
    if not (venv / "ready").exists():
        m = re.search(r"-cp3(\d+)-", wheel.name)
        subprocess.run([cpython(f"3.{m.group(1)}"), "-m", "venv", "--clear", str(venv)], check=True)
        subprocess.run([str(py), "-m", "pip", "install", "-q", "--disable-pip-version-check",
                        str(wheel), "numpy"], check=True)
        (venv / "ready").touch()
    return py


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("wheels", nargs="+", metavar="WHEEL")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--budget", type=float, default=0.02, help="seconds a turn")
    parser.add_argument("--only", nargs="+", choices=CASES, default=CASES)
    parser.add_argument("--processes", type=int, default=3, help="worker processes per wheel")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                        help="the one CPU every worker runs on (default: the last one)")
    args = parser.parse_args()
    workers, owner = [], []
    for k, wheel in enumerate(args.wheels * args.processes):
        owner.append(k % len(args.wheels))
        # Out of the checkout, so that only the installed modules can be imported.
        p = subprocess.Popen([str(venv_for(wheel)), str(pathlib.Path(__file__).resolve()),
                              "--worker"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, cwd="/")
        # One CPU for all: a worker's turn does not depend on which core it was given.
        os.sched_setaffinity(p.pid, {args.cpu})
        assert p.stdout.readline().strip() == "ready"
        workers.append(p)
    if len(args.wheels) < 2:
        parser.error("two wheels at least")
    times = {name: [[] for _ in args.wheels] for name in args.only}
    for r in range(args.rounds):
        k0 = r % len(workers)
        order = [(k0 + i) % len(workers) for i in range(len(workers))]
        if (r // len(workers)) % 2:
            order.reverse()
        for name in args.only:
            for k in order:
                workers[k].stdin.write(f"{name} {args.budget}\n")
                workers[k].stdin.flush()
                times[name][owner[k]].append(float(workers[k].stdout.readline()))
    for p in workers:
        p.stdin.close()
        p.wait()
    letters = [chr(ord("A") + k) for k in range(len(args.wheels))]
    for letter, wheel in zip(letters, args.wheels):
        print(f"{letter}: {wheel}")
    print(f"median of {args.rounds} rounds of {args.processes} processes a wheel, on CPU {args.cpu}")
    print(f"{'case':32} {'A':>10}" + "".join(f" {x + ' / A':>7}" for x in letters[1:]))
    for name in args.only:
        ta, *others = (statistics.median(t) for t in times[name])
        unit, scale = ("us", 1e6) if ta < 1e-3 else ("ms", 1e3)
        print(f"{name:32} {ta * scale:7.2f} {unit}" + "".join(f" {t / ta:7.3f}" for t in others))
    print(json.dumps({name: [statistics.median(t) for t in times[name]] for name in args.only}),
          file=open(ROOT / "build" / "bench" / "last.json", "w"))


if __name__ == "__main__":
    if sys.argv[1:] == ["--worker"]:
        worker()
    else:
        main()
