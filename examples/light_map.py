"""A light map the way games build one: a dark scene, additive light sprites blended into a map
of light, and the map multiplied onto the scene with "multiply_255" (white leaves a pixel as it
is, black makes it black) and keep_alpha=True (the scene layer's alpha stays as it was)."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")  # headless; leave it out for a window
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pygame  # noqa: E402

import blendmix  # noqa: E402

W, H, LIGHT = 320, 240, 64


def light_sprite(colour, size=LIGHT):
    """A soft round light: full colour at its centre, black at its rim."""
    yy, xx = np.mgrid[0:size, 0:size] - (size - 1) / 2
    falloff = np.clip(1 - np.hypot(xx, yy) / (size / 2), 0, 1) ** 1.5
    sprite = pygame.Surface((size, size), pygame.SRCALPHA, 32)
    rgb = pygame.surfarray.pixels3d(sprite)
    rgb[...] = (falloff.T[..., None] * colour).astype(np.uint8)
    del rgb
    return sprite


def main():
    pygame.display.init()
    screen = pygame.display.set_mode((W, H), 0, 32)
    # The scene: a layer with alpha (a game's world layer), checkered stone, partly see-through.
    scene = pygame.Surface((W, H), pygame.SRCALPHA, 32)
    for y in range(0, H, 20):
        for x in range(0, W, 20):
            scene.fill((150, 140, 120, 200) if (x + y) // 20 % 2 else (110, 100, 90, 200),
                       (x, y, 20, 20))
    # The light map: a dim ambient light, then every light added in one blits call.
    light_map = pygame.Surface((W, H), pygame.SRCALPHA, 32)
    light_map.fill((40, 40, 60, 255))
    warm, cold = light_sprite((255, 200, 140)), light_sprite((120, 160, 255))
    blendmix.blits(light_map, warm, [(20, 30), (130, 100), (150, 110)])
    blendmix.blits(light_map, cold, [(230.5, 20.25), (40, 160)])  # float positions, as pygame takes
    # Where the map is white, the scene stays exactly as it is; its alpha is left alone.
    blendmix.blit(scene, light_map, mode="multiply_255", keep_alpha=True)

    screen.fill((0, 0, 0))
    screen.blit(scene, (0, 0))
    pygame.display.flip()
    print("scene pixel at (5, 5), ambient light:", tuple(scene.get_at((5, 5))))
    print("scene pixel at (160, 140), two warm lights:", tuple(scene.get_at((160, 140))))
    print("light at (160, 140):", tuple(light_map.get_at((160, 140))))
    white = pygame.Surface((W, H), pygame.SRCALPHA, 32)
    white.fill((255, 255, 255, 255))
    before = pygame.image.tobytes(scene, "RGBA")
    blendmix.blit(scene, white, mode="multiply_255", keep_alpha=True)
    print("white light changes nothing:", pygame.image.tobytes(scene, "RGBA") == before)
    pygame.quit()


if __name__ == "__main__":
    main()
