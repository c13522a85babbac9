"""The source build's configure step: what it says when the SDL 1.2 headers are missing, and
which SWIG it takes: that of the build's own Python environment before one on PATH, and none
older than 4.2. Runs CMake on the checkout (skipped where there is none: the wheel test runs a
copy of the tests); real SWIG releases from PyPI in venvs of their own."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
pytestmark = [
    pytest.mark.skipif(not (ROOT / "CMakeLists.txt").exists(), reason="needs the source checkout"),
    pytest.mark.skipif(shutil.which("cmake") is None, reason="needs cmake"),
]
BIN = "Scripts" if os.name == "nt" else "bin"
# The tools run as they would for a user: not under the sanitizer run's preloaded runtime.
TOOL_ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "SWIG_EXECUTABLE")}
# The venvs below hold SWIG alone; the front door's nanobind comes from the tests' own Python.
try:
    import nanobind
    NANOBIND = [f"-Dnanobind_DIR={nanobind.cmake_dir()}"]
except ImportError:
    NANOBIND = []


def configure(build, python, path_first=None, **env):
    environ = dict(TOOL_ENV, **env)
    if path_first:
        environ["PATH"] = os.pathsep.join([str(path_first), environ["PATH"]])
    run = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                          f"-DPython_EXECUTABLE={python}", *NANOBIND],
                         capture_output=True, text=True, env=environ, timeout=600)
    # CMake wraps long messages; compare them with the line breaks undone.
    return run.returncode, " ".join((run.stdout + run.stderr).split())


@pytest.fixture(scope="module")
def envs(tmp_path_factory):
    """Venvs that are never activated: one with SWIG 4.1, one with 4.2-4.3, one without."""
    made = {}
    for name, requirement in [("old", "swig==4.1.1"), ("new", "swig>=4.2,<4.4"), ("bare", None)]:
        where = tmp_path_factory.mktemp(name)
        subprocess.run([sys.executable, "-m", "venv", *([] if requirement else ["--without-pip"]),
                        str(where)], check=True, env=TOOL_ENV)
        python = where / BIN / "python"
        if requirement:
            subprocess.run([str(python), "-m", "pip", "install", "-q", "--disable-pip-version-check",
                            requirement], check=True, env=TOOL_ENV)
        made[name] = python
    return made


def test_missing_sdl_names_the_packages(tmp_path):
    empty = tmp_path / "pkgconfig"
    empty.mkdir()
    code, out = configure(tmp_path / "build", sys.executable,
                          PKG_CONFIG_LIBDIR=str(empty), PKG_CONFIG_PATH="")
    assert code != 0
    assert "SDL 1.2 development files not found" in out
    for package in ["Debian/Ubuntu libsdl1.2-dev", "Fedora sdl12-compat-devel",
                    "Homebrew sdl12-compat"]:
        assert package in out


@pytest.mark.parametrize("python,on_path,result", [
    # The build environment's SWIG wins over an older one on PATH.
    ("new", "old", r"SWIG 4\.[23]\.[0-9]+: {new}"),
    # Without SWIG in the environment PATH's is taken, and 4.1 is refused.
    ("bare", "old", r"SWIG 4\.1\.1 \({old}\) is older than 4\.2"),
    ("bare", "new", r"SWIG 4\.[23]\.[0-9]+: {new}"),
    # The environment's own SWIG too old: refused, not passed over for PATH's.
    ("old", "new", r"SWIG 4\.1\.1 \({old}\) is older than 4\.2"),
])
def test_swig_of_the_build_environment(envs, tmp_path, python, on_path, result):
    scripts = {name: str(p.parent / "swig") for name, p in envs.items()}
    code, out = configure(tmp_path / "build", envs[python], path_first=envs[on_path].parent)
    expected = result.format(**{k: re.escape(v) for k, v in scripts.items()})
    assert re.search(expected, out), out[-2000:]
    assert (code == 0) == ("older" not in result)
