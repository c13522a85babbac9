#!/usr/bin/env bash
# Sets the project up (scripts/setup.sh) and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
.venv/bin/python -m pytest -q "$@"
