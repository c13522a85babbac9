"""The extension modules load in a fresh interpreter and expose exactly their functions; the
blend modules and the companion module share one SWIG type table in any import order, also
where warnings are errors; the blend modules take the companion's capsules at import, refuse a
module in its place, and keep what they took whatever is done to the companion after."""
import itertools
import os
import subprocess
import sys

import pytest

from hostile_objects import TAMPERING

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


def test_dotmix_alone_exposes_only_its_functions():
    code = "import sys, _dotmix; print(sorted(n for n in dir(_dotmix) if not n.startswith('__')));" \
           "print(sorted(m for m in sys.modules if m.startswith(('_rectmix', 'sdlsurface', '_sdlsurface'))))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split("\n")[:2] == [
        str(sorted(["dotmix_add", "dotmix_subtract", "dotmix_multiply", "dotmix_min", "dotmix_max"])),
        "[]"]


MODULES = ["_dotmix", "_rectmix", "sdlsurface"]
# How the interpreter runs: its flags and environment.
PLAIN, W_ERROR, W_DEPRECATION, ENV_ERROR = "plain", "-W error", "-W error::DeprecationWarning", "PYTHONWARNINGS=error"
HOW = {PLAIN: ([], {}), W_ERROR: (["-W", "error"], {}),
       W_DEPRECATION: (["-W", "error::DeprecationWarning"], {}),
       ENV_ERROR: ([], {"PYTHONWARNINGS": "error"})}
# Every order of one, two or three modules; under warnings as errors, each module first.
# The runtime's types once failed to be made on a warning, and start-up (or exit) used the
# null type.
IMPORTS = [(order, PLAIN) for n in (1, 2, 3) for order in itertools.permutations(MODULES, n)]
IMPORTS += [((first, *(m for m in ("sdlsurface", "_rectmix") if m != first)), how)
            for how in (W_ERROR, W_DEPRECATION) for first in MODULES]
IMPORTS += [(("sdlsurface", "_dotmix", "_rectmix"), ENV_ERROR)]

# Run in a fresh interpreter after importing the modules in the order given. Checks what works
# with what was imported, then imports the rest and checks that one surface pointer object
# serves both blend modules.
CHECK = r'''
import sys
order = sys.argv[1:]
for name in order:
    __import__(name)
rt = sys.modules.get("swig_runtime_data4")
assert rt is not None and hasattr(rt, "type_pointer_capsule"), dir(rt)

if "_dotmix" in order:
    import _dotmix
    try:
        _dotmix.dotmix_add(None, None, None, None)
    except ValueError as e:
        assert str(e) == "invalid null reference in method 'dotmix_add', argument 1 of type 'SDL_Surface *'"
    else:
        raise AssertionError("None surface accepted")
if "_rectmix" in order:
    import _rectmix
    try:
        _rectmix.rectmix_add(1, None, None, None)
    except TypeError as e:
        assert str(e) == "in method 'rectmix_add', argument 1 of type 'SDL_Surface *'"
    else:
        raise AssertionError("int surface accepted")

import _dotmix, _rectmix, sdlsurface as S
src, dst = S.Surface(2, 2), S.Surface(2, 2)
src.fill(bytes([1, 2, 3, 4]))
surface = dst.this  # one pointer object, handed to both modules
_rectmix.rectmix_add(src.this, None, surface, None)
_dotmix.dotmix_add(surface, S.Uint32(0x10101010), S.Sint16(1), S.Sint16(1))
_dotmix.dotmix_max(surface, S.Uint32(0x00000020).this, S.Sint16(0).this, S.Sint16(0).this)
assert dst.get_pixel(1, 1) == bytes([0x11, 0x12, 0x13, 0x14]), dst.get_pixel(1, 1)
assert dst.get_pixel(0, 0) == bytes([0x20, 2, 3, 4]), dst.get_pixel(0, 0)
assert dst.get_pixel(1, 0) == bytes([1, 2, 3, 4])
for name, bad in [("colour", (surface, S.Sint16(0), S.Sint16(0), S.Sint16(0))),
                  ("coordinate", (surface, S.Uint32(0), S.Uint32(0), S.Sint16(0)))]:
    try:
        _dotmix.dotmix_add(*bad)
    except TypeError:
        pass
    else:
        raise AssertionError(name + " of the wrong pointer type accepted")
one = S.Surface(1, 1)
one.fill(bytes([1, 2, 3, 4]))
_rectmix.rectmix_add(one, None, one, None)  # a surface onto itself
assert one.tobytes() == bytes([2, 4, 6, 8]), one.tobytes()
assert [n for n in vars(rt) if n.startswith("type_pointer")] == ["type_pointer_capsule"], vars(rt)
print("ok")
'''




