"""ruff over the checkout's Python files, with the rules of pyproject.toml's [tool.ruff]."""
import os
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("ruff")
ROOT = pathlib.Path(__file__).resolve().parent.parent
PYPROJECT = ROOT / "pyproject.toml"
pytestmark = pytest.mark.skipif(not PYPROJECT.exists(), reason="needs the checkout's pyproject.toml")
# ruff runs as it would for a user: not under the sanitizer run's preloaded runtime.
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def ruff(*args, cwd=ROOT):
    return subprocess.run([sys.executable, "-m", "ruff", "check", "--no-cache", *args],
                          cwd=cwd, env=TOOL_ENV, capture_output=True, text=True, timeout=120)


def test_the_tree_passes():
    run = ruff(".")
    assert run.returncode == 0, run.stdout + run.stderr


# The configuration must still find what it is there for (a rule set emptied by mistake would
# pass every tree).
@pytest.mark.parametrize("source, code", [
    ("import os\n", "F401"),
    ("def f():\n    return undefined_name\n", "F821"),
    ("def f(x=[]):\n    return x\n", "B006"),
    ("try:\n    pass\nexcept:\n    pass\n", "E722"),
], ids=["unused import", "undefined name", "mutable default", "bare except"])
def test_the_rules_find_faults(tmp_path, source, code):
    bad = tmp_path / "bad.py"
    bad.write_text(source)
    run = ruff("--config", str(PYPROJECT), "--output-format", "concise", str(bad), cwd=tmp_path)
    assert run.returncode == 1, run.stdout + run.stderr
    assert code in run.stdout, run.stdout
