// A source without alpha onto a target with it (engine/opaque_source.h): one blit on one and
// on several threads, and many sprites, against the byte-serial definition, for every rule and
// every alpha position, on separate buffers and on one buffer under both sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "tests/native/random_images.h"
#include "engine/batch.h"
#include "engine/opaque_source.h"
#include "engine/plan.h"

namespace {

// The definition, as the reader of the README would apply it.
void by_hand(blend::Rule rule, const engine::BlitPlan &p, const Image &src, Image &dst,
             unsigned alpha, unsigned opaque) {
    // The visitor calls the lambda with the functor of the given rule. The if constexpr has no
    // else, so for a pixel rule, whose functor does not take a pair of bytes, the loops are
    // dropped at compile time.
    blend::visit_rule(rule, blend::operand(alpha), [&](auto f) {
        if constexpr (!blend::is_pixel_rule<decltype(f)>)
        for (int64_t r = 0; r < p.h; ++r)
            for (int64_t i = 0; i < 4 * p.w; ++i) {
                const size_t s = size_t((p.sy + r) * src.view.pitch + 4 * p.sx + i);
                // Only the pitch comes from the view, and the pixels go through bytes: the callers
                // pass a copied Image, whose view would lead back to the buffer under test.
                const size_t d = size_t((p.dy + r) * dst.view.pitch + 4 * p.dx + i);
                // The alpha position is replaced as it is read, so the source stays unchanged and
                // the target's own alpha byte is still blended, against 255.
                f(dst.bytes[d], unsigned(i & 3) == opaque ? uint8_t(255) : src.bytes[s]);
            }
    });
}

// The request runs past the source, so clipping is covered too: from column 2 and row 1 of 301 x
// 263 pixels, 299 x 262 remain. The unequal padding gives pitches of 1212 and 1244 bytes, so
// mixing up the two sides shows.
TEST(Opaque, OneBlitOnOneAndManyThreads) {
    std::mt19937 rng(5);
    for (int rule = 0; rule < blend::kRuleCount; ++rule)
        if (blend::kRules[rule].kind == blend::Kind::byte)
        for (unsigned opaque = 0; opaque < 4; ++opaque)
            for (unsigned threads : {1u, 4u}) {
                const Image src = image(rng, 301, 263, 8);
                Image dst = image(rng, 310, 270, 4);
                // Copied before the engine runs, so both results start from the same bytes.
                Image want = dst;
                const engine::BlitPlan plan =
                    engine::plan_blit(src.view, engine::Geometry{2, 1, 301, 263, 5, 3}, dst.view);
                by_hand(blend::Rule(rule), plan, src, want, 77, opaque);
                engine::run(blend::Rule(rule), plan, src.view, dst.view, blend::operand(77), threads, opaque);
                ASSERT_EQ(dst.bytes, want.bytes)
                    << "rule " << rule << ", byte " << opaque << ", " << threads << " threads";
            }
}

TEST(Opaque, SpritesInOrderOnOneAndManyThreads) {
    std::mt19937 rng(6);
    std::vector<int32_t> at;
    // Positions run from -20 to 279, so sprites cross every edge yet stay partly visible: at x =
    // -20 the last 20 of 40 columns remain, at 279 the first 21.
    for (int i = 0; i < 200; ++i) at.push_back(int32_t(rng() % 300) - 20), at.push_back(int32_t(rng() % 300) - 20);
    const engine::Rows positions{at.data(), at.size() / 2, 2, 0, 1};
    for (int rule = 0; rule < blend::kRuleCount; ++rule)
        if (blend::kRules[rule].kind == blend::Kind::byte)
        for (unsigned threads : {1u, 8u}) {
            const Image src = image(rng, 40, 30, 0);
            Image dst = image(rng, 300, 300, 0);
            Image want = dst;
            // Order matters here: 200 sprites of 1,200 pixels, before clipping, land on 90,000, so
            // later ones blend over the results of earlier ones.
            for (size_t i = 0; i < positions.size(); ++i)
                by_hand(blend::Rule(rule),
                        engine::plan_blit(src.view,
                                           engine::request(src.view, nullptr, positions.at(i, 0),
                                                           positions.at(i, 1)),
                                           dst.view),
                        src, want, 200, 3);
            engine::blits(blend::Rule(rule), dst.view, src.view, positions, nullptr, blend::operand(200), threads, 3);
            ASSERT_EQ(dst.bytes, want.bytes) << "rule " << rule << ", " << threads << " threads";
        }
}

// Source rows a byte or a few pixels away from the destination's in one buffer: each byte as
// it stands when the serial loop comes to it.
TEST(Opaque, OneBufferUnderBothSides) {
    std::mt19937 rng(7);
    for (int rule = 0; rule < blend::kRuleCount; ++rule)
        if (blend::kRules[rule].kind == blend::Kind::byte)
        for (int64_t shift : {-9, -1, 1, 3, 4, 130}) {
            Image mem = image(rng, 64, 40, 0);
            Image want = mem;
            // Row 5 of the buffer, byte 1280, which leaves room for the negative shifts: at -9 the
            // source starts at byte 1271.
            const int64_t base = 4 * 64 * 5;
            blend::PixelView dst{mem.bytes.data() + base, 4 * 64, 30, 20, blend::Rect{0, 0, 30, 20}};
            blend::PixelView src{mem.bytes.data() + base + shift, 4 * 64, 30, 20, blend::Rect{}};
            const engine::BlitPlan plan =
                engine::plan_blit(src, engine::Geometry{0, 0, 30, 20, 0, 0}, dst);
            // By hand on the copy, through the same offsets.
            blend::visit_rule(blend::Rule(rule), blend::operand(9), [&](auto f) {
                if constexpr (!blend::is_pixel_rule<decltype(f)>)
                for (int64_t r = 0; r < plan.h; ++r)
                    for (int64_t i = 0; i < 4 * plan.w; ++i) {
                        const size_t d = size_t(base + r * 4 * 64 + i);
                        // Reads the live copy: at shift -1, byte 1 takes what byte 0 has just
                        // become, while at shift 1 it takes a byte not yet rewritten. At 130 the
                        // 120-byte rows do not meet.
                        const uint8_t s = want.bytes[size_t(int64_t(d) + shift)];
                        f(want.bytes[d], (i & 3) == 2 ? uint8_t(255) : s);
                    }
            });
            engine::run(blend::Rule(rule), plan, src, dst, blend::operand(9), 1, 2);
            // Compares the whole buffer, so a write outside the 30 x 20 target fails as well.
            ASSERT_EQ(mem.bytes, want.bytes) << "rule " << rule << ", shift " << shift;
            Image again = image(rng, 64, 40, 0);
            Image want2 = again;
            // The plan is reused below, since only the pixel pointers change, not sizes or
            // pitches.
            dst.pixels = again.bytes.data() + base;
            src.pixels = again.bytes.data() + base + shift;
            const int32_t origin[2] = {0, 0};
            blend::PixelView wdst = dst, wsrc = src;
            // The copied views still point into again and must be moved to want2, or the reference
            // would write into the buffer under test.
            wdst.pixels = want2.bytes.data() + base;
            wsrc.pixels = want2.bytes.data() + base + shift;
            engine::opaque_reference(blend::Rule(rule), plan, wsrc, wdst, blend::operand(9), 2);
            engine::blits(blend::Rule(rule), dst, src, engine::Rows{origin, 1, 2, 0, 1}, nullptr, blend::operand(9),
                          4, 2);
            ASSERT_EQ(again.bytes, want2.bytes) << "blits: rule " << rule << ", shift " << shift;
        }
}

}  // namespace
