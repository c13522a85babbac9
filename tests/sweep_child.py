"""Run by test_bad_arguments in a fresh interpreter, so that a crash or a hang fails that test
instead of ending the test run: every function of the blend modules is called with one argument
replaced by the wrong value named on the command line, at every position, and so is every
method, property and destructor of sdlsurface's classes as self, and every pointer argument of
theirs. Each call must raise the argument's documented TypeError and change no pixel, rectangle
or value. "valid calls" and "argument counts" instead check the accepted calls and every wrong
count and keyword, each by the vector call and through tp_call with a tuple. Prints one line
per call (the last line shows where a crash happened) and exits 1 at the first call that goes
wrong."""
import sys

import sdlsurface

from call_tables import (FUNCTIONS, RECT, S16, SIGNATURES, SURFACE, U32, function, kinds, state,
                         type_message, valid_args)
from hostile_objects import WRONG


def check(name, pos, what, call):
    args = valid_args(name)
    before = state(args)
    want = type_message(name, pos)
    args[pos - 1] = call(kinds(name)[pos - 1])
    print(f"{name} argument {pos}: {what}", flush=True)
    try:
        function(name)(*args)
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
    S, R, U, I = sdlsurface.Surface, sdlsurface.Rect, sdlsurface.Uint32, sdlsurface.Sint16  # noqa: E741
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


def through_tp_call(fn):
    """fn called through its type's tp_call, with an argument tuple, instead of a vector call."""
    return lambda *args, **kwargs: type(fn).__call__(fn, *args, **kwargs)


def refused(fn, args, kwargs, want):
    """None if fn(*args, **kwargs) raises TypeError with the message want, by either road, else
    what it did."""
    for road in (fn, through_tp_call(fn)):
        try:
            road(*args, **kwargs)
        except TypeError as e:
            if str(e) != want:
                return f"said {str(e)!r}"
        else:
            return "accepted"
    return None


def count_cases(name):
    """(positional arguments, keyword arguments, message) of every refused count and keyword
    call: None or the valid arguments at every count but the right one, each keyword form."""
    params = [p for p, _ in SIGNATURES[name][1]]
    args, n = valid_args(name), len(params)
    count = f"{name}() takes exactly {n} arguments ({{}} given)"
    keywords = f"{name}() takes no keyword arguments"
    cases = [([None] * given, {}, count.format(given)) for given in range(n + 3) if given != n]
    cases += [((args + [None, None])[:given], {}, count.format(given))
              for given in range(n + 3) if given != n]
    cases += [(args, {"extra": 1}, keywords),
              (args[:-1], {"last": args[-1]}, keywords),
              (args[:-1], {params[-1]: args[-1]}, keywords),
              ([], dict(zip(params, args)), keywords)]
    return args, cases


def argument_counts():
    # A wrong count or a keyword is refused before any argument is converted.
    for name in FUNCTIONS:
        args, cases = count_cases(name)
        before = state(args)
        for call_args, kwargs, want in cases:
            problem = refused(function(name), call_args, kwargs, want)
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
        for name in FUNCTIONS:
            results = []
            for road in (function(name), through_tp_call(function(name))):
                args = valid_args(name)
                before = state(args)
                results.append((road(*args), state(args)))
                if results[-1][1] == before:
                    print(f"FAIL {name}: the valid call changed nothing")
                    return 1
            if results[0] != results[1]:
                print(f"FAIL {name}: a call through tp_call did not do the same")
                return 1
        return 0
    if what == "argument counts":
        return argument_counts()
    for name in FUNCTIONS:
        for pos in range(1, len(kinds(name)) + 1):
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
