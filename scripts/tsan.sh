#!/usr/bin/env bash
# Runs the worker pool's C++ tests under ThreadSanitizer (build tree in build/tsan); any report
# fails the run. Arguments go to ctest. Needs scripts/setup.sh to have run (for .venv).
set -euo pipefail
cd "$(dirname "$0")/.."
.venv/bin/python -m pip install -q --disable-pip-version-check "swig>=4.2,<4.4"
cmake -S . -B build/tsan -DBLENDMIX_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" -DSWIG_EXECUTABLE="$PWD/.venv/bin/swig" >/dev/null
cmake --build build/tsan --target pool_test threaded_test -j"$(nproc)" >/dev/null
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j"$(nproc)" -R "^(Pool|Threaded)\\." "$@")
