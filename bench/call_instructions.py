"""Instructions one small call runs: a 1x1 _rectmix.rectmix_add between sdlsurface Surfaces and
a 32x32 blendmix.blit between numpy arrays, counted by valgrind's callgrind (Debian's valgrind
package) over a loop that the interpreter runs in C (no Python frame per call), so that the
count is the call's alone and the same from run to run: timings of calls this short move by
10-20% on a shared machine, counts by a few instructions. Compare builds (before and after a
change to the modules' shared state, say) by giving each one's Python:

    python bench/call_instructions.py [--python PYTHON ...] [--calls N]
"""
import argparse
import os
import re
import subprocess
import sys

CHILD = """
import collections, itertools, sys
import numpy as np, _rectmix, blendmix, sdlsurface
which, n = sys.argv[1], int(sys.argv[2])
s, d, r = sdlsurface.Surface(1, 1), sdlsurface.Surface(1, 1), sdlsurface.Rect(0, 0)
dst, src = np.zeros((32, 32, 4), np.uint8), np.ones((32, 32, 4), np.uint8)
f, args = {"1x1 rectmix_add": (_rectmix.rectmix_add, (s, None, d, r)),
           "32x32 blendmix.blit": (blendmix.blit, (dst, src))}[which]
f(*args)  # first use (caches, tables) before the count
collections.deque(itertools.starmap(f, itertools.repeat(args, n)), maxlen=0)
"""
CALLS = ("1x1 rectmix_add", "32x32 blendmix.blit")


def counted(python, call, n):
    """Instructions run inside the C loop of CHILD for n calls."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", PYTHONHASHSEED="0")
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          "--toggle-collect=deque_extend*", python, "-c", CHILD, call, str(n)],
                         capture_output=True, text=True, env=env, check=True)
    return int(re.search(r"Collected : (\d+)", out.stderr).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--python", action="append", help="a Python with the modules installed")
    parser.add_argument("--calls", type=int, default=2000)
    args = parser.parse_args()
    for python in args.python or [sys.executable]:
        print(python)
        for call in CALLS:
            # The loop's own start and end fall out of the difference of two counts.
            per_call = (counted(python, call, 2 * args.calls) -
                        counted(python, call, args.calls)) / args.calls
            print(f"  {call:22s} {per_call:7.0f} instructions a call")


if __name__ == "__main__":
    main()
