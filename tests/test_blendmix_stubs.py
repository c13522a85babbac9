"""blendmix's installed stub, generated from the module at build time, checks real use clean
under mypy --strict and pyright's strict mode and reports misuse under both; every function has
its docstring."""
import inspect
import pathlib
import subprocess
import sys

import pytest

import blendmix
from optional_peers import needs_mypy, needs_pygame
from stub_check import error_lines, mypy, pyright

# The user's code imports pygame-ce as well.
CHECKERS = pytest.mark.parametrize("checker", [
    pytest.param(mypy, id="mypy", marks=needs_mypy),
    pytest.param(pyright, id="pyright")])

# Every documented form of every argument, some of them read by run time only in later work
# (float coordinates, FRect, Vector2, ((x, y), (w, h)), generators, 3-int colours): the stub
# describes the interface as documented. Optional, not `X | None`: the checkers take the file
# for the Python that runs them, 3.9 among them.
GOOD = """
    from typing import Iterator, Optional

    import numpy as np
    import pygame
    import blendmix
    import sdlsurface

    screen = pygame.Surface((64, 48), pygame.SRCALPHA, 32)
    image = np.zeros((48, 64, 4), np.uint8)
    words = np.zeros((48, 64), np.uint32)
    sprite = np.full((8, 8, 4), 40, np.uint8)
    sdl = sdlsurface.Surface(8, 8)
    changed: tuple[int, int, int, int] = blendmix.blit(screen, sprite, (3, 4))
    blendmix.blit(image[10:, 10:], sdlsurface.Surface(4, 4), area=(0, 0, 2, 2), mode="max")
    blendmix.blit(memoryview(bytearray(64)).cast("B", (4, 4, 4)), screen, mode=blendmix.Mode.add_alpha,
                  alpha=128)
    blendmix.blits(image, sprite, np.zeros((5, 2), np.int32), [(0, 0, 4, 4)] * 5, mode="subtract")
    blendmix.blits(sdlsurface.Surface(8, 8), sprite, [(1, 2), (3, 4)], threads="auto")
    blendmix.blit(image, sprite, threads=4)
    hits: int = blendmix.points(image, [(1, 1), (2, 2)], 0xFF00FF00, mode="min")
    blendmix.points(screen, np.zeros((3, 2), np.int64), np.zeros(3, np.uint32))
    blendmix.points(image, [(0, 0)], (1, 2, 3, 4), mode=blendmix.Mode.multiply)
    name: str = blendmix.Mode.add.name

    # Pixels: arrays of either layout, buffers, surfaces, views of them; read-only sources.
    for dst in (image, words, bytearray(64), screen, screen.subsurface((0, 0, 4, 4)), sdl, sdl.view()):
        blendmix.blit(dst, sprite)
    blendmix.blit(image, b"\\0" * 64)
    blendmix.blit(image, memoryview(bytes(64)).cast("B", (4, 4, 4)))
    blendmix.blit(image, np.broadcast_to(sprite[:1], (8, 8, 4)))
    blendmix.blit(words, words[::2, 1:])

    # dest: pairs of Python or numpy ints or floats, pygame's Vector2, Rect and FRect, 4 numbers.
    for dest in ((3, 4), [3, 4], (1.5, -2.0), (np.int32(1), np.int64(2)), (np.float32(1), np.float64(2)),
                 pygame.Vector2(1, 2), pygame.Rect(1, 2, 3, 4), pygame.FRect(1, 2, 3, 4), (1, 2, 3, 4),
                 [1.0, 2.0, 3.0, 4.0]):
        blendmix.blit(image, sprite, dest)
    blendmix.blit(image, sprite, dest=(0, 0), area=None)
    # 1-D arrays of numbers, as dest and as positions and items' dest.
    blendmix.blit(image, sprite, np.array([1, 2]))
    blendmix.blit(image, sprite, dest=np.array([1.5, 2.0], np.float32))
    blendmix.blits(image, sprite, [np.array([1, 2]), np.array([3, 4], np.int16)])
    blendmix.blits(image, [(sprite, np.array([1, 2])), (sprite, np.array([3, 4]), (0, 0, 2, 2))])
    blendmix.points(image, [np.array([1, 2])], 1)

    # area: a Rect or FRect, (x, y, w, h), ((x, y), (w, h)), None.
    for area in (pygame.Rect(0, 0, 2, 2), pygame.FRect(0, 0, 2, 2), (0, 0, 2, 2), [0.5, 0, 2, 2],
                 ((0, 0), (2, 2)), ([0, 0], [2.5, 2]), None):
        blendmix.blit(image, sprite, area=area)

    # positions and areas: (N, 2) and (N, 4) arrays of ints or floats, iterables of either kind.
    def wave() -> Iterator[tuple[float, float]]:
        yield from ((i * 1.5, i) for i in range(4))
    for positions in (np.zeros((4, 2), np.int16), np.zeros((4, 2), np.float64), [(1, 2)] * 4, wave(),
                      [pygame.Rect(1, 2, 3, 4)] * 4, [pygame.Vector2(1, 2)] * 4, ([1, 2], [3.5, 4])):
        blendmix.blits(image, sprite, positions)
    for areas in (np.zeros((4, 4), np.int64), np.zeros((4, 4), np.float32), [(0, 0, 2, 2)] * 4,
                  [pygame.Rect(0, 0, 2, 2)] * 4, [((0, 0), (2, 2))] * 4, (r for r in [(0, 0, 1, 1)] * 4)):
        blendmix.blits(image, sprite, [(0, 0)] * 4, areas)
    blendmix.blits(image, sprite, [(0, 0)], [pygame.FRect(0, 0, 2, 2)], mode="add_alpha",
                   alpha=np.uint8(128), threads=2)

    # blits' changed rectangles: a list with changed=True, None with False or none, either with a bool.
    rects: list[tuple[int, int, int, int]] = blendmix.blits(image, sprite, [(1, 2)], changed=True)
    blendmix.blits(image, sprite, [(1, 2)], changed=False)
    flag = len(rects) > 1
    maybe: Optional[list[tuple[int, int, int, int]]] = blendmix.blits(image, sprite, [(1, 2)], changed=flag)

    # blits' sequence form: (src, dest) and (src, dest, area) items, sources of any kind, from
    # any iterable.
    blendmix.blits(screen, [(sprite, (1, 2)), (sdl, pygame.Vector2(3, 4), (0, 0, 2, 2)),
                            (screen.subsurface((0, 0, 4, 4)), (5.5, 6), None), (words, pygame.Rect(1, 2, 3, 4))])
    blendmix.blits(image, ((sprite, (i, i)) for i in range(3)), mode="over", alpha=[1, 2, 3], threads="auto")
    blendmix.blits(image, [(sprite, (0, 0), pygame.Rect(0, 0, 2, 2))], None, tint=[(1, 2, 3, 4)], keep_alpha=True)
    item_rects: list[tuple[int, int, int, int]] = blendmix.blits(image, [(sprite, (0, 0))], changed=True)

    # colours: one for all points, or one per point.
    for colour in (0x01020304, -1, np.uint32(5), np.int64(7), pygame.Color(1, 2, 3), pygame.Color("red"),
                   (1, 2, 3), [1, 2, 3, 4], b"\\x01\\x02\\x03\\x04", bytearray(4), memoryview(bytes(4))):
        blendmix.points(image, [(0, 0)], colour)
    for colours in ([(1, 2, 3, 4), (5, 6, 7, 8)], [pygame.Color(1, 2, 3), pygame.Color(4, 5, 6)],
                    [b"\\0\\0\\0\\0", bytearray(4)], (memoryview(bytes(4)), b"\\1\\1\\1\\1"),
                    np.zeros(2, np.uint32), np.zeros(2, np.int32), np.zeros(2, np.int8),
                    np.zeros(2, np.uint16),
                    np.zeros((2, 3), np.uint8), np.zeros((2, 4), np.uint8)):
        blendmix.points(image, [(0, 0), (1.5, 1)], colours)
    blendmix.points(screen, (p for p in [(1, 1)]), pygame.Color(1, 2, 3), mode="max")
    blendmix.points(sdl, (pygame.Vector2(1, 2) for _ in range(3)), 1)

    # Every mode by member and by name.
    for mode in blendmix.Mode:
        blendmix.blit(image, sprite, mode=mode, alpha=None)
    blendmix.blit(image, sprite, mode="add")
    blendmix.blit(image, sprite, mode="add_alpha", alpha=1)
    blendmix.blit(image, sprite, mode="subtract")
    blendmix.blit(image, sprite, mode="multiply")
    blendmix.blit(image, sprite, mode="min")
    blendmix.points(image, [(0, 0)], 1, mode="add")
    blendmix.points(image, [(0, 0)], 1, mode="subtract")
    blendmix.points(image, [(0, 0)], 1, mode="multiply")
    blendmix.points(image, [(0, 0)], 1, mode="max")

    # The aliases in a user's own annotations.
    def stamp(dst: blendmix.Target, src: blendmix.Source, at: blendmix.Position,
              area: Optional[blendmix.Area] = None, mode: blendmix.ModeName = "add",
              threads: blendmix.Threads = 1) -> blendmix.ChangedRect:
        return blendmix.blit(dst, src, at, area, mode=mode, threads=threads)

    def sprinkle(dst: blendmix.Target, where: blendmix.Positions, colours: blendmix.Colours,
                 one: blendmix.Colour, mode: blendmix.PointModeName, x: blendmix.Coordinate) -> int:
        return blendmix.points(dst, where, colours, mode=mode) + blendmix.points(dst, [(x, x)], one)

    def tiles(dst: blendmix.Target, src: blendmix.Source, where: blendmix.Positions,
              areas: blendmix.Areas) -> None:
        blendmix.blits(dst, src, where, areas)

    def scatter(dst: blendmix.Target, items: blendmix.BlitItems, one: blendmix.BlitItem) -> None:
        blendmix.blits(dst, items)
        blendmix.blits(dst, [one])

    scatter(image, [(sprite, (1, 2))], (sprite, (0, 0), None))
    stamp(image, sprite, (1, 2))
    sprinkle(image, [(1, 2)], 1, (1, 2, 3), "min", 2.5)
    tiles(screen, sprite, [(1, 2)], [(0, 0, 1, 1)])
    version: str = blendmix.__version__
    info = blendmix.runtime()
    kernels: str = info["kernels"]
    usable: int = info["cpus"]["usable"]
    highway: Optional[str] = info["highway"]["version"]
    blendmix.show_runtime()
"""

