#!/usr/bin/env bash
# Builds the static libraries that the wheels link in, from Debian 12's source packages at pinned
# versions (fetched with apt-get source, each file checked against its SHA-256):
#   SDL 1.2: surfaces only (no audio, video drivers, events, threads, timers, joystick, CD-ROM
#            or shared-object loading), so the modules need nothing of X11, ALSA or PulseAudio;
#   Highway: the library alone (no contrib, tests or examples).
# Debian's patch series is applied to each. Both go into build/deps/ARCH/prefix with
# position-independent code, one section per function (the module link drops what nothing
# calls), and their licence texts into build/deps/ARCH/licenses. The build is kept: a second
# run of the same recipe does nothing.
#   scripts/static_deps.sh [ARCH]     ARCH: x86_64 (default: this machine's) or aarch64
#   scripts/static_deps.sh --fetch    only the sources, into build/deps/src (for a build elsewhere)
# On x86-64 they build with zig's clang for glibc 2.17 (scripts/zig_toolchain.sh), as the
# wheels do, and the licence texts of zig's libc++, libc++abi and libunwind, which the modules
# link in, join theirs; --gcc builds them with the system's GCC instead (into
# build/deps/x86_64-gcc), for wheels that need the glibc and libstdc++ of the build machine.
# For another ARCH than this machine's it cross-compiles with ARCH-linux-gnu-gcc/g++.
#   scripts/static_deps.sh --gcc      x86-64 with the system's GCC
set -euo pipefail
cd "$(dirname "$0")/.."

fetch_only=0 gcc=0
[ "${1:-}" != --fetch ] || { fetch_only=1; shift; }
[ "${1:-}" != --gcc ] || { gcc=1; shift; }
arch=${1:-$(uname -m)}
deps=$PWD/build/deps
zig=
if [ $fetch_only -eq 0 ] && [ "$arch" = x86_64 ] && [ $gcc -eq 0 ]; then
  zig=$(scripts/zig_toolchain.sh)
fi
out=$deps/$arch
[ $gcc -eq 0 ] || out=$deps/$arch-gcc
prefix=$out/prefix
recipe="$(sha256sum "$0" | cut -c1-16) ${zig:+$(cat "$zig/recipe")}"
if [ $fetch_only -eq 0 ] && [ -f "$out/recipe" ] && [ "$(cat "$out/recipe")" = "$recipe" ]; then
  exit 0
fi

# The source packages (name=version), then each of their files with its SHA-256.
sdl_package=libsdl1.2=1.2.15+dfsg2-8
sdl_files=(
  "libsdl1.2_1.2.15+dfsg2.orig.tar.gz ec4d5ea4714b92f840aafcf8c759cf7914827f632e19f42b18ba6f6489f0f5e9"
  "libsdl1.2_1.2.15+dfsg2-8.debian.tar.xz f1e294c33ad395f3b0dc473ff33b84405ac7fc465e3c9d2a25fee576a96e9fc7"
)
hwy_package=highway=1.0.3-3+deb12u1
hwy_files=(
  "highway_1.0.3.orig.tar.gz 566fc77315878473d9a6bd815f7de78c73734acdcb745c3dde8579560ac5440e"
  "highway_1.0.3-3+deb12u1.debian.tar.xz 798af33a087d0e7877ebecc5eb9d87ea92eefd4ca1d059db4db7583711871f40"
)

jobs=$(nproc)
host=()
cc=gcc cxx=g++ archivers=()
if [ -n "$zig" ]; then
  cc=$zig/bin/cc cxx=$zig/bin/c++ archivers=(AR="$zig/bin/ar" RANLIB="$zig/bin/ranlib")
fi
if [ "$arch" != "$(uname -m)" ]; then
  cc=$arch-linux-gnu-gcc cxx=$arch-linux-gnu-g++
  host=(--host="$arch-linux-gnu")
  command -v "$cxx" >/dev/null || { echo "static_deps.sh: no $cxx for $arch" >&2; exit 1; }
  # SDL 1.2.15's config.sub predates aarch64: Debian's build renews it from autotools-dev.
  if [ ! -f /usr/share/misc/config.sub ]; then
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq autotools-dev >/dev/null
  fi
fi
flags="-O2 -fPIC -ffunction-sections -fdata-sections"

# pinned "FILE SHA256"...: whether every file is in build/deps/src with its pinned checksum.
pinned() {
  local entry
  for entry in "$@"; do
    echo "${entry#* }  $deps/src/${entry%% *}" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}

