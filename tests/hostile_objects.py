"""Objects that are no pointer of a wanted kind, many of them built to trip the pointer
conversion up: `this` attributes that raise, loop, nest without end or vanish, weak references to
dead objects, fake pointer objects, and pointer chains that run in a circle.

WRONG[name](kind) makes one such object for an argument of the given kind ("SDL_Surface *",
"SDL_Rect *", "Uint32" or "Sint16"); every one must be refused with the argument's TypeError
(sdlsurface's own methods refuse a destroyed object with ValueError)."""
import ctypes
import gc
import weakref

import sdlsurface

from call_tables import RECT, S16, SURFACE, U32, Holder, Plain, kept

MAKERS = {SURFACE: lambda: sdlsurface.Surface(1, 1), RECT: lambda: sdlsurface.Rect(0, 0, 1, 1),
          U32: lambda: sdlsurface.Uint32(1), S16: lambda: sdlsurface.Sint16(1)}
# For each kind the other three, the first of them the one other_kind makes.
OTHERS = {SURFACE: [RECT, U32, S16], RECT: [SURFACE, U32, S16], U32: [S16, SURFACE, RECT],
          S16: [U32, SURFACE, RECT]}


def other_kind(kind, which=0):
    """A live proxy of a kind that is not `kind` (which: 0, 1 or 2 of the other three)."""
    return kept(MAKERS[OTHERS[kind][which]]())


class Slotted:
    __slots__ = ("this",)


def slotted(**attrs):
    """An instance of a fresh class without an instance dictionary, so that `this` is looked up
    by ordinary attribute lookup: attrs become class attributes (properties, __getattr__)."""
    cls = type("Slotted", (), {"__slots__": (), **attrs})
    return cls()


def raising(*args):
    raise RuntimeError("no this here")


class Endless:
    """A new Endless for every attribute asked for."""
    __slots__ = ()

    def __getattr__(self, name):
        return Endless()


def self_this():
    h = Holder(None)
    h.this = h
    return h


def cycle_of_two():
    a, b = Holder(None), Holder(None)
    a.this, b.this = b, a
    return a


def deep_chain(kind, depth=100_000):
    """A chain of `this` far deeper than any real wrapper, ending in a pointer of another kind."""
    obj = other_kind(kind).this
    for _ in range(depth):
        obj = Holder(obj)
    return obj


def dead_proxy(kind):
    h = Holder(other_kind(kind).this)
    proxy = weakref.proxy(h)
    del h
    gc.collect()
    return proxy


def dead_ref():
    h = Holder(None)
    ref = weakref.ref(h)
    del h
    gc.collect()
    return ref


def fake_pointer():
    """An instance of a class that Python made and named like the runtime's pointer objects,
    with as many slots as a pointer object has fields."""
    return type("SwigPyObject", (), {"__slots__": ("ptr", "ty", "own", "next")})()


class LyingMeta(type):
    """A metaclass that claims every object as an instance and every class as a subclass."""

    def __instancecheck__(cls, obj):
        return True

    def __subclasscheck__(cls, sub):
        return True


def meta_fake_pointer():
    return LyingMeta("SwigPyObject", (), {"__slots__": ("ptr", "ty", "own", "next")})()


def self_appended(kind):
    """A pointer object of another kind whose chain leads back to itself."""
    p = other_kind(kind).this
    p.append(p)
    return p


def fake_appended(kind):
    """A pointer object of another kind with a fake pointer object chained behind it (the
    runtime's append takes anything named like a pointer object)."""
    p = other_kind(kind).this
    p.append(kept(fake_pointer()))
    return p


class ExplodingKey(str):
    """A dictionary key equal to "this" whose comparison raises."""

    def __eq__(self, other):
        raise RuntimeError("compared")

    __hash__ = str.__hash__


def exploding_key_holder(kind):
    """A Holder whose dict's one key is an ExplodingKey. The dict is made whole and then given
    to the object: stored into the object's own dict, the key would be compared with the "this"
    of the class's shared keys (on 3.14 and the free-threaded builds) and raise there."""
    h = Holder(None)
    h.__dict__ = {ExplodingKey("this"): other_kind(kind).this}
    assert [type(key) for key in vars(h)] == [ExplodingKey]
    return h


def destroyed(kind):
    """An object of the right kind whose record was freed by __swig_destroy__."""
    obj = kept(MAKERS[kind]())
    type(obj).__swig_destroy__(obj)
    return obj