BAD = {
    "a misspelt mode": 'blendmix.blit(a, a, mode="ad")',
    "add_alpha as a point mode": 'blendmix.points(a, [(0, 0)], 1, mode="add_alpha")',
    "mode given by position": 'blendmix.blit(a, a, (0, 0), None, "add")',
    "a str position": 'blendmix.blit(a, a, ("1", 2))',
    "an int as the destination": "blendmix.blit(1, a)",
    "blits' result used": "x: int = blendmix.blits(a, a, [(0, 0)])",
    "the changed rectangle as an int": "y: int = blendmix.blit(a, a)",
    "alpha as a str": 'blendmix.blit(a, a, mode="add_alpha", alpha="1")',
    "threads as another str": 'blendmix.blit(a, a, threads="all")',
    "threads as a float": "blendmix.blits(a, a, [(0, 0)], threads=2.5)",
    "threads as a bool": "blendmix.blit(a, a, threads=True)",
    "blits' threads as a bool": "blendmix.blits(a, a, [(0, 0)], threads=False)",
    "the sequence form's threads as a bool": "blendmix.blits(a, [(a, (0, 0))], threads=True)",
    "fill's threads as a bool": "blendmix.fill(a, 1, threads=True)",
    "a str array as dest": "blendmix.blit(a, a, names)",
    "an object with an array interface only": "blendmix.blit(Interface(), a)",
    "a pygame surface's class, not a surface": "blendmix.blit(pygame.Surface, a)",
    "blits' positions as one pair": "blendmix.blits(a, a, (0, 0))",
    "blits' result with changed=True taken as None": "n: None = blendmix.blits(a, a, [(0, 0)], changed=True)",
    "blits' result with changed=False taken as a list": "r: list[tuple[int, int, int, int]] = blendmix.blits(a, a, [(0, 0)], changed=False)",
    "changed as an int": "blendmix.blits(a, a, [(0, 0)], changed=1)",
    "a sequence item without dest": "blendmix.blits(a, [(a,)])",
    "a sequence item with a str dest": 'blendmix.blits(a, [(a, "xy")])',
    "a sequence item of an int source": "blendmix.blits(a, [(1, (0, 0))])",
    "areas with the sequence form": "blendmix.blits(a, [(a, (0, 0))], None, [(0, 0, 1, 1)])",
    "the sequence form's result used": "z: int = blendmix.blits(a, [(a, (0, 0))])",
    "changed for blit": "blendmix.blit(a, a, changed=True)",
    "an int area": "blendmix.blit(a, a, area=3)",
    "a colour by name": 'blendmix.points(a, [(0, 0)], "red")',
    "a float colour": "blendmix.points(a, [(0, 0)], 1.5)",
    "per-point colours of floats": "blendmix.points(a, [(0, 0)], [1.5, 2.5])",
    "points' mode as a misspelt name": 'blendmix.points(a, [(0, 0)], 1, mode="maximum")',
    "an unknown keyword": "blendmix.points(a, [(0, 0)], 1, alpha=3)",
    "a name blendmix lacks": "blendmix.blot(a, a)",
    "runtime()'s kernels as an int": 'k: int = blendmix.runtime()["kernels"]',
    "a key runtime() lacks": 'blendmix.runtime()["kernel"]',
}

