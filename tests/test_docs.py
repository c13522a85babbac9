"""The documentation's API page against the installed stub, and the benchmarks' tables each in the
one page its script writes."""
import ast
import inspect
import pathlib
import re

import pytest

import blendmix
from blendmix import _blendmix

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
STUB = pathlib.Path(blendmix.__file__).parent / "_blendmix.pyi"


def stub_names():
    """The names the installed stub defines, less private ones."""
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    return {node.name for node in tree.body
            if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and not node.name.startswith("_")}


def test_the_api_page_documents_every_name_of_the_stub():
    page = (DOCS / "api.md").read_text(encoding="utf-8")
    documented = set(re.findall(r"^\.\. auto(?:function|class):: blendmix\.(\w+)", page, re.M))
    assert documented == set(blendmix.__all__)
    # Every name of the stub, and the rest the package's own Python functions (runtime()).
    assert stub_names() <= documented
    for name in documented - stub_names():
        assert getattr(blendmix, name).__module__.startswith("blendmix._"), name


def test_the_stub_and_the_module_take_the_same_parameters():
    """What autodoc shows (the module's signature) is what the stub's overloads take."""
    params = {}
    for node in ast.parse(STUB.read_text(encoding="utf-8")).body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            a = node.args
            params.setdefault(node.name, set()).update(
                x.arg for x in a.posonlyargs + a.args + a.kwonlyargs)
    assert params
    for name, stubbed in params.items():
        assert set(inspect.signature(getattr(_blendmix, name)).parameters) == stubbed, name


@pytest.mark.skipif(not (ROOT / "bench").exists(), reason="needs the source checkout")
def test_every_bench_table_lives_in_the_one_page_its_script_writes():
    pages = [ROOT / "README.md", *DOCS.glob("*.md")]
    markers = set()
    for script in (ROOT / "bench").glob("*.py"):
        markers.update(re.findall(r'"(<!-- [\w ]+: (?:begin|end) -->)"', script.read_text()))
    assert markers and {m.replace("begin", "end") for m in markers if "begin" in m} <= markers
    for marker in markers:
        # A page may include another's table ({include} ... :start-after: marker): not a copy.
        holders = [p.name for p in pages
                   if re.search(r"(?<!:start-after: )(?<!:end-before: )" + re.escape(marker),
                                p.read_text(encoding="utf-8"))]
        assert len(holders) == 1, (marker, holders)
