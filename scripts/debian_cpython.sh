#!/usr/bin/env bash
# Builds a CPython from the upstream tarball of Debian unstable's python3.X source package, at
# a pinned version (fetched with apt-get source through a private apt state, each file checked
# against its SHA-256), and prints the path of its interpreter:
#   scripts/debian_cpython.sh 3.X [--disable-gil]
# --disable-gil gives the free-threaded build (3.Xt, interpreter python3.Xt). It goes into
# build/deps/cpython/3.X (or 3.Xt) with pip, venv, ssl, ctypes, zlib, sqlite3, bz2 and lzma;
# no test modules, no profile-guided optimisation. Debian's patch series is not applied: it
# fits Python to Debian's /usr (its install schemes, dist-packages, multiarch paths), which a
# private prefix has no use for. The install itself lives in an outer cache,
# ${BLENDMIX_CACHE:-~/.cache/blendmix}/cpython/KEY (KEY: a hash of the pinned tarball's
# SHA-256 and the configure flags), and build/deps/cpython/3.X links to it: a second run, or
# one from a fresh clone on the same machine, finds it and builds nothing.
# Without --disable-gil, a Python whose source the archive does not serve comes from unstable's
# binary packages instead (scripts/debian_cpython_binary.sh), and one unpacked so is kept.
# Exit status 3: the archive does not serve the pinned files (nothing was built).
set -euo pipefail
cd "$(dirname "$0")/.."

minor=${1:?usage: scripts/debian_cpython.sh 3.X [--disable-gil]}
gil=1
[ "${2:-}" != --disable-gil ] || gil=0

# The pinned source package of each Python: PACKAGE=VERSION, then "FILE SHA256" of its files.
# Another Python is one more entry, with the figures of apt-cache showsrc python3.X.
case $minor in
  3.13) package=python3.13=3.13.15-1 files=(
    "python3.13_3.13.15.orig.tar.xz 1e66a7945a48390ee4c2a4268a0e4185884059a13c4aab6d148aa208deea4a76"
    "python3.13_3.13.15-1.dsc 4078ff651ea7096e6933f794b854054cda195d600e02ac83306cee524da31b87"
    "python3.13_3.13.15-1.debian.tar.xz 1cf592dd51de735ff73644743e8959fb16bd50714168855509b709fdeede8342") ;;
  3.14) package=python3.14=3.14.10-1 files=(
    "python3.14_3.14.10.orig.tar.xz de414a57119abef52784d8993e341d53aed635fc2b05c2607d9f98a2c5b72032"
    "python3.14_3.14.10-1.dsc f43aca95f4d225c20dc56fb202306bcb1774afcf62d8b4fb6d8ba33a27c4c029"
    "python3.14_3.14.10-1.debian.tar.xz 012f240a2ce09bbb6b72b996ba9d2e35ec660877a5e5be5d672ec7641b7fd27a") ;;
  3.15) package=python3.15=3.15.2-1 files=(
    "python3.15_3.15.2.orig.tar.xz 8b5536d280142ecf6cdfe15d12a21ba1c65e300bbf7b28a8d0cdb849575797de"
    "python3.15_3.15.2-1.dsc 6d2a86eca75e2f3f74f54b69c5f0c06b20f6d5e5a327b47d6ac0ce1ca41ea0c5"
    "python3.15_3.15.2-1.debian.tar.xz 818ce1cd3867dd34339c143ce07db7e00a21286c0af7ba998cab443075d3aa3a") ;;
  *) echo "debian_cpython.sh: no pinned source package for Python $minor" >&2; exit 1 ;;
esac

name=$minor exe=python$minor
flags=(--disable-test-modules --with-ensurepip=install)
if [ $gil -eq 0 ]; then name=${minor}t exe=python${minor}t flags+=(--disable-gil); fi
deps=$PWD/build/deps
link=$deps/cpython/$name
key=$(echo "${files[0]#* } ${flags[*]}" | sha256sum | cut -c1-16)
cache=${BLENDMIX_CACHE:-$HOME/.cache/blendmix}/cpython/$name-$key
log() { echo "debian_cpython.sh: $*" >&2; }