BAD_HEAD = """\
from typing import Any
import numpy as np
import pygame
import blendmix
class Interface:
    @property
    def __array_interface__(self) -> dict[str, Any]: return {}
a = np.zeros((2, 2, 4), np.uint8)
# Named: mypy takes an array made inside the call as whatever the parameter wants.
names = np.array(["1", "2"], np.str_)
"""


@needs_pygame
@CHECKERS
def test_real_use_checks_clean(tmp_path, checker):
    result = checker(tmp_path, GOOD)
    assert result.returncode == 0, result.stdout + result.stderr


@needs_pygame
@CHECKERS
def test_misuse_is_reported(tmp_path, checker):
    """All the misuses in one file, one a line: each line gets its error (one run a checker)."""
    result = checker(tmp_path, BAD_HEAD + "\n".join(BAD.values()) + "\n")
    first = BAD_HEAD.count("\n") + 1
    flagged = error_lines(checker, result)
    missed = [name for i, name in enumerate(BAD, first) if i not in flagged]
    stray = sorted(i for i in flagged if i < first)
    assert result.returncode == 1 and not missed and not stray, (missed, stray, result.stdout)


def test_stub_and_marker_are_installed_beside_the_module():
    package = pathlib.Path(blendmix.__file__).parent
    assert (package / "py.typed").exists()
    stub = (package / "_blendmix.pyi").read_text()
    for name in blendmix.__all__:
        if getattr(blendmix, name).__module__ == "blendmix._blendmix":
            assert f"def {name}(" in stub or f"class {name}(" in stub, name


