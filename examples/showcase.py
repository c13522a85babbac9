"""Renders every blend rule on a test picture as a labelled grid and writes it as a PNG.

The pictures are numpy arrays in R, G, B, A byte order. The last row is drawn with blendmix,
straight into the arrays: a field of sprites from a sprite sheet with one blits() call each,
particle bursts with one points() call each. The rows above go through the SWIG modules and
sdlsurface.from_buffer. Each byte is blended alike, the alpha byte included; the tiles show the
colour bytes only.

    python examples/showcase.py [out.png]
"""
import math
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import _dotmix
import _rectmix
import blendmix
import sdlsurface

W, H = 200, 150          # one tile
COLUMNS = 5
LABEL = 34               # label band under each tile
TITLE = 30

RECT_RULES = [
    ("rectmix_add", "min(d + s, 255)", None),
    ("rectmix_add_alpha", "min(d + (s*a >> 8), 255), a = 160", 160),
    ("rectmix_add_alpha", "the same, a = 64", 64),
    ("rectmix_subtract", "max(d - s, 0)", None),
    ("rectmix_multiply", "d * s >> 8", None),
    ("rectmix_min", "min(d, s)", None),
    ("rectmix_max", "max(d, s)", None),
]
# Colours by bytes in address order (R, G, B, A here): byte i meets bits 8i..8i+7.
DOT_RULES = [
    ("dotmix_add", "min(p + c, 255)", (110, 60, 0, 0)),
    ("dotmix_subtract", "max(p - c, 0)", (0, 120, 160, 0)),
    ("dotmix_multiply", "p * c >> 8", (255, 110, 60, 255)),
    ("dotmix_min", "min(p, c)", (40, 40, 90, 255)),
    ("dotmix_max", "max(p, c)", (250, 230, 120, 255)),
]


def smooth_noise(rng, h, w, cells):
    """Value noise: a random grid of `cells` x `cells` values, bilinearly smoothed to h x w."""
    grid = rng.random((cells + 1, cells + 1))
    y = np.linspace(0, cells, h, endpoint=False)
    x = np.linspace(0, cells, w, endpoint=False)
    y0, x0 = y.astype(int), x.astype(int)
    fy, fx = (y - y0)[:, None], (x - x0)[None, :]
    fy, fx = fy * fy * (3 - 2 * fy), fx * fx * (3 - 2 * fx)
    a, b = grid[y0][:, x0], grid[y0][:, x0 + 1]
    c, d = grid[y0 + 1][:, x0], grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def fractal(rng, h, w):
    return sum(smooth_noise(rng, h, w, 2 ** k) / 2 ** k for k in range(1, 6)) / 0.97


def landscape():
    """A photo-like scene: sky gradient, sun with a glow, noisy ridges, a rippled lake."""
    rng = np.random.default_rng(1)
    yy, xx = np.mgrid[0:H, 0:W].astype(float)
    horizon = 0.62 * H
    t = np.clip(yy / horizon, 0, 1)[..., None]
    img = (1 - t) * [30, 60, 140] + t * [250, 170, 110]                          # sky
    glow = np.exp(-((xx - 0.7 * W) ** 2 + (yy - 0.36 * H) ** 2) / 400.0)[..., None]
    img = img + glow * [255, 220, 150]                                           # sun
    img += (fractal(rng, H, W)[..., None] - 0.5) * 40 * (yy < horizon)[..., None]  # haze
    for level, colour, rough in [(0.45, [95, 80, 120], 30), (0.56, [40, 85, 50], 14)]:
        ridge = level * H + rough * (fractal(rng, 1, W)[0] - 0.5) * 2
        shade = fractal(rng, H, W)[..., None]
        land = (yy > ridge) & (yy < horizon)
        img = np.where(land[..., None], colour * (0.6 + 0.8 * shade), img)       # ridges
    lake = yy >= horizon
    mirror = img[np.clip((2 * horizon - yy).astype(int), 0, H - 1), xx.astype(int)]
    ripple = 0.75 + 0.15 * np.sin(yy * 1.3 + 3 * np.sin(xx / 9))[..., None]
    img = np.where(lake[..., None], mirror * ripple + [0, 10, 30], img)          # lake
    out = np.empty((H, W, 4), np.uint8)
    out[..., :3] = np.clip(img, 0, 255)
    out[..., 3] = 255
    return out


