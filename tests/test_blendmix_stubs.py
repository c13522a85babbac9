"""blendmix's installed stub, generated from the module at build time, checks real use clean
under mypy --strict and reports misuse; every function has its docstring."""
import inspect
import pathlib

import pytest

import blendmix
from stub_check import mypy

GOOD = """
    import numpy as np
    import pygame
    import blendmix
    import sdlsurface

    screen = pygame.Surface((64, 48), pygame.SRCALPHA, 32)
    image = np.zeros((48, 64, 4), np.uint8)
    sprite = np.full((8, 8, 4), 40, np.uint8)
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
"""

BAD = {
    "a misspelt mode": 'blendmix.blit(a, a, mode="ad")',
    "add_alpha as a point mode": 'blendmix.points(a, [(0, 0)], 1, mode="add_alpha")',
    "mode given by position": 'blendmix.blit(a, a, (0, 0), None, "add")',
    "a str position": 'blendmix.blit(a, a, ("0", 1))',
    "an int as the destination": "blendmix.blit(1, a)",
    "blits' result used": "x: int = blendmix.blits(a, a, [(0, 0)])",
    "the changed rectangle as an int": "y: int = blendmix.blit(a, a)",
    "alpha as a str": 'blendmix.blit(a, a, mode="add_alpha", alpha="1")',
    "threads as another str": 'blendmix.blit(a, a, threads="all")',
    "threads as a float": "blendmix.blits(a, a, [(0, 0)], threads=2.5)",
}


def test_real_use_checks_clean(tmp_path):
    result = mypy(tmp_path, GOOD)
    assert result.returncode == 0, result.stdout + result.stderr


def test_misuse_is_reported(tmp_path):
    """All the misuses in one file, one a line: each line gets its error (one mypy run)."""
    head = "import numpy as np\nimport blendmix\na = np.zeros((2, 2, 4), np.uint8)\n"
    result = mypy(tmp_path, head + "\n".join(BAD.values()) + "\n")
    first = head.count("\n") + 1
    missed = [name for i, name in enumerate(BAD, first) if f"user.py:{i}: error:" not in result.stdout]
    assert result.returncode == 1 and not missed, (missed, result.stdout)


def test_stub_and_marker_are_installed_beside_the_module():
    package = pathlib.Path(blendmix.__file__).parent
    assert (package / "py.typed").exists()
    stub = (package / "_blendmix.pyi").read_text()
    for name in blendmix.__all__:
        assert f"def {name}(" in stub or f"class {name}(" in stub, name


@pytest.mark.parametrize("name", blendmix.__all__)
def test_every_name_has_its_docstring(name):
    doc = inspect.getdoc(getattr(blendmix, name))
    assert doc and len(doc.splitlines()) > 1, name
