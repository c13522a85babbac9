"""blendmix's compositing against pygame-ce's (and pyblend2d's, where it is installed), in one
process: ratios of median times, the peers taking turns in every round (lower is faster),
written into its table in docs/performance.md.

    python bench/compositing_bench.py [--repeats N] [--peer-venv DIR]
                                      [--doc docs/performance.md | --no-doc]

- "over" of a 1920x1080 SRCALPHA layer onto a surface of the display's format, against
  pygame-ce's blit of it (no flags), on one thread and with threads="auto", and "over_pygame";
  "premultiplied" and "premultiplied_pygame" of a premultiplied layer against pygame-ce's blit
  with BLEND_PREMULTIPLIED;
- fill of a 1920x1080 SRCALPHA surface, whole and a 172x132 rectangle of it, mode add, against
  pygame-ce's Surface.fill with BLEND_RGBA_ADD;
- sprite batches: 1000 sprites of 32x32 with per-pixel alpha at random places onto 1920x1080 of
  the display's format, blits "over" against pygame-ce's fblits of the SRCALPHA sprite (no
  flags), and blits "premultiplied" of premultiplied bytes against fblits with
  BLEND_PREMULTIPLIED;
- blits' sequence of (src, dest) items, mode "over", against its one-source form and
  pygame-ce's fblits of the same items;
- "over" in the cache: a 256x256 blit onto a surface of the display's format (no alpha), an
  array whose alpha bytes are all 255 and a translucent array, each call on a fresh copy of the
  target, against multiply_255's same call (the copy's time, timed apart, taken from both);
- "over" at 1920x1080 with threads="auto" against pyblend2d's SRC_OVER blit on 4 threads, when
  pyblend2d imports, from this Python or from the separate venv --peer-venv (never a
  dependency of this project: python -m venv /tmp/bench-venv && /tmp/bench-venv/bin/pip install
  pyblend2d); without it the row is skipped, and the script says so.
Each group of rows is a function of its own, returning (label, ours, theirs) rows.
"""
import argparse
import glob
import os
import pathlib
import platform
import sys

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pygame  # noqa: E402

import blendmix  # noqa: E402
from blendmix_bench import fmt, per_call  # noqa: E402
from blit_bench import cpu_name  # noqa: E402
from doc_tables import PERFORMANCE, rewrite  # noqa: E402

W, H = 1920, 1080
BEGIN, END = "<!-- compositing_bench: begin -->", "<!-- compositing_bench: end -->"
SPRITES, SPRITE = 1000, 32


def display_surface(w, h):
    """A surface of the display's format (no alpha), as a game's screen is."""
    return pygame.Surface((w, h), 0, pygame.display.get_surface())


def random_surface(rng, pixels):
    s = pygame.Surface((pixels.shape[1], pixels.shape[0]), pygame.SRCALPHA, 32)
    s.get_buffer().write(np.ascontiguousarray(pixels).tobytes())
    return s


def straight_pixels(rng, h, w):
    return rng.integers(0, 256, (h, w, 4), np.uint8)


def premultiplied_pixels(rng, h, w):
    """Valid premultiplied bytes: no colour above its pixel's alpha (byte 3)."""
    p = rng.integers(0, 256, (h, w, 4), np.uint8)
    p[..., :3] = (rng.random((h, w, 3)) * (p[..., 3:].astype(np.float64) + 1)).astype(np.uint8)
    return p


def layer_rows(rng, repeats):
    scene = display_surface(W, H)
    layer = random_surface(rng, straight_pixels(rng, H, W))
    premultiplied = random_surface(rng, premultiplied_pixels(rng, H, W))
    t = per_call({
        "pygame blit": lambda: scene.blit(layer, (0, 0)),
        "over, 1": lambda: blendmix.blit(scene, layer, mode="over"),
        "over, auto": lambda: blendmix.blit(scene, layer, mode="over", threads="auto"),
        "over_pygame": lambda: blendmix.blit(scene, layer, mode="over_pygame"),
        "pygame premultiplied": lambda: scene.blit(premultiplied, (0, 0),
                                                   special_flags=pygame.BLEND_PREMULTIPLIED),
        "premultiplied": lambda: blendmix.blit(scene, premultiplied, mode="premultiplied"),
        "premultiplied_pygame": lambda: blendmix.blit(scene, premultiplied,
                                                      mode="premultiplied_pygame"),
    }, repeats)
    return [
        ("1920x1080 SRCALPHA layer onto the display's format: over, one thread / pygame blit",
         t["over, 1"], t["pygame blit"]),
        ("the same, threads=\"auto\" / pygame blit", t["over, auto"], t["pygame blit"]),
        ("the same, over_pygame, one thread / pygame blit", t["over_pygame"], t["pygame blit"]),
        ("a premultiplied layer: premultiplied, one thread / pygame blit(BLEND_PREMULTIPLIED)",
         t["premultiplied"], t["pygame premultiplied"]),
        ("the same, premultiplied_pygame / pygame blit(BLEND_PREMULTIPLIED)",
         t["premultiplied_pygame"], t["pygame premultiplied"]),
    ]