def layer():
    """Shapes and gradients on black: a hue band, three overlapping discs, a grey ramp."""
    yy, xx = np.mgrid[0:H, 0:W].astype(float)
    img = np.zeros((H, W, 3))
    hue = xx[:38] / W * 6
    img[:38] = np.clip(np.stack([abs(hue - 3) - 1, 2 - abs(hue - 2), 2 - abs(hue - 4)], -1), 0, 1) * 255
    for (cx, cy), colour in [((75, 78), [255, 40, 40]), ((100, 62), [40, 255, 40]),
                             ((125, 78), [40, 40, 255])]:
        inside = (xx - cx) ** 2 + (yy - cy) ** 2 < 26 ** 2
        img = np.where(inside[..., None], img + colour, img)
    ramp = np.floor(xx / W * 8) * 255 / 7
    img[118:] = ramp[118:, :, None]
    img[56:96, 8:40] = ((xx[56:96, 8:40] // 8 + yy[56:96, 8:40] // 8) % 2 * 255)[..., None]
    out = np.empty((H, W, 4), np.uint8)
    out[..., :3] = np.clip(img, 0, 255)
    out[..., 3] = 255
    return out


def colour_value(r, g, b, a):
    return r | g << 8 | b << 16 | a << 24


def dot_rings(surface, rule, rgba):
    """Dots along rings and a spiral of single dots, some past the edge, which are ignored."""
    blend = getattr(_dotmix, rule)
    c, x, y = sdlsurface.Uint32(colour_value(*rgba)), sdlsurface.Sint16(), sdlsurface.Sint16()
    for step in range(900):
        t = step * math.pi / 450
        for r in list(range(36, 44)) + list(range(66, 70)):
            x.value, y.value = int(W / 2 + r * math.cos(t)), int(H / 2 + r * math.sin(t))
            blend(surface, c, x, y)
    for step in range(400):
        r = 2 + step * 0.3
        x.value, y.value = int(W / 2 + r * math.cos(step * 0.25)), int(H / 2 + r * math.sin(step * 0.25))
        blend(surface, c, x, y)


SPRITE = 12


def sprite_sheet():
    """Four glows of 12 x 12 side by side: amber, cyan, violet and a white star."""
    yy, xx = np.mgrid[0:SPRITE, 0:SPRITE].astype(float) - (SPRITE - 1) / 2
    falloff = np.clip(1 - np.hypot(xx, yy) / (SPRITE / 2), 0, 1) ** 2
    star = np.maximum(falloff, np.clip(1 - np.minimum(abs(xx), abs(yy)) / 1.2, 0, 1) * falloff ** 0.3)
    sheet = np.zeros((SPRITE, 4 * SPRITE, 4), np.uint8)
    for i, (shape, colour) in enumerate([(falloff, (255, 170, 60)), (falloff, (60, 230, 255)),
                                         (falloff, (200, 90, 255)), (star, (255, 255, 255))]):
        sheet[:, i * SPRITE:(i + 1) * SPRITE, :3] = (shape[..., None] * colour).astype(np.uint8)
    return sheet


def sprite_field(base, mode, **kw):
    """400 sprites at seeded places, each showing one glow of the sheet: one blits() call."""
    rng = np.random.default_rng(3)
    positions = np.stack([rng.integers(-6, W, 400), rng.integers(-6, H, 400)], 1)
    areas = np.zeros((400, 4), np.int32)
    areas[:, 0] = rng.integers(0, 4, 400) * SPRITE
    areas[:, 2:] = SPRITE
    out = base.copy()
    blendmix.blits(out, sprite_sheet(), positions, areas, mode=mode, **kw)
    return out


def burst(base, mode, rgba):
    """30,000 particles flying out of the centre, thickest there; one points() call."""
    rng = np.random.default_rng(4)
    angle = rng.uniform(0, 2 * math.pi, 30_000)
    reach = rng.gamma(1.5, 18, 30_000)
    xy = np.stack([W / 2 + reach * np.cos(angle), H / 2 + 0.8 * reach * np.sin(angle)], 1)
    out = base.copy()
    blendmix.points(out, xy.astype(np.int32), rgba, mode=mode)
    return out


def tiles():
    """(label, formula, pixels) for every tile, in reading order."""
    base, top = landscape(), layer()
    yield "test picture (d)", "gradients, sun, ridges, lake", base
    yield "layer (s)", "hue band, discs, checks, ramp", top
    src = sdlsurface.from_buffer(top)
    for rule, formula, alpha in RECT_RULES:
        out = base.copy()
        if alpha is not None:
            src.alpha = alpha
        getattr(_rectmix, rule)(src, None, sdlsurface.from_buffer(out), None)
        yield rule, formula, out
    out = base.copy()
    dst = sdlsurface.from_buffer(out)
    dst.set_clip_rect(sdlsurface.Rect(30, 20, 140, 100))
    src.alpha = 255
    _rectmix.rectmix_add(src, sdlsurface.Rect(50, 30, 120, 100), dst, sdlsurface.Rect(90, 60))
    del dst
    frame = Image.fromarray(out)
    ImageDraw.Draw(frame).rectangle((30, 20, 169, 119), outline=(255, 255, 255, 255))
    yield "rectmix_add, clipped", "(50,30,120,100) at (90,60)", np.asarray(frame)
    for rule, formula, rgba in DOT_RULES:
        out = base.copy()
        dot_rings(sdlsurface.from_buffer(out), rule, rgba)
        yield rule, formula + ", c = %d,%d,%d" % rgba[:3], out
    yield "blendmix.blits, add", "400 sprites from a sheet", sprite_field(base, "add")
    yield "blendmix.blits, add_alpha", "the same, alpha = 96", sprite_field(base, "add_alpha",
                                                                            alpha=96)
    yield "blendmix.blits, max", "the same, max(d, s)", sprite_field(base, "max")
    yield "blendmix.points, add", "30,000 particles, c = 24,12,4", burst(base, "add", (24, 12, 4, 0))
    yield "blendmix.points, subtract", "the same, c = 6,10,14", burst(base, "subtract", (6, 10, 14, 0))
    yield "blendmix, a light map", "glows into the map, multiply_255", lit(base)


def lit(base):
    """A light map: dim ambient light, the sheet's glows added into it (scaled up 4 times by
    repeating), multiplied onto the picture with multiply_255, its alpha byte kept."""
    rng = np.random.default_rng(5)
    light = np.full((H, W, 4), (50, 50, 70, 255), np.uint8)
    glows = np.repeat(np.repeat(sprite_sheet(), 4, 0), 4, 1)
    big = 4 * SPRITE
    positions = np.stack([rng.integers(-big // 2, W, 14), rng.integers(-big // 2, H, 14)], 1)
    areas = np.zeros((14, 4), np.int32)
    areas[:, 0] = rng.integers(0, 4, 14) * big
    areas[:, 2:] = big
    blendmix.blits(light, glows, positions, areas)
    out = base.copy()
    blendmix.blit(out, light, mode="multiply_255", keep_alpha=True)
    return out


def font(size):
    try:
        return ImageFont.load_default(size=size)
    except TypeError:                                 # Pillow before 10.1: the bitmap font
        return ImageFont.load_default()


def main(path):
    items = list(tiles())
    rows = -(-len(items) // COLUMNS)
    sheet = Image.new("RGB", (COLUMNS * W, TITLE + rows * (H + LABEL)), (24, 24, 28))
    draw = ImageDraw.Draw(sheet)
    draw.text((8, 7), "_rectmix blends the layer (s) into the picture (d), _dotmix colour c "
              "into single pixels (p); last rows: blendmix.blits, points and a light map; bytes 0..255",
              font=font(14),
              fill=(235, 235, 235))
    name_font, formula_font = font(14), font(12)
    for i, (name, formula, pixels) in enumerate(items):
        x, y = (i % COLUMNS) * W, TITLE + (i // COLUMNS) * (H + LABEL)
        sheet.paste(Image.fromarray(np.ascontiguousarray(pixels[..., :3]), "RGB"), (x, y))
        draw.text((x + 6, y + H + 2), name, font=name_font, fill=(255, 255, 255))
        draw.text((x + 6, y + H + 18), formula, font=formula_font, fill=(170, 200, 230))
    sheet.save(path)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "showcase.png")
