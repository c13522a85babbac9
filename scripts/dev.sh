#!/usr/bin/env bash
# The contributor's loop: rebuilds what changed, installs it into .venv and runs the quick tests,
# in about a minute on two cores once built:
#   scripts/dev.sh [pytest arguments]       e.g. scripts/dev.sh -k blits, or -x
# 1. The modules: `pip install --no-build-isolation` of the checkout into .venv, which holds the
#    build requirements (the dev extra), so the build tree build/<wheel tag> that scripts/setup.sh
#    made is built on incrementally and pip installs a real wheel: the tests import what a user
#    installs, metadata included, and an unchanged tree costs a few seconds.
# 2. The C++ tests, CMake preset dev (build/dev), built incrementally.
# 3. pytest over the CPUs (pytest-xdist), less the tests of marker `memory`, then ctest.
# scripts/test.sh stays the full run (CI's): sanitizers, fuzzing, wheels, aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "dev.sh: $1 ($(( SECONDS - step_start ))s)"; step_start=$SECONDS; }
step_start=$SECONDS
jobs=$(nproc)

# The first run sets the machine up; so does a .venv that lacks the dev extra.
if ! .venv/bin/python -c "import xdist, scikit_build_core, swig" 2>/dev/null; then
  scripts/setup.sh
  step "scripts/setup.sh"
fi

CMAKE_BUILD_PARALLEL_LEVEL=$jobs .venv/bin/python -m pip install -q --disable-pip-version-check \
  --no-build-isolation --no-deps .
step "modules built and installed into .venv"

[ -f build/dev/CMakeCache.txt ] || cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs" >/dev/null
step "C++ tests built (build/dev)"

status=0
.venv/bin/python -m pytest -q -p no:cacheprovider -m "not memory" -n "$jobs" "$@" || status=$?
step "pytest"
# ctest's report in build/dev/ctest.log; here its summary, or all of it when a test failed.
if ctest --preset dev -j"$jobs" >build/dev/ctest.log 2>&1; then
  grep -E "tests passed|did not run|Skipped" build/dev/ctest.log || true
else
  cat build/dev/ctest.log
  status=1
fi
step "ctest"
exit $status