def fill_rows(rng, repeats):
    surface = pygame.Surface((W, H), pygame.SRCALPHA, 32)
    colour = pygame.Color(3, 2, 1, 0)
    rows = []
    for name, rect in [("1920x1080", None), ("172x132 of it", (300, 200, 172, 132))]:
        t = per_call({
            "pygame": lambda: surface.fill(colour, rect, pygame.BLEND_RGBA_ADD),
            "1": lambda: blendmix.fill(surface, colour, rect),
            "auto": lambda: blendmix.fill(surface, colour, rect, threads="auto"),
        }, repeats)
        rows.append((f"fill of {name}, mode add, one thread / pygame fill(BLEND_RGBA_ADD)",
                     t["1"], t["pygame"]))
        if rect is None:
            rows.append(("the same, threads=\"auto\"", t["auto"], t["pygame"]))
    return rows


def sprite_positions(rng):
    return np.stack([rng.integers(-SPRITE // 2, W, SPRITES),
                     rng.integers(-SPRITE // 2, H, SPRITES)], 1).astype(np.int32)


def sprite_batch_over_rows(rng, repeats):
    screen = display_surface(W, H)
    sprite = random_surface(rng, straight_pixels(rng, SPRITE, SPRITE))
    positions = sprite_positions(rng)
    sequence = [(sprite, (int(x), int(y))) for x, y in positions]
    t = per_call({
        "pygame fblits": lambda: screen.fblits(sequence),
        "blits over": lambda: blendmix.blits(screen, sprite, positions, mode="over"),
    }, repeats)
    return [("1000 sprites 32x32 with per-pixel alpha onto 1920x1080: blits over / pygame fblits",
             t["blits over"], t["pygame fblits"])]


def sprite_batch_premultiplied_rows(rng, repeats):
    screen = display_surface(W, H)
    sprite = random_surface(rng, premultiplied_pixels(rng, SPRITE, SPRITE))
    positions = sprite_positions(rng)
    sequence = [(sprite, (int(x), int(y))) for x, y in positions]
    t = per_call({
        "pygame fblits": lambda: screen.fblits(sequence, pygame.BLEND_PREMULTIPLIED),
        "blits premultiplied": lambda: blendmix.blits(screen, sprite, positions,
                                                      mode="premultiplied"),
    }, repeats)
    return [("the same, premultiplied sprites: blits premultiplied / fblits(BLEND_PREMULTIPLIED)",
             t["blits premultiplied"], t["pygame fblits"])]


def over_in_cache_rows(rng, repeats):
    """Each call on a fresh target: "over" onto the same pixels again would make them opaque.
    The targets: a surface of the display's format (no alpha), copied into through an array
    over its bytes; an array whose alpha bytes are all 255; an array of random bytes."""
    n = 256
    src = straight_pixels(rng, n, n)
    screen = display_surface(n, n)
    screen_bytes = np.frombuffer(screen.get_buffer(), np.uint8).reshape(n, n, 4)
    opaque = straight_pixels(rng, n, n)
    opaque[..., 3] = 255
    translucent = straight_pixels(rng, n, n)
    rows = []
    for name, template, dst in [
            ("the display's format", straight_pixels(rng, n, n), screen),
            ("an opaque target (alpha 255)", opaque, opaque.copy()),
            ("a translucent target", translucent, translucent.copy())]:
        into = screen_bytes if dst is screen else dst
        t = per_call({
            "copy": lambda: np.copyto(into, template),
            "over": lambda: (np.copyto(into, template), blendmix.blit(dst, src, mode="over")),
            "multiply_255": lambda: (np.copyto(into, template),
                                     blendmix.blit(dst, src, mode="multiply_255")),
        }, repeats)
        rows.append((f"256x256 in the cache onto {name}: over / multiply_255",
                     t["over"] - t["copy"], t["multiply_255"] - t["copy"]))
    return rows


def sequence_rows(rng, repeats):
    """blits' sequence form against its one-source form (the peer column of the first two
    rows): 1000 items of 32x32 SRCALPHA sprites, mode "over", onto 1920x1080 of the display's
    format, every item the same surface or one of 10, the same positions both ways; and
    against pygame-ce's fblits of the same items."""
    dst = display_surface(W, H)
    sprites = [random_surface(rng, straight_pixels(rng, SPRITE, SPRITE)) for _ in range(10)]
    positions = [(int(x), int(y)) for x, y in sprite_positions(rng)]
    one_surface = [(sprites[0], p) for p in positions]
    ten_surfaces = [(sprites[i % 10], p) for i, p in enumerate(positions)]
    t = per_call({
        "one source": lambda: blendmix.blits(dst, sprites[0], positions, mode="over"),
        "one surface": lambda: blendmix.blits(dst, one_surface, mode="over"),
        "10 surfaces": lambda: blendmix.blits(dst, ten_surfaces, mode="over"),
        "pygame fblits": lambda: dst.fblits(ten_surfaces),
    }, repeats)
    return [
        ("1000 items 32x32 over onto 1920x1080, one surface: blits(dst, items) / "
         "blits(dst, src, positions)", t["one surface"], t["one source"]),
        ("the same, items of 10 surfaces / blits(dst, src, positions)", t["10 surfaces"],
         t["one source"]),
        ("the same, items of 10 surfaces / pygame fblits(items)", t["10 surfaces"],
         t["pygame fblits"]),
    ]


def import_pyblend2d(venv):
    """pyblend2d's module, from this Python or else from the separate venv; None without it."""
    try:
        import blend2d
        return blend2d
    except ImportError:
        pass
    sys.path.extend(glob.glob(os.path.join(venv, "lib", "python*", "site-packages")))
    try:
        import blend2d
        return blend2d
    except ImportError:
        return None


def pyblend2d_rows(rng, repeats, venv):
    b2d = import_pyblend2d(venv)
    if b2d is None:
        print("pyblend2d does not import here or from %s (python -m venv %s && %s/bin/pip "
              "install pyblend2d): its row is skipped" % (venv, venv, venv))
        return []
    scene = display_surface(W, H)
    layer = random_surface(rng, straight_pixels(rng, H, W))
    target = b2d.Image(W, H, b2d.Format.XRGB32)
    source = b2d.Image(W, H, b2d.Format.PRGB32)  # pyblend2d composites premultiplied pixels
    for image, pixels in [(target, straight_pixels(rng, H, W)),
                          (source, premultiplied_pixels(rng, H, W))]:
        rows = np.asarray(image.buffer).reshape(H, image.stride)
        rows[:, :4 * W] = pixels.reshape(H, 4 * W)

    def theirs():
        context = b2d.Context(target, thread_count=4)
        context.comp_op = b2d.CompOp.SRC_OVER
        context.blit_image((0, 0), source)
        context.end()

    t = per_call({
        "pyblend2d": theirs,
        "over, auto": lambda: blendmix.blit(scene, layer, mode="over", threads="auto"),
    }, repeats)
    version = getattr(b2d, "__version__", None) or _distribution_version("pyblend2d")
    return [(f"1920x1080 over, threads=\"auto\" / pyblend2d {version} SRC_OVER, 4 threads",
             t["over, auto"], t["pyblend2d"])]


def _distribution_version(name):
    from importlib import metadata
    try:
        return metadata.version(name)
    except metadata.PackageNotFoundError:
        return "?"


def table(rows):
    width = max(len(r[0]) for r in rows)
    lines = ["| %s | ratio | blendmix |     peer |" % "".ljust(width),
             "|%s|------:|---------:|---------:|" % ("-" * (width + 2))]
    for label, ours, theirs in rows:
        lines.append("| %s | %5s | %8s | %8s |" % (label.ljust(width), fmt(ours / theirs),
                                                   micros(ours), micros(theirs)))
    return "\n".join(lines)


def micros(seconds):
    return "%.1f us" % (seconds * 1e6) if seconds < 1e-4 else "%.0f us" % (seconds * 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--peer-venv", default="/tmp/bench-venv",
                        help="a separate venv that pyblend2d is installed in")
    parser.add_argument("--doc", default=str(PERFORMANCE), help="file whose table to rewrite")
    parser.add_argument("--no-doc", action="store_true", help="print only")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    pygame.display.init()
    pygame.display.set_mode((8, 8), 0, 32)
    rows = (layer_rows(rng, args.repeats) + fill_rows(rng, args.repeats) +
            sprite_batch_over_rows(rng, args.repeats) +
            sprite_batch_premultiplied_rows(rng, args.repeats) +
            over_in_cache_rows(rng, args.repeats) + sequence_rows(rng, args.repeats) +
            pyblend2d_rows(rng, args.repeats, args.peer_venv))
    caption = ("Measured on %s (%d CPUs, load average %.1f from other work), Python %s, "
               "pygame-ce %s; the times are medians of one call (in the cache rows, less the "
               "target's copy)."
               % (cpu_name(), os.cpu_count(), os.getloadavg()[0], platform.python_version(),
                  pygame.version.ver))
    text = table(rows) + "\n\n" + caption
    print(text)
    if not args.no_doc:
        rewrite(pathlib.Path(args.doc), BEGIN, END, text)


if __name__ == "__main__":
    main()
