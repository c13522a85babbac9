#!/usr/bin/env bash
# CPython 3.X (with the GIL) from Debian unstable's binary packages, for when the archive does not
# serve its source package (scripts/debian_cpython.sh falls back to this); prints the path of
# its interpreter:
#   scripts/debian_cpython_binary.sh 3.X            fetch and unpack once, then reuse
#   scripts/debian_cpython_binary.sh --cached 3.X   only what is unpacked already (no network)
#   scripts/debian_cpython_binary.sh --pins 3.X     print the pin table of unstable's index today
# Each .deb is taken from the archive's pool by its path and checked against the SHA-256 that
# unstable's Packages index gave it (the table below; a mismatch is refused), then unpacked with
# dpkg-deb -x into a root in the outer cache, ${BLENDMIX_CACHE:-~/.cache/blendmix}/cpython/
# 3.X-deb-KEY (KEY: a hash of the table and of the fitting below), to which build/deps/cpython/3.X links (at its usr/).
# Unstable's binaries need a newer glibc than the host's, so the root carries unstable's libc6
# and the libraries the interpreter and its extension modules load, and the interpreter is
# patched to start through that root's own loader with an rpath to its library directory: a
# venv's link or copy of it and every subprocess started from sys.executable run the same way.
# The root is otherwise Debian's, fitted to a prefix that is not /usr: pyconfig.h is the
# multiarch one itself (Debian's wrapper includes it from the system's include path), ensurepip
# finds the root's pip and setuptools wheels, sitecustomize links inside the root, and pip
# itself is unpacked into the root's dist-packages (the wheel scripts run `python -m pip`; the
# root stays externally managed, so pip installs only into venvs and build environments).
# Exit status 3: no pins for 3.X, or the archive does not serve the pinned files.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=install
case ${1:-} in --cached|--pins) mode=${1#--}; shift ;; esac
minor=${1:?usage: scripts/debian_cpython_binary.sh [--cached|--pins] 3.X}
log() { echo "debian_cpython_binary.sh: $*" >&2; }
deps=$PWD/build/deps
mirrors() {
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } | grep -oE 'https?://[^ ]*/debian/?( |$)' \
    | grep -v security | sed 's:/* *$::' | sort -u || true
}

# The interpreter's packages, then the libraries that it and its extension modules load that
# Debian 12 lacks or has too old (the whole of what unstable's loader resolves for them).
packages=("python$minor" "python$minor-minimal" "libpython$minor-minimal" "libpython$minor-stdlib"
  "libpython$minor" "python$minor-venv" "python$minor-dev" "libpython$minor-dev"
  python3-pip-whl python3-setuptools-whl libc6 libgcc-s1 libssl3t64 libffi8 libexpat1 zlib1g
  libmpdec4 libsqlite3-0 liblzma5 libbz2-1.0 libncursesw6 libtinfo6 libreadline8t64 libuuid1
  libzstd1)
[ "$minor" != 3.14 ] || packages+=(libdb5.3t64)   # _dbm; 3.15 has none

if [ $mode = pins ]; then
  # A private apt state of unstable's binary index, which changes nothing of the system's.
  apt=$deps/apt-sid/binary
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  opts=(-qq -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null
        -o APT::Architecture=amd64 -o APT::Sandbox::User=root)
  for m in $(mirrors); do
    echo "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $m sid main"
  done >"$apt/sources.list"
  apt-get "${opts[@]}" update
  for p in "${packages[@]}"; do
    apt-cache "${opts[@]}" show "$p" | awk '/^Filename:/ {f=$2} /^SHA256:/ {s=$2} /^$/ {exit} END {printf "    \"%s %s\"\n", f, s}'
  done
  exit 0
fi

