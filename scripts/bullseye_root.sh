#!/usr/bin/env bash
# A Debian 11 ("bullseye") root file system, for testing the wheels on an older distribution
# (glibc 2.31, CPython 3.9): debootstrap from the Debian archive of this machine's apt sources,
# with Python 3.9 and its venv module, kept in build/deps/bullseye (made once; about 220 MB) and
# in an outer cache, ${BLENDMIX_CACHE:-$HOME/.cache/blendmix}/bullseye, from which a fresh
# clone copies it instead of making it again.
#   scripts/bullseye_root.sh       makes it if missing and prints its directory
# scripts/test_wheels.sh --root "$(scripts/bullseye_root.sh)" WHEEL tests a cp39 wheel in it.
# Needs root (debootstrap, chroot); installs debootstrap when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/deps/bullseye
packages=python3,python3-venv,ca-certificates
recipe="bullseye $packages"
cache=${BLENDMIX_CACHE:-$HOME/.cache/blendmix}/bullseye
fresh() { [ -f "$1/.recipe" ] && [ "$(cat "$1/.recipe")" = "$recipe" ]; }
if fresh "$root"; then
  echo "$root"
  exit 0
fi
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if fresh "$cache"; then
  echo "bullseye_root.sh: copying $cache into build/deps/bullseye" >&2
  as_root rm -rf "$root"
  mkdir -p "$(dirname "$root")"
  as_root cp -a "$cache" "$root"
  echo "$root"
  exit 0
fi
if ! command -v debootstrap >/dev/null; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# The mirror: the first Debian archive (not its security archive) of the apt sources.
mirror=$(python3 - /etc/apt/sources.list /etc/apt/sources.list.d/* <<'PY'
import re, sys
for name in sys.argv[1:]:
    try:
        text = open(name).read()
    except OSError:
        continue
    if name.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = dict(re.findall(r"^([\w-]+):[ \t]*(.*)$", stanza, re.M))
            if "debian-archive-keyring" in fields.get("Signed-By", ""):
                for uri in fields.get("URIs", "").split():
                    if "security" not in uri:
                        print(uri); sys.exit()
    else:
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+(\S+)", line)
            if m and "security" not in m.group(1) and "debian" in m.group(1):
                print(m.group(1)); sys.exit()
PY
)
[ -n "$mirror" ] || { echo "bullseye_root.sh: no Debian archive in the apt sources" >&2; exit 1; }
echo "bullseye_root.sh: debootstrap bullseye from $mirror into ${root#"$PWD/"}" >&2
as_root rm -rf "$root"
mkdir -p "$(dirname "$root")"
as_root debootstrap --variant=minbase --include="$packages" bullseye "$root" "$mirror" \
  >"$root.log" 2>&1 || { tail -20 "$root.log" >&2; exit 1; }
# Clean the package cache: the root only runs Python.
as_root chroot "$root" apt-get clean
echo "$recipe" | as_root tee "$root/.recipe" >/dev/null
# Into the outer cache as it stands now, before any test has run in it; whole or not at all.
as_root mkdir -p "$(dirname "$cache")"
as_root rm -rf "$cache.new"
as_root cp -a "$root" "$cache.new"
as_root rm -rf "$cache"
as_root mv "$cache.new" "$cache"
echo "$root"
