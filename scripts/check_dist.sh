#!/usr/bin/env bash
# Builds the sdist and, from it, the wheel in a temporary directory, installs the wheel into a
# fresh venv and imports the three modules there, outside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 -m venv "$tmp/tools"
"$tmp/tools/bin/python" -m pip install -q --disable-pip-version-check build
"$tmp/tools/bin/python" -m build --outdir "$tmp/dist" . >/dev/null
ls "$tmp/dist"
python3 -m venv "$tmp/fresh"
"$tmp/fresh/bin/python" -m pip install -q --disable-pip-version-check "$tmp"/dist/*.whl
cd "$tmp"
"$tmp/fresh/bin/python" - <<'PY'
import _dotmix, _rectmix, sdlsurface

dst = sdlsurface.from_buffer(bytearray(16), 2, 2)
src = sdlsurface.Surface(2, 2)
src.fill(bytes([1, 2, 3, 4]))
_rectmix.rectmix_add(src, None, dst, None)
_dotmix.dotmix_add(dst, sdlsurface.Uint32(0x01010101), sdlsurface.Sint16(0), sdlsurface.Sint16(0))
assert dst.get_pixel(0, 0) == bytes([2, 3, 4, 5]) and dst.get_pixel(1, 1) == bytes([1, 2, 3, 4])
print("the wheel works:", _rectmix.__file__)
PY
