"""numpy arrays, which blendmix reads through numpy's own API, against the same arrays read as
buffers (through a memoryview): the same pixels, changed rectangles and refusals for every
dtype, stride and flag; and blendmix without numpy, and before numpy is imported."""
import subprocess
import sys

import numpy as np
import pytest

from numpy.lib.stride_tricks import as_strided

import blendmix

def _bytes(h, w, seed=12):
    return np.random.default_rng(seed).integers(0, 256, (h, w, 4), np.uint8)


def _readonly(a):
    a.flags.writeable = False
    return a


class Sub(np.ndarray):
    pass


# Arrays that might be pixels, accepted or not; each made the same every time.
ARRAYS = {
    "(h, w, 4) uint8": lambda: _bytes(5, 6),
    "(h, w, 4) int8": lambda: _bytes(5, 6).view(np.int8),
    "(h, w) uint32": lambda: _bytes(5, 6).view(np.uint32)[..., 0],
    "(h, w) int32": lambda: _bytes(5, 6).view(np.int32)[..., 0],
    "(h, w) big-endian uint32": lambda: _bytes(5, 6).view(">u4")[..., 0],
    "(h, w) little-endian int32": lambda: _bytes(5, 6).view("<i4")[..., 0],
    "window": lambda: _bytes(9, 9)[2:7, 1:7],
    "every other row": lambda: _bytes(10, 6)[::2],
    "every other row, 2-D": lambda: _bytes(10, 6).view(np.uint32)[::2, :, 0],
    "every other column": lambda: _bytes(5, 12)[:, ::2],
    "rows reversed": lambda: _bytes(5, 6)[::-1],
    "bytes of a pixel reversed": lambda: _bytes(5, 6)[..., ::-1],
    "Fortran order": lambda: np.asfortranarray(_bytes(5, 6)),
    "one row": lambda: _bytes(1, 6),
    "one column, rows reversed": lambda: _bytes(5, 1)[::-1],
    "no rows": lambda: _bytes(0, 6),
    "no columns": lambda: _bytes(5, 0),
    "one row, any row step": lambda: as_strided(_bytes(2, 6), (1, 6, 4), (999, 4, 1)),
    "one column, any column step": lambda: as_strided(_bytes(5, 2), (5, 1, 4), (8, -99, 1)),
    "read-only": lambda: _readonly(_bytes(5, 6)),
    "broadcast pixel": lambda: np.broadcast_to(_bytes(1, 1), (5, 6, 4)),
    "broadcast row": lambda: np.broadcast_to(_bytes(1, 6), (5, 6, 4)),
    "subclass": lambda: _bytes(5, 6).view(Sub),
    "(h, w, 3) uint8": lambda: _bytes(5, 6)[..., :3],
    "(h, w) uint16": lambda: _bytes(5, 6).view(np.uint16)[..., 0],
    "(h, w) uint64": lambda: _bytes(5, 6).reshape(5, 3, 8).view(np.uint64)[..., 0],
    "(h, w) float32": lambda: _bytes(5, 6).view(np.float32)[..., 0],
    "(h, w, 4) bool": lambda: _bytes(5, 6) > 127,
    "(h, w, 4) bytes_": lambda: _bytes(5, 6).view("S1"),
    "(h, w, 4, 1) uint8": lambda: _bytes(5, 6)[..., None],
    "(h * w * 4,) uint8": lambda: _bytes(5, 6).ravel(),
}

# Each call takes the array and a destination of its own, as dst, as src, in blits and points.
CALLS = {
    "dst": lambda a, d: blendmix.blit(a, _bytes(3, 4, 1), (2, 1), mode="subtract"),
    "src": lambda a, d: blendmix.blit(d, a, (-1, 1), (1, 0, 4, 4), mode="add"),
    "blits": lambda a, d: blendmix.blits(a, _bytes(2, 2, 2), [(0, 0), (3, 3), (1, 0)]),
    "points": lambda a, d: blendmix.points(a, [(0, 0), (5, 4), (2, 1)], 0x01020304),
}


def _outcome(make, call, through):
    """What a call gives (result or refusal) and the bytes of the array and the destination."""
    array, dst = make(), _bytes(4, 5, 3)
    try:
        result = call(through(array), dst)
    except (TypeError, ValueError) as e:
        result = type(e), str(e)
    return result, np.array(array).tobytes(), dst.tobytes()


@pytest.mark.parametrize("make", ARRAYS.values(), ids=ARRAYS.keys())
def test_array_is_read_as_its_buffer(make):
    for name, call in CALLS.items():
        assert _outcome(make, call, lambda a: a) == _outcome(make, call, memoryview), name


def test_array_blended_with_itself_is_read_as_its_buffer():
    for mode in ("add", "multiply"):
        a, b = _bytes(8, 8), _bytes(8, 8)
        assert blendmix.blit(a[1:], a, (1, 0), mode=mode) == \
            blendmix.blit(memoryview(b[1:]), memoryview(b), (1, 0), mode=mode)
        assert (a == b).all()


def _child(code):
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_blendmix_without_numpy():
    _child("""
import sys
sys.modules["numpy"] = None  # as if numpy were not installed
import blendmix
dst = memoryview(bytearray(range(64))).cast("B", (4, 4, 4))
src = memoryview(bytes([1] * 16)).cast("I", (2, 2))
assert blendmix.blit(dst, src, (1, 1)) == (1, 1, 2, 2)
assert dst.tobytes()[16:28] == bytes([16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28])
""")


def test_numpy_imported_after_blendmix_was_used():
    _child("""
import blendmix
dst = memoryview(bytearray(64)).cast("B", (4, 4, 4))
blendmix.blit(dst, memoryview(bytes([1] * 16)).cast("B", (2, 2, 4)))
import numpy as np
a = np.zeros((4, 4, 4), np.uint8)
assert blendmix.blit(a, np.ones((2, 2), np.uint32), (2, 2)) == (2, 2, 2, 2)
assert a[2:, 2:, 0].tolist() == [[1, 1], [1, 1]] and a.sum() == 4
ro = np.zeros((2, 2, 4), np.uint8)
ro.flags.writeable = False
try:
    blendmix.blit(ro, a)
except ValueError as e:
    assert "read-only" in str(e), e
else:
    raise AssertionError("a read-only destination was taken")
""")
