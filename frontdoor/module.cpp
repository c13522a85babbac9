// The extension module blendmix._blendmix: blit, blits, points and the Mode enum, as thin
// adapters from Python arguments to the blends of blending.h.
#include <nanobind/nanobind.h>

#include <optional>

#include "arguments.h"
#include "batch_args.h"
#include "blending.h"
#include "held_pixels.h"
#include "modes.h"

namespace nb = nanobind;
using namespace nb::literals;
using namespace frontdoor;

namespace {

// add_alpha's factor: alpha= if given, else the source's per-surface alpha. Other modes take
// none, so an alpha= given with them is refused rather than ignored.
void check_alpha_mode(const char *function, Mode mode, int alpha) {
    if (alpha >= 0 && mode != Mode::add_alpha)
        value_error(Arg{function, "alpha"}, "applies to mode 'add_alpha' only, not '%s'",
                    mode_name(mode).name);
}

unsigned resolve_alpha(const char *function, Mode mode, int alpha, const HeldPixels &src) {
    if (mode != Mode::add_alpha) return 0;
    if (alpha >= 0) return unsigned(alpha);
    const int a = src.surface_alpha();
    if (a < 0)
        value_error(Arg{function, "alpha"},
                    "is needed for mode 'add_alpha': src has no per-surface alpha (give alpha=0 "
                    "to 255)");
    return unsigned(a);
}

// Runs f without the GIL when every piece of memory it touches is held for the call.
template <class F>
auto unlocked(bool held, F f) {
    std::optional<nb::gil_scoped_release> release;
    if (held) release.emplace();
    return f();
}

nb::tuple py_blit(nb::handle dst, nb::handle src, nb::handle dest, nb::handle area,
                  nb::handle mode, nb::handle alpha) {
    const char *f = "blit";
    const Mode m = to_mode(Arg{f, "mode"}, mode.ptr(), false);
    int32_t x, y;
    to_position(Arg{f, "dest"}, dest.ptr(), x, y);
    std::optional<Rect> a;
    if (!area.is_none()) a = to_rect(Arg{f, "area"}, area.ptr());
    const int given_alpha = to_alpha(Arg{f, "alpha"}, alpha.ptr());
    check_alpha_mode(f, m, given_alpha);
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    HeldPixels s(Arg{f, "src"}, src.ptr(), Access::read);
    const unsigned factor = resolve_alpha(f, m, given_alpha, s);
    const Rect changed = unlocked(d.held() && s.held(), [&] {
        return blit(m, d.view(), s.view(), a ? &*a : nullptr, x, y, factor);
    });
    return nb::make_tuple(changed.x, changed.y, changed.w, changed.h);
}

void py_blits(nb::handle dst, nb::handle src, nb::handle positions, nb::handle areas,
              nb::handle mode, nb::handle alpha) {
    const char *f = "blits";
    const Mode m = to_mode(Arg{f, "mode"}, mode.ptr(), false);
    const IntRows where(Arg{f, "positions"}, positions.ptr(), 2);
    std::optional<IntRows> rects;
    if (!areas.is_none()) {
        rects.emplace(Arg{f, "areas"}, areas.ptr(), 4);
        if (rects->size() != where.size())
            value_error(Arg{f, "areas"}, "has %zu rows for %zu positions: one area per position",
                        rects->size(), where.size());
    }
    const int given_alpha = to_alpha(Arg{f, "alpha"}, alpha.ptr());
    check_alpha_mode(f, m, given_alpha);
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    HeldPixels s(Arg{f, "src"}, src.ptr(), Access::read);
    const unsigned factor = resolve_alpha(f, m, given_alpha, s);
    unlocked(d.held() && s.held(), [&] {
        blits(m, d.view(), s.view(), where, rects ? &*rects : nullptr, factor);
    });
}

size_t py_points(nb::handle dst, nb::handle pts, nb::handle colours, nb::handle mode) {
    const char *f = "points";
    const Mode m = to_mode(Arg{f, "mode"}, mode.ptr(), true);
    const IntRows where(Arg{f, "points"}, pts.ptr(), 2);
    const Colours c(Arg{f, "colours"}, colours.ptr());
    if (c.size() != 1 && c.size() != where.size())
        value_error(Arg{f, "colours"}, "has %zu colours for %zu points: give one, or one per point",
                    c.size(), where.size());
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    return unlocked(d.held(), [&] { return points(m, d.view(), where, c); });
}

const char *const kBlitDoc = R"(Blend area of src into dst at dest, in place, and return the changed rectangle.

dst: the destination, changed in place: a numpy array of shape (h, w, 4) uint8 or (h, w) of
4-byte integers (windows and row steps of arrays included), any other buffer of that layout
(memoryview, sdlsurface.PixelView), a 32-bit pygame.Surface (subsurfaces and the display
surface included; locked for this call only) or an sdlsurface.Surface.
src: the source, of the same kinds; it may be read-only and may share memory with dst.
dest: (x, y) where the area's top-left pixel lands (a pygame Rect gives its x and y).
area: (x, y, w, h) of src, or None for all of it.
mode: a Mode or its name: 'add', 'add_alpha', 'subtract', 'multiply', 'min', 'max'.
alpha: add_alpha's factor, 0 to 255; without it, the per-surface alpha of src (a pygame
surface's get_alpha(), an SDL surface's alpha). Other modes take none.

