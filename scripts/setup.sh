#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (SDL 1.2 headers, a compiler, a venv)
# and builds and installs the checkout into .venv. Safe to run again: it installs only what is
# missing and rebuilds the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
installed() { dpkg -s "$1" >/dev/null 2>&1; }

missing=()
# libhwy-dev: the vector row kernels; cmake and libgtest-dev: the C++ tests of scripts/test.sh.
for pkg in pkg-config g++ libhwy-dev cmake libgtest-dev; do
  installed "$pkg" || missing+=("$pkg")
done
sdl_missing=0
installed libsdl1.2-dev || installed libsdl1.2-compat-dev || sdl_missing=1
if [ ${#missing[@]} -gt 0 ] || [ $sdl_missing -eq 1 ]; then
  as_root apt-get update -qq
  if [ $sdl_missing -eq 1 ]; then
    # The classic SDL 1.2 headers, or the compatibility ones on releases that ship only those.
    if apt-cache show libsdl1.2-dev >/dev/null 2>&1; then missing+=(libsdl1.2-dev)
    else missing+=(libsdl1.2-compat-dev); fi
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/python -m pip install -q --disable-pip-version-check ".[test,showcase]"
