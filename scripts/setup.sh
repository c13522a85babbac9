#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (SDL 1.2 headers, compilers, a venv)
# and builds and installs the checkout into .venv. Safe to run again: it installs only what is
# missing and rebuilds the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
# A package of this machine's own architecture; name:arch as well, since the aarch64 test adds
# arm64 copies of some packages, after which the bare name is ambiguous to dpkg.
installed() { dpkg -s "$1" >/dev/null 2>&1 || dpkg -s "$1:$(dpkg --print-architecture)" >/dev/null 2>&1; }
updated=0
apt_install() {
  [ $# -gt 0 ] || return 0
  [ $updated -eq 1 ] || { as_root apt-get update -qq; updated=1; }
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# libhwy-dev: the vector row kernels. cmake, libgtest-dev: the C++ tests of scripts/test.sh.
# clang: the fuzz harness of scripts/fuzz.sh. clang-format: the layout of .clang-format.
missing=()
for pkg in pkg-config g++ libhwy-dev cmake libgtest-dev clang clang-format; do
  installed "$pkg" || missing+=("$pkg")
done
if ! installed libsdl1.2-dev && ! installed libsdl1.2-compat-dev; then
  [ $updated -eq 1 ] || { as_root apt-get update -qq; updated=1; }
  # The classic SDL 1.2 headers, or the compatibility ones on releases that ship only those.
  if apt-cache show libsdl1.2-dev >/dev/null 2>&1; then missing+=(libsdl1.2-dev)
  else missing+=(libsdl1.2-compat-dev); fi
fi
apt_install "${missing[@]}"

# clang's sanitizer and libFuzzer runtimes, in a package named for clang's major version.
clang_rt="libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
installed "$clang_rt" || apt_install "$clang_rt"

# The extras: test (the suite's peers and checkers), showcase, dev (the build requirements, for
# the C++ tests' CMake presets and scripts/dev.sh's builds without an isolated environment) and
# docs (Sphinx, for the documentation site scripts/test.sh builds).
[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/python -m pip install -q --disable-pip-version-check ".[test,showcase,dev,docs]"
