"""The source build's configure step: what it says when the SDL 1.2 headers are missing,
which SWIG it takes (that of the build's own Python environment before one on PATH, and none
older than 4.2), what it does without a usable Highway; and the front door built without
Highway. Runs CMake on the checkout (skipped where there is none: the wheel test runs a
copy of the tests); real SWIG releases from PyPI in venvs of their own."""
import json
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import blendmix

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


def configure(build, python, path_first=None, defines=(), **env):
    environ = dict(TOOL_ENV, **env)
    if path_first:
        environ["PATH"] = os.pathsep.join([str(path_first), environ["PATH"]])
    run = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                          f"-DPython_EXECUTABLE={python}", *NANOBIND, *defines],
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


def core_configure(build, *defines):
    """The core alone (no Python, SWIG or SDL needed), where Highway is looked for; without a
    pinned Highway source unless one is given."""
    if not any(d.startswith("-DBLENDMIX_HIGHWAY_SOURCES=") for d in defines):
        defines += (f"-DBLENDMIX_HIGHWAY_SOURCES={build}-no-sources",)
    run = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DBLENDMIX_BINDINGS=OFF",
                          *defines], capture_output=True, text=True, env=TOOL_ENV, timeout=600)
    return run.returncode, " ".join((run.stdout + run.stderr).split())


@pytest.fixture
def headerless_highway(tmp_path):
    """A Highway package config as a split -dev package half removed leaves it: the target
    is there, its headers are not. This machine's own Highway headers may be on the
    compiler's path, so the target's include directory comes first with a foreach_target.h
    that includes a file that is not there, the compiler's error of a missing header."""
    where = tmp_path / "hwy"
    (where / "include" / "hwy").mkdir(parents=True)
    (where / "include" / "hwy" / "foreach_target.h").write_text('#include "hwy/not_installed.h"\n')
    (where / "hwyConfig.cmake").write_text(
        "add_library(hwy::hwy INTERFACE IMPORTED)\n"
        f'set_target_properties(hwy::hwy PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "{(where / "include").as_posix()}")\n')
    (where / "hwyConfigVersion.cmake").write_text(
        'set(PACKAGE_VERSION "1.0.3")\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n')
    return f"-Dhwy_DIR={where.as_posix()}"


def test_highway_without_headers_builds_the_portable_kernels(tmp_path, headerless_highway):
    build = tmp_path / "build"
    code, out = core_configure(build, headerless_highway)
    assert code == 0, out[-2000:]
    assert "is installed, but its headers (hwy/foreach_target.h, hwy/highway.h) cannot be compiled with" in out
    assert "the blitters use the portable row kernels" in out
    assert "nor is the pinned source at hand: no pinned Highway source in" in out
    run = subprocess.run(["cmake", "--build", str(build), "--target", "kernels", "-j2"],
                         capture_output=True, text=True, env=TOOL_ENV, timeout=600)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]


@pytest.mark.parametrize("defines,fails", [
    # A pip build's output shows only when it fails: there no Highway stops the build ...
    (["-DSKBUILD=2"], True),
    # ... unless the portable kernels are asked for; a plain CMake build warns and goes on.
    (["-DSKBUILD=2", "-DBLENDMIX_HIGHWAY=OFF"], False),
    ([], False),
    # ON requires Highway anywhere.
    (["-DBLENDMIX_HIGHWAY=ON"], True),
])
def test_a_build_without_highway_says_so(tmp_path, headerless_highway, defines, fails):
    code, out = core_configure(tmp_path / "build", headerless_highway, *defines)
    assert (code != 0) == fails, out[-2000:]
    if fails:
        assert "pip install . -C cmake.define.BLENDMIX_HIGHWAY=OFF" in out
        assert "libhwy-dev" in out
    elif "-DBLENDMIX_HIGHWAY=OFF" in defines:
        assert "BLENDMIX_HIGHWAY=OFF: the portable row kernels alone" in out
    else:
        assert "the blitters use the portable row kernels" in out


