"""blendmix.runtime() and show_runtime(): the version, the row kernels in use and the others
this CPU runs, the Highway the build had, the CPUs threads= may use, the interpreter's GIL."""
import sys
from typing import List, Optional, TypedDict

from . import _blendmix
from ._version import __version__


class Highway(TypedDict):
    built_with: bool  # whether the build had Highway's vector kernels
    version: Optional[str]  # the Highway it was compiled with, None without


class Cpus(TypedDict):
    usable: int  # the CPUs this process may run on (its affinity mask)
    # threads="auto": none extra below auto_min_bytes of dst changed, then one per
    # auto_bytes_per_thread, at most auto_max_threads (here).
    auto_min_bytes: int
    auto_bytes_per_thread: int
    auto_max_threads: int


class FreeThreaded(TypedDict):
    build: bool  # a free-threaded interpreter (sysconfig's Py_GIL_DISABLED)
    gil_enabled: bool  # whether the GIL is on now (a free-threaded one may turn it on)


class Runtime(TypedDict):
    version: str
    kernels: str  # the row table in use: Highway's target ("AVX2") or "... (portable)"
    available: List[str]  # every table this CPU runs, best first: kernels is the first
    highway: Highway
    cpus: Cpus
    free_threaded: FreeThreaded


def runtime() -> Runtime:
    """What this build and this machine give the blends, as a dict (show_runtime() prints it).

    kernels: the row table every blit runs, the best this CPU runs: Highway's name of its
    instruction set ("AVX3", "AVX2", "NEON", ...), or a portable table, which a build without
    Highway has alone: "SSE2 (portable)" (x86-64), "reference (portable)" (the byte loops).
    available: every table this CPU runs, best first.
    """
    import sysconfig

    facts = _blendmix._runtime()
    usable = int(facts["usable_cpus"])
    is_gil_enabled = getattr(sys, "_is_gil_enabled", None)
    return Runtime(
        version=__version__,
        kernels=str(facts["kernels"]),
        available=[str(name) for name in facts["available"]],
        highway=Highway(built_with=facts["highway_version"] is not None,
                        version=facts["highway_version"]),
        cpus=Cpus(usable=usable, auto_min_bytes=int(facts["auto_min_bytes"]),
                  auto_bytes_per_thread=int(facts["auto_bytes_per_thread"]),
                  auto_max_threads=min(usable, int(facts["auto_thread_limit"]))),
        free_threaded=FreeThreaded(
            build=bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
            gil_enabled=bool(is_gil_enabled()) if is_gil_enabled is not None else True),
    )


def show_runtime() -> None:
    """Print runtime() (python -m blendmix prints the same).

    What to give with a report of a fault or of a speed: which row kernels ran, on how many
    CPUs, under which interpreter.
    """
    import pprint

    pprint.pprint(runtime(), sort_dicts=False)
