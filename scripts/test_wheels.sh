#!/usr/bin/env bash
# Tests wheels as a user gets them. For each wheel: a fresh venv of the wheel's CPython, `pip
# install` of the wheel with its test extras, and the test suite run from a copy of tests/, docs/,
# examples/ and README.md in a temporary directory, so that only the installed modules can be
# imported. It runs in a private mount namespace (unshare -m) in which every file of the
# system's SDL 1.2, Highway and X11 libraries is covered by an empty file: a module that needs
# one fails to load. Nothing outside the namespace changes.
#   scripts/test_wheels.sh [WHEEL...]         default: this machine's wheels in dist/
# An aarch64 wheel on x86-64 is tested with Debian's CPython 3.11 for aarch64 under emulation
# (scripts/aarch64_python.sh), which takes many times longer.
#   scripts/test_wheels.sh --must-fail WHEEL  the control: WHEEL needs a hidden library, and
#                                             the run must fail because the loader refuses it
#   scripts/test_wheels.sh --root DIR WHEEL   in the root file system DIR of another
#                                             distribution (scripts/bullseye_root.sh makes
#                                             Debian 11's), chrooted into: a venv of its own
#                                             python3 (whose version the wheel's tag must
#                                             match), the wheel and its test extras from PyPI
#                                             there, the suite run there, with the root's
#                                             SDL, Highway and X11 hidden if it has any.
# Arguments after -- go to pytest.
# A test requirement of which PyPI has no wheel for the wheel's Python (see left_out below), and
# which pip would build from source, is left out there, and the tests that need it skip; of the
# others pip takes the newest release that has a wheel for it (--prefer-binary), not a newer
# one's source, which would build against the system's libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/cpython.sh

must_fail=0 root_fs= root_cert=
wheels=() pytest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --must-fail) must_fail=1 ;;
    --root) root_fs=$(realpath "$2"); shift ;;
    --) shift; pytest_args=("$@"); break ;;
    *) wheels+=("$(realpath "$1")") ;;
  esac
  shift
