"""The installed type stubs are found by mypy and describe the modules as they are."""
import ast
import pathlib

import pytest

import _dotmix
import _rectmix
import sdlsurface
from optional_peers import needs_mypy
from stub_check import mypy

GOOD = """
    import numpy as np
    import _dotmix
    import _rectmix
    import sdlsurface

    a = np.zeros((2, 2, 4), np.uint8)
    dst: sdlsurface.Surface = sdlsurface.from_buffer(a)
    src = sdlsurface.Surface(2, 2)
    _rectmix.rectmix_add(src, None, dst, sdlsurface.Rect(1, 1))
    clipped: int = _rectmix._rectmix_bound(src, None, dst, None, sdlsurface.Rect(), sdlsurface.Rect())
    width: int = dst.width + dst.clip_rect().w
    pixels = np.asarray(dst.view())
    _dotmix.dotmix_max(dst, sdlsurface.Uint32(0xFFFFFFFF), sdlsurface.Sint16(1), sdlsurface.Sint16(0))
"""

BAD = {
    "a surface argument given as an int": "_rectmix.rectmix_add(1, None, sdlsurface.Surface(1, 1), None)",
    "a missing argument": "_rectmix.rectmix_max(sdlsurface.Surface(1, 1), None, sdlsurface.Surface(1, 1))",
    "the clip query's result taken as a str": "s: str = _rectmix._rectmix_bound(None, None, sdlsurface.Surface(1, 1), None, sdlsurface.Rect(), sdlsurface.Rect())",
    "a read-only attribute written": "sdlsurface.Surface(1, 1).width = 3",
    "a plain int as the colour": "_dotmix.dotmix_add(sdlsurface.Surface(1, 1), 7, sdlsurface.Sint16(), sdlsurface.Sint16())",
}


@needs_mypy
def test_correct_use_checks_clean(tmp_path):
    result = mypy(tmp_path, GOOD)
    assert result.returncode == 0, result.stdout + result.stderr


@needs_mypy
@pytest.mark.parametrize("line", BAD.values(), ids=BAD.keys())
def test_misuse_is_reported(tmp_path, line):
    result = mypy(tmp_path, "import _dotmix\nimport _rectmix\nimport sdlsurface\n" + line + "\n")
    assert result.returncode == 1 and "user.py:4: error:" in result.stdout, result.stdout + result.stderr


def test_stubs_name_every_function_and_give_each_a_docstring():
    for module in (_rectmix, _dotmix, sdlsurface):
        stub = pathlib.Path(module.__file__).parent / (module.__name__ + "-stubs") / "__init__.pyi"
        tree = ast.parse(stub.read_text())
        functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
        public = {n for n in dir(module) if callable(getattr(module, n)) and not n.startswith("__")
                  and not isinstance(getattr(module, n), type) and not n.startswith("_swig")}
        if module is sdlsurface:
            public = {n for n in public if not n.startswith("_")}
        assert public <= set(functions), public - set(functions)
        for name, node in functions.items():
            assert ast.get_docstring(node), name
