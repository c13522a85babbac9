// libFuzzer harness of the blend cores, built with AddressSanitizer and UndefinedBehaviorSanitizer.
// Each input describes surfaces (pixel memory that ends exactly where its allocation ends, pitches
// of at least a row, clip rectangles inside, at or beyond the edges), rectangles anywhere in the
// 16-bit range, aliasing (one surface for both sides, or two records over one buffer) and one
// operation: the clip query, a blitter, or a pixel operation. The result is checked byte for byte
// against blit_model.h over every allocation, so a byte changed outside the clipped area, a wrong
// value, or a touched byte past a buffer all fail. A blit runs through the blitter itself, then
// from the same bytes through the reference row loops and the vector kernels of every compiled
// instruction set this CPU runs, each of which must give the model's bytes too.
#include <SDL_video.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blend/blend_rules.h"
#include "blend_modules/sdl_view.h"
#include "blend_modules/dotmix.h"
#include "fuzz/blit_model.h"
#include "engine/plan.h"
#include "blend_modules/rectmix.h"
#include "kernels/row_table.h"
#include "blend_modules/sdl_geometry.h"
#include "kernels/point.h"

namespace {

constexpr size_t kMaxBytes = size_t(1) << 22;  // per allocation: keeps each run fast

// A block of pixel memory of exactly `size` bytes and a copy of it that the model works on.
struct Allocation {
    uint8_t *base = nullptr;
    size_t size = 0;
    std::vector<uint8_t> before, model;

    explicit Allocation(size_t n) : base(static_cast<uint8_t *>(std::malloc(n ? n : 1))), size(n) {}
    ~Allocation() { std::free(base); }
    Allocation(const Allocation &) = delete;
    Allocation &operator=(const Allocation &) = delete;

    void snapshot() {
        before.assign(base, base + size);
        model = before;
    }
    void restore() {
        if (size) std::memcpy(base, before.data(), size);
    }
    // The model's copy of a byte of this block.
    uint8_t *in_model(const void *p) {
        return model.data() + (static_cast<const uint8_t *>(p) - base);
    }
};

struct Surface {
    SDL_PixelFormat format{};
    SDL_Surface s{};
    Allocation *memory = nullptr;  // null when the surface has no pixel memory
};

int16_t pick_s16(FuzzedDataProvider &in, int span) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return int16_t(in.ConsumeIntegralInRange(-3, span + 3));
        case 1:
            return in.PickValueInArray<int16_t>(
                {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX - 1, INT16_MAX});
        case 2: return int16_t(-in.ConsumeIntegralInRange(0, span + 3));
        default: return in.ConsumeIntegral<int16_t>();
    }
}

uint16_t pick_u16(FuzzedDataProvider &in, int span) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return uint16_t(in.ConsumeIntegralInRange(0, span + 3));
        case 1:
            return in.PickValueInArray<uint16_t>(
                {0, 1, INT16_MAX, INT16_MAX + 1, UINT16_MAX - 1, UINT16_MAX});
        default: return in.ConsumeIntegral<uint16_t>();
    }
}

// Width, height and pitch of a surface that the binding accepts: 4-byte pixels, and when it has
// pixels at all, a pitch of at least a row (SDL 1.2 keeps it in 16 bits).
void pick_geometry(FuzzedDataProvider &in, SDL_Surface &s) {
    int w, h;
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: w = in.ConsumeIntegralInRange(0, 24), h = in.ConsumeIntegralInRange(0, 24); break;
        case 1: w = in.ConsumeIntegralInRange(0, 16383), h = in.ConsumeIntegralInRange(0, 2); break;
        case 2: w = in.ConsumeIntegralInRange(0, 2), h = in.ConsumeIntegralInRange(0, 3000); break;
        case 3: w = in.ConsumeIntegralInRange(0, 300), h = in.ConsumeIntegralInRange(0, 8); break;
        case 4:  // no pixels, whatever the other side says
            w = in.ConsumeIntegral<int>(), h = in.ConsumeIntegralInRange(INT_MIN, 0);
            if (in.ConsumeBool()) std::swap(w, h);
            break;
        default: w = 0, h = 0; break;
    }
    s.w = w, s.h = h;
    if (w > 0 && h > 0) {
        const int row = 4 * w;
        int pitch = row + in.PickValueInArray({0, 0, 1, 3, 4, in.ConsumeIntegralInRange(0, 64),
                                               in.ConsumeIntegralInRange(0, 0xFFFF - row)});
        pitch = std::min(pitch, 0xFFFF);
        if (size_t(pitch) * size_t(h - 1) > kMaxBytes) pitch = row;
        s.pitch = Uint16(pitch);
    } else {
        s.pitch = in.ConsumeIntegral<Uint16>();
    }
}

