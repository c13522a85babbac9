"""_rectmix's argument handling: counts, types, None, unusable surfaces, the pointer objects it
accepts, and that a refused call touches nothing."""
import contextlib

import pytest
import sdlsurface

import _rectmix
from call_tables import (BLITTERS, NON_NULL, POINTER_FORMS, SURFACE, function, kinds,
                         null_message, state, type_message, valid_args)
from surface_tools import filled, poked, record

FUNCTIONS = BLITTERS + ["_rectmix_bound"]


class Call:
    """Valid arguments for a function, which the blit would visibly change, and a record of
    everything a call could change."""

    def __init__(self, name):
        self.name = name
        self.args = valid_args(name)
        self.src, self.dst = self.args[0], self.args[2]
        self.before = self.state()

    def state(self):
        return state(self.args)

    def __call__(self, *args, **kwargs):
        return function(self.name)(*args, **kwargs)

    def replaced(self, by_position):
        """The valid arguments with some replaced: {position from 1: value}."""
        args = list(self.args)
        for pos, value in by_position.items():
            args[pos - 1] = value
        return args

    def assert_untouched(self):
        assert self.state() == self.before


def test_valid_calls_change_what_the_checks_watch():
    # The refusals below are proven harmless only if the same call, accepted, shows.
    for name in FUNCTIONS:
        call = Call(name)
        assert call(*call.args) == (0 if name == "_rectmix_bound" else None)
        assert call.state() != call.before, name


@pytest.mark.parametrize("name,pos", [(n, p) for n in FUNCTIONS for p in NON_NULL[n]])
def test_none_where_a_pointer_is_needed(name, pos):
    call = Call(name)
    with pytest.raises(ValueError) as e:
        call(*call.replaced({pos: None}))
    assert str(e.value) == null_message(name, pos)
    call.assert_untouched()


def test_bound_needs_src_only_without_srcrect():
    call = Call("_rectmix_bound")
    with pytest.raises(ValueError) as e:
        call(*call.replaced({1: None, 2: None}))
    assert str(e.value) == null_message("_rectmix_bound", 1)
    call.assert_untouched()
    assert call(*call.replaced({1: None})) == 0
    assert tuple(call.args[4]) == (1, 1, 1, 1)


@pytest.mark.parametrize("name", BLITTERS)
def test_none_rectangles_accepted(name):
    call = Call(name)
    assert call(call.src, None, call.dst, None) is None
    assert call.dst.tobytes() != call.before[2][0]


# (function, arguments by position, exception type, position reported): only the first failure
# counts, whatever the later arguments hold.
def first_failures():
    rect, surf = sdlsurface.Rect(), sdlsurface.Surface(1, 1)
    deep = sdlsurface.Surface(1, 1, depth=16)
    cases = []
    for name in FUNCTIONS:
        types = kinds(name)
        wrong = lambda p: rect if types[p - 1] == SURFACE else surf
        for i in range(1, len(types) + 1):
            for j in range(i + 1, len(types) + 1):
                cases.append((name, {i: wrong(i), j: wrong(j)}, TypeError, i))
                cases.append((name, {i: wrong(i), j: None}, TypeError, i))
    cases += [
        ("rectmix_add", {1: None, 2: "x"}, ValueError, 1),
        ("rectmix_add", {2: "x", 3: None}, TypeError, 2),
        ("rectmix_max", {1: deep, 3: None}, ValueError, 1),
        ("rectmix_max", {3: deep, 4: "x"}, ValueError, 3),
        ("rectmix_min", {2: 5, 3: deep}, TypeError, 2),
        ("_rectmix_bound", {3: None, 5: "x"}, ValueError, 3),
        ("_rectmix_bound", {2: 1.5, 1: None}, TypeError, 2),
    ]
    return cases


FIRST_FAILURES = first_failures()


@pytest.mark.parametrize("name,replace,error,pos", FIRST_FAILURES)
def test_only_first_failure_reported(name, replace, error, pos):
    call = Call(name)
    with pytest.raises(error) as e:
        call(*call.replaced(replace))
    assert type_message(name, pos) in str(e.value)
    call.assert_untouched()