The blit is clipped to dst's clip rectangle (a pygame surface's get_clip(), an SDL surface's
clip_rect, the whole array otherwise) and kept inside both src and dst, then blended byte by
byte, rows top to bottom, each byte as it stands in memory at that moment (so overlapping
memory gives the result of that order). Returns (x, y, w, h) of dst that changed; w and h
are 0 when nothing did. Coordinates are ints that fit 32 bits. TypeError or ValueError,
naming the argument, for anything else, before any pixel changes.)";

const char *const kBlitsDoc = R"(Blend src into dst once at each of positions, in order.

positions: an (N, 2) integer array, or a sequence of N pairs (x, y).
areas: None (all of src each time) or one rectangle of src per position, an (N, 4) integer
array or a sequence of N (x, y, w, h): sprites from a sprite sheet.
dst, src, mode and alpha as for blit(). The result is that of N blit() calls in order:
overlapping sprites accumulate.)";

const char *const kPointsDoc = R"(Blend one colour into each pixel of points, in order; return how many points lay inside dst's clip rectangle.

dst: as for blit().
points: an (N, 2) integer array or a sequence of N pairs (x, y); points outside the clip
rectangle change nothing.
colours: one colour for all points, or one per point. A colour is an int whose bits 8i to
8i+7 meet pixel byte i, or a sequence of 4 ints, the bytes in address order. One per point:
an (N,) array of 4-byte integers, an (N, 4) uint8 array, or a sequence of N 4-sequences (a
sequence that starts with an int is one colour).
mode: 'add', 'subtract', 'multiply', 'min' or 'max' (a Mode or its name).

A pixel hit k times gets the rule k times.)";

}  // namespace

NB_MODULE(_blendmix, m) {
    m.doc() = "Blend modes straight into numpy arrays, pygame-ce surfaces and SDL surfaces.";

    nb::enum_<Mode> mode(m, "Mode", "The blend rules, per byte: d the destination byte, s the source byte.");
    const char *const rules[] = {"min(d + s, 255)", "min(d + (s * alpha >> 8), 255)",
                                 "max(d - s, 0)", "d * s >> 8", "min(d, s)", "max(d, s)"};
    for (const ModeName &n : kModes) mode.value(n.name, n.mode, rules[size_t(n.mode)]);

    m.def("blit", &py_blit, "dst"_a, "src"_a, "dest"_a = nb::make_tuple(0, 0),
          "area"_a = nb::none(), nb::kw_only(), "mode"_a = "add", "alpha"_a = nb::none(),
          nb::sig("def blit(dst: blendmix._types.Target, src: blendmix._types.Source, "
                  "dest: blendmix._types.Position = (0, 0), area: blendmix._types.Area | None = None, "
                  "*, mode: Mode | blendmix._types.ModeName = 'add', alpha: int | None = None) "
                  "-> tuple[int, int, int, int]"),
          kBlitDoc);
    m.def("blits", &py_blits, "dst"_a, "src"_a, "positions"_a, "areas"_a = nb::none(),
          nb::kw_only(), "mode"_a = "add", "alpha"_a = nb::none(),
          nb::sig("def blits(dst: blendmix._types.Target, src: blendmix._types.Source, "
                  "positions: blendmix._types.Positions, areas: blendmix._types.Areas | None = None, "
                  "*, mode: Mode | blendmix._types.ModeName = 'add', alpha: int | None = None) "
                  "-> None"),
          kBlitsDoc);
    m.def("points", &py_points, "dst"_a, "points"_a, "colours"_a, nb::kw_only(), "mode"_a = "add",
          nb::sig("def points(dst: blendmix._types.Target, points: blendmix._types.Positions, "
                  "colours: blendmix._types.Colours, *, "
                  "mode: Mode | blendmix._types.PointModeName = 'add') -> int"),
          kPointsDoc);
}
