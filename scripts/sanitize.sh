#!/usr/bin/env bash
# Runs the Python test suite against extension modules built with AddressSanitizer and
# UndefinedBehaviorSanitizer: builds and installs the checkout into .venv-asan (build tree in
# build/asan), then starts pytest there with the sanitizer runtime preloaded. Any report fails
# the run. Arguments go to pytest. The leak checks (marker leakcheck) are left to the plain run:
# they measure the process's memory, which the sanitizer's own bookkeeping makes grow.
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
[ -x .venv-asan/bin/python ] || python3 -m venv .venv-asan
.venv-asan/bin/python -m pip install -q --disable-pip-version-check \
  -Cbuild-dir=build/asan -Ccmake.build-type=RelWithDebInfo \
  -Ccmake.define.CMAKE_CXX_FLAGS="$flags" \
  -Ccmake.define.CMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
  ".[test]"

# The runtime of the compiler that built the modules (CMake's default, the system's c++).
asan=$(c++ -print-file-name=libasan.so)
[ -f "$asan" ] || { echo "sanitize.sh: no libasan.so beside c++ ($asan)" >&2; exit 1; }
# The interpreter's own allocations are not ours: no leak report at exit.
LD_PRELOAD="$asan" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  .venv-asan/bin/python -m pytest -q -p no:cacheprovider -m "not leakcheck" "$@"