def unusable(kind, surface):
    """A context that makes surface unusable for blending in one way, and the reason given."""
    rec = record(surface)
    return {
        "no pixel format": (poked(surface, format=None), "it has no pixel format"),
        "no pixel memory": (poked(surface, pixels=None), "it has no pixel memory (lock it first)"),
        "pitch short of a row": (poked(surface, pitch=4 * rec.w - 1), "its pitch is less than 4 bytes per pixel"),
    }[kind]


@pytest.mark.parametrize("kind", ["no pixel format", "no pixel memory", "pitch short of a row"])
@pytest.mark.parametrize("pos", [1, 3])
@pytest.mark.parametrize("name", BLITTERS)
def test_unusable_surface_record(name, pos, kind):
    call = Call(name)
    context, why = unusable(kind, call.args[pos - 1])
    with context, pytest.raises(ValueError) as e:
        call(*call.args)
    assert str(e.value) == f"unusable surface in method '{name}', argument {pos} of type 'SDL_Surface *': {why}"
    call.assert_untouched()


@pytest.mark.parametrize("depth", [8, 16, 24])
@pytest.mark.parametrize("pos", [1, 3])
@pytest.mark.parametrize("name", BLITTERS)
def test_surface_of_other_depth(name, pos, depth):
    call = Call(name)
    other = sdlsurface.Surface(2, 2, depth=depth)
    other.frombytes(bytes(range(len(other.tobytes()))))
    before = other.tobytes()
    with pytest.raises(ValueError) as e:
        call(*call.replaced({pos: other}))
    assert str(e.value) == (f"unusable surface in method '{name}', argument {pos} of type "
                            "'SDL_Surface *': its pixels are not 4 bytes wide")
    call.assert_untouched()
    assert other.tobytes() == before


@pytest.mark.parametrize("kind", ["no pixel format", "no pixel memory", "pitch short of a row", "depth 16"])
def test_bound_reads_no_pixels(kind):
    # The clip needs only the clip rectangle and the source's size.
    call = Call("_rectmix_bound")
    src, dst = call.src, call.dst
    out_s, out_d = call.args[4], call.args[5]
    with contextlib.ExitStack() as stack:
        if kind == "depth 16":
            src, dst = sdlsurface.Surface(2, 2, depth=16), sdlsurface.Surface(2, 2, depth=16)
            dst.set_raw_clip_rect(1, 1, 1, 1)
        else:
            stack.enter_context(unusable(kind, src)[0])
            stack.enter_context(unusable(kind, dst)[0])
        assert _rectmix._rectmix_bound(src, None, dst, None, out_s, out_d) == 0
    assert (tuple(out_s), tuple(out_d)) == ((1, 1, 1, 1), (1, 1, 0, 0))


def test_surfaces_without_pixels_to_touch():
    # A surface of no pixels needs no pixel memory.
    empty = sdlsurface.Surface(0, 0)
    call = Call("rectmix_add")
    for src, dst in [(empty, call.dst), (call.src, empty), (empty, empty)]:
        assert _rectmix.rectmix_add(src, None, dst, None) is None
    call.assert_untouched()


@pytest.mark.parametrize("form", list(POINTER_FORMS))
def test_pointer_forms_accepted(form):
    f = POINTER_FORMS[form]
    want = Call("rectmix_add")
    want(*want.args)
    call = Call("rectmix_add")
    assert call(*[f(a) for a in call.args]) is None
    assert call.state() == want.state()

    call = Call("_rectmix_bound")
    out_s, out_d = call.args[4], call.args[5]
    assert call(*[f(a) for a in call.args[:4]], f(out_s), f(out_d)) == 0
    assert (tuple(out_s), tuple(out_d)) == ((1, 1, 1, 1), (1, 1, 0, 0))


def test_first_match_in_chain_order():
    # One chain of a rectangle and a surface serves as either.
    src = filled(1, 1, [1, 2, 3, 4])
    dst = filled(1, 1, [10, 10, 10, 10])
    r = sdlsurface.Rect(0, 0, 1, 1)
    both = r.this
    both.append(src.this)
    _rectmix.rectmix_add(both, both, dst, None)
    assert dst.tobytes() == bytes([11, 12, 13, 14])


def test_chain_without_the_type_refused():
    head = sdlsurface.Sint16(1)
    tail = sdlsurface.Uint32(2)
    head.this.append(tail.this)
    call = Call("rectmix_add")
    with pytest.raises(TypeError) as e:
        call(*call.replaced({3: head}))
    assert str(e.value) == type_message("rectmix_add", 3)
    call.assert_untouched()
