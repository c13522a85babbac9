#!/usr/bin/env bash
# Debian 12's CPython 3.11 for aarch64, to build and test aarch64 wheels on an x86-64 machine:
#   scripts/aarch64_python.sh sysroot     prints its root (build/deps/aarch64/python), made once
#   scripts/aarch64_python.sh venv DIR    makes a venv in DIR whose python runs under emulation
# The root holds the interpreter's arm64 packages and those they need, unpacked (apt-get
# download and dpkg -x: nothing is installed). Without a binfmt_misc entry for qemu, the venv's
# python is a script that starts the real interpreter under qemu-aarch64-static with the
# script's own path as argv[0], so that a program starting sys.executable (the tests do) gets
# the emulated interpreter again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/deps/aarch64/python

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if [ ! -f "$root/.complete" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    as_root dpkg --add-architecture arm64
    as_root apt-get update -qq
  fi
  dpkg -s qemu-user-static >/dev/null 2>&1 \
    || as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-user-static >/dev/null
  debs=$(mktemp -d)
  trap 'rm -rf "$debs"' EXIT
  mapfile -t packages < <(apt-cache depends --recurse --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances python3.11:arm64 \
    libpython3.11-dev:arm64 python3.11-venv:arm64 libstdc++6:arm64 python3-setuptools-whl \
    | grep -v '^ ' | grep -v '<' | sort -u)
  (cd "$debs" && apt-get download -qq -o APT::Sandbox::User=root "${packages[@]}" >/dev/null)
  rm -rf "$root" && mkdir -p "$root"
  for deb in "$debs"/*_arm64.deb "$debs"/*_all.deb; do dpkg -x "$deb" "$root"; done
  touch "$root/.complete"
fi

case ${1:-} in
  sysroot) echo "$root" ;;
  venv)
    dir=$(realpath -m "$2")
    qemu-aarch64-static -L "$root" "$root/usr/bin/python3.11" -m venv --copies --without-pip "$dir"
    mv "$dir/bin/python3.11" "$dir/bin/.python3.11-aarch64"
    rm -f "$dir/bin/python" "$dir/bin/python3"
    printf '#!/bin/sh\nexec qemu-aarch64-static -L %s -0 "$0" %s "$@"\n' \
      "$root" "$dir/bin/.python3.11-aarch64" > "$dir/bin/python3.11"
    chmod +x "$dir/bin/python3.11"
    ln -s python3.11 "$dir/bin/python" && ln -s python3.11 "$dir/bin/python3"
    "$dir/bin/python" -m ensurepip >/dev/null
    ;;
  *) echo "usage: scripts/aarch64_python.sh sysroot | venv DIR" >&2; exit 2 ;;
esac
