#!/usr/bin/env bash
# Runs the worker pool's and the threaded blits' C++ tests under ThreadSanitizer (CMake preset
# tsan: the core alone, build tree in build/tsan); any report fails the run. Arguments go to
# ctest. Needs CMake, a C++ compiler and GoogleTest (scripts/setup.sh installs them), no Python,
# SWIG or SDL.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)" >/dev/null
ctest --preset tsan -j"$(nproc)" "$@"
