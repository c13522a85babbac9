#!/usr/bin/env bash
# Cross-builds the C++ kernel test (tests/native/rows_test.cpp) for aarch64 and runs it under
# user-mode emulation, so that the NEON and SVE kernels, which this x86-64 machine never picks,
# are checked against the byte-serial loops too: at the default, the shortest (128-bit) and the
# longest (2048-bit) SVE vectors. Installs the cross compiler, Debian's arm64 Highway and
# GoogleTest and qemu-user-static when missing. Does nothing on an aarch64 machine, where
# scripts/test.sh runs the same test natively.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(uname -m)" = x86_64 ] || { echo "test_aarch64.sh: native $(uname -m), nothing to emulate"; exit 0; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
for pkg in g++-aarch64-linux-gnu qemu-user-static libhwy-dev:arm64 libgtest-dev:arm64; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# CMake preset aarch64: the core and rows_test, with the cross compiler and the arm64 Highway
# and GoogleTest (cmake/aarch64-linux-gnu.cmake), in build/aarch64.
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j"$(nproc)" >/dev/null
out=build/aarch64

# The three CPUs side by side (each emulation runs on one core), each one's output after it ends.
cpus=(max max,sve-default-vector-length=16 max,sve-default-vector-length=256)
pids=()
for i in "${!cpus[@]}"; do
  QEMU_CPU=${cpus[$i]} qemu-aarch64-static -L /usr/aarch64-linux-gnu \
    -E LD_LIBRARY_PATH=/usr/lib/aarch64-linux-gnu "$out/rows_test" --gtest_brief=1 \
    >"$out/rows_test.$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!cpus[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  echo "rows_test on emulated aarch64, -cpu ${cpus[$i]}"
  cat "$out/rows_test.$i.log"
  [ $rc -eq 0 ] || { echo "test_aarch64.sh: rows_test failed under -cpu ${cpus[$i]} ($rc)"; failed=1; }
done
exit $failed
