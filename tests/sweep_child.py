"""Run by test_bad_arguments in a fresh interpreter, so that a crash or a hang fails that test
instead of ending the test run: every function of the blend modules is called with one argument
replaced by the wrong value named on the command line, at every position, and so is every
method, property and destructor of sdlsurface's classes as self, and every pointer argument of
theirs. Each call must raise the argument's documented TypeError and change no pixel, rectangle
or value. Prints one line per call (the last line shows where a crash happened) and exits 1 at
the first call that goes wrong."""
import sys

import sdlsurface

import _dotmix
import _rectmix
from hostile_objects import RECT, S16, SURFACE, U32, WRONG

BLITTERS = ["rectmix_add", "rectmix_add_alpha", "rectmix_subtract", "rectmix_multiply",
            "rectmix_min", "rectmix_max"]
OPS = ["dotmix_add", "dotmix_subtract", "dotmix_multiply", "dotmix_min", "dotmix_max"]
SIGNATURES = {name: (_rectmix, [SURFACE, RECT, SURFACE, RECT]) for name in BLITTERS}
SIGNATURES["_rectmix_bound"] = (_rectmix, [SURFACE, RECT, SURFACE, RECT, RECT, RECT])
SIGNATURES.update({name: (_dotmix, [SURFACE, U32, S16, S16]) for name in OPS})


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
    out = []
    for a in args:
        if isinstance(a, sdlsurface.Surface):
            out.append(a.tobytes())
        elif isinstance(a, sdlsurface.Rect):
            out.append(tuple(a))
        else:
            out.append(a.value)
    return out


def check(name, pos, what, call):
    args = valid_args(name)
    before = state(args)
    declared = SIGNATURES[name][1][pos - 1]
    want = f"in method '{name}', argument {pos} of type '{declared}'"
    args[pos - 1] = call(declared)
    print(f"{name} argument {pos}: {what}", flush=True)
    try:
        getattr(SIGNATURES[name][0], name)(*args)
    except TypeError as e:
        if str(e) != want:
            return f"wrong message {str(e)!r}, wanted {want!r}"
    except BaseException as e:
        return f"raised {type(e).__name__}: {e}"
    else:
        return "accepted"
    args[pos - 1] = valid_args(name)[pos - 1]
    if state(args) != before:
        return "changed the arguments"
    return None


def companion_calls():
    """(name, call(wrong), words the TypeError must hold, the objects whose state must hold)."""
    s, r, u, i = (sdlsurface.Surface(2, 2), sdlsurface.Rect(1, 2, 3, 4), sdlsurface.Uint32(5),
                  sdlsurface.Sint16(6))
    s.fill(bytes([1, 2, 3, 4]))
    S, R, U, I = sdlsurface.Surface, sdlsurface.Rect, sdlsurface.Uint32, sdlsurface.Sint16
    calls = {
        "Surface.width": lambda w: S.width.fget(w),
        "Surface.pitch": lambda w: S.pitch.fget(w),
        "Surface.alpha get": lambda w: S.alpha.fget(w),
        "Surface.alpha set": lambda w: S.alpha.fset(w, 7),
        "Surface.clip_rect": lambda w: S.clip_rect(w),
        "Surface.set_clip_rect self": lambda w: S.set_clip_rect(w, r),
        "Surface.set_clip_rect rect": lambda w: s.set_clip_rect(w),
        "Surface.set_raw_clip_rect": lambda w: S.set_raw_clip_rect(w, 0, 0, 1, 1),
        "Surface.tobytes": lambda w: S.tobytes(w),
        "Surface.frombytes": lambda w: S.frombytes(w, bytes(16)),
        "Surface.get_pixel": lambda w: S.get_pixel(w, 0, 0),
        "Surface.set_pixel": lambda w: S.set_pixel(w, 0, 0, b"abcd"),
        "Surface.fill": lambda w: S.fill(w, b"abcd"),
        "Surface.view": lambda w: S.view(w),
        "Surface.__copy__": lambda w: S.__copy__(w),
        "Surface.__swig_destroy__": lambda w: S.__swig_destroy__(w),
        "Rect.x get": lambda w: R.x.fget(w),
        "Rect.w set": lambda w: R.w.fset(w, 1),
        "Rect.__swig_destroy__": lambda w: R.__swig_destroy__(w),
        "Uint32.value set": lambda w: U.value.fset(w, 1),
        "Uint32.__swig_destroy__": lambda w: U.__swig_destroy__(w),
        "Sint16.value get": lambda w: I.value.fget(w),
        "Sint16.__swig_destroy__": lambda w: I.__swig_destroy__(w),
    }
    return calls, (s, r, u, i)


