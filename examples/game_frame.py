"""A 1280x720 frame as a game draws it, with blendmix doing the compositing: sprites with
per-pixel alpha composited "over" a background scene (some fading, one alpha per sprite),
tinted fading particles added in one blits call (a tint and an alpha per particle), a light map
(a dim ambient light, additive glows, then multiplied onto the frame, as examples/light_map.py
builds one) and a HUD panel darkened and a bar brightened with fill. The same frame is drawn
again with pygame-ce's own blit, fblits and fill, and each step of both is timed.

    python examples/game_frame.py [--save frame.png] [--frames N]

Runs headless with SDL_VIDEODRIVER=dummy (the default here); set it to your video driver, e.g.
SDL_VIDEODRIVER=x11, to watch the frame.
"""
import argparse
import os
import statistics
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pygame  # noqa: E402

import blendmix  # noqa: E402
from light_map import light_sprite  # noqa: E402  (the soft round lights of light_map.py)

W, H = 1280, 720
HORIZON = 300  # sky above, ground below: sprites and particles stay on the ground
AMBIENT = (40, 44, 70)
# Each kind of light: its colour, its diameter and the centres of its lights. None comes near
# DARK, which keeps the ambient light alone.
LIGHTS = [
    ((255, 220, 170), 300, [(300, 150), (1080, 610)]),  # lanterns, one in the sky
    ((140, 180, 255), 280, [(760, 470)]),  # a magic glow
    ((255, 170, 90), 120, [(180, 560), (470, 600), (620, 400), (880, 380), (560, 480)]),  # torches
]
DARK = (1000, 0, 280, 200)  # x, y, w, h: top right, in the sky
HUD = (24, 24, 320, 72)  # a glass panel: the frame multiplied by a colour
BAR = (40, 64, 220, 14)  # a health bar on it: a colour added
HUD_GLASS, BAR_COLOUR = (110, 120, 160), (150, 30, 20)
SPRITE, SPARK = 40, 12
WALKERS, FADING, SPARKS = 160, 40, 3000


