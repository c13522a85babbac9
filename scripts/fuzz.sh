#!/usr/bin/env bash
# Builds the libFuzzer harness of the blend cores (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build/fuzz and runs it for SECONDS (default 60) from the seed corpus fuzz/corpus.
#   scripts/fuzz.sh [SECONDS] [libFuzzer options...]
# e.g. scripts/fuzz.sh 3600 -fork=8 for a long run. New inputs go to build/fuzz/corpus
# (kept between runs), failing inputs to build/fuzz/artifacts; fuzz/corpus is only read. Replay
# one input with build/fuzz/core_fuzz FILE. Needs scripts/setup.sh to have run (for .venv).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

cxx=$(command -v clang++ || ls /usr/bin/clang++-* 2>/dev/null | sort -V | tail -1)
[ -n "$cxx" ] || { echo "fuzz.sh: no clang++ found (scripts/setup.sh installs it)" >&2; exit 1; }
.venv/bin/python -m pip install -q --disable-pip-version-check "swig>=4.2,<4.4"
cmake -S . -B build/fuzz -DBLENDMIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER="$cxx" -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
      -DSWIG_EXECUTABLE="$PWD/.venv/bin/swig" >/dev/null
cmake --build build/fuzz --target core_fuzz -j"$(nproc)" >/dev/null
mkdir -p build/fuzz/corpus build/fuzz/artifacts
build/fuzz/core_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$@" build/fuzz/corpus fuzz/corpus
