"""The Python examples of the README and of the docs/ pages run as printed and print what their
comments say; the README's examples table names every example."""
import ast
import io
import os
import pathlib
import re
import subprocess
import sys
import tokenize

import pytest

from optional_peers import needs_pygame

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
PAGES = [README, *sorted((ROOT / "docs").glob("*.md"))]
BLOCKS = [(page.stem, i, code) for page in PAGES
          for i, code in enumerate(re.findall(r"```python\n(.*?)```", page.read_text(), re.S))]


def promised_output(code):
    """For each print(...) with a comment on its last line, the comment up to its first ': '."""
    comments = {t.start[0]: t.string[1:].strip()
                for t in tokenize.generate_tokens(io.StringIO(code).readline)
                if t.type == tokenize.COMMENT}
    calls = sorted((n for n in ast.walk(ast.parse(code)) if isinstance(n, ast.Call)
                    and isinstance(n.func, ast.Name) and n.func.id == "print"),
                   key=lambda n: n.lineno)
    return [comments[n.end_lineno].split(": ")[0] for n in calls if n.end_lineno in comments]


@pytest.mark.parametrize("code", [pytest.param(code, id=f"{page}-block{i}", marks=needs_pygame if "import pygame" in code else ())
                                  for page, i, code in BLOCKS])
def test_readme_example_prints_what_it_says(code, tmp_path):
    assert code.strip()
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", PYGAME_HIDE_SUPPORT_PROMPT="1")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            cwd=tmp_path, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == promised_output(code)


def test_the_pages_have_their_examples():
    """A folder left out of a copy of the checkout would leave its blocks untested, silently."""
    assert {page for page, _, _ in BLOCKS} >= {"README", "guide_numpy", "guide_pygame", "lowlevel"}


def test_the_readme_examples_table_names_every_example():
    text = README.read_text(encoding="utf-8")
    table = text[text.index("| file | what it shows |"):]
    table = table[:table.index("\n\n")]
    listed = re.findall(r"^\| `examples/([a-z_]+\.py)` \|", table, re.M)
    assert sorted(listed) == sorted(p.name for p in (ROOT / "examples").glob("*.py"))
