#!/usr/bin/env bash
# Sets the project up (scripts/setup.sh) and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
.venv/bin/python -m pytest -q "$@"

# The row kernels of every compiled instruction set against the byte-serial loops, and the
# worker pool (C++, ctest); the pool again under ThreadSanitizer.
.venv/bin/python -m pip install -q --disable-pip-version-check "swig>=4.2,<4.4"
cmake -S . -B build/ctest -DBLENDMIX_TESTS=ON -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
      -DSWIG_EXECUTABLE="$PWD/.venv/bin/swig" >/dev/null
cmake --build build/ctest --target rows_test pool_test pool_test_portable threaded_test -j"$(nproc)" >/dev/null
(cd build/ctest && ctest --output-on-failure -j"$(nproc)")
# The same for a build without Highway: the portable tables alone (SSE2 on x86-64).
cmake -S . -B build/ctest-portable -DBLENDMIX_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_hwy=ON \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" -DSWIG_EXECUTABLE="$PWD/.venv/bin/swig" >/dev/null 2>&1
cmake --build build/ctest-portable --target rows_test pool_test pool_test_portable threaded_test -j"$(nproc)" >/dev/null
(cd build/ctest-portable && ctest --output-on-failure -j"$(nproc)")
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