done
if [ ${#wheels[@]} -eq 0 ]; then
  mapfile -t wheels < <(ls "$root"/dist/blendmix-*-manylinux*_"$(uname -m)".whl 2>/dev/null | sort -V)
fi
[ ${#wheels[@]} -gt 0 ] || { echo "test_wheels.sh: no wheels (scripts/build_wheels.sh makes them)" >&2; exit 1; }

# chroot_realpath PATH: PATH with its links resolved, inside the root file system if one is given.
chroot_realpath() {
  if [ -n "$root_fs" ]; then chroot "$root_fs" /usr/bin/realpath "$1"; else realpath "$1"; fi
}
# in_root COMMAND...: COMMAND chrooted into the root file system, with its /proc and /dev (in a
# private mount namespace) and a clean environment.
in_root() {
  unshare -m bash -c 'mount --make-rprivate / && mount -t proc proc "$0/proc" &&
    mount --rbind /dev "$0/dev" &&
    exec chroot "$0" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LC_ALL=C.UTF-8 \
      ${1:+PIP_CERT="$1"} "${@:2}"' "$root_fs" "$root_cert" "$@"
}

# The files to hide: the system's SDL 1.2, Highway and X11 (and xcb) libraries, each once (in
# the root file system given, as paths inside it, for a run chrooted into it).
mapfile -t hidden < <(
  for dir in /lib /usr/lib /usr/local/lib /lib64 /usr/lib64 "$root_fs"/usr/lib/*-linux-gnu; do
    dir=${dir#"$root_fs"}
    [ -d "$root_fs$dir" ] || continue
    (cd "$root_fs$dir" && find . -maxdepth 1 \( -name 'libSDL-1.2.so*' -o -name 'libSDL.so*' \
      -o -name 'libhwy*.so*' -o -name 'libX11*.so*' -o -name 'libXext.so*' \
      -o -name 'libxcb*.so*' \) -print) | while read -r f; do
      f=$(chroot_realpath "$dir/${f#./}")
      [ -f "$root_fs$f" ] && echo "$f"
    done
  done | sort -u)

# Run in the namespace: cover the files, check that they are covered and that the modules come
# from the venv, and run the suite (also when that check failed). Arguments: the root file
# system (empty for this one's), the venv's python, an empty file, the number of files to
# cover, the files, then pytest's arguments. In a root file system, from the suite's directory
# there, chrooted with its /proc and /dev and a clean environment.
in_namespace() {
  local root=$1 python=$2 empty=$3 count=$4 f
  shift 4
  mount --make-rprivate /
  if [ -n "$root" ]; then
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
  fi
  for f in "${@:1:$count}"; do
    mount --bind "$empty" "$root$f"
    [ ! -s "$root$f" ] || { echo "test_wheels.sh: $f still visible" >&2; return 1; }
  done
  shift "$count"
  local here=${PWD#"$root"}
  run() {
    if [ -z "$root" ]; then "$@"; return; fi
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LC_ALL=C.UTF-8 \
      /bin/bash -c 'cd "$0" && exec "$@"' "$here" "$@"
  }
  local status=0
  run "$python" - "$count" <<'PY' || status=1
import pathlib, sys
import _dotmix, _rectmix, _sdlsurface, sdlsurface
venv = pathlib.Path(sys.prefix).resolve()
for m in (_dotmix, _rectmix, _sdlsurface, sdlsurface):
    assert venv in pathlib.Path(m.__file__).resolve().parents, m.__file__
print(f"modules from {venv}, {sys.argv[1]} system libraries hidden")
PY
  run "$python" -m pytest -q -p no:cacheprovider "$@" || { echo "pytest failed: exit $?"; status=1; }
  return $status
}

# left_out 3.X[t]: the test requirements that PyPI has no wheel of for that Python.
left_out() {
  case $1 in
    3.13t) echo pygame-ce opencv-python-headless mypy ;;   # mypy: its ast-serialize
    3.*t) echo pygame-ce opencv-python-headless ;;
  esac
}

status=0
for wheel in "${wheels[@]}"; do
  name=$(basename "$wheel")
  [[ $name =~ -cp3([0-9]+)-cp3[0-9]+(t?)- ]] || { echo "test_wheels.sh: $name is no CPython wheel" >&2; exit 1; }
  minor=3.${BASH_REMATCH[1]}${BASH_REMATCH[2]}
  # In a root file system: its directory, seen from inside as ${tmp#"$root_fs"}.
  tmp=$(mktemp -d ${root_fs:+-p "$root_fs/tmp"})
  trap 'rm -rf "$tmp"' EXIT
  start=$SECONDS
  venv_python=$tmp/venv/bin/python
  if [ -n "$root_fs" ]; then
    inside=${tmp#"$root_fs"}
    root_minor=$(chroot "$root_fs" /usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    [ "$root_minor" = "$minor" ] \
      || { echo "test_wheels.sh: $name is for Python $minor, $root_fs has $root_minor" >&2; exit 1; }
    echo "test_wheels.sh: $name in a fresh venv of $(. "$root_fs/etc/os-release" && echo "$PRETTY_NAME")'s $(chroot "$root_fs" /usr/bin/python3 -V), chrooted"
    cp -L /etc/resolv.conf "$root_fs/etc/resolv.conf"   # pip reaches PyPI from inside
    # The certificates this machine's pip trusts (a proxy's own, say), for pip in the root.
    cert=${PIP_CERT:-$(python3 -m pip config get global.cert 2>/dev/null || true)}
    root_cert=
    if [ -n "$cert" ] && [ -f "$cert" ]; then cp -L "$cert" "$tmp/cert.pem"; root_cert=$inside/cert.pem; fi
    cp "$wheel" "$tmp/"
    in_root /usr/bin/python3 -m venv "$inside/venv"
    in_root "$inside/venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip
    in_root "$inside/venv/bin/python" -m pip install -q --disable-pip-version-check "$inside/$name[test]"
    venv_python=$inside/venv/bin/python
  elif [[ $name == *_aarch64.whl && $(uname -m) != aarch64 ]]; then
    [ "$minor" = 3.11 ] || { echo "test_wheels.sh: no emulated Python $minor for $name" >&2; exit 1; }
    echo "test_wheels.sh: $name in a fresh venv of Debian's Python 3.11 for aarch64, emulated"
    scripts/aarch64_python.sh venv "$tmp/venv"
  else
    py=$(cpython "$minor")
    [ -n "$py" ] || { echo "test_wheels.sh: no Python $minor for $name" >&2; exit 1; }
    echo "test_wheels.sh: $name in a fresh venv of $("$py" -V)"
    "$py" -m venv "$tmp/venv"
  fi
  skip=$(left_out "$minor")
  if [ -n "$root_fs" ]; then :
  elif [ -z "$skip" ]; then
    "$tmp/venv/bin/python" -m pip install -q --disable-pip-version-check --prefer-binary "$wheel[test]"
  else
    # The wheel, then its test requirements but those.
    echo "test_wheels.sh: left out for Python $minor, which PyPI has no wheel of: $skip"
    "$tmp/venv/bin/python" -m pip install -q --disable-pip-version-check "$wheel"
    mapfile -t requires < <("$tmp/venv/bin/python" - $skip <<'PY'
import re, sys
from importlib.metadata import requires
skip = {re.sub(r"[-_.]+", "-", s).lower() for s in sys.argv[1:]}
for r in requires("blendmix"):
    req, _, marker = r.partition(";")
    name = re.sub(r"[-_.]+", "-", re.match(r"[\w.-]+", req).group()).lower()
    if re.search(r"extra\s*==\s*['\"]test['\"]", marker) and name not in skip:
        print(req.strip())
PY
)
    "$tmp/venv/bin/python" -m pip install -q --disable-pip-version-check --prefer-binary "${requires[@]}"
  fi
  mkdir "$tmp/suite"
  cp -r tests examples docs README.md pyproject.toml "$tmp/suite/"
  : > "$tmp/empty"
  set +e
  (cd "$tmp/suite" && unshare -m bash -c "set -euo pipefail; $(declare -f in_namespace); in_namespace \"\$@\"" \
     in_namespace "$root_fs" "$venv_python" "$tmp/empty" "${#hidden[@]}" "${hidden[@]}" \
     "${pytest_args[@]}") >"$tmp/log" 2>&1
  rc=$?
  # The control's failing suite stays in its log, lest its closing line be read as a result.
  [ $must_fail -eq 1 ] || cat "$tmp/log"
  set -e
  echo "test_wheels.sh: $name: exit $rc after $(( SECONDS - start ))s"
  if [ $must_fail -eq 1 ]; then
    # The control passes only if the suite failed and the loader refused a hidden library.
    if grep -q "^pytest failed" "$tmp/log" && grep -q "file too short" "$tmp/log"; then
      grep -m1 "file too short" "$tmp/log"
      echo "test_wheels.sh: control $name fails as it must: the suite needs a hidden library"
    else
      cat "$tmp/log"
      echo "test_wheels.sh: control $name did not fail on a hidden library" >&2
      status=1
    fi
  elif [ "$rc" -ne 0 ]; then
    status=1
  fi
  rm -rf "$tmp"
  trap - EXIT
done
exit $status
