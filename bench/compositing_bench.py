"""blendmix's compositing against pygame-ce's, in one process (ratios of median times, lower is
faster): mode "over" of a 1920x1080 SRCALPHA layer onto a surface of the display's format
against pygame-ce's blit of it (no flags); fill against pygame-ce's blended Surface.fill, of a
1920x1080 SRCALPHA surface whole and a 172x132 rectangle of it, mode add (BLEND_RGBA_ADD);
each on one thread and with threads="auto"; and blits' sequence of (src, dest) items against its
one-source form (the "pygame" column of those rows is the one-source blits) and pygame's fblits.

    python bench/compositing_bench.py [--repeats N]
"""
import argparse
import os
import statistics
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import blendmix  # noqa: E402


def median_time(f, repeats, inner):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        for _ in range(inner):
            f()
        times.append((time.perf_counter() - t) / inner)
    return statistics.median(times)


def sequence_rows(repeats):
    """blits' sequence form against its one-source form (the "pygame" column of those rows):
    1000 items of 32x32 SRCALPHA sprites, mode "over", onto 1920x1080 without alpha (a
    screen's format), every item the same
    surface or one of 10, the same positions both ways; and against pygame-ce's fblits of the
    same items."""
    import random
    rng = random.Random(1)
    dst = pygame.Surface((1920, 1080), 0, 32)  # a screen: no alpha
    sprites = [pygame.Surface((32, 32), pygame.SRCALPHA, 32) for _ in range(10)]
    for s in sprites:
        s.get_buffer().write(os.urandom(32 * 32 * 4))
    positions = [(rng.randrange(-16, 1920), rng.randrange(-16, 1080)) for _ in range(1000)]
    one = median_time(lambda: blendmix.blits(dst, sprites[0], positions, mode="over"), repeats, 50)
    rows = []
    for name, items in [("one surface", [(sprites[0], p) for p in positions]),
                        ("10 surfaces", [(sprites[i % 10], p) for i, p in enumerate(positions)])]:
        ours = median_time(lambda: blendmix.blits(dst, items, mode="over"), repeats, 50)
        rows.append((f"1000 items 32x32 over onto 1920x1080 XRGB, {name}: blits(dst, items) / "
                     "blits(dst, src, positions)", ours / one, ours, one))
    theirs = median_time(lambda: dst.fblits(items), repeats, 50)
    rows.append(("the same, 10 surfaces: blits(dst, items) / pygame fblits(items)",
                 ours / theirs, ours, theirs))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=15)
    args = parser.parse_args()
    surface = pygame.Surface((1920, 1080), pygame.SRCALPHA, 32)
    colour = pygame.Color(3, 2, 1, 0)
    rows = []
    pygame.display.init()
    scene = pygame.Surface((1920, 1080), 0, pygame.display.set_mode((8, 8), 0, 32))
    layer = pygame.Surface((1920, 1080), pygame.SRCALPHA, 32)
    layer.get_buffer().write(os.urandom(1920 * 1080 * 4))
    theirs = median_time(lambda: scene.blit(layer, (0, 0)), args.repeats, 10)
    for threads in (1, "auto"):
        ours = median_time(lambda: blendmix.blit(scene, layer, mode="over", threads=threads),
                           args.repeats, 10)
        rows.append((f"1920x1080: over, threads={threads!r} / pygame blit (SRCALPHA layer)",
                     ours / theirs, ours, theirs))
    for name, rect, inner in [("1920x1080", None, 20), ("172x132", (300, 200, 172, 132), 2000)]:
        theirs = median_time(lambda: surface.fill(colour, rect, pygame.BLEND_RGBA_ADD),
                             args.repeats, inner)
        for threads in (1, "auto"):
            ours = median_time(lambda: blendmix.fill(surface, colour, rect, threads=threads),
                               args.repeats, inner)
            rows.append((f"{name}: fill, threads={threads!r} / pygame fill(BLEND_RGBA_ADD)",
                         ours / theirs, ours, theirs))
    rows += sequence_rows(args.repeats)
    width = max(len(r[0]) for r in rows)
    print(f"| {'':{width}} | ratio | blendmix | pygame |")
    print(f"|{'-' * (width + 2)}|------:|---------:|-------:|")
    for label, ratio, ours, theirs in rows:
        print(f"| {label:{width}} | {ratio:5.2f} | {ours * 1e6:6.1f} us | {theirs * 1e6:6.1f} us |")


if __name__ == "__main__":
    main()
