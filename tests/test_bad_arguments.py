"""Every function of both modules, at every argument position, against a table of wrong values
(hostile_objects.WRONG), and with wrong argument counts and keyword arguments. Each value runs
in a fresh interpreter (sweep_child.py) under a time limit: a crash or a hang fails its case."""
import os
import subprocess
import sys

import pytest

from hostile_objects import WRONG

CHILD = os.path.join(os.path.dirname(__file__), "sweep_child.py")
# Generous for a slow machine under the sanitizers; a healthy child takes well under a second.
TIMEOUT = 60


def run_child(what):
    try:
        out = subprocess.run([sys.executable, CHILD, what], capture_output=True, text=True,
                             timeout=TIMEOUT)
    except subprocess.TimeoutExpired as e:
        last = (e.stdout or b"").decode(errors="replace").strip().splitlines()[-1:]
        pytest.fail(f"hung for {TIMEOUT} s; last call: {last}")
    lines = out.stdout.strip().splitlines()
    assert out.returncode == 0, (
        f"exit status {out.returncode}; last lines:\n" + "\n".join(lines[-2:]) +
        "\n" + out.stderr[-3000:])


@pytest.mark.parametrize("what", ["valid calls", "argument counts"])
def test_calls(what):
    run_child(what)


@pytest.mark.parametrize("what", list(WRONG))
def test_wrong_value_everywhere(what):
    run_child(what)


def run_code(code):
    """Runs code in a fresh interpreter beside these tests; a crash or hang fails the test."""
    try:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             timeout=TIMEOUT, cwd=os.path.dirname(__file__))
    except subprocess.TimeoutExpired:
        pytest.fail(f"hung for {TIMEOUT} s")
    assert out.returncode == 0, f"exit status {out.returncode}\n{out.stdout}\n{out.stderr[-3000:]}"
    return out.stdout


PRELUDE = """
import sdlsurface, _rectmix, _dotmix
from call_tables import Holder
from hostile_objects import slotted

def surface(pixel):
    s = sdlsurface.Surface(2, 1)
    s.fill(bytes(pixel))
    return s
"""


def test_this_made_afresh_on_every_lookup_is_held_for_the_call():
    # Each lookup makes a new surface whose only reference is the one the lookup returns.
    out = run_code(PRELUDE + """
src = slotted(this=property(lambda self: surface([1, 2, 3, 4]).this))
colour = slotted(this=property(lambda self: sdlsurface.Uint32(0x01010101).this))
dst = surface([10, 10, 10, 10])
for _ in range(200):
    _rectmix.rectmix_add(src, None, dst, None)
    _dotmix.dotmix_add(dst, colour, sdlsurface.Sint16(0), sdlsurface.Sint16(0))
print(list(dst.get_pixel(0, 0)), list(dst.get_pixel(1, 0)))
""")
    assert out.split("\n")[0] == "[255, 255, 255, 255] [210, 255, 255, 255]"


def test_a_later_lookup_that_drops_an_earlier_argument_keeps_it_alive():
    # Looking up argument 2 drops the only other reference to argument 1's pointer object,
    # which owns its surface: the blit must still read a live surface.
    out = run_code(PRELUDE + """
src = Holder(surface([1, 2, 3, 4]).this)
rect = sdlsurface.Rect(0, 0, 2, 1)
def drop(self):
    del src.this
    return rect.this
srcrect = slotted(this=property(drop))
dst = surface([10, 10, 10, 10])
_rectmix.rectmix_add(src, srcrect, dst, None)
print(list(dst.get_pixel(1, 0)))
""")
    assert out.strip() == "[11, 12, 13, 14]"


def test_this_chains_up_to_the_limit_are_followed():
    out = run_code(PRELUDE + """
def chain(depth):
    obj = surface([1, 2, 3, 4]).this
    for _ in range(depth):
        obj = Holder(obj)
    return obj
dst = surface([10, 10, 10, 10])
_rectmix.rectmix_add(chain(1000), None, dst, None)
print(list(dst.get_pixel(0, 0)))
try:
    _rectmix.rectmix_add(chain(1001), None, dst, None)
except TypeError as e:
    print(e)
""")
    assert out.splitlines() == ["[11, 12, 13, 14]",
                                "in method 'rectmix_add', argument 1 of type 'SDL_Surface *'"]


def test_pointer_object_type_cannot_be_subclassed():
    # The runtime frees instances of such a subclass wrongly and corrupts memory.
    import sdlsurface
    with pytest.raises(TypeError):
        type("Derived", (type(sdlsurface.Rect().this),), {})


