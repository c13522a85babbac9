"""The extension modules load in a fresh interpreter and expose exactly their functions."""
import subprocess
import sys

import pytest

RECTMIX = ["_rectmix_bound", "rectmix_add", "rectmix_add_alpha", "rectmix_subtract",
           "rectmix_multiply", "rectmix_min", "rectmix_max"]


def run(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout


def test_rectmix_alone_in_fresh_interpreter():
    out = run("import _rectmix; print(sorted(n for n in dir(_rectmix) if not n.startswith('__')))")
    assert out.strip() == str(sorted(RECTMIX))


@pytest.mark.parametrize("name", RECTMIX)
def test_functions_have_no_docstring(name):
    import _rectmix
    assert getattr(_rectmix, name).__doc__ is None


@pytest.mark.parametrize("first,second", [("_rectmix", "sdlsurface"), ("sdlsurface", "_rectmix")])
def test_pointer_objects_shared_in_either_import_order(first, second):
    # Whichever module joins the shared type table first, the other's pointers are accepted.
    out = run(f"""
import sys
import {first}, {second}
s = sdlsurface.Surface(1, 1)
s.fill(bytes([1, 2, 3, 4]))
_rectmix.rectmix_add(s, None, s, None)
print(list(s.tobytes()))
print(sorted(n for n in vars(sys.modules["swig_runtime_data4"]) if n.startswith("type_pointer")))
""")
    assert out.splitlines() == ["[2, 4, 6, 8]", "['type_pointer_capsule']"]


@pytest.mark.parametrize("how", [["-W", "error"], ["-W", "error::DeprecationWarning"]])
@pytest.mark.parametrize("module", ["sdlsurface", "_rectmix", "_dotmix"])
def test_imports_where_warnings_are_errors(module, how):
    # The runtime's types once failed to be made on a warning, and start-up (or exit) used
    # the null type.
    code = f"import {module}, sdlsurface, _rectmix; s = sdlsurface.Surface(1, 1); " \
           "_rectmix.rectmix_add(s, None, s, None); print('ok')"
    out = subprocess.run([sys.executable, *how, "-c", code], capture_output=True, text=True,
                         timeout=60)
    assert (out.returncode, out.stdout.strip()) == (0, "ok"), out.stderr[-2000:]


def test_imports_with_pythonwarnings_error():
    import os
    out = subprocess.run([sys.executable, "-c", "import sdlsurface, _dotmix, _rectmix"],
                         capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYTHONWARNINGS="error"))
    assert out.returncode == 0, out.stderr[-2000:]
