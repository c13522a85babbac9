#!/usr/bin/env bash
# Builds the libFuzzer harness of the blend cores (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build/fuzz and runs it for SECONDS (default 60) from the seed corpus fuzz/corpus.
#   scripts/fuzz.sh [SECONDS] [libFuzzer options...]
# e.g. scripts/fuzz.sh 3600 -fork=8 for a long run. New inputs go to build/fuzz/corpus
# (kept between runs), failing inputs to build/fuzz/artifacts; fuzz/corpus is only read. Replay
# one input with build/fuzz/core_fuzz FILE. Needs scripts/setup.sh to have run (.venv with SWIG
# and nanobind).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

# The CMake preset fuzz names clang++; a versioned clang++-N only where that is missing.
compiler=()
if ! command -v clang++ >/dev/null; then
  cxx=$(ls /usr/bin/clang++-* 2>/dev/null | sort -V | tail -1)
  [ -n "$cxx" ] || { echo "fuzz.sh: no clang++ found (scripts/setup.sh installs it)" >&2; exit 1; }
  compiler=(-DCMAKE_CXX_COMPILER="$cxx")
fi
cmake --preset fuzz "${compiler[@]}" >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null
mkdir -p build/fuzz/corpus build/fuzz/artifacts
build/fuzz/core_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$@" build/fuzz/corpus fuzz/corpus