@pytest.mark.parametrize("name", blendmix.__all__)
def test_every_name_has_its_docstring(name):
    doc = inspect.getdoc(getattr(blendmix, name))
    assert doc and len(doc.splitlines()) > 1, name


def test_the_aliases_import_at_run_time_without_numpy_or_pygame():
    """The aliases are names of blendmix at run time too, and importing blendmix (them included)
    imports neither numpy nor pygame, which only type checkers resolve."""
    code = ("import sys\n"
            "from blendmix import Area, Areas, BlitItem, BlitItems, ChangedRect, Colour, Colours, Coordinate, ModeName, "
            "PointModeName, Position, Positions, Source, Target, Threads\n"
            "def f(dst: Target, at: Position = (0, 0)) -> ChangedRect: ...\n"
            "print(sorted({'numpy', 'pygame'} & set(sys.modules)))\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[]", out.stdout + out.stderr


def test_the_mode_literals_name_every_mode_and_alias():
    """ModeName takes every mode's name and further name, PointModeName those that points()
    takes, as the build reads them from the rule list."""
    import typing

    import numpy as np

    def names(t):
        out = set()
        for arg in typing.get_args(t):
            out |= set(typing.get_args(arg)) if typing.get_origin(arg) is typing.Literal else {arg}
        return out

    modes = {m.name for m in blendmix.Mode} | {"darken", "lighten"}
    assert names(blendmix.ModeName) == modes
    d = np.zeros((1, 1, 4), np.uint8)
    pointed = set()
    for name in modes:
        try:
            blendmix.points(d, [(0, 0)], 0, mode=name)
            pointed.add(name)
        except ValueError:
            pass
    assert set(typing.get_args(blendmix.PointModeName)) == pointed
