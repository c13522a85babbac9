"""A byte-serial model of the blend rules, the blit clip and the blits, in plain Python.

The tests hold the extension modules to it byte for byte. It is written from the rules, not
from the C++: one byte at a time, rows top to bottom, bytes in increasing address order, each
byte read from memory as it stands at that moment.
"""
import functools
import math
from dataclasses import dataclass
from fractions import Fraction

# Per-byte rules: d is the destination byte, s the operand byte, a the source's alpha.
RULES = {
    "add": lambda d, s, a: min(d + s, 255),
    "add_alpha": lambda d, s, a: min(d + (s * a >> 8), 255),
    "subtract": lambda d, s, a: max(d - s, 0),
    "multiply": lambda d, s, a: d * s >> 8,
    "min": lambda d, s, a: s if s < d else d,
    "max": lambda d, s, a: s if s > d else d,
    # round(d * s / 255); no pair lies halfway between two integers, so the floor of x + 1/2.
    "multiply_255": lambda d, s, a: (2 * d * s + 255) // 510,
    # d + round(s * a / 255), saturated; no s * a lies halfway either.
    "add_alpha_255": lambda d, s, a: min(d + (2 * s * a + 255) // 510, 255),
    "multiply_pygame": lambda d, s, a: (d * s + 255) >> 8,
}


def round_half_up(x):
    """x (a Fraction) rounded to the nearest integer, halves up."""
    return math.floor(x + Fraction(1, 2))


# ---- W3C Compositing and Blending's separable modes: B(Cb, Cs) on Cb = d / 255, Cs = s / 255,
# exact rationals, times 255, rounded half up once.
HALF = Fraction(1, 2)


def _screen(cb, cs):
    return cb + cs - cb * cs


def _hard_light(cb, cs):
    return cb * (2 * cs) if cs <= HALF else _screen(cb, 2 * cs - 1)


def _color_dodge(cb, cs):
    if cb == 0:
        return Fraction(0)
    if cs == 1:
        return Fraction(1)
    return min(Fraction(1), cb / (1 - cs))


def _color_burn(cb, cs):
    if cb == 1:
        return Fraction(1)
    if cs == 0:
        return Fraction(0)
    return 1 - min(Fraction(1), (1 - cb) / cs)


def round_affine_sqrt(a, b, x):
    """round_half_up(a + b * sqrt(x)) for rationals a, b >= 0 and x >= 0, decided exactly: the
    largest r with a + b sqrt(x) >= r - 1/2, that is sqrt(x) >= t = (r - 1/2 - a) / b, which
    holds where t <= 0 or x >= t * t (both sides rational). A float only proposes r."""
    def at_least(r):
        if b == 0:
            return a >= r - HALF
        t = (r - HALF - a) / b
        return t <= 0 or x >= t * t

    r = math.floor(float(a) + float(b) * math.sqrt(x) + 0.5)
    while not at_least(r):
        r -= 1
    while at_least(r + 1):
        r += 1
    return r


def _soft_light(d, s):
    cb, cs = Fraction(d, 255), Fraction(s, 255)
    if cs <= HALF:
        return round_half_up(255 * (cb - (1 - 2 * cs) * cb * (1 - cb)))
    if cb <= Fraction(1, 4):
        dcb = ((16 * cb - 12) * cb + 4) * cb
        return round_half_up(255 * (cb + (2 * cs - 1) * (dcb - cb)))
    # D(Cb) = sqrt(Cb): 255 (Cb + (2 Cs - 1) (sqrt(Cb) - Cb)) = a + b sqrt(Cb)
    k = 2 * cs - 1
    return round_affine_sqrt(255 * (cb - k * cb), 255 * k, cb)


def _w3c(blend):
    return lambda d, s, a: round_half_up(255 * blend(Fraction(d, 255), Fraction(s, 255)))


W3C_RULES = {
    "screen": _w3c(_screen),
    "overlay": _w3c(lambda cb, cs: _hard_light(cs, cb)),
    "color_dodge": _w3c(_color_dodge),
    "color_burn": _w3c(_color_burn),
    "hard_light": _w3c(_hard_light),
    "soft_light": lambda d, s, a: _soft_light(d, s),
    "difference": _w3c(lambda cb, cs: abs(cb - cs)),
    "exclusion": _w3c(lambda cb, cs: cb + cs - 2 * cb * cs),
    "normal": _w3c(lambda cb, cs: cs),
}
# Further names of rules, taken wherever a mode's name is.
ALIASES = {"darken": "min", "lighten": "max"}


@functools.lru_cache(maxsize=None)
def pair_table(op, factor=0):
    """The byte rule's 65,536 results, bytes at d * 256 + s: made once per process."""
    rule = RULES[op]
    return bytes(rule(d, s, factor) for d in range(256) for s in range(256))


def over(d, s, alpha, opacity=255, flags=0):
    """Straight-alpha source-over of pixel s onto pixel d (4 bytes each), alpha in byte
    `alpha`: with source alpha a (scaled by opacity / 255 first, rounded) and target alpha b (of
    255), the result's alpha is a + b (255 - a) / 255 and its colour the alpha-weighted mean of
    s (weight a) and d (weight b (255 - a) / 255), each rounded half up once; d as it was where
    a is 0. flags: OPAQUE_TARGET (b is 255, d's alpha byte stays), OPAQUE_SOURCE (a is 255)."""
    a = 255 if flags & OPAQUE_SOURCE else s[alpha]
    a = round_half_up(Fraction(a * opacity, 255))
    b = 255 if flags & OPAQUE_TARGET else d[alpha]
    if a == 0:
        return list(d)
    out_alpha = a + Fraction(b * (255 - a), 255)
    out = [round_half_up((s[i] * a + Fraction(d[i] * b * (255 - a), 255)) / out_alpha)
           for i in range(4)]
    out[alpha] = d[alpha] if flags & OPAQUE_TARGET else round_half_up(out_alpha)
    return out


def premultiplied(d, s, alpha, opacity=255, flags=0):
    """A premultiplied source over d: every byte of s scaled by opacity / 255 (rounded), then
    each byte s + d (255 - a) / 255, rounded half up and saturated at 255 (a the scaled
    source alpha); OPAQUE_SOURCE: s's alpha byte read as 255; OPAQUE_TARGET: d's stays."""
    sp = [round_half_up(Fraction(v * opacity, 255)) for v in s]
    if flags & OPAQUE_SOURCE:
        sp[alpha] = round_half_up(Fraction(255 * opacity, 255))
    a = sp[alpha]
    return [d[i] if i == alpha and flags & OPAQUE_TARGET else
            min(sp[i] + round_half_up(Fraction(d[i] * (255 - a), 255)), 255) for i in range(4)]


def over_pygame(d, s, alpha, opacity=255, flags=0):
    """pygame-ce's blit of a source with per-pixel alpha (no flags), as measured from it: a the
    source's alpha times opacity / 255, the floor; each colour d + ((s - d) a + s) / 256, the
    floor; onto a target with alpha b: where b is 0 the source's colours and alpha a, else
    alpha a + b - a b / 255 (the floor); OPAQUE_TARGET: 0 in the fourth byte, 255 where the
    opacity is below 255."""
    a = 255 if flags & OPAQUE_SOURCE else s[alpha]
    a = a * opacity // 255
    b = 255 if flags & OPAQUE_TARGET else d[alpha]
    out = [s[i] if b == 0 else d[i] + math.floor(Fraction((s[i] - d[i]) * a + s[i], 256))
           for i in range(4)]
    if flags & OPAQUE_TARGET:
        out[alpha] = 0 if opacity == 255 else 255
    else:
        out[alpha] = a if b == 0 else a + b - a * b // 255
    return out


def premultiplied_pygame(d, s, alpha, opacity=255, flags=0):
    """pygame-ce's BLEND_PREMULTIPLIED, as measured from it: every byte (a target's fourth
    byte without alpha too) s + d - (d + 1) a / 256 (the floor), saturated at 255; s scaled by
    opacity / 255 first (rounded), OPAQUE_SOURCE reading s's alpha byte as 255."""
    sp = list(s)
    if flags & OPAQUE_SOURCE:
        sp[alpha] = 255
    sp = [round_half_up(Fraction(v * opacity, 255)) for v in sp]
    a = sp[alpha]
    return [min(sp[i] + d[i] - (d[i] + 1) * a // 256, 255) for i in range(4)]


# W3C's B(Cb, Cs) of each mode that takes over=True, as (p, q) with B = p + q sqrt(Cb): q is 0
# but for soft light's D(Cb) = sqrt(Cb).
def _soft_light_parts(cb, cs):
    if cs <= HALF:
        return cb - (1 - 2 * cs) * cb * (1 - cb), 0
    k = 2 * cs - 1
    if cb <= Fraction(1, 4):
        return cb + k * (((16 * cb - 12) * cb + 4) * cb - cb), 0
    return cb - k * cb, k


MIXES = {
    "multiply_255": lambda cb, cs: (cb * cs, 0),
    "screen": lambda cb, cs: (_screen(cb, cs), 0),
    "overlay": lambda cb, cs: (_hard_light(cs, cb), 0),
    "darken": lambda cb, cs: (min(cb, cs), 0),
    "lighten": lambda cb, cs: (max(cb, cs), 0),
    "color_dodge": lambda cb, cs: (_color_dodge(cb, cs), 0),
    "color_burn": lambda cb, cs: (_color_burn(cb, cs), 0),
    "hard_light": lambda cb, cs: (_hard_light(cb, cs), 0),
    "soft_light": _soft_light_parts,
    "difference": lambda cb, cs: (abs(cb - cs), 0),
    "exclusion": lambda cb, cs: (cb + cs - 2 * cb * cs, 0),
}


def mix_over(mode):
    """W3C compositing of a blend mode with straight alpha: with source alpha a (scaled by
    opacity / 255 first, rounded) and target alpha b, each on 0..1, the source's colour mixed
    with B(Cb, Cs) by b, Cs' = (1 - b) Cs + b B, then source-over: alpha a + b (1 - a), colour
    (a Cs' + (1 - a) b Cb) / alpha, each times 255 and rounded half up once; d as it was where a
    is 0. Flags as for over()."""
    blend = MIXES[mode]

    def rule(d, s, alpha, opacity=255, flags=0):
        a8 = 255 if flags & OPAQUE_SOURCE else s[alpha]
        a8 = round_half_up(Fraction(a8 * opacity, 255))
        b8 = 255 if flags & OPAQUE_TARGET else d[alpha]
        if a8 == 0:
            return list(d)
        a, b = Fraction(a8, 255), Fraction(b8, 255)
        out_alpha = a + b * (1 - a)
        out = []
        for i in range(4):
            cb, cs = Fraction(d[i], 255), Fraction(s[i], 255)
            p, q = blend(cb, cs)
            # colour = x + y sqrt(Cb), times 255
            x = 255 * (a * ((1 - b) * cs + b * p) + (1 - a) * b * cb) / out_alpha
            y = 255 * a * b * q / out_alpha
            out.append(round_half_up(x) if y == 0 else round_affine_sqrt(x, y, cb))
        out[alpha] = d[alpha] if flags & OPAQUE_TARGET else round_half_up(255 * out_alpha)
        return out

    rule.__name__ = mode + "_over"
    return rule


OPAQUE_TARGET, OPAQUE_SOURCE = 1, 2
# Pixel rules: d and s are the 4 bytes of a pixel, alpha the byte that holds alpha.
PIXEL_RULES = {
    "over": over,
    "premultiplied": premultiplied,
    "over_pygame": over_pygame,
    "premultiplied_pygame": premultiplied_pygame,
}
# The rules that take alpha= (a above), which they need.
FACTOR_OPS = ("add_alpha", "add_alpha_255")
# The modes with over=True, as rules of their own: mode="screen", over=True is "screen_over";
# "normal" over is "over".
OVER_FORMS = {mode: mode + "_over" for mode in MIXES}
OVER_FORMS.update(normal="over", min="darken_over", max="lighten_over")
MIX_OVER_RULES = {mode + "_over": mix_over(mode) for mode in MIXES}
# Every rule, in the order of blendmix.Mode: the W3C modes came after the pixel rules, their
# over=True forms last.
OPS = tuple(RULES) + tuple(PIXEL_RULES) + tuple(W3C_RULES) + tuple(MIX_OVER_RULES)
RULES.update(W3C_RULES)
PIXEL_RULES.update(MIX_OVER_RULES)


def blend_pixel(op, d, s, factor=0, alpha=3, kept=None, opacity=255, flags=0):
    """One pixel of either kind: the 4 bytes d becomes, byte `kept` (or none) left as it was;
    factor is a byte rule's alpha=, opacity a pixel rule's."""
    if op in PIXEL_RULES:
        out = PIXEL_RULES[op](d, s, alpha, opacity, flags)
    else:
        out = [RULES[op](d[i], s[i], factor) for i in range(4)]
    if kept is not None:
        out[kept] = d[kept]
    return out
# The rules of the SWIG modules, whose functions are fixed (blendmix may have more rules): the
# ones _rectmix has a blitter of.
SWIG_OPS = tuple(op for op in OPS if hasattr(__import__("_rectmix"), "rectmix_" + op))


def s16(v):
    """The value a Sint16 field keeps: the low 16 bits, read back signed."""
    return (v + 0x8000) % 0x10000 - 0x8000


def u16(v):
    return v % 0x10000


def clip(srcrect, src_size, dstrect, clip_rect):
    """The blit clip on unbounded integers.

    srcrect, dstrect: (x, y, w, h) tuples or None; src_size: the source surface's (w, h), read
    only when srcrect is None; clip_rect: the destination's (x, y, w, h).
    Returns (result, [sx, sy, w, h], [dx, dy]), positions not yet cut to 16 bits.
    """
    if srcrect is None:
        sx, sy, w, h = 0, 0, u16(src_size[0]), u16(src_size[1])
    else:
        sx, sy, w, h = srcrect
    dx, dy = (0, 0) if dstrect is None else dstrect[:2]
    cx, cy, cw, ch = clip_rect

    def out(result):
        return result, [sx, sy, w, h], [dx, dy]

    d = cx - dx
    if d > 0:
        dx, sx = cx, sx + d
        if w <= d:
            return out(1)
        w -= d
    d = cy - dy
    if d > 0:
        dy, sy = cy, sy + d
        if h <= d:
            return out(1)
        h -= d
    d = (dx + w) - (cx + cw)
    if d > 0:
        if w <= d:
            return out(1)
        w -= d
    d = (dy + h) - (cy + ch)
    if d > 0:
        if h <= d:
            return out(1)
        h -= d
    return out(0)


def bound(srcrect, src_size, dstrect, clip_rect):
    """What _rectmix_bound returns and stores: (result, srcbound, dstbound) as 16-bit tuples."""
    result, (sx, sy, w, h), (dx, dy) = clip(srcrect, src_size, dstrect, clip_rect)
    dw, dh = (0, 0) if dstrect is None else dstrect[2:]
    return result, (s16(sx), s16(sy), u16(w), u16(h)), (s16(dx), s16(dy), dw, dh)


@dataclass
class View:
    """A surface as the model sees it: w x h pixels of 4 bytes, rows `pitch` bytes apart,
    starting at `base` in the bytearray `mem` (which several views may share)."""
    mem: bytearray
    base: int
    w: int
    h: int
    pitch: int


def blit_span(srcrect, src, dstrect, dst, clip_rect):
    """The rectangle a blit covers: of the clipped rectangle, the offsets that land inside both
    surfaces, an intersection of intervals on each axis. Returns (sx, sy, w, h, dx, dy), or
    None when no pixel is left."""
    result, (sx, sy, w, h), (dx, dy) = clip(srcrect, (src.w, src.h), dstrect, clip_rect)
    if result:
        return None
    # Offsets k from the clipped positions: 0 <= k < w, 0 <= sx + k < src.w, 0 <= dx + k < dst.w.
    c0, c1 = max(0, -sx, -dx), min(w, src.w - sx, dst.w - dx)
    r0, r1 = max(0, -sy, -dy), min(h, src.h - sy, dst.h - dy)
    if c0 >= c1 or r0 >= r1:
        return None
    return sx + c0, sy + r0, c1 - c0, r1 - r0, dx + c0, dy + r0


def blit(op, alpha, src, srcrect, dst, dstrect, clip_rect, alpha_byte=3, kept=None):
    """Runs one blit on the views' memory in place: a byte rule byte by byte, each as it stands
    then; a pixel rule from a copy of the source, pixel by pixel."""
    span = blit_span(srcrect, src, dstrect, dst, clip_rect)
    if span is None:
        return
    sx, sy, w, h, dx, dy = span
    smem, dmem = src.mem, dst.mem
    if op in PIXEL_RULES:
        copy = bytes(smem)
        for r in range(h):
            so = src.base + (sy + r) * src.pitch + 4 * sx
            do = dst.base + (dy + r) * dst.pitch + 4 * dx
            for k in range(0, 4 * w, 4):
                dmem[do + k:do + k + 4] = bytes(blend_pixel(
                    op, dmem[do + k:do + k + 4], copy[so + k:so + k + 4], alpha, alpha_byte, kept))
        return
    rule = RULES[op]
    for r in range(h):
        so = src.base + (sy + r) * src.pitch + 4 * sx
        do = dst.base + (dy + r) * dst.pitch + 4 * dx
        for k in range(4 * w):
            dmem[do + k] = rule(dmem[do + k], smem[so + k], alpha)
