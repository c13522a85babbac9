"""A frame of a pygame-ce game drawn with blendmix: glowing sprites from a sprite sheet with one
blits() call, a burst of sparks with one points() call, straight onto the display surface.

Runs headless with SDL_VIDEODRIVER=dummy (the default here); set it to your video driver, e.g.
SDL_VIDEODRIVER=x11, to watch.
"""
import math
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pygame  # noqa: E402

import blendmix  # noqa: E402

SPRITE = 16


def sprite_sheet():
    """Four soft glows side by side, 16 x 16 each: orange, green, blue, white."""
    sheet = pygame.Surface((4 * SPRITE, SPRITE), pygame.SRCALPHA, 32)
    for i, colour in enumerate([(255, 140, 40), (90, 255, 90), (80, 120, 255), (255, 255, 255)]):
        for radius, level in [(8, 0.25), (5, 0.5), (2, 1.0)]:
            pygame.draw.circle(sheet, [int(c * level) for c in colour] + [255],
                               (i * SPRITE + 8, 8), radius)
    return sheet


def main():
    pygame.display.init()
    screen = pygame.display.set_mode((320, 240), 0, 32)
    sheet = sprite_sheet()
    rng = np.random.default_rng(7)

    screen.fill((10, 10, 30))
    # 300 sprites: where each goes, and which glow of the sheet it shows.
    positions = rng.integers(-8, [320, 240], (300, 2))
    areas = np.zeros((300, 4), np.int32)
    areas[:, 0] = rng.integers(0, 4, 300) * SPRITE
    areas[:, 2:] = SPRITE
    blendmix.blits(screen, sheet, positions, areas)        # overlapping glows add up

    # 20,000 sparks flying out of (160, 120); those past the screen's edge are left out.
    angle = rng.uniform(0, 2 * math.pi, 20_000)
    reach = rng.exponential(45, 20_000)
    sparks = np.stack([160 + reach * np.cos(angle), 120 + reach * np.sin(angle)], 1).astype(np.int32)
    heat = np.clip(120 - reach, 0, 120)
    # Warm sparks, red strongest: rows of (r, g, b), placed in the screen's own channels.
    colours = np.stack([heat // 2, heat // 5, heat // 12], 1).astype(np.uint8)
    inside = blendmix.points(screen, sparks, colours)
    pygame.display.flip()

    print("sparks on the screen: %d of %d" % (inside, len(sparks)))
    print("pixel at (160, 120), the burst's centre:", tuple(screen.get_at((160, 120))))
    print("pixel at (5, 5):", tuple(screen.get_at((5, 5))))
    print("screen locked after drawing:", screen.get_locked())
    pygame.quit()


if __name__ == "__main__":
    main()
