#!/usr/bin/env bash
# Sets the project up (scripts/setup.sh) and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
.venv/bin/python -m pytest -q "$@"
# The documentation site, from docs/ and the installed modules' docstrings; a warning fails it
# (its pages' code blocks run in the suite above, tests/test_readme.py).
.venv/bin/python -m sphinx -W --keep-going -q -b html docs build/docs

# The row kernels of every compiled instruction set against the byte-serial loops, the worker
# pool and the threaded blits (C++, ctest; CMake preset dev), the same for a build without
# Highway (preset portable: the portable tables alone, SSE2 on x86-64), then the pool and the
# threaded blits under ThreadSanitizer.
for preset in dev portable; do
  cmake --preset "$preset" >/dev/null 2>&1 || cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
  ctest --preset "$preset" -j"$(nproc)"
done
scripts/tsan.sh

# The wheel as a user installs it, for .venv's Python (scripts/build_wheels.sh and
# scripts/test_wheels.sh without arguments do every CPython 3.9-3.13): built from the sdist with
# the static SDL and Highway, tested in a fresh venv with the system's SDL, Highway and X11
# hidden; then the control, a wheel linked with the system's libraries, which must fail there.
version=$(.venv/bin/python -c 'import sys; print("%d.%d" % sys.version_info[:2])')
scripts/build_wheels.sh "$version"
scripts/test_wheels.sh dist/blendmix-*-cp"${version/./}"-cp"${version/./}"-*manylinux*_"$(uname -m)".whl
# The free-threaded wheel, built and tested the same way, with the newest free-threaded CPython
# built from a Debian source package that the archive serves (scripts/debian_cpython.sh: 3.14t,
# else 3.13t; kept in ~/.cache/blendmix, so only a machine's first run builds it).
free_threaded=
for minor in 3.14 3.13; do
  set +e
  scripts/debian_cpython.sh "$minor" --disable-gil >/dev/null
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then free_threaded=$minor; break; fi
  [ $rc -eq 3 ] || exit $rc
  echo "test.sh: the Debian archive does not serve CPython $minor's source package: no cp${minor/./}t wheel"
done
if [ -n "$free_threaded" ]; then
  tag=${free_threaded/./}
  scripts/build_wheels.sh "${free_threaded}t"
  scripts/test_wheels.sh dist/blendmix-*-cp"$tag"-cp"$tag"t-*manylinux*_"$(uname -m)".whl
fi
rm -rf build/wheel-control
.venv/bin/python -m pip wheel -q --no-deps --disable-pip-version-check -w build/wheel-control .
scripts/test_wheels.sh --must-fail build/wheel-control/blendmix-*.whl

# The CPython 3.9 wheel on Debian 11 (glibc 2.31 and its own CPython 3.9, numpy 2.0 from PyPI),
# chrooted into the root of scripts/bullseye_root.sh: debootstrapped once a machine, then copied
# from the outer cache. On 2 cores about 5 minutes the first time (the root 1-2 of them, the
# wheel 1.5, the suite 2), 3.5 after.
if [ -n "$(. scripts/cpython.sh && cpython 3.9)" ]; then
  [ "$version" = 3.9 ] || scripts/build_wheels.sh 3.9
  scripts/test_wheels.sh --root "$(scripts/bullseye_root.sh)" \
    dist/blendmix-*-cp39-*manylinux*_"$(uname -m)".whl
else
  echo "test.sh: no CPython 3.9 to build the Debian 11 wheel with: that test is left out" >&2
fi

# The Python tests again against sanitizer builds of the modules, then a bounded fuzz of the cores.
scripts/sanitize.sh
scripts/fuzz.sh 60

# The NEON and SVE kernels, cross-built and run under emulation (x86-64 machines only).
scripts/test_aarch64.sh

# The core and its C++ tests cross-built for 64-bit Windows (mingw-w64) and run under wine.
scripts/test_windows.sh