# The pins: "POOL-PATH SHA256" of each package above, from scripts/debian_cpython_binary.sh
# --pins 3.X. A new version in unstable is a new table (the pool drops the old files).
case $minor in
  3.14|3.15) libs=(
    "pool/main/p/python-pip/python3-pip-whl_26.2.2+dfsg-1_all.deb 5df0bb84a02838cc65483a4fa6fa876e956efc79ae265c784bb2fc2e98091644"
    "pool/main/s/setuptools/python3-setuptools-whl_84.2.0-1_all.deb 017018ec9cf495d2dc757b4d91e50de8444c3e95a10a8a06a03432b06fc7392e"
    "pool/main/g/glibc/libc6_2.43-7_amd64.deb 5c71715c51103beb4fbba9fe9f8dff604af6610dfa71c70bff342f54a7860803"
    "pool/main/g/gcc-16/libgcc-s1_16.2.0-4_amd64.deb d251ea642c3795e8723ac2b9eeebe511467ca04590ba70f3d555a7616787d7e3"
    "pool/main/o/openssl/libssl3t64_3.6.5-1_amd64.deb 0a0ec84fe860c5c93c74d53cbb071aea0793327a3761b483080e9d7b73c21b37"
    "pool/main/libf/libffi/libffi8_3.8.0-2_amd64.deb 8f52979b2f3831088c419aae858f10fd3ad7e42cc6c1d28967bae996a98223a4"
    "pool/main/e/expat/libexpat1_2.9.0-1_amd64.deb 190d7f5e45f070c42a12f708fe417d6636cb45fae71175203168bb5c3695081b"
    "pool/main/z/zlib/zlib1g_1.3.dfsg+really1.3.2-4_amd64.deb 8506ce550a81ac14b047608e0df121037d9cbb10c3cc28446f68cf8c1d9d31ce"
    "pool/main/m/mpdecimal/libmpdec4_4.0.1-6_amd64.deb 932b7f0f6e46a5da64977bdf049e8f2fb8aa617d20813fe9902d382d57bea410"
    "pool/main/s/sqlite3/libsqlite3-0_3.53.4-2_amd64.deb bbf13c9326764d05e37e6590debdaa6f33af6bd822e3ca1204789d9d1dc23b11"
    "pool/main/x/xz-utils/liblzma5_5.8.4-1_amd64.deb 2dd166f61cb2a32c50f1a4dd3cd34f5f18a4ff97a6ff23665b9a57537fd60625"
    "pool/main/b/bzip2/libbz2-1.0_1.0.8-6+b2_amd64.deb 04c7528234a6a4a8a2c2470f1470a7a616d90904fe8cdccf4c2c655540cdc61f"
    "pool/main/n/ncurses/libncursesw6_6.6+20260608-2_amd64.deb 91dbb5e4ebe44a010703f916b4c4675aa3f54516601bbffe6612bd07e92d2071"
    "pool/main/n/ncurses/libtinfo6_6.6+20260608-2_amd64.deb 14682d1f6e35df22df0fe1eb2c09418aff0e29e2ea5a7bc0aa1bcd37192ba5a7"
    "pool/main/r/readline/libreadline8t64_8.3-4_amd64.deb 1b65e285f312f9073dc4f0dafe44143d986bd8914e4a03af3ca59d68f238d02c"
    "pool/main/u/util-linux/libuuid1_2.42.4-1_amd64.deb bdef15911ca5748219f5257bf4f1e81444fb40966499c02b1176bfbbcd9a2d08"
    "pool/main/libz/libzstd/libzstd1_1.5.7+dfsg-4_amd64.deb 93e7930e4c25b918f1dd980cc1c6d4487654a248f5fa71eacb976ed7bbe954bd"
    ) ;;&
  3.14) pins=("${libs[@]}"
    "pool/main/p/python3.14/python3.14_3.14.10-1_amd64.deb 96f4d045aeb704d72ed40c0c37099d5035b57d2095f3c9e42ab103344cad05f8"
    "pool/main/p/python3.14/python3.14-minimal_3.14.10-1_amd64.deb a23204aa66be03a9ad427367e75ee2142c60685c8c229bcde0bdde8b421cefb8"
    "pool/main/p/python3.14/libpython3.14-minimal_3.14.10-1_amd64.deb a59bb22e16dde6f441b892cdfd058dd93d8149cf437a31d8985dcca3cf407367"
    "pool/main/p/python3.14/libpython3.14-stdlib_3.14.10-1_amd64.deb 0af595928d7a49c12fe33d5667da95dc2fa9868e1a9a00625428074d3b3d458a"
    "pool/main/p/python3.14/libpython3.14_3.14.10-1_amd64.deb fcca5b71a6b96127bcbd6134d9c05cb9e894581c60590005c51e2b768ec9662f"
    "pool/main/p/python3.14/python3.14-venv_3.14.10-1_amd64.deb 3d06bb96c8464127eea4e5f40386691d41df7cfa3f2123e2989f4a94ce2b5e4f"
    "pool/main/p/python3.14/python3.14-dev_3.14.10-1_amd64.deb 55b0595cc75b2b8863e052b4dad55f323c4a220e0f0af0a9e77440555dc33a09"
    "pool/main/p/python3.14/libpython3.14-dev_3.14.10-1_amd64.deb ce226a5a09bd3739123b95c5a41688ee3110651e6b4f9b22973a27c7be2f64fa"
    "pool/main/d/db5.3/libdb5.3t64_5.3.28+dfsg2-11+b1_amd64.deb d263910f67130b11763a0164bac9ee94dafa482cc5ed7301703bbb6520183985"
    ) ;;
  3.15) pins=("${libs[@]}"
    "pool/main/p/python3.15/python3.15_3.15.2-1_amd64.deb 33b28c97e08ff0fa9249390b44cab662985177decdc70c06fc5a8c1c4f01ffd4"
    "pool/main/p/python3.15/python3.15-minimal_3.15.2-1_amd64.deb b3065172be908a9962bc5512090837e1cff0a5b79da0b7e58ed6fabd436e6f11"
    "pool/main/p/python3.15/libpython3.15-minimal_3.15.2-1_amd64.deb 1cd6e6860993a912b4ec41c2262f9001c8911ed9e8740a2c79d1f94bc9088047"
    "pool/main/p/python3.15/libpython3.15-stdlib_3.15.2-1_amd64.deb fabb8a62a20704a57bfe80c009a8c846821c6632acf8f433fbf3442cae893e42"
    "pool/main/p/python3.15/libpython3.15_3.15.2-1_amd64.deb 592a1272ff97320c9031ed7c8a89cd0a2f2001714846dbaf3bd6ca14f7f3477e"
    "pool/main/p/python3.15/python3.15-venv_3.15.2-1_amd64.deb 809ea7eccb04494cc34d7f48b7246d541429f39586e38d59f4f69dc0b465cf7c"
    "pool/main/p/python3.15/python3.15-dev_3.15.2-1_amd64.deb 390ac7e48c3f9aa39f5063a5dba07bbac2df7fc9d2b49543155a1874ca3a5024"
    "pool/main/p/python3.15/libpython3.15-dev_3.15.2-1_amd64.deb e544de7077e9c7017c8d5c811a793439e19522a45ba283c93361e0ea311b93c9"
    ) ;;
  *) log "no pinned binary packages of Python $minor"; exit 3 ;;