def test_a_build_without_highway_reports_portable_kernels(tmp_path, envs):
    """The front door module built with BLENDMIX_HIGHWAY=OFF (about 20 s on two cores): it
    runs the portable tables, says so, and blends the bytes this suite's build does. SWIG from
    a venv of its own: the tests' Python may have none (the sanitizer run's)."""
    build = tmp_path / "build"
    swig = envs["new"].parent / ("swig.exe" if os.name == "nt" else "swig")
    code, out = configure(build, sys.executable,
                          defines=["-DBLENDMIX_HIGHWAY=OFF", f"-DSWIG_EXECUTABLE={swig}"])
    assert code == 0, out[-2000:]
    run = subprocess.run(["cmake", "--build", str(build), "--target", "_blendmix", "-j2"],
                         capture_output=True, text=True, env=TOOL_ENV, timeout=600)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    code = ("import json, numpy as np, blendmix\n"
            "d = np.arange(64 * 64 * 4, dtype=np.uint32).astype(np.uint8).reshape(64, 64, 4)\n"
            "s = d[::-1, ::-1].copy()\n"
            "blendmix.blit(d, s, (3, 5), mode='over')\n"
            "print(json.dumps([blendmix.runtime(), bytes(d).hex()]))\n")
    env = dict(TOOL_ENV, PYTHONPATH=str(build / "package"))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    info, blended = json.loads(run.stdout)
    assert info["highway"] == {"built_with": False, "version": None}
    portable = ["reference (portable)"]
    if platform.machine().lower() in ("x86_64", "amd64"):
        portable.insert(0, "SSE2 (portable)")
    assert info["available"] == portable and info["kernels"] == portable[0]
    d = np.arange(64 * 64 * 4, dtype=np.uint32).astype(np.uint8).reshape(64, 64, 4)
    blendmix.blit(d, d[::-1, ::-1].copy(), (3, 5), mode="over")
    assert blended == bytes(d).hex()
    shown = subprocess.run([sys.executable, "-m", "blendmix"], capture_output=True, text=True,
                           env=env, cwd=tmp_path)
    assert f"'kernels': '{portable[0]}'" in shown.stdout, shown.stderr


PINNED = sorted((ROOT / "build" / "deps" / "src").glob("highway_*.tar.*"))
needs_pinned_highway = pytest.mark.skipif(
    len(PINNED) != 2, reason="needs the pinned Highway source (scripts/static_deps.sh --fetch)")


@needs_pinned_highway
def test_without_a_usable_highway_the_pinned_source_is_built(tmp_path, headerless_highway):
    sources = tmp_path / "src"
    sources.mkdir()
    for path in PINNED:
        shutil.copy(path, sources)
    build = tmp_path / "build"
    code, out = core_configure(build, headerless_highway, f"-DBLENDMIX_HIGHWAY_SOURCES={sources}",
                               "-DSKBUILD=2")
    assert code == 0, out[-2000:]
    assert "Highway 1.0.3 (built from the pinned source): vector row kernels" in out
    prefix = build / "bundled-highway" / "prefix"
    assert (prefix / "include" / "hwy" / "foreach_target.h").exists()
    assert list((prefix / "lib").glob("*hwy.*"))
    # The kernels compile against it, not against an installed Highway.
    flags = (build / "CMakeFiles" / "kernels.dir" / "flags.make").read_text()
    assert "BLENDMIX_HIGHWAY=1" in flags and str(prefix / "include") in flags
    # Built once: a second configure takes what the first built.
    code, out = core_configure(build, f"-DBLENDMIX_HIGHWAY_SOURCES={sources}")
    assert code == 0 and "building the pinned source" not in out, out[-2000:]


@needs_pinned_highway
def test_a_source_package_other_than_the_pinned_one_is_not_built(tmp_path, headerless_highway):
    sources = tmp_path / "src"
    sources.mkdir()
    for path in PINNED:
        (sources / path.name).write_bytes(path.read_bytes() + b"\0")
    code, out = core_configure(tmp_path / "build", headerless_highway,
                               f"-DBLENDMIX_HIGHWAY_SOURCES={sources}")
    assert code == 0, out[-2000:]
    assert "is not the pinned source (scripts/static_deps.sh)" in out
    assert "the blitters use the portable row kernels" in out
