"""blendmix.runtime(), show_runtime() and python -m blendmix: what the build and this CPU give
the blends, and blit()'s docstring against the engine's own threads='auto' constants."""
import importlib.metadata
import pprint
import subprocess
import sys
import sysconfig

import blendmix
from blendmix import _blendmix

KiB, MiB = 1024, 1024 * 1024


def test_keys_and_types():
    info = blendmix.runtime()
    assert list(info) == ["version", "kernels", "available", "highway", "cpus", "free_threaded"]
    assert info["version"] == importlib.metadata.version("blendmix")
    assert isinstance(info["kernels"], str) and info["kernels"]
    assert info["available"] and all(isinstance(n, str) and n for n in info["available"])
    assert len(set(info["available"])) == len(info["available"])
    assert set(info["highway"]) == {"built_with", "version"}
    assert set(info["cpus"]) == {"usable", "auto_min_bytes", "auto_bytes_per_thread",
                                 "auto_max_threads"}
    assert all(type(v) is int and v >= 1 for v in info["cpus"].values())
    assert set(info["free_threaded"]) == {"build", "gil_enabled"}
    assert all(type(v) is bool for v in info["free_threaded"].values())


def test_kernels_is_the_best_available_and_the_byte_loops_are_last():
    info = blendmix.runtime()
    assert info["kernels"] == info["available"][0]
    assert info["available"][-1] == "reference (portable)"
    # The portable tables come after every Highway table.
    marks = ["(portable)" in name for name in info["available"]]
    assert marks == sorted(marks)


def test_this_build_has_highway_and_does_not_run_a_portable_table():
    """The suite's build has Highway (the portable build is checked by test_source_build.py);
    where a table of Highway's runs on this CPU, that is the one in use. (The sanitizer build
    compiles Highway's static target alone, which on x86-64 is the SSE2 table.)"""
    info = blendmix.runtime()
    assert info["highway"]["built_with"] is True
    version = info["highway"]["version"]
    assert version and all(part.isdigit() for part in version.split("."))
    assert info["kernels"] == info["available"][0]
    if any("portable" not in table for table in info["available"]):
        assert "portable" not in info["kernels"]


def test_cpus_and_free_threading_are_this_process():
    info = blendmix.runtime()
    import os
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    assert info["cpus"]["usable"] == usable
    assert info["cpus"]["auto_max_threads"] == min(usable, _blendmix._runtime()["auto_thread_limit"])
    assert info["free_threaded"]["build"] == bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    assert info["free_threaded"]["gil_enabled"] == gil


def test_affinity_narrows_the_cpus():
    """The count is the process's affinity mask, not the machine's CPUs."""
    import os
    if not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 2:
        import pytest
        pytest.skip("needs an affinity mask of two CPUs or more")
    code = ("import os, blendmix\n"
            "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:1])\n"
            "print(blendmix.runtime()['cpus']['usable'], blendmix.runtime()['cpus']['auto_max_threads'])\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["1", "1"]


def test_show_runtime_and_python_m_print_the_dict(capsys):
    blendmix.show_runtime()
    shown = capsys.readouterr().out
    assert shown == pprint.pformat(blendmix.runtime(), sort_dicts=False) + "\n"
    out = subprocess.run([sys.executable, "-m", "blendmix"], capture_output=True, text=True,
                         check=True)
    # Another process: the same but for nothing that varies between processes here.
    assert out.stdout == shown, out.stderr


def test_blit_docstring_states_the_auto_thread_constants():
    facts = _blendmix._runtime()
    assert facts["auto_min_bytes"] % MiB == 0 and facts["auto_bytes_per_thread"] % KiB == 0
    doc = " ".join(blendmix.blit.__doc__.split())
    stated = (f"none more below {facts['auto_min_bytes'] // MiB} MiB of dst changed, then one per "
              f"{facts['auto_bytes_per_thread'] // KiB} KiB, at most {facts['auto_thread_limit']})")
    assert stated in doc, doc
