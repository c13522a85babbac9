#!/usr/bin/env bash
# Builds the static libraries that the wheels link in, from Debian's source packages at pinned
# versions (each file checked against its SHA-256):
#   SDL 1.2: surfaces only (no audio, video drivers, events, threads, timers, joystick, CD-ROM
#            or shared-object loading), so the modules need nothing of X11, ALSA or PulseAudio;
#   Highway: the library alone (no contrib, tests or examples).
# Both go into build/deps/ARCH/prefix with position-independent code, one section per function
# (the module link drops what nothing calls), and their licence texts into build/deps/ARCH/
# licenses. The build is kept: a second run with the same recipe does nothing.
#   scripts/static_deps.sh [ARCH]     ARCH: x86_64 (default: this machine's) or aarch64
# For another ARCH than this machine's it cross-compiles with ARCH-linux-gnu-gcc/g++.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-$(uname -m)}
deps=$PWD/build/deps
out=$deps/$arch
prefix=$out/prefix
recipe=$(sha256sum "$0" | cut -c1-16)
if [ -f "$out/recipe" ] && [ "$(cat "$out/recipe")" = "$recipe" ]; then
  exit 0
fi

debian=https://deb.debian.org/debian/pool/main
sdl_version=1.2.15+dfsg2
sdl_files=(
  "libs/libsdl1.2/libsdl1.2_${sdl_version}.orig.tar.gz ec4d5ea4714b92f840aafcf8c759cf7914827f632e19f42b18ba6f6489f0f5e9"
  "libs/libsdl1.2/libsdl1.2_${sdl_version}-8.debian.tar.xz f1e294c33ad395f3b0dc473ff33b84405ac7fc465e3c9d2a25fee576a96e9fc7"
)
hwy_version=1.0.3
hwy_files=(
  "h/highway/highway_${hwy_version}.orig.tar.gz 566fc77315878473d9a6bd815f7de78c73734acdcb745c3dde8579560ac5440e"
  "h/highway/highway_${hwy_version}-3+deb12u1.debian.tar.xz 798af33a087d0e7877ebecc5eb9d87ea92eefd4ca1d059db4db7583711871f40"
)

jobs=$(nproc)
host=()
cc=gcc cxx=g++
if [ "$arch" != "$(uname -m)" ]; then
  cc=$arch-linux-gnu-gcc cxx=$arch-linux-gnu-g++
  host=(--host="$arch-linux-gnu")
  command -v "$cxx" >/dev/null || { echo "static_deps.sh: no $cxx for $arch" >&2; exit 1; }
fi
flags="-O2 -fPIC -ffunction-sections -fdata-sections"

# fetch PATH SHA256: the file of Debian's pool into build/deps/src, downloaded once and checked.
fetch() {
  local file=$deps/src/${1##*/}
  mkdir -p "$deps/src"
  if ! echo "$2  $file" | sha256sum --quiet -c - >/dev/null 2>&1; then
    python3 - "$debian/$1" "$file.part" <<'PY'
import shutil, sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=120) as r, open(sys.argv[2], "wb") as f:
    shutil.copyfileobj(r, f)
PY
    echo "$2  $file.part" | sha256sum --quiet -c - \
      || { echo "static_deps.sh: checksum mismatch for $1" >&2; exit 1; }
    mv "$file.part" "$file"
  fi
}

# unpack NAME ORIG DEBIAN: into $src, the upstream tree with Debian's patch series applied.
unpack() {
  local dir=$out/src/$1
  src=$dir
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xf "$deps/src/${2##*/}" -C "$dir" --strip-components=1
  tar -xf "$deps/src/${3##*/}" -C "$dir"
  local patch
  while read -r patch; do
    case $patch in ''|'#'*) continue ;; esac
    patch -d "$dir" -p1 -s --no-backup-if-mismatch < "$dir/debian/patches/${patch%% *}"
  done < "$dir/debian/patches/series"
}

rm -rf "$out" && mkdir -p "$out/licenses"

echo "static_deps.sh: SDL $sdl_version for $arch"
fetch ${sdl_files[0]} && fetch ${sdl_files[1]}
unpack sdl ${sdl_files[0]% *} ${sdl_files[1]% *}
(
  cd "$src"
  # Surfaces need the video core (SDL_CreateRGBSurface and the software blitters) and none of
  # its drivers: SDL_Init is never called.
  CC=$cc CFLAGS="$flags" ./configure --prefix="$prefix" "${host[@]}" \
    --disable-shared --enable-static --with-pic --disable-rpath \
    --disable-audio --disable-joystick --disable-cdrom --disable-threads --disable-timers \
    --disable-events --disable-file --disable-loadso --disable-screensaver \
    --disable-oss --disable-alsa --disable-esd --disable-pulseaudio --disable-arts --disable-nas \
    --disable-video-x11 --disable-dga --disable-video-dga --disable-video-fbcon \
    --disable-video-directfb --disable-video-ps2gs --disable-video-ps3 --disable-video-svga \
    --disable-video-vgl --disable-video-wscons --disable-video-xbios --disable-video-gem \
    --disable-video-photon --disable-video-dummy --disable-video-opengl --disable-input-tslib \
    --disable-nasm --disable-altivec >"$out/sdl-configure.log" 2>&1 \
    || { tail -20 "$out/sdl-configure.log" >&2; exit 1; }
  make -j"$jobs" >"$out/sdl-build.log" 2>&1 && make install >>"$out/sdl-build.log" 2>&1 \
    || { tail -20 "$out/sdl-build.log" >&2; exit 1; }
)
mkdir -p "$out/licenses/SDL-1.2.15"
cp "$src/COPYING" "$out/licenses/SDL-1.2.15/COPYING"
cp "$src/debian/copyright" "$out/licenses/SDL-1.2.15/copyright"

echo "static_deps.sh: Highway $hwy_version for $arch"
fetch ${hwy_files[0]} && fetch ${hwy_files[1]}
unpack highway ${hwy_files[0]% *} ${hwy_files[1]% *}
cmake_cross=()
if [ ${#host[@]} -gt 0 ]; then
  cmake_cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$arch"
               -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
fi
cmake -S "$src" -B "$out/build/highway" -DCMAKE_BUILD_TYPE=Release -Wno-dev \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "${cmake_cross[@]}" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF \
  -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF \
  >"$out/highway-build.log" 2>&1 \
  && cmake --build "$out/build/highway" -j"$jobs" >>"$out/highway-build.log" 2>&1 \
  && cmake --install "$out/build/highway" >>"$out/highway-build.log" 2>&1 \
  || { tail -20 "$out/highway-build.log" >&2; exit 1; }
mkdir -p "$out/licenses/highway-$hwy_version"
cp "$src/LICENSE" "$out/licenses/highway-$hwy_version/LICENSE"
cp "$src/debian/copyright" "$out/licenses/highway-$hwy_version/copyright"

rm -rf "$out/src" "$out/build"
echo "$recipe" > "$out/recipe"
