#!/usr/bin/env bash
# Cross-builds the core and its C++ tests for 64-bit Windows with mingw-w64 (the Highway tables
# and the portable ones, the worker pool with its Windows wait, the threaded blits) and runs them
# under wine: the code that only a Windows build compiles (the _WIN32 forms), and the kernels
# under the Windows ABI, checked here. Installs mingw-w64 (its posix threads model) and wine
# when missing; builds GoogleTest from Debian's source, and Highway and SDL 1.2's surfaces from
# the pinned sources with scripts/static_deps_cmake.py (the Windows wheels' recipe, here with
# GCC). Headless: wine's prefix is a private one (in ~/.cache/blendmix-wine), and nothing needs
# a display. Our code builds with the project's warnings and -Werror.
#   scripts/test_windows.sh    (arguments go to every test program, e.g. --gtest_filter=Pool.*)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(uname -m)" = x86_64 ] || { echo "test_windows.sh: wine64 needs an x86-64 machine"; exit 0; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
for pkg in g++-mingw-w64-x86-64-posix wine64 googletest; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

out=$PWD/build/windows
toolchain=$PWD/cmake/x86_64-w64-mingw32.cmake
mkdir -p "$out"
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
# wine's prefix, private to this checkout, lives outside it: its drive z: is a link to /, which
# a walk of the tree that follows links (the sdist's) would take into the whole file system.
export WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/blendmix-wine/$(echo "$PWD" | sha256sum | cut -c1-12)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

# GoogleTest from Debian's source, built once for this toolchain and compiler into build/windows;
# Highway (and SDL 1.2's surfaces, which the wheels take, compiled against Windows' headers here)
# by scripts/static_deps_cmake.py into build/deps/windows-mingw, from the pinned sources.
recipe="$(sha256sum <"$toolchain" | cut -c1-16) $(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
gtest=$out/gtest
if [ ! -f "$gtest/recipe" ] || [ "$(cat "$gtest/recipe")" != "$recipe" ]; then
  rm -rf "$gtest" "$out/gtest-build"
  { cmake -S /usr/src/googletest -B "$out/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF -Wno-dev &&
    cmake --build "$out/gtest-build" -j"$jobs" && cmake --install "$out/gtest-build"
  } >"$out/gtest.log" 2>&1 || { tail -30 "$out/gtest.log" >&2; exit 1; }
  rm -rf "$out/gtest-build"
  echo "$recipe" > "$gtest/recipe"
fi
scripts/static_deps.sh --fetch
python3 scripts/static_deps_cmake.py --toolchain "$toolchain" --name windows-mingw
prefix="$gtest;$PWD/build/deps/windows-mingw/prefix"

# wine's first start makes its prefix (about 10 s); later starts take a fraction of a second.
mkdir -p "$WINEPREFIX"
[ -f "$WINEPREFIX/system.reg" ] || "$wine" cmd /c exit >/dev/null 2>&1 || true

# The core with Highway (every table this CPU runs: AVX3, AVX2, SSE4, SSSE3, SSE2) and without it
# (the portable tables alone), as the core-only preset configures it.
for build in highway portable; do
  flags=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBLENDMIX_BINDINGS=OFF
         -DBLENDMIX_TESTS=ON -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
         -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)
  [ $build = highway ] || flags+=(-DCMAKE_DISABLE_FIND_PACKAGE_hwy=ON)
  cmake -S . -B "$out/$build" "${flags[@]}" >"$out/$build-configure.log" 2>&1 \
    || { cat "$out/$build-configure.log" >&2; exit 1; }
  cmake --build "$out/$build" -j"$jobs" --target rows_test pool_test pool_test_portable \
    threaded_test >"$out/$build-build.log" 2>&1 || { cat "$out/$build-build.log" >&2; exit 1; }
done
for test in highway/rows_test highway/pool_test highway/pool_test_portable highway/threaded_test \
            portable/rows_test; do
  echo "$test.exe under wine"
  # A lost wake-up hangs the pool: a time limit turns that into a failure.
  timeout -k 10 600 "$wine" "$out/$test.exe" --gtest_brief=1 "$@"
done
