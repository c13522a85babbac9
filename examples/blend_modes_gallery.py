"""Draws every W3C blend mode on a test picture, byte-wise and with over=True, as a labelled
grid, and writes it as a PNG.

Top rows: each mode blended byte by byte (the layer is opaque, so the colours are W3C's B(d, s)
itself). Bottom rows: the same modes with over=True, the layer given a soft round alpha that
fades to nothing at its edges, so each mode is composited by the layer's alpha as W3C
Compositing and Blending composites it.

    python examples/blend_modes_gallery.py [out.png]
"""
import sys

import numpy as np
from PIL import Image, ImageDraw

import blendmix
from showcase import H, LABEL, TITLE, W, font, landscape, layer

MODES = ["normal", "multiply_255", "screen", "overlay", "darken", "lighten", "color_dodge",
         "color_burn", "hard_light", "soft_light", "difference", "exclusion"]
COLUMNS = 6


def soft_alpha(picture):
    """The layer with an alpha that is 255 in its middle and falls to 0 at its edges."""
    yy, xx = np.mgrid[0:H, 0:W].astype(float)
    r = np.hypot((xx - W / 2) / (W / 2), (yy - H / 2) / (H / 2))
    out = picture.copy()
    out[..., 3] = np.clip((1.1 - r) * 400, 0, 255).astype(np.uint8)
    return out


def tiles():
    base, top = landscape(), layer()
    translucent = soft_alpha(top)
    for over, src in [(False, top), (True, translucent)]:
        for mode in MODES:
            out = base.copy()
            blendmix.blit(out, src, mode=mode, over=over)
            yield mode + (", over=True" if over else ""), out


def main(path):
    items = list(tiles())
    rows = -(-len(items) // COLUMNS)
    sheet = Image.new("RGB", (COLUMNS * W, TITLE + rows * (H + LABEL)), (24, 24, 28))
    draw = ImageDraw.Draw(sheet)
    draw.text((8, 7), "blendmix.blit(picture, layer, mode=...): byte-wise above; with over=True "
              "below, the layer's alpha a soft disc", font=font(14), fill=(235, 235, 235))
    name_font = font(14)
    for i, (name, pixels) in enumerate(items):
        x, y = (i % COLUMNS) * W, TITLE + (i // COLUMNS) * (H + LABEL)
        sheet.paste(Image.fromarray(np.ascontiguousarray(pixels[..., :3]), "RGB"), (x, y))
        draw.text((x + 6, y + H + 8), name, font=name_font, fill=(255, 255, 255))
    sheet.save(path)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "blend_modes_gallery.png")