@pytest.mark.parametrize("order,how", IMPORTS, ids=["-".join(o) + ("" if h == PLAIN else f" {h}") for o, h in IMPORTS])
def test_import_order(order, how):
    flags, env = HOW[how]
    r = subprocess.run([sys.executable, *flags, "-c", CHECK, *order], capture_output=True,
                       text=True, timeout=60, env=dict(os.environ, **env))
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout == "ok\n"
    # No pointer object may outlive the shared type table's teardown at exit.
    assert "memory leak" not in r.stderr, r.stderr


# A module in the companion's place when a blend module is imported: a stranger of its name, or
# its import blocked. Either way the real companion, imported after, serves both modules.
PLACE = r'''
import sys, types
blend, place = sys.argv[1:]
sys.modules["_sdlsurface"] = types.ModuleType("_sdlsurface") if place == "stranger" else None
try:
    __import__(blend)
except ImportError as e:
    print(f"ImportError: {e} (cause: {type(e.__cause__).__name__})")
else:
    print("imported")
del sys.modules["_sdlsurface"]
import _dotmix, _rectmix, sdlsurface as S
s, t = S.Surface(2, 2), S.Surface(2, 2)
t.fill(bytes([1, 2, 3, 4]))
_rectmix.rectmix_add(t, None, s, None)
_dotmix.dotmix_add(s, S.Uint32(0x01010101), S.Sint16(1), S.Sint16(1))
print(s.get_pixel(0, 0) + s.get_pixel(1, 1))
'''
STRANGER = ("needs its companion module _sdlsurface, and the module of that name is not it: it "
            "registered no capsule _sdlsurface._record_refs (cause: NoneType)")
BLOCKED = ("needs its companion module _sdlsurface: import of _sdlsurface halted; None in "
           "sys.modules (cause: ModuleNotFoundError)")


@pytest.mark.parametrize("blend,place,said", [
    ("_rectmix", "stranger", "ImportError: _rectmix " + STRANGER),
    ("_dotmix", "stranger", "ImportError: _dotmix " + STRANGER),
    ("_rectmix", "blocked", "ImportError: _rectmix " + BLOCKED),
    # _dotmix does not load the companion: with none to be had, no surface of its can come.
    ("_dotmix", "blocked", "imported"),
])
def test_a_module_in_the_companions_place(blend, place, said):
    r = subprocess.run([sys.executable, "-c", PLACE, blend, place], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.splitlines() == [said, str(bytes([1, 2, 3, 4, 2, 3, 4, 5]))]


# A surface over memory that is gone (as a pygame display surface's is after set_mode), which
# both blend modules must refuse after the companion was tampered with: imported in `order`
# (_dotmix before the companion takes its capsules at its first use), then tampered with.
LOST = r'''
import sys
tamper, order = sys.argv[1], sys.argv[2:]
for name in order:
    __import__(name)
import _dotmix, _rectmix, _sdlsurface, sdlsurface as S
exec(tamper)
state = [0]
s = S._from_pygame(bytearray(16), 2, 2, None, lambda: (state[0], None), 0xFF0000, 0xFF00, 0xFF,
                   0xFF000000, True)
dst = S.Surface(2, 2)
state[0] = 1
for call in (lambda: _rectmix.rectmix_add(s, None, dst, None),
             lambda: _dotmix.dotmix_add(s, S.Uint32(1), S.Sint16(0), S.Sint16(0))):
    try:
        call()
        print("blended")
    except ValueError as e:
        print(e)
print(dst.tobytes() == bytes(16))
'''
GONE = ("the pygame surface's pixels are gone: pygame replaced or freed its display surface "
        "(set_mode, display.quit or quit) after this surface was made over it")


@pytest.mark.parametrize("order", [("sdlsurface", "_dotmix"), ("_dotmix",)], ids="-".join)
@pytest.mark.parametrize("tamper", list(TAMPERING))
def test_lost_memory_is_refused_whatever_is_done_to_the_companion(tamper, order):
    r = subprocess.run([sys.executable, "-c", LOST, TAMPERING[tamper], *order],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.splitlines() == [
        f"unusable surface in method '{name}', argument 1 of type 'SDL_Surface *': {GONE}"
        for name in ("rectmix_add", "dotmix_add")] + ["True"]