class IntHolder(int):
    pass


def int_with_this(kind):
    i = IntHolder(7)
    i.this = other_kind(kind).this
    return i


WRONG = {
    "int": lambda k: 0,
    "small int": lambda k: 7,
    "negative int": lambda k: -1,
    "huge int": lambda k: 2 ** 100,
    "bool": lambda k: True,
    "float": lambda k: 1.5,
    "nan": lambda k: float("nan"),
    "complex": lambda k: 1j,
    "str": lambda k: "SDL_Surface",
    "bytes": lambda k: b"\0" * 64,
    "bytearray": lambda k: bytearray(64),
    "memoryview": lambda k: memoryview(b"abcd"),
    "tuple": lambda k: (0, 0, 10, 10),
    "list": lambda k: [0, 0, 10, 10],
    "dict": lambda k: {"this": None},
    "set": lambda k: {1, 2},
    "object": lambda k: object(),
    "instance without this": lambda k: Plain(),
    "class": lambda k: Holder,
    "function": lambda k: raising,
    "module": lambda k: sdlsurface,
    "Ellipsis": lambda k: ...,
    "exception": lambda k: RuntimeError("x"),
    "ctypes pointer": lambda k: ctypes.c_void_p(int(other_kind(k).this)),
    "address as int": lambda k: int(other_kind(k).this),
    "pointer object of another kind": lambda k: other_kind(k).this,
    "pointer object of a second other kind": lambda k: other_kind(k, 1).this,
    "pointer object of a third other kind": lambda k: other_kind(k, 2).this,
    "proxy of another kind": other_kind,
    "proxy of a second other kind": lambda k: other_kind(k, 1),
    "proxy of a third other kind": lambda k: other_kind(k, 2),
    "type of pointer objects": lambda k: type(other_kind(k).this),
    "holder of another kind": lambda k: Holder(other_kind(k).this),
    "this is None": lambda k: Holder(None),
    "this is an int": lambda k: Holder(5),
    "this raises in __getattr__": lambda k: slotted(__getattr__=raising),
    "this is a property that raises": lambda k: slotted(this=property(raising)),
    "this is a property on a class with a dict": lambda k: type("P", (), {"this": property(raising)})(),
    "this is itself": lambda k: self_this(),
    "this is a property returning itself": lambda k: slotted(this=property(lambda self: self)),
    "this cycle of two": lambda k: cycle_of_two(),
    "very deep chain of this": deep_chain,
    "__getattr__ returns new objects forever": lambda k: Endless(),
    "__getattribute__ returns new objects forever": lambda k: slotted(
        __getattribute__=lambda self, name: Endless()),
    "unset slot": lambda k: Slotted(),
    "dead weak reference": lambda k: dead_ref(),
    "weakref proxy to a dead object": dead_proxy,
    "weakref proxy to a live holder of another kind": lambda k: weakref.proxy(
        kept(Holder(other_kind(k).this))),
    "weakref proxy whose referent is its own this": lambda k: (
        lambda h: (setattr(h, "this", weakref.proxy(h)), h.this)[1])(kept(Holder(None))),
    "class named like pointer objects": lambda k: fake_pointer(),
    "holder of a fake pointer object": lambda k: Holder(fake_pointer()),
    "fake pointer object from a lying metaclass": lambda k: meta_fake_pointer(),
    "pointer object made by __new__": lambda k: (lambda t: t.__new__(t))(type(other_kind(k).this)),
    "pointer chain that cycles": self_appended,
    "pointer chain with a fake link": fake_appended,
    "dict key whose __eq__ raises": exploding_key_holder,
    "int subclass holding another kind": int_with_this,
    "destroyed object of the right kind": destroyed,
}

# What Python code can do to the companion module once the blend modules are imported: none of
# it may turn a check of theirs off, or the references they hold to surfaces for a call.
TAMPERING = {
    "capsules replaced": "_sdlsurface._record_refs = _sdlsurface._lost_memory = None",
    "capsules deleted": "del _sdlsurface._record_refs, _sdlsurface._lost_memory",
    "capsules swapped": "_sdlsurface._record_refs, _sdlsurface._lost_memory = "
                        "_sdlsurface._lost_memory, _sdlsurface._record_refs",
    "module dropped from sys.modules": "del sys.modules['_sdlsurface']",
}
