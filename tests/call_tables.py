"""What the argument tests, the bad-argument sweep, the leak checks and the benchmark call: the
functions of both blend modules, the kind and name of each argument, valid calls that visibly
change what state() watches, and the small holder objects and forms that hand a pointer object
over."""
import weakref

import _dotmix
import _rectmix
import sdlsurface

SURFACE, RECT, U32, S16 = "SDL_Surface *", "SDL_Rect *", "Uint32", "Sint16"

BLITTERS = ["rectmix_add", "rectmix_add_alpha", "rectmix_subtract", "rectmix_multiply",
            "rectmix_min", "rectmix_max"]
OPS = ["dotmix_add", "dotmix_subtract", "dotmix_multiply", "dotmix_min", "dotmix_max"]

# name -> (module, [(parameter, kind)]), in argument order.
BLIT_PARAMETERS = [("src", SURFACE), ("srcrect", RECT), ("dst", SURFACE), ("dstrect", RECT)]
SIGNATURES = {"_rectmix_bound": (_rectmix, BLIT_PARAMETERS + [("srcbound", RECT), ("dstbound", RECT)])}
SIGNATURES.update({name: (_rectmix, BLIT_PARAMETERS) for name in BLITTERS})
SIGNATURES.update({name: (_dotmix, [("surface", SURFACE), ("colour", U32), ("x", S16), ("y", S16)])
                   for name in OPS})
FUNCTIONS = list(SIGNATURES)

# Positions (from 1) where None is refused with ValueError.
NON_NULL = {name: [1, 3] for name in BLITTERS}
NON_NULL["_rectmix_bound"] = [3, 5, 6]
NON_NULL.update({name: [1, 2, 3, 4] for name in OPS})


def function(name):
    return getattr(SIGNATURES[name][0], name)


def kinds(name):
    return [kind for _, kind in SIGNATURES[name][1]]


def type_message(name, pos):
    return f"in method '{name}', argument {pos} of type '{kinds(name)[pos - 1]}'"


def null_message(name, pos):
    return "invalid null reference " + type_message(name, pos)


def valid_args(name):
    """Arguments of an accepted call that visibly changes what state() watches."""
    src = sdlsurface.Surface(2, 2)
    src.fill(bytes([60, 200, 80, 250]))
    src.alpha = 255
    dst = sdlsurface.Surface(2, 2)
    dst.fill(bytes([100, 110, 120, 130]))
    if name in OPS:
        # Bytes 0x40, 0x20, 0x10, 0xF0: min lowers byte 0, max raises byte 3.
        return [dst, sdlsurface.Uint32(0xF0102040), sdlsurface.Sint16(1), sdlsurface.Sint16(1)]
    args = [src, sdlsurface.Rect(0, 0, 2, 2), dst, sdlsurface.Rect(0, 0)]
    if name == "_rectmix_bound":
        dst.set_raw_clip_rect(1, 1, 1, 1)
        args += [sdlsurface.Rect(9, 9, 9, 9), sdlsurface.Rect(8, 8, 8, 8)]
    return args


def state(args):
    """Everything a call could change in its arguments: pixels, rectangles, values."""
    out = []
    for a in args:
        if isinstance(a, sdlsurface.Surface):
            out.append((a.tobytes(), tuple(a.clip_rect())))
        elif isinstance(a, sdlsurface.Rect):
            out.append(tuple(a))
        elif isinstance(a, (sdlsurface.Uint32, sdlsurface.Sint16)):
            out.append(a.value)
        else:
            out.append(a)
    return out


# Objects that must outlive the call they are used in (proxies' referents, chain members).
keep = []


def kept(obj):
    keep.append(obj)
    return obj


class Holder:
    def __init__(self, this):
        self.this = this


class SlotHolder:
    __slots__ = ("this",)

    def __init__(self, this):
        self.this = this


class Plain:
    """An instance with a dictionary and no `this` in it."""


def _chained_behind(head, o):
    head = kept(head).this
    head.append(o.this)
    return head


def _holder_with(this, key="this", **more):
    """A Holder whose dictionary holds `this` under key (an equal string, maybe another object
    than the interned name) and the attributes `more`."""
    h = Holder(None)
    h.__dict__.clear()
    h.__dict__[key] = this
    h.__dict__.update(more)
    return h


class ProxySubclass:
    """Makes an instance of a subclass of o's proxy class that shares o's dictionary entries."""

    classes = {}

    def __new__(cls, o):
        sub = cls.classes.setdefault(type(o), type("Sub" + type(o).__name__, (type(o),), {}))
        made = object.__new__(sub)
        made.__dict__.update(kept(o).__dict__)
        return made


# Ways of handing over the pointer object of the proxy o: name -> function(o) -> argument.
# Every object made along the way is kept alive.
POINTER_FORMS = {
    "pointer object": lambda o: o.this,
    "proxy": lambda o: o,
    "holder": lambda o: Holder(o.this),
    "holder of a proxy": lambda o: Holder(o),
    "slots holder": lambda o: SlotHolder(o.this),
    "holder of this and another attribute": lambda o: _holder_with(o.this, more=1),
    "holder of this under a key not interned": lambda o: _holder_with(o.this, "".join(["th", "is"])),
    "instance of a subclass of the proxy class": ProxySubclass,
    "weakref proxy": lambda o: weakref.proxy(kept(o)),
    "weakref proxy of a holder": lambda o: weakref.proxy(kept(Holder(o.this))),
    "chained behind a value of another type": lambda o: _chained_behind(
        sdlsurface.Uint32(3) if isinstance(o, sdlsurface.Sint16) else sdlsurface.Sint16(3), o),
    "chained behind another kind": lambda o: _chained_behind(
        sdlsurface.Surface(1, 1) if isinstance(o, sdlsurface.Rect) else sdlsurface.Rect(), o),
}