# apt_sources: deb-src lines of Debian 12 ("bookworm") for the Debian archives in this machine's
# own apt sources (one-line or deb822 entries signed by Debian's archive keyring, or of a Debian
# suite), for a private apt state that changes nothing of the system's. A mirror of a later
# Debian release serves bookworm too.
apt_sources() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/* <<'PY'
import re, sys
suites = {"bookworm", "trixie", "forky", "sid", "stable", "oldstable", "testing", "unstable"}
seen = []
def add(uri, option=""):
    if "security" not in uri and uri not in seen:
        seen.append(uri)
        print(f"deb-src {option}{uri} bookworm main")
for name in sys.argv[1:]:
    try:
        text = open(name).read()
    except OSError:
        continue
    if name.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = dict(re.findall(r"^([\w-]+):[ \t]*(.*)$", stanza, re.M))
            key = fields.get("Signed-By", "")
            if "deb" in fields.get("Types", "").split() and (
                    "debian-archive-keyring" in key or suites & set(fields.get("Suites", "").split())):
                for uri in fields.get("URIs", "").split():
                    add(uri, f"[signed-by={key}] " if key.startswith("/") else "")
    elif name.endswith(".list") or name == "/etc/apt/sources.list":
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+((?:\[[^]]*\]\s+)?)(\S+)\s+(\S+)", line)
            if m and m.group(3) in suites:
                add(m.group(2), m.group(1))
PY
}

# fetch PACKAGE=VERSION "FILE SHA256"...: the source package's files into build/deps/src
# (apt-get source, downloaded once), each checked against its pin.
fetch() {
  local package=$1
  shift
  pinned "$@" && return 0
  command -v apt-get >/dev/null \
    || { echo "static_deps.sh: no apt-get: run scripts/static_deps.sh --fetch on Debian 12 first" >&2; exit 1; }
  local apt=$deps/apt
  local opts=(-qq -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o APT::Sandbox::User=root)
  if [ ! -f "$apt/updated" ]; then
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
    apt_sources >"$apt/sources.list"
    [ -s "$apt/sources.list" ] \
      || { echo "static_deps.sh: no Debian archive in the apt sources" >&2; exit 1; }
    apt-get "${opts[@]}" update
    touch "$apt/updated"
  fi
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get "${opts[@]}" source --download-only "$package" >/dev/null)
  pinned "$@" || { echo "static_deps.sh: $package differs from its pinned SHA-256" >&2; exit 1; }
}

# unpack NAME ORIG DEBIAN: into $src, the upstream tree with Debian's patch series applied.
unpack() {
  src=$out/src/$1
  rm -rf "$src" && mkdir -p "$src"
  tar -xf "$deps/src/$2" -C "$src" --strip-components=1
  tar -xf "$deps/src/$3" -C "$src"
  local patch
  while read -r patch; do
    case $patch in ''|'#'*) continue ;; esac
    patch -d "$src" -p1 -s --no-backup-if-mismatch < "$src/debian/patches/${patch%% *}"
  done < "$src/debian/patches/series"
}

if [ $fetch_only -eq 1 ]; then
  fetch "$sdl_package" "${sdl_files[@]}"
  fetch "$hwy_package" "${hwy_files[@]}"
  exit 0
fi

rm -rf "$out" && mkdir -p "$out/licenses"

echo "static_deps.sh: SDL ${sdl_package#*=} for $arch"
fetch "$sdl_package" "${sdl_files[@]}"
unpack sdl "${sdl_files[0]% *}" "${sdl_files[1]% *}"
[ ${#host[@]} -eq 0 ] || cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$src/build-scripts/"
(
  cd "$src"
  # Surfaces need the video core (SDL_CreateRGBSurface and the software blitters) and none of
  # its drivers: SDL_Init is never called.
  env CC="$cc" "${archivers[@]}" CFLAGS="$flags" ./configure --prefix="$prefix" "${host[@]}" \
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
  { make -j"$jobs" && make install; } >"$out/sdl-build.log" 2>&1 \
    || { tail -20 "$out/sdl-build.log" >&2; exit 1; }
)
mkdir -p "$out/licenses/SDL-1.2.15"
cp "$src/COPYING" "$src/debian/copyright" "$out/licenses/SDL-1.2.15/"

echo "static_deps.sh: Highway ${hwy_package#*=} for $arch"
fetch "$hwy_package" "${hwy_files[@]}"
unpack highway "${hwy_files[0]% *}" "${hwy_files[1]% *}"
cross=()
if [ ${#host[@]} -gt 0 ]; then
  cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$arch" -DCMAKE_C_COMPILER="$cc")
fi
{
  cmake -S "$src" -B "$out/build/highway" -DCMAKE_BUILD_TYPE=Release -Wno-dev "${cross[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
    "${archivers[@]/#/-DCMAKE_}" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF \
    -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF &&
  cmake --build "$out/build/highway" -j"$jobs" &&
  cmake --install "$out/build/highway"
} >"$out/highway-build.log" 2>&1 || { tail -20 "$out/highway-build.log" >&2; exit 1; }
mkdir -p "$out/licenses/highway-1.0.3"
cp "$src/LICENSE" "$src/debian/copyright" "$out/licenses/highway-1.0.3/"
[ -z "$zig" ] || cp -r "$zig/licenses/." "$out/licenses/"

rm -rf "$out/src" "$out/build"
echo "$recipe" > "$out/recipe"
