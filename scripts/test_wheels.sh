#!/usr/bin/env bash
# Tests wheels as a user gets them. For each wheel: a fresh venv of the wheel's CPython, `pip
# install` of the wheel with its test extras, and the test suite run from a copy of tests/,
# examples/ and README.md in a temporary directory, so that only the installed modules can be
# imported. It runs in a private mount namespace (unshare -m) in which every file of the
# system's SDL 1.2, Highway and X11 libraries is covered by an empty file: a module that needs
# one fails to load. Nothing outside the namespace changes.
#   scripts/test_wheels.sh [WHEEL...]         default: this machine's wheels in dist/
# An aarch64 wheel on x86-64 is tested with Debian's CPython 3.11 for aarch64 under emulation
# (scripts/aarch64_python.sh), which takes many times longer.
#   scripts/test_wheels.sh --must-fail WHEEL  the control: WHEEL needs a hidden library, and
#                                             the run must fail because the loader refuses it
# Arguments after -- go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/cpython.sh

must_fail=0
wheels=() pytest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --must-fail) must_fail=1 ;;
    --) shift; pytest_args=("$@"); break ;;
    *) wheels+=("$(realpath "$1")") ;;
  esac
  shift
done
if [ ${#wheels[@]} -eq 0 ]; then
  mapfile -t wheels < <(ls "$root"/dist/blendmix-*-manylinux*_"$(uname -m)".whl 2>/dev/null | sort -V)
fi
[ ${#wheels[@]} -gt 0 ] || { echo "test_wheels.sh: no wheels (scripts/build_wheels.sh makes them)" >&2; exit 1; }

# The files to hide: the system's SDL 1.2, Highway and X11 (and xcb) libraries, each once.
mapfile -t hidden < <(
  for dir in /lib /usr/lib /usr/local/lib /lib64 /usr/lib64 /usr/lib/*-linux-gnu; do
    [ -d "$dir" ] || continue
    find -L "$dir" -maxdepth 1 -type f \( -name 'libSDL-1.2.so*' -o -name 'libSDL.so*' \
      -o -name 'libhwy*.so*' -o -name 'libX11*.so*' -o -name 'libXext.so*' \
      -o -name 'libxcb*.so*' \) -exec realpath {} + 2>/dev/null
  done | sort -u)

# Run in the namespace: cover the files, check that they are covered and that the modules come
# from the venv, and run the suite (also when that check failed). Arguments: the venv's python, an empty file, the number of
# files to cover, the files, then pytest's arguments.
in_namespace() {
  local python=$1 empty=$2 count=$3 f
  shift 3
  mount --make-rprivate /
  for f in "${@:1:$count}"; do
    mount --bind "$empty" "$f"
    [ ! -s "$f" ] || { echo "test_wheels.sh: $f still visible" >&2; return 1; }
  done
  shift "$count"
  local status=0
  "$python" - "$count" <<'PY' || status=1
import pathlib, sys
import _dotmix, _rectmix, _sdlsurface, sdlsurface
venv = pathlib.Path(sys.prefix).resolve()
for m in (_dotmix, _rectmix, _sdlsurface, sdlsurface):
    assert venv in pathlib.Path(m.__file__).resolve().parents, m.__file__
print(f"modules from {venv}, {sys.argv[1]} system libraries hidden")
PY
  "$python" -m pytest -q -p no:cacheprovider "$@" || { echo "pytest failed: exit $?"; status=1; }
  return $status
}

status=0
for wheel in "${wheels[@]}"; do
  name=$(basename "$wheel")
  [[ $name =~ -cp3([0-9]+)- ]] || { echo "test_wheels.sh: $name is no CPython wheel" >&2; exit 1; }
  minor=3.${BASH_REMATCH[1]}
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  start=$SECONDS
  if [[ $name == *_aarch64.whl && $(uname -m) != aarch64 ]]; then
    [ "$minor" = 3.11 ] || { echo "test_wheels.sh: no emulated Python $minor for $name" >&2; exit 1; }
    echo "test_wheels.sh: $name in a fresh venv of Debian's Python 3.11 for aarch64, emulated"
    scripts/aarch64_python.sh venv "$tmp/venv"
  else
    py=$(cpython "$minor")
    [ -n "$py" ] || { echo "test_wheels.sh: no Python $minor for $name" >&2; exit 1; }
    echo "test_wheels.sh: $name in a fresh venv of $("$py" -V)"
    "$py" -m venv "$tmp/venv"
  fi
  "$tmp/venv/bin/python" -m pip install -q --disable-pip-version-check "$wheel[test]"
  mkdir "$tmp/suite"
  cp -r tests examples README.md pyproject.toml "$tmp/suite/"
  : > "$tmp/empty"
  set +e
  (cd "$tmp/suite" && unshare -m bash -c "set -euo pipefail; $(declare -f in_namespace); in_namespace \"\$@\"" \
     in_namespace "$tmp/venv/bin/python" "$tmp/empty" "${#hidden[@]}" "${hidden[@]}" \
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
