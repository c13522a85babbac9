// Blits shared out over the worker pool against the same blits on one thread: one blit by rows,
// many sprites by bands of destination rows, for every rule, on separate buffers and on one
// buffer under both sides (which must fall back to the serial order). Run under
// ThreadSanitizer too (scripts/tsan.sh), where a row written by two threads would be reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "tests/native/random_images.h"
#include "engine/batch.h"
#include "engine/threaded.h"
#include "parallel/thread_pool.h"
#include "engine/plan.h"
#include "kernels/row_table.h"

namespace {

const kernels::RowTable &table() { return kernels::best_row_table(); }

TEST(Threaded, RowsOfOneBlitAreTheSerialBytes) {
    std::mt19937 rng(1);
    for (int rule = 0; rule < blend::kRuleCount; ++rule) {
        for (unsigned threads : {2u, 3u, 8u}) {
            const Image src = image(rng, 333, 257, 12);
            Image dst = image(rng, 340, 260, 0);
            Image want = dst;
            want.view.pixels = want.bytes.data();
            const engine::BlitPlan plan =
                engine::plan_blit(src.view, engine::Geometry{1, 2, 333, 257, 3, 1}, dst.view);
            engine::blit_rows(table(), blend::Rule(rule), plan, src.view, want.view, blend::operand(99), 0,
                               plan.h);
            const unsigned took = engine::run_split(table(), blend::Rule(rule), plan, src.view,
                                                    dst.view, blend::operand(99), threads);
            EXPECT_GE(took, 1u);
            ASSERT_EQ(dst.bytes, want.bytes) << "rule " << rule << ", " << threads << " threads";
        }
    }
}

TEST(Threaded, OneBufferUnderBothSidesRunsSerially) {
    std::mt19937 rng(2);
    for (int64_t shift : {-1, 1}) {
        Image mem = image(rng, 300, 600, 0);
        Image want = mem;
        want.view.pixels = want.bytes.data();
        // src one row below or above dst in the same memory.
        blend::PixelView src = mem.view, dst = mem.view, wsrc = want.view, wdst = want.view;
        src.height = dst.height = wsrc.height = wdst.height = 599;
        (shift > 0 ? src : dst).pixels += mem.view.pitch;
        (shift > 0 ? wsrc : wdst).pixels += want.view.pitch;
        const engine::BlitPlan plan =
            engine::plan_blit(src, engine::Geometry{0, 0, 300, 599, 0, 0}, dst);
        engine::blit_rows(table(), blend::kAdd, plan, wsrc, wdst, blend::Operand{}, 0, plan.h);
        EXPECT_EQ(engine::run_split(table(), blend::kAdd, plan, src, dst, blend::Operand{}, 8), 1u);
        ASSERT_EQ(mem.bytes, want.bytes) << "shift " << shift;
    }
}

TEST(Threaded, BandsOfSpritesAreTheSerialLoop) {
    std::mt19937 rng(3);
    for (int rule = 0; rule < blend::kRuleCount; ++rule) {
        const Image sheet = image(rng, 64, 64, 4);
        Image dst = image(rng, 400, 300, 8);
        Image want = dst;
        want.view.pixels = want.bytes.data();
        std::vector<engine::BlitPlan> plans;
        for (int i = 0; i < 2000; ++i) {
            const int64_t w = 8 + int64_t(rng() % 50), h = 8 + int64_t(rng() % 50);
            const engine::Geometry g{int64_t(rng() % 20),       int64_t(rng() % 20),      w, h,
                                      int64_t(rng() % 460) - 50, int64_t(rng() % 360) - 50};
            const engine::BlitPlan p = engine::plan_blit(sheet.view, g, dst.view);
            if (!p.empty()) plans.push_back(p);
        }
        for (const engine::BlitPlan &p : plans)
            engine::blit_rows(table(), blend::Rule(rule), p, sheet.view, want.view, blend::operand(77), 0, p.h);
        EXPECT_GE(engine::run_bands(table(), blend::Rule(rule), plans, sheet.view, dst.view, blend::operand(77), 8),
                  1u);
        ASSERT_EQ(dst.bytes, want.bytes) << "rule " << rule;
    }
}

TEST(Threaded, BandsRefuseASheetInsideTheDestination) {
    std::mt19937 rng(4);
    Image mem = image(rng, 400, 400, 0);
    const std::vector<uint8_t> before = mem.bytes;
    blend::PixelView sheet = mem.view;
    sheet.width = sheet.height = 100;
    std::vector<engine::BlitPlan> plans;
    for (int i = 0; i < 200; ++i)
        plans.push_back(engine::plan_blit(sheet,
                                           engine::Geometry{0, 0, 100, 100, int64_t(rng() % 300),
                                                             int64_t(rng() % 300)},
                                           mem.view));
    EXPECT_EQ(engine::run_bands(table(), blend::kAdd, plans, sheet, mem.view, blend::Operand{}, 8), 0u);
    EXPECT_EQ(mem.bytes, before);  // nothing done: the caller runs the serial loop
}

// Sprites each of its own source (sheets of several sizes, one of them a window of dst's own
// memory in the second round): blits on 8 threads gives the bytes of each sprite's rows in
// order, sharing out only when no sprite reads what the sprites write.
TEST(Threaded, SpritesOfSeveralSourcesAreTheSerialLoop) {
    std::mt19937 rng(5);
    for (bool inside : {false, true})
        for (int rule = 0; rule < blend::kRuleCount; ++rule) {
            const Image sheets[3] = {image(rng, 40, 30, 0), image(rng, 64, 64, 12),
                                     image(rng, 9, 70, 4)};
            Image dst = image(rng, 420, 310, 8);
            Image want = dst;
            want.view.pixels = want.bytes.data();
            blend::PixelView views[3] = {sheets[0].view, sheets[1].view, sheets[2].view};
            blend::PixelView wviews[3] = {views[0], views[1], views[2]};
            if (inside) {  // sheet 1 as rows 200.. of dst
                views[1] = dst.view;
                views[1].pixels += 200 * dst.view.pitch;
                views[1].width = views[1].height = 64;
                wviews[1] = views[1];
                wviews[1].pixels = want.bytes.data() + 200 * dst.view.pitch;
            }
            std::vector<int32_t> xy;
            std::vector<const blend::PixelView *> each, wanted;
            std::vector<uint8_t> factors;
            for (int i = 0; i < 1500; ++i) {
                const size_t k = rng() % 3;
                each.push_back(&views[k]);
                wanted.push_back(&wviews[k]);
                xy.push_back(int32_t(rng() % 460) - 40);
                xy.push_back(int32_t(rng() % 350) - 40);
                factors.push_back(uint8_t(rng()));
            }
            const engine::Rows positions{xy.data(), each.size(), 2};
            for (size_t i = 0; i < each.size(); ++i) {
                blend::Operand o = blend::operand(factors[i]);
                const engine::BlitPlan p =
                    engine::plan_blit(*wanted[i],
                                      engine::request(*wanted[i], nullptr, xy[2 * i],
                                                      xy[2 * i + 1]),
                                      want.view);
                engine::blit_rows(table(), blend::Rule(rule), p, *wanted[i], want.view, o, 0, p.h);
            }
            engine::SpriteValues values;
            values.factors = factors.data();
            engine::blits(blend::Rule(rule), dst.view, engine::Sources(each.data()), positions,
                          nullptr, blend::operand(1), 8, 4, values);
            ASSERT_EQ(dst.bytes, want.bytes)
                << "rule " << rule << (inside ? ", a sheet in dst" : "");
        }
}

// "auto" keeps small blits on the calling thread (no pool, no CPU count asked), and shares
// 1920x1080 and larger out over several threads, never more than the CPUs this process may use.
TEST(Threaded, AutoThreadsBySize) {
    const struct {
        int64_t w, h;
        bool one;
    } cases[] = {{1, 1, true},       {32, 32, true},     {256, 256, true},   {500, 500, true},
                 {1023, 1024, true}, {1920, 1080, false}, {3840, 2160, false}};
    for (const auto &c : cases) {
        const unsigned got = engine::threads_for(engine::kAutoThreads, 4.0 * double(c.w * c.h));
        const unsigned cpus = parallel::usable_cpus();
        if (c.one || cpus == 1) {
            EXPECT_EQ(got, 1u) << c.w << "x" << c.h;
        } else {
            EXPECT_GT(got, 1u) << c.w << "x" << c.h;
            EXPECT_LE(got, cpus) << c.w << "x" << c.h;
        }
    }
    EXPECT_EQ(engine::threads_for(3, 32.0 * 32 * 4), 1u);  // too small for two tasks
    EXPECT_EQ(engine::threads_for(3, 1920.0 * 1080 * 4), 3u);
    // An explicit count is a ceiling: no thread gets less than kBytesPerThread.
    EXPECT_EQ(engine::threads_for(8, 1.5 * engine::kBytesPerThread), 1u);
    EXPECT_EQ(engine::threads_for(8, 2.0 * engine::kBytesPerThread), 2u);
    EXPECT_EQ(engine::threads_for(8, 64.0 * engine::kBytesPerThread), 8u);
    EXPECT_EQ(engine::threads_for(1, 64.0 * engine::kBytesPerThread), 1u);
}

}  // namespace
