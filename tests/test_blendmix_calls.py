"""How blit, blits and points take their arguments: the signature inspect reads, keywords bound
as positions are, and the messages of a call that does not fit."""
import inspect

import numpy as np
import pytest

import blendmix


SIGNATURES = {
    "blit": [("dst", "POSITIONAL_OR_KEYWORD", None), ("src", "POSITIONAL_OR_KEYWORD", None),
             ("dest", "POSITIONAL_OR_KEYWORD", (0, 0)), ("area", "POSITIONAL_OR_KEYWORD", None),
             ("mode", "KEYWORD_ONLY", "add"), ("alpha", "KEYWORD_ONLY", None),
             ("tint", "KEYWORD_ONLY", None), ("threads", "KEYWORD_ONLY", 1),
             ("keep_alpha", "KEYWORD_ONLY", False), ("over", "KEYWORD_ONLY", False)],
    "blits": [("dst", "POSITIONAL_OR_KEYWORD", None), ("src", "POSITIONAL_OR_KEYWORD", None),
              ("positions", "POSITIONAL_OR_KEYWORD", None),
              ("areas", "POSITIONAL_OR_KEYWORD", None), ("mode", "KEYWORD_ONLY", "add"),
              ("alpha", "KEYWORD_ONLY", None), ("tint", "KEYWORD_ONLY", None),
              ("threads", "KEYWORD_ONLY", 1), ("changed", "KEYWORD_ONLY", False),
              ("keep_alpha", "KEYWORD_ONLY", False), ("over", "KEYWORD_ONLY", False)],
    "points": [("dst", "POSITIONAL_OR_KEYWORD", None), ("points", "POSITIONAL_OR_KEYWORD", None),
               ("colours", "POSITIONAL_OR_KEYWORD", None), ("mode", "KEYWORD_ONLY", "add"),
               ("keep_alpha", "KEYWORD_ONLY", False), ("over", "KEYWORD_ONLY", False)],
    "fill": [("dst", "POSITIONAL_OR_KEYWORD", None), ("colour", "POSITIONAL_OR_KEYWORD", None),
             ("rect", "POSITIONAL_OR_KEYWORD", None), ("mode", "KEYWORD_ONLY", "add"),
             ("alpha", "KEYWORD_ONLY", None), ("tint", "KEYWORD_ONLY", None),
             ("keep_alpha", "KEYWORD_ONLY", False), ("threads", "KEYWORD_ONLY", 1),
             ("over", "KEYWORD_ONLY", False)],
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_inspect_signature_gives_the_parameters(name):
    """Names, kinds and defaults as the functions bind them (a required one has no default)."""
    params = inspect.signature(getattr(blendmix, name)).parameters.values()
    got = [(p.name, p.kind.name, None if p.default is inspect.Parameter.empty else p.default)
           for p in params]
    assert got == SIGNATURES[name]
    required = [p.name for p in params if p.default is inspect.Parameter.empty]
    assert required == [n for n, _, d in SIGNATURES[name] if d is None][:len(required)]


# name: (call, message pattern): a wrong call of the binding names the function, what is
# wrong and what the function takes.
BINDING = {
    "an unknown keyword": (lambda a: blendmix.blit(a, a, colour=1),
                           r"blit\(\): incompatible function arguments: no parameter 'colour'; "
                           r"it takes blit\(dst, src, dest=\(0, 0\), area=None, \*, mode='add'"),
    "mode by position": (lambda a: blendmix.blit(a, a, (0, 0), None, "add"),
                         r"blit\(\): incompatible function arguments: 5 positional arguments "
                         r"given"),
    "a missing argument": (lambda a: blendmix.points(a, [(0, 0)]),
                           r"points\(\): incompatible function arguments: 'colours' missing"),
    "given twice": (lambda a: blendmix.points(a, [(0, 0)], 1, dst=a),
                    r"points\(\): incompatible function arguments: 'dst' given twice"),
}


@pytest.mark.parametrize("call,message", BINDING.values(), ids=BINDING.keys())
def test_wrong_calls_say_what_the_function_takes(call, message):
    a = np.zeros((2, 2, 4), np.uint8)
    with pytest.raises(TypeError, match=message):
        call(a)
    assert not a.any()


def test_keywords_bind_like_positions():
    a, b = np.zeros((3, 3, 4), np.uint8), np.full((2, 2, 4), 7, np.uint8)
    assert blendmix.blit(src=b, dst=a, area=(0, 0, 1, 1), dest=(1, 1)) == (1, 1, 1, 1)
    assert blendmix.blits(a, b, positions=[(0, 0)], changed=True, mode="max") == [(0, 0, 2, 2)]
    assert blendmix.points(colours=1, points=[(2, 2)], dst=a, mode=blendmix.Mode.add) == 1
    assert a[:, :, 0].tolist() == [[7, 7, 0], [7, 7, 0], [0, 0, 1]]


class Name(str):
    """A keyword of a str subclass: equal to the parameter's name, never the same object."""


def made(name):
    """The same characters as a name written in source, as a new, uninterned object."""
    return "".join(list(name))


@pytest.mark.parametrize("key", [str, made, Name], ids=["interned", "made at run time", "str subclass"])
def test_keywords_bind_by_name_whatever_the_object(key):
    """Keywords are found by the address of the interned name first; a name equal to it but
    another object (made at run time, a str subclass) must bind the same, in any order, and an
    unknown one made at run time is refused as a literal one is."""
    a, b = np.zeros((3, 3, 4), np.uint8), np.full((2, 2, 4), 200, np.uint8)
    kw = {key("keep_alpha"): True, key("threads"): 1, key("alpha"): 128, key("mode"): "add_alpha",
          key("dest"): (1, 1)}   # the reverse of the signature's order
    assert blendmix.blit(a, b, **kw) == (1, 1, 2, 2)
    assert a[1:, 1:, :3].tolist() == [[[100] * 3] * 2] * 2 and not a[..., 3].any()
    assert blendmix.points(**{key("colours"): 5, key("dst"): a, key("points"): [(0, 0)]}) == 1
    with pytest.raises(TypeError, match=r"blit\(\): incompatible function arguments: no parameter "
                                        r"'colour'; it takes blit\("):
        blendmix.blit(a, b, **{key("colour"): 1})
    with pytest.raises(TypeError, match=r"'dst' given twice"):
        blendmix.blit(a, b, **{key("dst"): a})