// Bytes from the first pixel to the end of the last one: no row padding after the last row, so
// the last pixel ends where the allocation ends.
size_t pixel_bytes(const SDL_Surface &s) {
    if (s.w <= 0 || s.h <= 0) return 0;
    return size_t(s.pitch) * size_t(s.h - 1) + 4 * size_t(s.w);
}

void pick_clip(FuzzedDataProvider &in, SDL_Surface &s) {
    const int w = std::clamp(s.w, 0, 0xFFFF), h = std::clamp(s.h, 0, 0xFFFF);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: s.clip_rect = SDL_Rect{0, 0, Uint16(w), Uint16(h)}; break;
        case 1: {  // inside the surface, as SDL_SetClipRect keeps it
            const int x = in.ConsumeIntegralInRange(0, std::min(w, INT16_MAX));
            const int y = in.ConsumeIntegralInRange(0, std::min(h, INT16_MAX));
            s.clip_rect =
                SDL_Rect{Sint16(x), Sint16(y), Uint16(in.ConsumeIntegralInRange(0, w - x)),
                         Uint16(in.ConsumeIntegralInRange(0, h - y))};
            break;
        }
        default:
            s.clip_rect =
                SDL_Rect{pick_s16(in, w), pick_s16(in, h), pick_u16(in, w), pick_u16(in, h)};
    }
}

void fill(FuzzedDataProvider &in, Allocation &a) {
    static const uint8_t kEdges[] = {0, 1, 2, 127, 128, 129, 254, 255};
    uint32_t x = in.ConsumeIntegral<uint32_t>() | 1;
    const bool edges = in.ConsumeBool();
    for (size_t i = 0; i < a.size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        a.base[i] = edges && (x & 1) ? kEdges[(x >> 1) & 7] : uint8_t(x >> 8);
    }
}

void init_surface(FuzzedDataProvider &in, Surface &f) {
    f.format.BitsPerPixel = 32;
    f.format.BytesPerPixel = 4;
    f.format.alpha = in.ConsumeIntegral<Uint8>();
    f.s.format = &f.format;
    pick_geometry(in, f.s);
    pick_clip(in, f.s);
}

// Points a surface at `offset` in its block, or, with no pixels, at nothing or at an empty block
// (any touch of which the sanitizer reports).
void place(Surface &f, Allocation *a, size_t offset) {
    f.memory = a;
    f.s.pixels = a ? a->base + offset : nullptr;
}

[[noreturn]] void fail(const char *what, const char *op, const Surface &src, const Surface &dst,
                       const SDL_Rect *sr, const SDL_Rect *dr) {
    auto rect = [](const SDL_Rect *r) {
        static char text[2][64];
        static int which;
        char *t = text[which ^= 1];
        if (r)
            std::snprintf(t, 64, "(%d, %d, %u, %u)", r->x, r->y, r->w, r->h);
        else
            std::snprintf(t, 64, "null");
        return t;
    };
    std::fprintf(stderr,
                 "%s: %s\n  src %dx%d pitch %u clip %s\n  dst %dx%d pitch %u clip %s\n"
                 "  srcrect %s",
                 op, what, src.s.w, src.s.h, src.s.pitch, rect(&src.s.clip_rect), dst.s.w, dst.s.h,
                 dst.s.pitch, rect(&dst.s.clip_rect), rect(sr));
    std::fprintf(stderr, " dstrect %s\n", rect(dr));
    std::abort();
}

bool same_rect(const SDL_Rect &a, const SDL_Rect &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}


// The rules that have a pixel operation, in the list's order.
std::vector<blend::Rule> point_rules() {
    std::vector<blend::Rule> rules;
    for (const blend::RuleInfo &r : blend::kRules)
        if (r.point) rules.push_back(r.rule);
    return rules;
}

// The model's result of a blit of `rule` in the allocations' model copies.
void model_blit(blend::Rule rule, const model::Clip &k, const model::Area &a, Surface &src,
                Surface &dst) {
    if (a.empty()) return;
    uint8_t *d = dst.memory->in_model(dst.s.pixels);
    const uint8_t *s = src.memory->in_model(src.s.pixels);
    const int64_t dp = dst.s.pitch, sp = src.s.pitch;
    blend::visit_rule(rule, blend::operand(src.format.alpha),
                      [&](auto functor) { model::blit(k, a, d, dp, s, sp, functor); });
}

// The first byte where a block differs from its model copy, or its size when none does.
size_t first_difference(const Allocation &a) {
    size_t i = 0;
    while (i < a.size && a.base[i] == a.model[i]) ++i;
    return i;
}

