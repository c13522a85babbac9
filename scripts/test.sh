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

# The Python tests again against sanitizer builds of the modules, then a bounded fuzz of the cores.
scripts/sanitize.sh
scripts/fuzz.sh 60

# The NEON and SVE kernels, cross-built and run under emulation (x86-64 machines only).
scripts/test_aarch64.sh