esac

exe=python$minor
link=$deps/cpython/$minor
# fitting: the version of the changes below to Debian's files; a new one is a new root.
fitting=1
key=$(printf '%s\n' "${pins[@]}" "$fitting" | sha256sum | cut -c1-16)
cache=${BLENDMIX_CACHE:-$HOME/.cache/blendmix}/cpython/$minor-deb-$key
runs() { "$1/usr/bin/$exe" -c '' 2>/dev/null; }
if [ "$(readlink "$link" 2>/dev/null)" = "$cache/usr" ] && runs "$cache"; then
  echo "$link/bin/$exe"; exit 0
fi
use() { mkdir -p "$deps/cpython" && ln -sfn "$cache/usr" "$link" && echo "$link/bin/$exe"; }
if [ $mode = cached ]; then
  if [ -f "$cache/recipe" ] && runs "$cache"; then use; exit 0; fi
  exit 1
fi
# One unpacking at a time of each root, which clones on this machine share.
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ -f "$cache/recipe" ] && runs "$cache"; then log "Python $minor from $cache"; use; exit 0; fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v patchelf >/dev/null; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq patchelf >/dev/null
fi

start=$SECONDS
tmp=$cache.tmp
rm -rf "$tmp" "$cache" && mkdir -p "$tmp/debs" "$tmp/root"
ms=$(mirrors)
[ -n "$ms" ] || { log "no Debian archive in the apt sources"; exit 1; }
for entry in "${pins[@]}"; do
  path=${entry%% *} deb=$tmp/debs/$(basename "${entry%% *}")
  for m in $ms; do
    /usr/lib/apt/apt-helper -qq download-file "$m/$path" "$deb" "SHA256:${entry#* }" >/dev/null 2>&1 && break
  done
  if ! echo "${entry#* }  $deb" | sha256sum --quiet -c - >/dev/null 2>&1; then
    log "the Debian archive does not serve $path with its pinned SHA-256"
    rm -rf "$tmp"; exit 3
  fi
  dpkg-deb -x "$deb" "$tmp/root"
done

root=$tmp/root
libdir=$cache/usr/lib/x86_64-linux-gnu
# DT_RPATH rather than DT_RUNPATH: it also serves the libraries of the extension modules.
patchelf --set-interpreter "$libdir/ld-linux-x86-64.so.2" --force-rpath --set-rpath "$libdir" \
  "$root/usr/bin/$exe"
cp "$root/usr/include/x86_64-linux-gnu/$exe/pyconfig.h" "$root/usr/include/$exe/pyconfig.h"
ensurepip=$root/usr/lib/$exe/ensurepip/__init__.py
grep -q "^_pkg_dir = sysconfig.get_config_var('WHEEL_PKG_DIR')$" "$ensurepip" \
  || { log "ensurepip of Python $minor does not read WHEEL_PKG_DIR as expected"; exit 1; }
sed -i "s|^_pkg_dir = sysconfig.get_config_var('WHEEL_PKG_DIR')$|_pkg_dir = '$cache/usr/share/python-wheels'|" "$ensurepip"
ln -sfn "../../../etc/$exe/sitecustomize.py" "$root/usr/lib/$exe/sitecustomize.py"
mv "$root" "$cache"
rm -rf "$tmp"
"$cache/usr/bin/$exe" -m zipfile -e "$(ls "$cache"/usr/share/python-wheels/pip-*.whl)" \
  "$cache/usr/lib/python3/dist-packages"

# The modules that venv, pip and the tests need, and a TLS context with the host's CAs.
"$cache/usr/bin/$exe" -c 'import ssl, ctypes, zlib, sqlite3, bz2, lzma, venv, ensurepip, pip, sys
assert ssl.create_default_context().cert_store_stats()["x509_ca"] > 0, "no CA certificates"
print(sys.version)' >&2 || { log "Python $minor lacks a module"; rm -rf "$cache"; exit 1; }
printf '%s\n' "${pins[@]}" >"$cache/recipe"
log "Python $minor unpacked from unstable's binary packages in $(( SECONDS - start ))s"
use
