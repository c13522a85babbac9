#!/usr/bin/env bash
# Runs the Python test suite against extension modules built with AddressSanitizer and
# UndefinedBehaviorSanitizer: builds and installs the checkout into .venv-asan (CMake preset
# asan, build tree in build/asan), then starts pytest there with the sanitizer runtime preloaded.
# Any report fails the run. Arguments go to pytest. Tests that measure the process's memory
# (marker `memory`) are left to the plain run: the sanitizer holds freed memory back to catch its
# later use.
set -euo pipefail
cd "$(dirname "$0")/.."

# The flags are those of the CMake preset asan; pip sets the build type (its own default, Release,
# would win over the preset's) and the Python.
[ -x .venv-asan/bin/python ] || python3 -m venv .venv-asan
.venv-asan/bin/python -m pip install -q --disable-pip-version-check \
  -Cbuild-dir=build/asan -Ccmake.build-type=RelWithDebInfo -Ccmake.args=--preset=asan \
  ".[test]"

# The runtime of the compiler that built the modules (CMake's default, the system's c++), and
# the C++ library loaded with it: the interpreter does not link it, and the runtime must find
# its exception functions when it starts.
asan=$(c++ -print-file-name=libasan.so)
cxxlib=$(c++ -print-file-name=libstdc++.so)
[ -f "$asan" ] || { echo "sanitize.sh: no libasan.so beside c++ ($asan)" >&2; exit 1; }
# The interpreter's own allocations are not ours: no leak report at exit. pytest captures only
# what Python code writes (--capture=sys), so a report on the process's stderr is seen even when
# the sanitizer ends the process; interpreters the tests start inherit these settings. An
# allocation too large for any machine fails as it would without the sanitizer (MemoryError).
LD_PRELOAD="$asan $cxxlib" \
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  .venv-asan/bin/python -m pytest -q -p no:cacheprovider --capture=sys -m "not memory" "$@"