# sdlsurface calls that crashed, hung or used freed memory, each in a fresh interpreter: the code
# prints what the sound behaviour gives.
COMPANION = {
    "pixel bytes of the wrong kind, many times": ("""
s = sdlsurface.Surface(2, 2)
for _ in range(2000):
    for bad in (5, None, "abcd", 1.5, object()):
        for call in (s.fill, s.frombytes, lambda d: s.set_pixel(0, 0, d)):
            try:
                call(bad)
            except TypeError:
                pass
s.fill((1, 2, 3, 4))
s.set_pixel(1, 1, [9, 8, 7, 6])
print(list(s.tobytes()[:4]), list(s.get_pixel(1, 1)))
""", "[1, 2, 3, 4] [9, 8, 7, 6]"),
    "destroyed, then used everywhere and destroyed again": ("""
s, other = sdlsurface.Surface(2, 2), sdlsurface.Surface(2, 2)
r, c = sdlsurface.Rect(0, 0, 1, 1), sdlsurface.Uint32(1)
sdlsurface.Surface.__swig_destroy__(s)
sdlsurface.Rect.__swig_destroy__(r)
sdlsurface.Uint32.__swig_destroy__(c)
out = []
for call in (lambda: s.width, lambda: s.tobytes(), lambda: s.fill(b"abcd"), lambda: s.view(),
             lambda: sdlsurface.Surface.__swig_destroy__(s), lambda: r.x, lambda: c.value,
             lambda: sdlsurface.Rect.__swig_destroy__(r), lambda: other.set_clip_rect(r)):
    try:
        call()
    except (ValueError, TypeError) as e:
        out.append(type(e).__name__)
for call in (lambda: _rectmix.rectmix_add(s, None, other, None),
             lambda: _rectmix.rectmix_add(other, r, other, None),
             lambda: _rectmix._rectmix_bound(None, r, other, None, sdlsurface.Rect(), sdlsurface.Rect()),
             lambda: _dotmix.dotmix_add(other, c, sdlsurface.Sint16(0), sdlsurface.Sint16(0))):
    try:
        call()
    except TypeError as e:
        out.append(str(e))
del s, r, c
print(out)
""", str(["ValueError"] * 9 + [
          "in method 'rectmix_add', argument 1 of type 'SDL_Surface *'",
          "in method 'rectmix_add', argument 2 of type 'SDL_Rect *'",
          "in method '_rectmix_bound', argument 2 of type 'SDL_Rect *'",
          "in method 'dotmix_add', argument 2 of type 'Uint32'"])),
    "repr of a pointer chain that loops or runs long": ("""
p = sdlsurface.Surface(1, 1).this
p.append(p)
q = sdlsurface.Rect().this
keep = [q]
for _ in range(5000):
    n = sdlsurface.Sint16(1).this
    keep.append(n)
    q.append(n)
looped, long = repr(p), str(q)
print(looped.count("<Swig Object"), looped.endswith("..."), long.count("<Swig Object"), long.endswith("..."))
""", "1 True 1000 True"),
    "None as self of every method and property": ("""
S, R = sdlsurface.Surface, sdlsurface.Rect
calls = [lambda: S.get_pixel(None, 0, 0), lambda: S.width.fget(None), lambda: S.fill(None, b"abcd"),
         lambda: S.tobytes(None), lambda: S.view(None), lambda: S.__swig_destroy__(None),
         lambda: R.x.fget(None), lambda: R.h.fset(None, 1), lambda: sdlsurface.Uint32.value.fget(None),
         lambda: sdlsurface.Sint16.value.fset(None, 1), lambda: S.__init__(None, 1, 1)]
out = set()
for call in calls:
    try:
        call()
    except (TypeError, AttributeError) as e:
        out.add(type(e).__name__)
print(sorted(out))
""", "['AttributeError', 'TypeError']"),
    "__init__ on an object whose this is itself": ("""
from hostile_objects import self_this
h = self_this()
sdlsurface.Surface.__init__(h, 2, 1)
print(sdlsurface.Surface.width.fget(h), type(h.this).__name__)
""", "2 SwigPyObject"),
    "numpy over a view after this is dropped, rebound or destroyed": ("""
import gc
import numpy as np
out = []
for how in ("del", "rebind", "destroy"):
    s = sdlsurface.Surface(64, 64)
    a = np.asarray(s.view())
    if how == "del":
        del s.this
    elif how == "rebind":
        s.this = sdlsurface.Surface(1, 1).this
    else:
        sdlsurface.Surface.__swig_destroy__(s)
    del s
    gc.collect()
    churn = [sdlsurface.Surface(64, 64) for _ in range(50)]
    a[:] = 7
    out.append(int(a.sum()) == 7 * 64 * 64 * 4)
print(out)
""", "[True, True, True]"),
}


@pytest.mark.parametrize("name", list(COMPANION))
def test_companion_faults(name):
    code, want = COMPANION[name]
    assert run_code(PRELUDE + code).strip().splitlines()[-1] == want
