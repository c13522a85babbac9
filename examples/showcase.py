"""Blends two test pictures with every blend rule, and rings of dots into the first picture with
every pixel rule, and writes the results side by side as a PNG."""
import sys

from PIL import Image

import math

import _dotmix
import _rectmix
import sdlsurface

W, H = 160, 120
RULES = ["rectmix_add", "rectmix_add_alpha", "rectmix_subtract",
         "rectmix_multiply", "rectmix_min", "rectmix_max"]
# Colours as 0xAARRGGBB (byte 0, the lowest, is blue in memory). Alpha is blended like any byte:
# 00 keeps it under add and subtract, FF under multiply (near enough), min and max.
DOT_RULES = {"dotmix_add": 0x00406080, "dotmix_subtract": 0x00806040, "dotmix_multiply": 0xFF8080FF,
             "dotmix_min": 0xFF404040, "dotmix_max": 0xFFC0C0C0}


def gradient():
    """Red rising left to right, green top to bottom: bytes B, G, R, A in memory."""
    s = sdlsurface.Surface(W, H)
    rows = bytearray()
    for y in range(H):
        for x in range(W):
            rows += bytes((0, y * 255 // (H - 1), x * 255 // (W - 1), 255))
    s.frombytes(bytes(rows))
    return s


def disc():
    """A blue disc on black."""
    s = sdlsurface.Surface(W, H)
    rows = bytearray()
    for y in range(H):
        for x in range(W):
            inside = (x - W / 2) ** 2 + (y - H / 2) ** 2 < (H / 2.5) ** 2
            rows += bytes((255, 128, 64, 255) if inside else (0, 0, 0, 255))
    s.frombytes(bytes(rows))
    s.alpha = 128
    return s


def to_image(surface):
    return Image.frombytes("RGBA", (W, H), surface.tobytes(), "raw", "BGRA", surface.pitch)


def ring(surface, rule, colour):
    """Dots on a ring, some of them past the surface's edge, which the pixel rules ignore."""
    blend = getattr(_dotmix, rule)
    c, x, y = sdlsurface.Uint32(colour), sdlsurface.Sint16(), sdlsurface.Sint16()
    for step in range(720):
        t = step * math.pi / 360
        for r in range(H // 2 - 3, H // 2 + 3):
            x.value = int(W / 2 + r * math.cos(t))
            y.value = int(H / 2 + r * math.sin(t))
            blend(surface, c, x, y)


def main(path):
    src = disc()
    sheet = Image.new("RGBA", (W * len(RULES), 2 * H))
    for i, rule in enumerate(RULES):
        dst = gradient()
        getattr(_rectmix, rule)(src, None, dst, None)
        sheet.paste(to_image(dst), (i * W, 0))
    for i, (rule, colour) in enumerate(DOT_RULES.items()):
        dst = gradient()
        ring(dst, rule, colour)
        sheet.paste(to_image(dst), (i * W, H))
    sheet.save(path)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "showcase.png")