def background_pixels():
    """The scene behind everything, (H, W, 3) RGB: a sky fading to the horizon over a tiled
    ground."""
    y = np.arange(H)[:, None, None]
    x = np.arange(W)[None, :, None]
    sky = np.array([60, 100, 170]) + (np.array([120, 110, 60]) * (y / HORIZON))
    tile = ((x // 64 + y // 32) % 2) * 20
    ground = np.array([90, 80, 60]) + tile + (y - HORIZON) // 12
    pixels = np.where(y < HORIZON, sky, ground) + np.zeros((1, W, 1))
    return np.clip(pixels, 0, 255).astype(np.uint8)


def round_sprite(size, rgb, edge):
    """A disc of per-pixel alpha, opaque inside and fading over its outer `edge` of radius."""
    yy, xx = np.mgrid[0:size, 0:size] - (size - 1) / 2
    r = np.hypot(xx, yy) / (size / 2)
    sprite = pygame.Surface((size, size), pygame.SRCALPHA, 32)
    colour = pygame.surfarray.pixels3d(sprite)
    colour[...] = rgb(xx, yy).transpose(1, 0, 2)
    alpha = pygame.surfarray.pixels_alpha(sprite)
    alpha[...] = (np.clip((1 - r) / edge, 0, 1) * 255).T.astype(np.uint8)
    del colour, alpha
    return sprite


def creature():
    """A shaded ball, lit from the top left."""
    def rgb(xx, yy):
        shade = np.clip(1.25 - np.hypot(xx + SPRITE / 6, yy + SPRITE / 6) / SPRITE, 0.25, 1)
        return (shade[..., None] * (230, 130, 70)).astype(np.uint8)
    return round_sprite(SPRITE, rgb, 0.25)


def spark():
    """A white soft dot: its colour bytes are what gets added."""
    def rgb(xx, yy):
        glow = np.clip(1 - np.hypot(xx, yy) / (SPARK / 2), 0, 1) ** 2
        return np.repeat((glow * 255).astype(np.uint8)[..., None], 3, 2)
    return round_sprite(SPARK, rgb, 1.0)


class Scene:
    """Where everything is in this frame (seeded: every run draws the same frame)."""

    def __init__(self, rng):
        walkers = np.stack([rng.integers(-SPRITE // 2, W, WALKERS),
                            rng.integers(HORIZON + 20, H - SPRITE // 2, WALKERS)], 1)
        self.walkers = walkers[FADING:].astype(np.int32)
        self.fading = walkers[:FADING].astype(np.int32)
        self.fade = rng.integers(40, 220, FADING)  # each fading sprite's opacity
        emitters = np.stack([rng.integers(150, W - 150, 6), rng.integers(420, 620, 6)], 1)
        self.sparks = (emitters[rng.integers(0, 6, SPARKS)] +
                       rng.normal(0, 30, (SPARKS, 2))).astype(np.int32)
        palette = np.array([(255, 160, 60, 255), (255, 90, 40, 255), (120, 200, 255, 255),
                            (255, 240, 160, 255)], np.uint8)
        self.tints = palette[rng.integers(0, len(palette), SPARKS)]  # (r, g, b, a) rows
        self.life = rng.integers(30, 256, SPARKS)  # each particle's opacity as it fades
        self.glows = [(light_sprite(colour, size),
                       np.array([(x - size // 2, y - size // 2) for x, y in centres], np.int32))
                      for colour, size, centres in LIGHTS]


def blendmix_steps(screen, light_map, art, scene):
    def sprites():
        blendmix.blits(screen, art["creature"], scene.walkers, mode="over")
        blendmix.blits(screen, art["creature"], scene.fading, mode="over", alpha=scene.fade)

    def particles():
        blendmix.blits(screen, art["spark"], scene.sparks, mode="add_alpha_255", alpha=scene.life,
                       tint=scene.tints)

    def lighting():
        light_map.fill(AMBIENT)
        for glow, positions in scene.glows:
            blendmix.blits(light_map, glow, positions)  # mode "add"
        blendmix.blit(screen, light_map, mode="multiply_255", keep_alpha=True)

    def hud():
        blendmix.fill(screen, HUD_GLASS, HUD, mode="multiply_255")
        blendmix.fill(screen, BAR_COLOUR, BAR, mode="add")

    return [sprites, particles, lighting, hud]


def pygame_steps(screen, light_map, art, scene):
    """The same frame with pygame-ce's own calls, as a game would write it without blendmix."""
    walkers = [(art["creature"], (int(x), int(y))) for x, y in scene.walkers]
    fading = [((int(x), int(y)), int(a)) for (x, y), a in zip(scene.fading, scene.fade)]
    sparks = [(int(x), int(y)) for x, y in scene.sparks]
    glows = [[(glow, (int(x), int(y))) for x, y in positions] for glow, positions in scene.glows]

    def sprites():
        screen.fblits(walkers)
        sprite = art["creature"]
        for position, alpha in fading:  # one opacity per blit: set_alpha on the sprite
            sprite.set_alpha(alpha)
            screen.blit(sprite, position)
        sprite.set_alpha(None)

    def particles():
        # No tint or opacity per blit: each particle's colour is a copy of the spark multiplied
        # by its tint scaled by its opacity.
        colours = (scene.tints.astype(np.uint32) * scene.life[:, None] + 127) // 255
        copies = []
        for position, (r, g, b, a) in zip(sparks, colours.tolist()):
            particle = art["spark"].copy()
            particle.fill((r, g, b, a), special_flags=pygame.BLEND_RGBA_MULT)
            copies.append((particle, position))
        screen.fblits(copies, pygame.BLEND_RGB_ADD)

    def lighting():
        light_map.fill(AMBIENT)
        for sequence in glows:
            light_map.fblits(sequence, pygame.BLEND_RGB_ADD)
        screen.blit(light_map, (0, 0), special_flags=pygame.BLEND_RGB_MULT)

    def hud():
        screen.fill(HUD_GLASS, HUD, special_flags=pygame.BLEND_RGB_MULT)
        screen.fill(BAR_COLOUR, BAR, special_flags=pygame.BLEND_RGB_ADD)

    return [sprites, particles, lighting, hud]


STEPS = ["sprites: over, 40 fading (alpha= each)", "3000 particles: tint= and alpha= each, add",
         "light map: glows added, multiplied on", "HUD: fill multiply, fill add"]


def draw(screen, background, steps, times):
    screen.blit(background, (0, 0))  # a plain copy, pygame's blit in both frames
    for step, took in zip(steps, times):
        t = time.perf_counter()
        step()
        took.append(time.perf_counter() - t)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--save", metavar="PATH", help="write blendmix's frame as a PNG")
    parser.add_argument("--frames", type=int, default=30, help="frames to time (medians)")
    args = parser.parse_args()
    pygame.display.init()
    screen = pygame.display.set_mode((W, H), 0, 32)
    background = pygame.surfarray.make_surface(background_pixels().transpose(1, 0, 2)).convert()
    art = {"creature": creature(), "spark": spark()}
    scene = Scene(np.random.default_rng(7))
    theirs = pygame.Surface((W, H), 0, screen)  # pygame-ce's frame, in the display's format
    ours_map, theirs_map = pygame.Surface((W, H), 0, screen), pygame.Surface((W, H), 0, screen)
    ours_steps = blendmix_steps(screen, ours_map, art, scene)
    theirs_steps = pygame_steps(theirs, theirs_map, art, scene)
    ours_t, theirs_t = [[] for _ in STEPS], [[] for _ in STEPS]
    for _ in range(max(1, args.frames)):  # the two take turns, frame by frame
        draw(screen, background, ours_steps, ours_t)
        draw(theirs, background, theirs_steps, theirs_t)
    pygame.display.flip()

    print(f"a {W}x{H} frame: {WALKERS} sprites, {SPARKS} particles, "
          f"{sum(len(c) for _, _, c in LIGHTS)} lights; median of {max(1, args.frames)} frames")
    print(f"{'':44} {'blendmix':>10} {'pygame-ce':>10}")
    ours_total = theirs_total = 0.0
    for name, o, t in zip(STEPS, ours_t, theirs_t):
        o, t = statistics.median(o), statistics.median(t)
        ours_total, theirs_total = ours_total + o, theirs_total + t
        print(f"{name:44} {o * 1e3:7.2f} ms {t * 1e3:7.2f} ms")
    print(f"{'the frame less its background':44} {ours_total * 1e3:7.2f} ms "
          f"{theirs_total * 1e3:7.2f} ms  (blendmix / pygame-ce: {ours_total / theirs_total:.2f})")
    a = np.frombuffer(pygame.image.tobytes(screen, "RGB"), np.uint8).astype(int)
    b = np.frombuffer(pygame.image.tobytes(theirs, "RGB"), np.uint8).astype(int)
    print(f"the two frames differ by {np.abs(a - b).mean():.2f} a byte on average "
          "(pygame-ce rounds its blends another way)")
    if args.save:
        pygame.image.save(screen, args.save)
        print("wrote", args.save)
    pygame.quit()


if __name__ == "__main__":
    main()
