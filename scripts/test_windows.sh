#!/usr/bin/env bash
# Cross-builds the core and its C++ tests for 64-bit Windows with mingw-w64 (the Highway tables
# and the portable ones, the worker pool with its Windows wait, the threaded blits) and runs them
# under wine: the code that only a Windows build compiles (the _WIN32 forms), and the kernels
# under the Windows ABI, checked here. Installs mingw-w64 (its posix threads model) and wine
# when missing; builds GoogleTest from Debian's source and Highway from the pinned source of
# scripts/static_deps.sh with the same compiler. Headless: wine's prefix lives in build/windows,
# and nothing needs a display. Our code builds with the project's warnings and -Werror.
#   scripts/test_windows.sh    (arguments go to every test program, e.g. --gtest_filter=Pool.*)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(uname -m)" = x86_64 ] || { echo "test_windows.sh: needs an x86-64 machine to run wine64"; exit 0; }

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
prefix=$out/prefix
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

# GoogleTest and Highway, built once for this recipe (this script, the toolchain file, the
# compiler) into $prefix.
recipe="$(cat "$0" "$toolchain" | sha256sum | cut -c1-16) $(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
if [ ! -f "$prefix/recipe" ] || [ "$(cat "$prefix/recipe")" != "$recipe" ]; then
  rm -rf "$prefix" "$out/deps" && mkdir -p "$out/deps"
  scripts/static_deps.sh --fetch
  src=$out/deps/highway
  mkdir -p "$src"
  tar -xf build/deps/src/highway_1.0.3.orig.tar.gz -C "$src" --strip-components=1
  tar -xf build/deps/src/highway_1.0.3-3+deb12u1.debian.tar.xz -C "$src"
  while read -r patch; do
    case $patch in ''|'#'*) continue ;; esac
    patch -d "$src" -p1 -s --no-backup-if-mismatch < "$src/debian/patches/${patch%% *}"
  done < "$src/debian/patches/series"
  {
    cmake -S /usr/src/googletest -B "$out/deps/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Wno-dev &&
    cmake --build "$out/deps/gtest-build" -j"$jobs" && cmake --install "$out/deps/gtest-build" &&
    cmake -S "$src" -B "$out/deps/highway-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DHWY_ENABLE_CONTRIB=OFF \
      -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_INSTALL=ON -Wno-dev &&
    cmake --build "$out/deps/highway-build" -j"$jobs" && cmake --install "$out/deps/highway-build"
  } >"$out/deps.log" 2>&1 || { tail -30 "$out/deps.log" >&2; exit 1; }
  rm -rf "$out/deps"
  echo "$recipe" > "$prefix/recipe"
fi

# wine's first start makes its prefix (about 10 s); later starts take a fraction of a second.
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
  "$wine" "$out/$test.exe" --gtest_brief=1 "$@"
done