void check_memory(const std::vector<Allocation *> &blocks, const char *op, const Surface &src,
                  const Surface &dst, const SDL_Rect *sr, const SDL_Rect *dr) {
    for (const Allocation *a : blocks) {
        const size_t at = first_difference(*a);
        if (at == a->size) continue;
        char what[160];
        std::snprintf(what, sizeof what, "byte %zu of a %zu-byte block is %u, expected %u (was %u)",
                      at, a->size, a->base[at], a->model[at], a->before[at]);
        fail(what, op, src, dst, sr, dr);
    }
}

SDL_Rect pick_rect(FuzzedDataProvider &in, const SDL_Surface &s) {
    const int w = std::clamp(s.w, 0, 0xFFFF), h = std::clamp(s.h, 0, 0xFFFF);
    return SDL_Rect{pick_s16(in, w), pick_s16(in, h), pick_u16(in, w), pick_u16(in, h)};
}

void fuzz_bound(FuzzedDataProvider &in, Surface &src, Surface &dst) {
    SDL_Rect srcrect = pick_rect(in, src.s), dstrect = pick_rect(in, dst.s);
    const bool has_src = in.ConsumeBool(), has_dst = in.ConsumeBool();
    SDL_Rect *sr = has_src || in.ConsumeBool() ? &srcrect : nullptr;  // mostly given
    SDL_Rect *dr = has_dst ? &dstrect : nullptr;
    // The outputs may be the input records themselves.
    SDL_Rect own_s{}, own_d{};
    SDL_Rect *sb = sr && in.ConsumeBool() ? sr : &own_s;
    SDL_Rect *db = dr && in.ConsumeBool() ? dr : &own_d;
    const SDL_Rect sr0 = srcrect, dr0 = dstrect;
    SDL_Surface *src_arg =
        sr && in.ConsumeBool() ? nullptr : &src.s;  // src is read only without srcrect

    const model::Clip k =
        model::clip(&src.s, sr ? &sr0 : nullptr, dst.s.clip_rect, dr ? &dr0 : nullptr);
    const int result = rectmix_bound(src_arg, sr, &dst.s, dr, sb, db);
    const SDL_Rect want_s{Sint16(k.sx), Sint16(k.sy), Uint16(k.sw), Uint16(k.sh)};
    const SDL_Rect want_d{Sint16(k.dx), Sint16(k.dy), dr ? dr0.w : Uint16(0),
                          dr ? dr0.h : Uint16(0)};
    if (result != k.result) fail("wrong result", "rectmix_bound", src, dst, &sr0, &dr0);
    if (!same_rect(*sb, want_s)) fail("wrong srcbound", "rectmix_bound", src, dst, &sr0, &dr0);
    if (!same_rect(*db, want_d)) fail("wrong dstbound", "rectmix_bound", src, dst, &sr0, &dr0);
    if (sb != sr && !same_rect(srcrect, sr0))
        fail("srcrect written", "rectmix_bound", src, dst, &sr0, &dr0);
    if (db != dr && !same_rect(dstrect, dr0))
        fail("dstrect written", "rectmix_bound", src, dst, &sr0, &dr0);
}

void fuzz_blit(FuzzedDataProvider &in, blend::Rule rule, Surface &src, Surface &dst,
               const std::vector<Allocation *> &blocks) {
    SDL_Rect srcrect = pick_rect(in, src.s), dstrect = pick_rect(in, dst.s);
    SDL_Rect *sr = in.ConsumeIntegralInRange(0, 3) ? &srcrect : nullptr;
    SDL_Rect *dr = in.ConsumeIntegralInRange(0, 3) ? &dstrect : nullptr;
    const SDL_Rect sr0 = srcrect, dr0 = dstrect;
    char name[64];
    std::snprintf(name, sizeof name, "rectmix_%s", blend::kRules[rule].name);

    for (Allocation *a : blocks) a->snapshot();
    const model::Clip k = model::clip(&src.s, sr, dst.s.clip_rect, dr);
    model_blit(rule, k, model::area(k, &src.s, &dst.s), src, dst);
    // The SWIG module's blitter, for a rule it has; the core's own tables below for every rule.
    if (const RectmixBlitter blitter = rectmix_blitter(rule)) {
        blitter(&src.s, sr, &dst.s, dr);
        check_memory(blocks, name, src, dst, sr ? &sr0 : nullptr, dr ? &dr0 : nullptr);
        if (!same_rect(srcrect, sr0) || !same_rect(dstrect, dr0))
            fail("a rectangle was written", name, src, dst, &sr0, &dr0);
    }

    // Every table of the list the blitters choose from, through the core over the records' views.
    // The factor a rule reads: the source's per-surface alpha, as the model takes it.
    const blend::Operand alpha = blend::operand(blend::kRules[rule].factor ? src.format.alpha : 0);
    for (const kernels::RowTable *table : kernels::row_tables()) {
        for (Allocation *a : blocks) a->restore();
        engine::blit(*table, rule, blend::view_of(&src.s), engine::geometry_of(&src.s, sr, dr),
                      blend::view_of(&dst.s), alpha);
        char what[96];
        std::snprintf(what, sizeof what, "%s through the %s kernels", name, table->name);
        check_memory(blocks, what, src, dst, sr ? &sr0 : nullptr, dr ? &dr0 : nullptr);
    }
}

