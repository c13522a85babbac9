#!/usr/bin/env bash
# Sets the project up (scripts/setup.sh) and renders the showcase picture, showcase.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
.venv/bin/python examples/showcase.py "${1:-showcase.png}"
