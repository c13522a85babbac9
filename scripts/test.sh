#!/usr/bin/env bash
# Sets the project up (scripts/setup.sh) and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
.venv/bin/python -m pytest -q "$@"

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
# The test on Debian 11 (scripts/test_wheels.sh --root, the README's Installation section) is
# not part of it: it needs the CPython 3.9 wheel, built with a CPython 3.9, and a clean clone
# would debootstrap its root afresh each time.
version=$(.venv/bin/python -c 'import sys; print("%d.%d" % sys.version_info[:2])')
scripts/build_wheels.sh "$version"
scripts/test_wheels.sh dist/blendmix-*-cp"${version/./}"-*manylinux*_"$(uname -m)".whl
rm -rf build/wheel-control
.venv/bin/python -m pip wheel -q --no-deps --disable-pip-version-check -w build/wheel-control .
scripts/test_wheels.sh --must-fail build/wheel-control/blendmix-*.whl

# The Python tests again against sanitizer builds of the modules, then a bounded fuzz of the cores.
scripts/sanitize.sh
scripts/fuzz.sh 60

# The NEON and SVE kernels, cross-built and run under emulation (x86-64 machines only).
scripts/test_aarch64.sh

# The core and its C++ tests cross-built for 64-bit Windows (mingw-w64) and run under wine.
scripts/test_windows.sh
