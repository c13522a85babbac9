#!/usr/bin/env python3
"""Runs the test suite against the installed package: copies tests/, examples/, docs/, README.md
and pyproject.toml (pytest's settings) of the checkout at PROJECT into a fresh temporary directory
and runs pytest there with this Python, so that only the installed modules can be imported, not
the checkout's. The wheel builds' test command (cibuildwheel), on every platform.

    python scripts/test_installed.py PROJECT [PYTEST_ARGS...]
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    project = Path(sys.argv[1]).resolve()
    # Windows may hold a file of the suite open a moment after pytest exits.
    keep_going = {"ignore_cleanup_errors": True} if sys.version_info >= (3, 10) else {}
    with tempfile.TemporaryDirectory(prefix="blendmix-suite-", **keep_going) as tmp:
        suite = Path(tmp)
        for folder in ("tests", "examples", "docs"):
            shutil.copytree(project / folder, suite / folder,
                            ignore=shutil.ignore_patterns("__pycache__"))
        for name in ("README.md", "pyproject.toml"):
            shutil.copy(project / name, suite / name)
        command = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *sys.argv[2:]]
        sys.exit(subprocess.run(command, cwd=suite).returncode)


if __name__ == "__main__":
    main()
