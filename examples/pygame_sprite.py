"""Blend a pygame-ce sprite onto the screen surface with additive light, frame by frame.

Runs headless with SDL_VIDEODRIVER=dummy (the default here); set it to your video driver, e.g.
SDL_VIDEODRIVER=x11, to watch.
"""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import _rectmix  # noqa: E402
import sdlsurface  # noqa: E402


def blend(rule, sprite, screen, position):
    """Blend the whole sprite onto the screen with its top-left corner at position.

    The sdlsurface views lock both pygame surfaces while they live; they go when this
    function returns, before pygame touches the surfaces again. Made anew on every call, they
    also always see the screen's current pixels: pygame frees those when set_mode changes the
    display, and an older view over the screen is refused from then on."""
    rule(sdlsurface.from_pygame(sprite), None, sdlsurface.from_pygame(screen),
         sdlsurface.Rect(*position))


def main():
    pygame.display.init()
    screen = pygame.display.set_mode((160, 120), 0, 32)
    # A soft glow: a 32-bit sprite with bright rings fading outwards.
    sprite = pygame.Surface((40, 40), pygame.SRCALPHA, 32)
    for radius, level in [(20, 40), (14, 80), (8, 160)]:
        pygame.draw.circle(sprite, (level, level // 2, 0, 255), (20, 20), radius)

    for frame in range(4):
        screen.fill((0, 0, 60))
        for i in range(3):          # overlapping glows add up, saturating at 255
            blend(_rectmix.rectmix_add, sprite, screen, (20 + 30 * i + 5 * frame, 40))
        pygame.display.flip()
    # The last frame: glows centred at x = 55, 85 and 115; their outer rings overlap.
    for x, where in [(10, "background"), (55, "a glow's centre"), (70, "two outer rings")]:
        print("pixel at (%d, 60), %s:" % (x, where), tuple(screen.get_at((x, 60))))
    pygame.quit()


if __name__ == "__main__":
    main()
