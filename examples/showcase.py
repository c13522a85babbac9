"""Blends two test pictures with every blend rule and writes the results side by side as a PNG."""
import sys

from PIL import Image

import _rectmix
import sdlsurface

W, H = 160, 120
RULES = ["rectmix_add", "rectmix_add_alpha", "rectmix_subtract",
         "rectmix_multiply", "rectmix_min", "rectmix_max"]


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


def main(path):
    src = disc()
    sheet = Image.new("RGBA", (W * len(RULES), H))
    for i, rule in enumerate(RULES):
        dst = gradient()
        getattr(_rectmix, rule)(src, None, dst, None)
        sheet.paste(to_image(dst), (i * W, 0))
    sheet.save(path)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "showcase.png")
