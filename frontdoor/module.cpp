// The extension module blendmix._blendmix: blit, blits, points, fill and the Mode enum, as thin
// adapters from Python arguments to the engine's blends (engine/batch.h).
#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "batch_args.h"
#include "blit_items.h"
#include "engine/batch.h"
#include "engine/tint.h"
#include "call_arguments.h"
#include "gil_policy.h"
#include "held_pixels.h"
#include "modes.h"
#include "pygame_objects.h"
#include "engine/plan.h"
#include "engine/threaded.h"
#include "kernels/row_table.h"
#include "parallel/thread_pool.h"

namespace nb = nanobind;
using namespace nb::literals;
using namespace frontdoor;

namespace {

// The modes that take a factor, for messages: "'add_alpha' and 'add_alpha_255'".
const std::string &factor_modes() {
    static const std::string names = [] {
        std::vector<std::string> found;
        // The over forms of the W3C modes ("screen_over") as one: they are those modes with
        // over=True.
        for (const blend::RuleInfo &r : blend::kRules)
            if (r.factor && !blend::is_over_form(r.rule))
                found.push_back(std::string("'") + r.name + "'");
        found.push_back("the modes with over=True");
        std::string out;
        for (size_t i = 0; i < found.size(); ++i)
            out += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + found[i];
        return out;
    }();
    return names;
}

// The factor of add_alpha and add_alpha_255: alpha= if given, else the source's per-surface
// alpha. Other modes take none, so an alpha= given with them is refused rather than ignored.
void check_alpha_mode(const char *function, blend::Rule rule, int alpha) {
    if (alpha >= 0 && !blend::kRules[rule].factor)
        value_error(Arg{function, "alpha"}, "applies to modes %s only, not '%s'",
                    factor_modes().c_str(), mode_name(rule).name);
}

// Whether the mode's factor comes from the source's per-surface alpha.
bool needs_surface_alpha(blend::Rule rule, int alpha) {
    return blend::kRules[rule].surface_alpha && alpha < 0;
}

// The operand of a call: the factor (add_alpha's); dst's alpha byte kept for keep_alpha=True; for a
// pixel rule, the byte that holds alpha, which dst (and src, whose colours lie where dst's do)
// must have.
blend::Operand operand_of(blend::Rule rule, unsigned factor, bool keep, const HeldPixels &dst,
                          const HeldPixels *src = nullptr) {
    blend::Operand op = blend::operand(factor, keep ? dst.alpha_byte() : 4);
    if (blend::kRules[rule].kind == blend::Kind::pixel) {
        // A format without alpha is opaque: a target's fourth byte stays as it is.
        op.alpha = uint8_t(dst.alpha_channel(mode_name(rule).name));
        if (dst.without_alpha()) op.flags |= blend::kOpaqueTarget;
        if (src && src->without_alpha()) op.flags |= blend::kOpaqueSource;
    }
    // pygame-ce's multiply, with its RGB form (keep_alpha) too, leaves the unused fourth byte of
    // a target without alpha as it is when the source has alpha, and multiplies it when neither
    // has: that byte follows pygame's rule here, whatever keep_alpha says of it.
    if (rule == blend::kMultiplyPygame && src && dst.without_alpha() && src->has_format())
        op.kept = src->with_alpha() ? uint8_t(dst.alpha_channel(mode_name(rule).name)) : 4;
    return op;
}

// The factor of a call (of one item of blits' sequence: src's own per-surface alpha).
// Where a colour's or a tint's alpha goes in dst's pixel: for a pixel rule, which reads it, the
// alpha byte even of a format without an alpha mask (whose map_rgb() drops alpha); else
// nowhere beyond the masks.
unsigned colour_alpha_byte(blend::Rule rule, const HeldPixels &dst) {
    if (blend::kRules[rule].kind != blend::Kind::pixel || !dst.without_alpha()) return 4;
    return dst.alpha_channel(mode_name(rule).name);
}

unsigned resolve_alpha(const char *function, blend::Rule rule, int alpha, const HeldPixels &src) {
    if (!blend::kRules[rule].factor) return 0;
    if (alpha >= 0) return unsigned(alpha);
    const int a = blend::kRules[rule].surface_alpha ? src.surface_alpha() : -1;
    // A pixel rule's opacity: the source's per-surface alpha where it has one, else none.
    if (a < 0 && blend::kRules[rule].kind == blend::Kind::pixel) return 255;
    if (a < 0)
        value_error(Arg{function, "alpha", -1, src.arg().item},
                    "is needed for mode '%s': src has no per-surface alpha (give alpha=0 to 255)",
                    mode_name(rule).name);
    return unsigned(a);
}

// tint= into t: nothing for None, else the colours (one for all, or with `per_sprite` one per
// sprite).
void to_tint(const char *function, PyObject *value, bool per_sprite, std::optional<Colours> &t) {
    if (value == Py_None) return;
    t.emplace(Arg{function, "tint"}, value);
    if (!per_sprite && t->size() != 1)
        value_error(Arg{function, "tint"}, "must be one colour, not %zu", t->size());
}

// The colour's bytes each scaled by the tint's at the same place, round(c * t / 255).
uint32_t tinted(uint32_t colour, uint32_t tint) {
    uint32_t out = 0;
    for (unsigned i = 0; i < 32; i += 8)
        out |= blend::mul255((colour >> i) & 0xFF, (tint >> i) & 0xFF) << i;
    return out;
}

nb::tuple py_blit(nb::handle dst, nb::handle src, nb::handle dest, nb::handle area, nb::handle mode,
                  nb::handle alpha, nb::handle tint, nb::handle threads, nb::handle keep_alpha,
                  nb::handle over) {
    const char *f = "blit";
    const blend::Rule rule =
        to_over(Arg{f, "over"}, over.ptr(), to_mode(Arg{f, "mode"}, mode.ptr(), false));
    int32_t x, y;
    to_position(Arg{f, "dest"}, dest.ptr(), x, y);
    std::optional<blend::Rect> a;
    if (!area.is_none()) a = to_rect(Arg{f, "area"}, area.ptr());
    const int given_alpha = to_alpha(Arg{f, "alpha"}, alpha.ptr());
    check_alpha_mode(f, rule, given_alpha);
    std::optional<Colours> t;
    to_tint(f, tint.ptr(), false, t);
    const unsigned n_threads = to_threads(Arg{f, "threads"}, threads.ptr());
    const bool keep = to_flag(Arg{f, "keep_alpha"}, keep_alpha.ptr());
    // Every argument's Python code runs before any pixel address is read (held_pixels.h).
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    HeldPixels s(Arg{f, "src"}, src.ptr(), Access::read, needs_surface_alpha(rule, given_alpha));
    if (t) t->resolve(d.masks(), colour_alpha_byte(rule, d));
    const blend::Operand op = operand_of(rule, resolve_alpha(f, rule, given_alpha, s), keep, d, &s);
    blend::Rect changed;
    {
        const PygameHold hold(d, &s);
        take_pixels(d, &s);
        check_channel_orders(d, s);
        const unsigned opaque = keep ? 4 : d.opaque_byte(s);
        const engine::BlitPlan plan =
            engine::plan_blit(s.view(), engine::request(s.view(), a ? &*a : nullptr, x, y),
                              d.view());
        unlocked(
            4.0 * double(plan.w) * double(plan.h), [&] { return d.held() && s.held(); },
            [&] {
                if (t)
                    engine::run_tinted(rule, plan, s.view(), d.view(), op, n_threads, opaque,
                                       (*t)[0]);
                else
                    engine::run(rule, plan, s.view(), d.view(), op, n_threads, opaque);
            });
        changed = plan.changed();
    }
    PyObject *result = rect_tuple(changed);
    if (!result) throw nb::python_error();
    return nb::steal<nb::tuple>(result);
}

// blits' alpha=: one value for every sprite (as blit() takes it), or one per sprite: any
// iterable of ints (a list, an (N,) integer array), each 0 to 255. `single` is -1 for none.
struct SpriteAlphas {
    int single = -1;
    bool each = false;
    std::vector<uint8_t> values;
};

SpriteAlphas to_sprite_alphas(const Arg &arg, PyObject *value) {
    SpriteAlphas a;
    // A sequence or iterator (a list, a generator, an array) holds one per sprite; anything
    // else (an int, a numpy integer) is one for all.
    if (value == Py_None || PyLong_Check(value) ||
        (!PySequence_Check(value) && !PyIter_Check(value))) {
        a.single = to_alpha(arg, value);
        return a;
    }
    nb::object items = nb::steal(iterable_tuple(value));
    if (!items.is_valid()) {
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        a.single = to_alpha(arg, value);  // a 0-d array, a str: one value, or its own message
        return a;
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    a.each = true;
    a.values.resize(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        a.values[size_t(i)] = uint8_t(to_int32(Arg{arg.function, arg.name, int64_t(i)},
                                               PyTuple_GET_ITEM(items.ptr(), i), "", 0, 255));
    return a;
}

nb::object py_blits(nb::handle dst, nb::handle src, nb::handle positions, nb::handle areas,
                    nb::handle mode, nb::handle alpha, nb::handle tint, nb::handle threads,
                    nb::handle changed, nb::handle keep_alpha, nb::handle over) {
    const char *f = "blits";
    const blend::Rule rule =
        to_over(Arg{f, "over"}, over.ptr(), to_mode(Arg{f, "mode"}, mode.ptr(), false));
    // One src at each of positions, or without positions a sequence of items, each with its
    // own src, dest and area.
    std::optional<BlitItems> items;
    std::optional<IntRows> where, rects;
    if (positions.is_none()) {
        if (pixel_kind(src.ptr()))
            type_error(Arg{f, "positions"},
                       "is missing: blits(dst, src, positions) blends src at each of positions, "
                       "blits(dst, [(src, dest), ...]) each item's src at its dest");
        if (!areas.is_none())
            type_error(Arg{f, "areas"},
                       "goes with positions: in a sequence of items each gives its own area, "
                       "(src, dest, area)");
        items.emplace(f, src.ptr());
    } else {
        if (PyList_Check(src.ptr()) || PyTuple_Check(src.ptr()))
            type_error(Arg{f, "positions"},
                       "goes with one src, not a %.200s: a sequence of (src, dest) items takes "
                       "none, blits(dst, items)",
                       Py_TYPE(src.ptr())->tp_name);
        where.emplace(Arg{f, "positions"}, positions.ptr(), 2);
        if (!areas.is_none()) {
            rects.emplace(Arg{f, "areas"}, areas.ptr(), 4);
            if (rects->size() != where->size())
                value_error(Arg{f, "areas"},
                            "has %zu rows for %zu positions: one area per position", rects->size(),
                            where->size());
        }
    }
    const size_t n = items ? items->size() : where->size();
    const char *per = items ? "item" : "position";  // what one of each is given for
    const SpriteAlphas alphas = to_sprite_alphas(Arg{f, "alpha"}, alpha.ptr());
    check_alpha_mode(f, rule, alphas.each ? 0 : alphas.single);
    if (alphas.each && alphas.values.size() != n)
        value_error(Arg{f, "alpha"}, "has %zu values for %zu %ss: give one, or one per %s",
                    alphas.values.size(), n, per, per);
    const int given_alpha = alphas.each ? 255 : alphas.single;
    std::optional<Colours> t;
    to_tint(f, tint.ptr(), true, t);
    if (t && t->size() != 1 && t->size() != n)
        value_error(Arg{f, "tint"}, "has %zu colours for %zu %ss: give one, or one per %s",
                    t->size(), n, per, per);
    const unsigned n_threads = to_threads(Arg{f, "threads"}, threads.ptr());
    const bool want_changed = to_flag(Arg{f, "changed"}, changed.ptr());
    const bool keep = to_flag(Arg{f, "keep_alpha"}, keep_alpha.ptr());
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    const bool surface_alpha = needs_surface_alpha(rule, given_alpha);
    std::optional<HeldPixels> one;
    HeldPixels *one_source[1] = {nullptr};
    if (items) {
        if (n == 0) {
            if (!want_changed) return nb::none();
            nb::object empty = nb::steal(PyList_New(0));
            if (!empty.is_valid()) throw nb::python_error();
            return empty;
        }
        items->hold(surface_alpha);
    } else {
        one.emplace(Arg{f, "src"}, src.ptr(), Access::read, surface_alpha);
        one_source[0] = &*one;
    }
    HeldPixels *const *sources = items ? items->distinct() : one_source;
    const size_t distinct = items ? items->distinct_count() : 1;
    const HeldPixels &first = items ? items->source(0) : *one;
    if (t) t->resolve(d.masks(), colour_alpha_byte(rule, d));
    // The factor: alpha= (one, or one per sprite), else each source's per-surface alpha; one
    // for all while the items' sources agree on it.
    std::vector<uint8_t> own_factors;
    const unsigned factor = resolve_alpha(f, rule, given_alpha, first);
    if (items && surface_alpha && blend::kRules[rule].factor)
        for (size_t i = 0; i < n; ++i) {
            const unsigned a = resolve_alpha(f, rule, given_alpha, items->source(i));
            if (a != factor && own_factors.empty()) own_factors.assign(n, uint8_t(factor));
            if (!own_factors.empty()) own_factors[i] = uint8_t(a);
        }
    const blend::Operand op = operand_of(rule, factor, keep, d, &first);
    // The list is made first: once the pixels are taken, no Python object is made until the
    // blend is over.
    nb::object result;
    if (want_changed) {
        result = nb::steal(PyList_New(Py_ssize_t(n)));  // filled after the blend
        if (!result.is_valid()) throw nb::python_error();
    }
    const PygameHold hold(d, sources, distinct);
    take_pixels(d, sources, distinct);
    check_channel_orders(d, first);
    if (items) items->resolve();
    // Positions and areas read in place are read as they stand now, even where sprites blend
    // into their memory.
    if (where) where->keep_apart(d.begin(), d.end());
    if (rects) rects->keep_apart(d.begin(), d.end());
    if (t) t->keep_apart(d.begin(), d.end());
    engine::SpriteValues each;
    each.factors = alphas.each           ? alphas.values.data()
                   : own_factors.empty() ? nullptr
                                         : own_factors.data();
    if (t) {
        const engine::Colours list = t->list();
        each.tints = list.data;
        each.tint_step = list.count == 1 ? 0 : list.step;
    }
    // At most what each sprite could cover of its src (in double: a broadcast source may claim
    // more pixels than int64 counts bytes of).
    const double bytes =
        items ? items->most_bytes()
              : 4.0 * double(n) * double(one->view().width) * double(one->view().height);
    const unsigned opaque = keep ? 4 : d.opaque_byte(first);
    const engine::Rows sprites = items ? items->positions() : where->rows();
    const engine::Rows areas_rows = rects ? rects->rows() : engine::Rows{};
    const engine::Rows *area_of = items ? items->areas() : rects ? &areas_rows : nullptr;
    const engine::Sources from = items ? items->sources() : engine::Sources(one->view());
    unlocked(
        bytes, [&] { return d.held() && (items ? items->held() : one->held()); },
        [&] {
            engine::blits(rule, d.view(), from, sprites, area_of, op, n_threads, opaque, each);
        });
    if (!want_changed) return nb::none();
    for (size_t i = 0; i < n; ++i) {
        PyObject *r = rect_tuple(engine::sprite_changed(d.view(), from, sprites, area_of, i));
        if (!r) throw nb::python_error();
        PyList_SET_ITEM(result.ptr(), Py_ssize_t(i), r);
    }
    return result;
}

size_t py_points(nb::handle dst, nb::handle pts, nb::handle colours, nb::handle mode,
                 nb::handle keep_alpha, nb::handle over) {
    const char *f = "points";
    const blend::Rule rule =
        to_over(Arg{f, "over"}, over.ptr(), to_mode(Arg{f, "mode"}, mode.ptr(), true));
    IntRows where(Arg{f, "points"}, pts.ptr(), 2);
    Colours c(Arg{f, "colours"}, colours.ptr());
    if (c.size() != 1 && c.size() != where.size())
        value_error(Arg{f, "colours"}, "has %zu colours for %zu points: give one, or one per point",
                    c.size(), where.size());
    const bool keep = to_flag(Arg{f, "keep_alpha"}, keep_alpha.ptr());
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    const blend::Operand op = operand_of(rule, 255, keep, d);  // a pixel rule's full opacity
    c.resolve(d.masks(), colour_alpha_byte(rule, d));
    const PygameHold hold(d);
    take_pixels(d);
    where.keep_apart(d.begin(), d.end());
    c.keep_apart(d.begin(), d.end());
    return unlocked(
        double(kPointBytes) * double(where.size()), [&] { return d.held(); },
        [&] { return engine::points(rule, d.view(), where.rows(), c.list(), op); });
}

nb::tuple py_fill(nb::handle dst, nb::handle colour, nb::handle rect, nb::handle mode,
                  nb::handle alpha, nb::handle tint, nb::handle keep_alpha, nb::handle threads,
                  nb::handle over) {
    const char *f = "fill";
    const blend::Rule rule =
        to_over(Arg{f, "over"}, over.ptr(), to_mode(Arg{f, "mode"}, mode.ptr(), false));
    Colours c(Arg{f, "colour"}, colour.ptr());
    if (c.size() != 1) value_error(Arg{f, "colour"}, "must be one colour, not %zu", c.size());
    std::optional<blend::Rect> r;
    if (!rect.is_none()) r = to_rect(Arg{f, "rect"}, rect.ptr());
    const int given_alpha = to_alpha(Arg{f, "alpha"}, alpha.ptr());
    check_alpha_mode(f, rule, given_alpha);
    if (blend::kRules[rule].factor && blend::kRules[rule].kind == blend::Kind::byte &&
        given_alpha < 0)
        value_error(Arg{f, "alpha"}, "is needed for mode '%s' (give alpha=0 to 255)",
                    mode_name(rule).name);
    std::optional<Colours> t;
    to_tint(f, tint.ptr(), false, t);
    const bool keep = to_flag(Arg{f, "keep_alpha"}, keep_alpha.ptr());
    const unsigned n_threads = to_threads(Arg{f, "threads"}, threads.ptr());
    HeldPixels d(Arg{f, "dst"}, dst.ptr(), Access::write);
    c.resolve(d.masks(), colour_alpha_byte(rule, d));
    if (t) t->resolve(d.masks(), colour_alpha_byte(rule, d));
    const uint32_t value = t ? tinted(c[0], (*t)[0]) : c[0];
    blend::Operand op = operand_of(rule, given_alpha < 0 ? 255 : unsigned(given_alpha), keep, d);
    op.flags |= blend::kSolidSource;
    blend::Rect changed;
    {
        const PygameHold hold(d);
        take_pixels(d);
        // The solid source: one row of the colour, read again for every row (pitch 0), as wide
        // as what the rectangle keeps of dst once clipped.
        const blend::Rect want = r ? *r : blend::Rect{0, 0, d.view().width, d.view().height};
        const blend::PixelView shape{nullptr, 0, want.w, want.h, blend::Rect{}};
        engine::BlitPlan plan =
            engine::plan_blit(shape, engine::Geometry{0, 0, want.w, want.h, want.x, want.y},
                              d.view());
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
        uint32_t pixel;  // the colour's bytes in address order, as one word of this machine
        std::memcpy(&pixel, bytes, 4);
        // On the stack where it fits: an allocation costs a small fill as much as its blend.
        uint32_t near[1024];
        std::vector<uint32_t> far;
        uint32_t *row = near;
        if (size_t(plan.w) > std::size(near)) {
            far.resize(size_t(plan.w));
            row = far.data();
        }
        std::fill(row, row + plan.w, pixel);
        plan.sx = plan.sy = 0;
        const blend::PixelView solid{reinterpret_cast<uint8_t *>(row), 0, plan.w, plan.h,
                                     blend::Rect{}};
        unlocked(
            4.0 * double(plan.w) * double(plan.h), [&] { return d.held(); },
            [&] { engine::run(rule, plan, solid, d.view(), op, n_threads); });
        changed = plan.changed();
    }
    PyObject *result = rect_tuple(changed);
    if (!result) throw nb::python_error();
    return nb::steal<nb::tuple>(result);
}

// What the build and this CPU give the blends, which blendmix.runtime() reports: the tables by
// their names, a portable one (which a build without Highway has too) marked so.
nb::dict runtime_facts() {
    const auto label = [](const kernels::RowTable &table) {
        const std::string name =
            std::string(table.name) + (kernels::portable_table(table) ? " (portable)" : "");
        return nb::str(name.c_str());
    };
    nb::list available;
    for (const kernels::RowTable *table : kernels::row_tables()) available.append(label(*table));
    nb::dict facts;
    facts["kernels"] = label(kernels::best_row_table());
    facts["available"] = available;
    const char *highway = kernels::highway_version();
    facts["highway_version"] = highway ? nb::object(nb::str(highway)) : nb::none();
    facts["usable_cpus"] = parallel::usable_cpus();
    facts["auto_min_bytes"] = int64_t(engine::kAutoBytes);
    facts["auto_bytes_per_thread"] = int64_t(engine::kBytesPerThread);
    facts["auto_thread_limit"] = engine::kAutoMaxThreads;
    return facts;
}

const char *const kModeDoc =
    R"(The blend rules: byte rules, each applied to every byte on its own, and pixel rules.

d is the destination byte, s the source byte (or the colour's byte), all 0 to 255. A byte
rule blends the byte holding alpha like the others. A pixel rule ('over') reads the alpha
byte (a of the source, b of dst) to blend the other bytes, and says what becomes of alpha.
mode= takes a member or its name as a str. 'darken' and 'lighten' are further names of min and
max (Mode.darken is Mode.min).)";

const char *const kBlitDoc =
    R"(Blend area of src into dst at dest, in place; return the rectangle changed.

dst: the destination, changed in place: a numpy array of shape (h, w, 4) uint8 or (h, w) of
4-byte integers (windows and row steps of arrays included), any other buffer of that layout
(memoryview, sdlsurface.PixelView), a 32-bit pygame.Surface (subsurfaces and the display
surface included; locked for this call only) or an sdlsurface.Surface.
src: the source, of the same kinds; it may be read-only and may share memory with dst.
dest: (x, y) where the area's top-left pixel lands: a pair (a pygame Vector2) or a 4-sequence
of which x and y are read (a pygame Rect or FRect).
area: (x, y, w, h) or ((x, y), (w, h)) of src (a Rect or FRect), or None for all of it.
mode: a Mode or its name: {modes}.
alpha: 0 to 255: the factor of add_alpha and add_alpha_255, the opacity of the pixel rules
(over, premultiplied and their pygame forms); without it, the per-surface alpha of src (a
pygame surface's get_alpha(), an SDL surface's alpha), which a pixel rule may do without
(255; premultiplied_pygame never reads it, as pygame-ce's blend does not). Other modes take
none.
tint: a colour (the forms points() takes): each source byte, alpha's too, becomes
round(s * t / 255) with t the tint's byte at its place, before alpha and the rule.
threads: 1 (the default) blends on the calling thread; an int N on up to N threads, no more
than one per 512 KiB of dst changed (a thread given less costs more than it saves); 'auto' on
as many as the size is worth (none more below 4 MiB of dst changed, then one per 512 KiB, at
most 256). Never more than the CPUs this process may use. Rows are shared out only when src
and dst share no memory (else one thread blends); the bytes are the same whatever the count.
keep_alpha: True leaves the alpha byte of every pixel of dst as it was, the other three
blended as without it: the byte of a surface's alpha mask, or where its format has none (the
display) the byte no colour mask covers; byte 3 of an array or buffer.
over: True composites a W3C mode ({over_modes}) by src's alpha a and dst's b,
straight alpha as W3C Compositing and Blending does it: the mixed colour (1 - b) s + b B(d, s)
over dst, alpha a + b (1 - a), rounded once at the end; where a is 0 dst stays as it is. It is
the mode's pixel rule of that name with '_over' ('normal' with over=True is 'over'); alpha=
and tint= work as for over.

The blit is clipped to dst's clip rectangle (a pygame surface's get_clip(), an SDL surface's
clip_rect, the whole array otherwise) and kept inside both src and dst, then blended byte by
byte, rows top to bottom, each byte as it stands in memory at that moment (so overlapping
memory gives the result of that order); a pixel rule blends from a copy of src where the
two share memory. Returns (x, y, w, h) of dst that changed; w and h
are 0 when nothing did. Coordinates are Python or numpy ints, or floats (numpy's too)
truncated toward zero as pygame's own blit does (-1.5 gives -1); they must fit 32 bits
(NaN and infinities do not). TypeError or ValueError, naming the argument, for anything
else, before any pixel changes.)";

const char *const kBlitsDoc =
    R"(Blend src into dst once at each of positions, in order; or each item's src at its dest.

positions: an (N, 2) array of integers or of float32/float64, or any iterable (a list, a
generator, a map) of N positions as blit() takes dest (pairs, Vector2s, Rects).
areas: None (all of src each time) or one rectangle of src per position, an (N, 4) array or
any iterable of N rectangles as blit() takes area: sprites from a sprite sheet.
Floats are truncated toward zero as blit() truncates them.
Without positions, src is a sequence (any iterable: a list, a tuple, a generator) of N items
(src, dest) or (src, dest, area), as pygame's fblits takes them: each src any source blit()
takes, all of one pixel format (arrays and buffers, which carry none, or surfaces of the same
masks; ValueError naming the first item of another), dest and area as blit() takes them (area
None: all of that src). Each src is read once however many items name it.
alpha: as for blit(), or one per position or item (any iterable of N ints 0 to 255, an (N,)
integer array): sprite i blended with alpha[i], for fading particles in one call. Without it,
a mode that takes the source's per-surface alpha takes each item's own.
tint: as for blit(), or one colour per position or item (as points() takes colours); tinted
sprites blend one after another on the calling thread.
dst, src, mode, threads, keep_alpha and over as for blit(). The result is that of N blit() calls in
order: overlapping sprites accumulate, and a src in dst's own memory is read as it stands at
its turn. changed: True returns the list of the rectangles those blit() calls would return
(for pygame.display.update); else None. With threads, each thread blends bands of dst rows,
every sprite's rows in its band in sprite order; only when no sprite reads memory that
sprites write (threads counted by all the sprites' pixels together).)";

const char *const kPointsDoc =
    R"(Blend a colour into the pixel at each point, in order; return how many hit.

dst: as for blit().
points: an (N, 2) array of integers or of float32/float64, or any iterable of N positions as
blit() takes dest (pairs, Vector2s; floats truncated toward zero); points outside the clip
rectangle change nothing.
colours: one colour for all points, or one per point. An int is the pixel value itself (what
dst.map_rgb() returns; on an array, bits 8i to 8i+7 meet pixel byte i; a negative int: its 32
bits). On a pygame or SDL surface a pygame.Color, (r, g, b, a), 4 bytes (bytes, bytearray,
memoryview, a (4,) uint8 array) or (r, g, b) is placed in the surface's channels as map_rgb()
places it (alpha 255 for (r, g, b)); on an array a 4-sequence or 4 bytes are the bytes in
address order. One per point: an (N,) integer array of any width and byte order (pixel values,
as ints are; but a (4,) uint8 array is one colour), an (N, 4) uint8 array (or (N, 3) on a
surface), or a sequence of colours, each an int, a sequence or bytes (a sequence that starts
with an int is one colour).
mode: one of {point_modes} (a Mode or its name).
keep_alpha, over: as for blit().

Returns the number of points inside dst's clip rectangle (and dst itself), which are the ones
blended. A pixel hit k times gets the rule k times.)";

const char *const kFillDoc =
    R"(Blend a solid colour into a rectangle of dst, in place; return the rectangle changed.

dst: as for blit().
colour: one colour, in the forms points() takes: an int (the pixel value itself), a
pygame.Color, (r, g, b, a) or (r, g, b) on a surface (placed in its channels as map_rgb()
places them); on an array or buffer 4 bytes in address order.
rect: (x, y, w, h) or ((x, y), (w, h)), a Rect or FRect, or None for all of dst; clipped as
blit() clips (dst's clip rectangle, then dst itself).
mode: a Mode or its name: {modes}. The result is that of blit() of a source every pixel of
which is the colour.
alpha: as for blit(), 0 to 255 (needed with add_alpha and add_alpha_255: a colour has no
per-surface alpha; a pixel rule's opacity is 255 without it). Other modes take none.
tint: a colour that scales the colour's bytes first, round(c * t / 255).
keep_alpha, threads, over: as for blit().)";

// A call's C++ exceptions as Python's: nanobind's python_error carries its own, memory
// running out is MemoryError.
template <class F>
PyObject *guarded(F f) {
    try {
        return f();
    } catch (nb::python_error &e) {
        e.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// The defaults of the keyword parameters, made once.
PyObject *default_dest() {
    static PyObject *const dest = Py_BuildValue("(ii)", 0, 0);
    return dest;
}

PyObject *default_threads() {
    static PyObject *const one = PyLong_FromLong(1);
    return one;
}

PyObject *given(PyObject *value, PyObject *otherwise) { return value ? value : otherwise; }

#define BLENDMIX_BLIT_SIGNATURE                                                                \
    "blit(dst, src, dest=(0, 0), area=None, *, mode='add', alpha=None, tint=None, threads=1, " \
    "keep_alpha=False, over=False)"
#define BLENDMIX_BLITS_SIGNATURE                                                         \
    "blits(dst, src, positions=None, areas=None, *, mode='add', alpha=None, tint=None, " \
    "threads=1, changed=False, keep_alpha=False, over=False)"
#define BLENDMIX_POINTS_SIGNATURE \
    "points(dst, points, colours, *, mode='add', keep_alpha=False, over=False)"
#define BLENDMIX_FILL_SIGNATURE                                                             \
    "fill(dst, colour, rect=None, *, mode='add', alpha=None, tint=None, keep_alpha=False, " \
    "threads=1, over=False)"

const char *const kBlitNames[] = {"dst",   "src",  "dest",    "area",       "mode",
                                  "alpha", "tint", "threads", "keep_alpha", "over"};
KeywordSlots blit_slots;
PyObject *blit_interned[10];
const Parameters kBlitParameters{"blit",     BLENDMIX_BLIT_SIGNATURE, 10,         4, 2,
                                 kBlitNames, blit_interned,           &blit_slots};

const char *const kBlitsNames[] = {"dst",  "src",     "positions", "areas",      "mode", "alpha",
                                   "tint", "threads", "changed",   "keep_alpha", "over"};
KeywordSlots blits_slots;
PyObject *blits_interned[11];
const Parameters kBlitsParameters{"blits",     BLENDMIX_BLITS_SIGNATURE, 11,          4, 2,
                                  kBlitsNames, blits_interned,           &blits_slots};

const char *const kPointsNames[] = {"dst", "points", "colours", "mode", "keep_alpha", "over"};
KeywordSlots points_slots;
PyObject *points_interned[6];
const Parameters kPointsParameters{
    "points", BLENDMIX_POINTS_SIGNATURE, 6, 3, 3, kPointsNames, points_interned, &points_slots};

const char *const kFillNames[] = {"dst",  "colour",     "rect",    "mode", "alpha",
                                  "tint", "keep_alpha", "threads", "over"};
KeywordSlots fill_slots;
PyObject *fill_interned[9];
const Parameters kFillParameters{"fill",     BLENDMIX_FILL_SIGNATURE, 9,          3, 2,
                                 kFillNames, fill_interned,           &fill_slots};

// Each function's call on its bound arguments (null where not given), defaults filled in.
PyObject *call_blit(PyObject *const *a) {
    return py_blit(a[0], a[1], given(a[2], default_dest()), given(a[3], Py_None),
                   given(a[4], mode_str(blend::kAdd)), given(a[5], Py_None), given(a[6], Py_None),
                   given(a[7], default_threads()), given(a[8], Py_False), given(a[9], Py_False))
        .release()
        .ptr();
}

PyObject *call_blits(PyObject *const *a) {
    return py_blits(a[0], a[1], given(a[2], Py_None), given(a[3], Py_None),
                    given(a[4], mode_str(blend::kAdd)), given(a[5], Py_None), given(a[6], Py_None),
                    given(a[7], default_threads()), given(a[8], Py_False), given(a[9], Py_False),
                    given(a[10], Py_False))
        .release()
        .ptr();
}

PyObject *call_points(PyObject *const *a) {
    return PyLong_FromSize_t(py_points(a[0], a[1], a[2], given(a[3], mode_str(blend::kAdd)),
                                       given(a[4], Py_False), given(a[5], Py_False)));
}

PyObject *call_fill(PyObject *const *a) {
    return py_fill(a[0], a[1], given(a[2], Py_None), given(a[3], mode_str(blend::kAdd)),
                   given(a[4], Py_None), given(a[5], Py_None), given(a[6], Py_False),
                   given(a[7], default_threads()), given(a[8], Py_False))
        .release()
        .ptr();
}

// The vectorcall entry of a function: its arguments bound by position and keyword, then its
// call, C++ exceptions made Python's.
constexpr int kMostParameters = 11;  // blits'; every Parameters' count is at most this

template <const Parameters &P, PyObject *(*Call)(PyObject *const *)>
PyObject *entry(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    PyObject *a[kMostParameters];
    if (!bind_arguments(P, args, nargs, kwnames, a)) return nullptr;
    return guarded([&] { return Call(a); });
}

// The module's functions, one row each.
struct Function {
    const Parameters &parameters;
    PyObject *(*vectorcall)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *);
    const char *doc;
};

const Function kFunctionTable[] = {
    {kBlitParameters, &entry<kBlitParameters, call_blit>, kBlitDoc},
    {kBlitsParameters, &entry<kBlitsParameters, call_blits>, kBlitsDoc},
    {kPointsParameters, &entry<kPointsParameters, call_points>, kPointsDoc},
    {kFillParameters, &entry<kFillParameters, call_fill>, kFillDoc},
};
constexpr size_t kFunctionCount = sizeof kFunctionTable / sizeof kFunctionTable[0];

// "name(signature)\n--\n\n" and then the docstring: the interpreter's form of a text
// signature, which inspect.signature reads.
// The mode lists of a docstring ({modes}, {point_modes}, {over_modes}) come from the one list of rules.
const char *with_signature(const char *signature, const char *doc) {
    static std::string texts[kFunctionCount];
    static int used = 0;
    std::string &t = texts[used++];
    t = std::string(signature) + "\n--\n\n" + doc;
    for (const auto &[mark, list] :
         {std::pair<std::string, std::string>{"{modes}", mode_list(false)},
          std::pair<std::string, std::string>{"{point_modes}", mode_list(true)},
          std::pair<std::string, std::string>{"{over_modes}", over_mode_list()}})
        for (size_t at; (at = t.find(mark)) != std::string::npos;) t.replace(at, mark.size(), list);
    return t.c_str();
}

// The interpreter's method table of them, ended by a null row.
PyMethodDef *method_table() {
    static PyMethodDef methods[kFunctionCount + 1] = {};
    for (size_t i = 0; i < kFunctionCount; ++i) {
        const Function &f = kFunctionTable[i];
        methods[i] =
            PyMethodDef{f.parameters.function,
                        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f.vectorcall)),
                        METH_FASTCALL | METH_KEYWORDS, with_signature(f.parameters.usage, f.doc)};
    }
    return methods;
}

}  // namespace

// The module's state (nanobind's among it) is one for the process: an interpreter other than
// the main one is refused before any of it is made, rather than let share it.
#define PyInit__blendmix nanobind_init__blendmix
NB_MODULE(_blendmix, m) {
    m.doc() = "Blend modes straight into numpy arrays, pygame-ce surfaces and SDL surfaces.";
    install_gil_policy(m);
    // The function statics made through the interpreter, made here by the importing thread.
    make_names();
    default_dest();
    default_threads();
    for (const Function &f : kFunctionTable)
        if (!intern_names(f.parameters)) throw nb::python_error();
    // For the tests: the C-level reading of pygame surfaces, and its fallback.
    m.def("_pygame_route", &pygame_route, nb::arg("off") = false);
    // blendmix.runtime()'s native half: called rarely, an ordinary nanobind function.
    m.def("_runtime", &runtime_facts,
          "What the build and this CPU give the blends; blendmix.runtime() reports it.");

    nb::enum_<blend::Rule> mode(m, "Mode", kModeDoc);
    for (const ModeName &n : kModes) mode.value(n.name, n.rule, n.formula);
    // A further name is the member itself, as an alias of a Python enum is: Mode.darken is
    // Mode.min, Mode["darken"] too, and iterating over Mode gives each member once.
    nb::dict members = nb::borrow<nb::dict>(mode.attr("_member_map_"));
    for (const ModeAlias &a : kModeAliases) {
        nb::object member = mode.attr(mode_name(a.rule).name);
        mode.attr(a.name) = member;
        members[a.name] = member;
    }

    // The three functions are plain vectorcall functions of the interpreter's own kind:
    // their keywords cost no more than positional arguments, and inspect.signature reads
    // their text signatures. The stub takes their types from frontdoor/stub_patterns.txt.
    if (PyModule_AddFunctions(m.ptr(), method_table()) < 0) throw nb::python_error();
}
#undef PyInit__blendmix

namespace {

bool refuse_subinterpreter() {
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) return false;
    PyErr_SetString(PyExc_ImportError,
                    "blendmix cannot be imported in a subinterpreter: its state is shared by "
                    "the whole process; import it in the main interpreter");
    return true;
}

int refuse_subinterpreter_exec(PyObject *) { return refuse_subinterpreter() ? -1 : 0; }

// From 3.14 on the init function of a module that a subinterpreter imports may run in the
// main interpreter, and a definition of a multi-phase module may be reused without it: the
// check runs again as the first exec step, which runs in the importing interpreter, before
// nanobind's makes any state.
void check_first_in_exec(PyObject *def_object) {
    auto *def = reinterpret_cast<PyModuleDef *>(def_object);
    size_t n = 0;
    while (def->m_slots[n].slot != 0) ++n;
    if (n > 0 && def->m_slots[0].value == reinterpret_cast<void *>(&refuse_subinterpreter_exec))
        return;
    // Kept for the process's lifetime, as nanobind keeps its own.
    auto *slots = static_cast<PyModuleDef_Slot *>(PyMem_Calloc(n + 2, sizeof(PyModuleDef_Slot)));
    if (!slots) return;  // then only the check above the definition applies
    slots[0] = {Py_mod_exec, reinterpret_cast<void *>(&refuse_subinterpreter_exec)};
    for (size_t i = 0; i < n; ++i) slots[i + 1] = def->m_slots[i];
    def->m_slots = slots;
}

}  // namespace

extern "C" NB_EXPORT PyObject *PyInit__blendmix(void) {
    if (refuse_subinterpreter()) return nullptr;
    PyObject *def = nanobind_init__blendmix();
    // A multi-phase definition (nanobind 3); nanobind 2 creates the module itself.
    if (def && PyObject_TypeCheck(def, &PyModuleDef_Type)) check_first_in_exec(def);
    return def;
}