def companion_state(objs):
    s, r, u, i = objs
    return s.tobytes(), tuple(s.clip_rect()), s.alpha, tuple(r), u.value, i.value


def check_companion(what, make):
    calls, objs = companion_calls()
    kinds = {"Surface": SURFACE, "Rect": RECT, "Uint32": U32, "Sint16": S16}
    for name, call in calls.items():
        before = companion_state(objs)
        kind = RECT if name.endswith(" rect") else kinds[name.split(".")[0]]
        print(f"{name}: {what}", flush=True)
        try:
            call(make(kind))
        except TypeError as e:
            if not ("needs a" in str(e) or "must be a Rect or None" in str(e)):
                return f"{name}: wrong message {str(e)!r}"
        except ValueError as e:
            # sdlsurface tells a destroyed object from one of the wrong kind.
            if what != "destroyed object of the right kind" or "was destroyed" not in str(e):
                return f"{name}: raised ValueError: {e}"
        except BaseException as e:
            return f"{name}: raised {type(e).__name__}: {e}"
        else:
            return f"{name}: accepted"
        if companion_state(objs) != before:
            return f"{name}: changed the objects"
    return None


def refused(fn, args, kwargs, want):
    """None if fn(*args, **kwargs) raises TypeError with the message want, else what it did."""
    try:
        fn(*args, **kwargs)
    except TypeError as e:
        return None if str(e) == want else f"said {str(e)!r}"
    return "accepted"


def argument_counts():
    # None at every position: a wrong count is refused before any conversion.
    for name, (module, types) in SIGNATURES.items():
        fn, n = getattr(module, name), len(types)
        args = valid_args(name)
        before = state(args)
        cases = [([None] * given, {}, f"{name}() takes exactly {n} arguments ({given} given)")
                 for given in range(n + 3) if given != n]
        cases += [(args, {"extra": 1}, f"{name}() takes no keyword arguments"),
                  (args[:-1], {"last": args[-1]}, f"{name}() takes no keyword arguments")]
        for call_args, kwargs, want in cases:
            problem = refused(fn, call_args, kwargs, want)
            if problem:
                print(f"FAIL {name} with {len(call_args)} arguments and {list(kwargs)}: {problem}")
                return 1
        if state(args) != before:
            print(f"FAIL {name}: a refused call changed its arguments")
            return 1
    return 0


def main(what):
    if what == "valid calls":
        # The checks above prove something only if the same call, accepted, shows a change.
        for name, (module, _) in SIGNATURES.items():
            args = valid_args(name)
            before = state(args)
            getattr(module, name)(*args)
            if state(args) == before:
                print(f"FAIL {name}: the valid call changed nothing")
                return 1
        return 0
    if what == "argument counts":
        return argument_counts()
    for name, (_, types) in SIGNATURES.items():
        for pos in range(1, len(types) + 1):
            problem = check(name, pos, what, WRONG[what])
            if problem:
                print(f"FAIL {name} argument {pos}, {what}: {problem}")
                return 1
    problem = check_companion(what, WRONG[what])
    if problem:
        print(f"FAIL sdlsurface {problem}, {what}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