# found: the link points at this recipe's install, whose interpreter runs.
found() { [ "$(readlink "$link" 2>/dev/null)" = "$cache" ] && "$link/bin/$exe" -c '' 2>/dev/null; }
if found; then echo "$link/bin/$exe"; exit 0; fi
# One build at a time of each install, which clones on this machine share.
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ -f "$cache/recipe" ] && "$cache/bin/$exe" -c '' 2>/dev/null; then
  mkdir -p "$deps/cpython" && ln -sfn "$cache" "$link"
  log "Python $name from $cache"
  echo "$link/bin/$exe"; exit 0
fi

# pinned: whether every file is in build/deps/src with its pinned checksum.
pinned() {
  local entry
  for entry in "${files[@]}"; do
    echo "${entry#* }  $deps/src/${entry%% *}" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}

if [ $gil -eq 1 ] && ! pinned && py=$(scripts/debian_cpython_binary.sh --cached "$minor"); then
  echo "$py"; exit 0
fi

# The packages that the build and the modules named above need.
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
for pkg in gcc make pkg-config xz-utils libssl-dev libffi-dev zlib1g-dev libsqlite3-dev \
           libbz2-dev liblzma-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The source: apt-get source from unstable's deb-src of the Debian archives in this machine's
# apt sources, in a private apt state that changes nothing of the system's; a version that has
# left unstable's index is taken from the archive's pool by its path, checked all the same.
if ! pinned; then
  apt=$deps/apt-sid
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  opts=(-qq -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
  mirrors=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } | grep -oE 'https?://[^ ]*/debian/?( |$)' | grep -v security | sed 's:/* *$::' | sort -u || true)
  [ -n "$mirrors" ] || { log "no Debian archive in the apt sources"; exit 1; }
  key_file=/usr/share/keyrings/debian-archive-keyring.gpg
  for m in $mirrors; do echo "deb-src [signed-by=$key_file] $m sid main"; done >"$apt/sources.list"
  if [ ! -f "$apt/updated" ] || [ -n "$(find "$apt/updated" -mmin +1440)" ]; then
    apt-get "${opts[@]}" update && touch "$apt/updated"
  fi
  (cd "$deps/src" && apt-get "${opts[@]}" source --download-only "$package" >/dev/null 2>&1) || true
  if ! pinned; then
    source=${package%%=*}
    for entry in "${files[@]}"; do
      for m in $mirrors; do
        /usr/lib/apt/apt-helper -qq download-file "$m/pool/main/p/$source/${entry%% *}" \
          "$deps/src/${entry%% *}" "SHA256:${entry#* }" >/dev/null 2>&1 && break
      done
    done
  fi
  if ! pinned; then
    log "the Debian archive does not serve ${package%%=*} ${package#*=} with its pinned SHA-256s"
    [ $gil -eq 0 ] || exec scripts/debian_cpython_binary.sh "$minor"
    exit 3
  fi
fi

# The build, in a scratch directory; the prefix is the cache's, so that nothing is relocated.
log "building Python $name from ${package%%=*} ${package#*=} into $cache"
start=$SECONDS
work=$deps/cpython/build-$name
rm -rf "$work" "$cache" && mkdir -p "$work"
tar -xf "$deps/src/${files[0]%% *}" -C "$work" --strip-components=1
(
  cd "$work"
  ./configure --prefix="$cache" "${flags[@]}" >configure.log 2>&1 || { tail -20 configure.log >&2; exit 1; }
  { make -j"$(nproc)" && make install; } >build.log 2>&1 || { tail -30 build.log >&2; exit 1; }
)
# The modules that venv, pip and the tests need must all have built.
"$cache/bin/$exe" -c 'import ssl, ctypes, zlib, sqlite3, bz2, lzma, venv, ensurepip, sys
print(sys.version)' >&2 || { log "Python $name lacks a module"; exit 1; }
echo "${package} ${flags[*]}" >"$cache/recipe"
rm -rf "$work"
mkdir -p "$deps/cpython" && ln -sfn "$cache" "$link"
log "Python $name built in $(( SECONDS - start ))s"
echo "$link/bin/$exe"