void fuzz_pixel(FuzzedDataProvider &in, blend::Rule rule, Surface &f,
                const std::vector<Allocation *> &blocks) {
    const int w = std::clamp(f.s.w, 0, 0xFFFF), h = std::clamp(f.s.h, 0, 0xFFFF);
    const Sint16 x = pick_s16(in, w), y = pick_s16(in, h);
    const Uint32 colour = in.ConsumeIntegral<Uint32>();
    for (Allocation *a : blocks) a->snapshot();
    if (model::pixel_hit(&f.s, x, y)) {
        uint8_t *p = f.memory->in_model(static_cast<uint8_t *>(f.s.pixels) +
                                        ptrdiff_t(y) * f.s.pitch + 4 * x);
        blend::visit_rule(rule, blend::Operand{}, [&](auto functor) {
            const uint8_t c[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                                  uint8_t(colour >> 24)};
            if constexpr (blend::is_pixel_rule<decltype(functor)>)
                functor(p, c);
            else
                for (unsigned i = 0; i < 4; ++i) functor(p[i], c[i]);
        });
    }
    char name[64];
    std::snprintf(name, sizeof name, "dotmix_%s", blend::kRules[rule].name);
    // The SWIG module's pixel operation where it has one, else the core's point function.
    if (const DotmixPixelOp op = dotmix_pixel_op(rule))
        op(&f.s, colour, x, y);
    else
        kernels::point_function(rule)(blend::view_of(&f.s), colour, x, y, blend::Operand{});
    const SDL_Rect at{x, y, 1, 1};
    check_memory(blocks, name, f, f, &at, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::fprintf(stderr, "core_fuzz: blits through the kernels of");
    for (const kernels::RowTable *table : kernels::row_tables())
        std::fprintf(stderr, " %s", table->name);
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    // 0 the clip query, then a blit of each rule, then a pixel operation of each point rule.
    static const std::vector<blend::Rule> points = point_rules();
    const size_t op = in.ConsumeIntegralInRange<size_t>(0, blend::kRuleCount + points.size());
    enum { kSeparate, kSame, kShared } layout = in.PickValueInArray({kSeparate, kSame, kShared});

    Surface src, dst;
    init_surface(in, src);
    if (layout != kSame) init_surface(in, dst);
    std::vector<Allocation *> blocks;
    Allocation *empty = nullptr;
    auto block = [&](size_t n) {
        blocks.push_back(new Allocation(n));
        return blocks.back();
    };
    auto give_memory = [&](Surface &f) {
        const size_t n = pixel_bytes(f.s);
        if (n) {
            // Misaligned starts too, the last pixel still ending the block.
            const size_t offset = in.ConsumeIntegralInRange(0, 15);
            place(f, block(n + offset), offset);
        } else if (in.ConsumeBool()) {
            if (!empty) empty = block(0);
            place(f, empty, 0);
        } else {
            place(f, nullptr, 0);
        }
    };
    if (layout == kShared && pixel_bytes(src.s) && pixel_bytes(dst.s)) {
        // Two records over one buffer, with any offset between them; the block ends at the
        // end of whichever reaches further.
        const size_t ns = pixel_bytes(src.s), nd = pixel_bytes(dst.s);
        const size_t os = in.ConsumeIntegralInRange<size_t>(0, nd + 16);
        const size_t od = in.ConsumeIntegralInRange<size_t>(0, ns + 16);
        Allocation *a = block(std::max(os + ns, od + nd));
        place(src, a, os);
        place(dst, a, od);
    } else {
        give_memory(src);
        if (layout != kSame) give_memory(dst);
    }
    for (Allocation *a : blocks) fill(in, *a);
    Surface &target = layout == kSame ? src : dst;

    if (op == 0)
        fuzz_bound(in, src, target);
    else if (op <= size_t(blend::kRuleCount))
        fuzz_blit(in, blend::Rule(op - 1), src, target, blocks);
    else
        fuzz_pixel(in, points[op - 1 - blend::kRuleCount], target, blocks);

    for (Allocation *a : blocks) delete a;
    return 0;
}
