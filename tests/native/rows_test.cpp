// Every compiled row kernel against the byte-serial reference, on seeded random input: rows of
// every width and tail, pitches and start offsets, every alpha, and source and destination
// overlapping on one buffer at every small shift, through the row kernels and whole blits.
//
// BLENDMIX_SEED=<n> fixes the seed (printed by every test); BLENDMIX_CASE=<i> with it re-runs
// one case of a test alone. Zero differing bytes is the only pass.
#include <gtest/gtest.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "blend/blend_rules.h"
#include "engine/plan.h"
#include "kernels/row_table.h"
#if defined(__x86_64__) || defined(_M_X64)
#include "kernels/rows_sse2.h"
#endif
#if BLENDMIX_HIGHWAY
#include <hwy/targets.h>
#endif
#if BLENDMIX_SDL_RECORDS
#include "blend_modules/rectmix.h"
#include "blend_modules/sdl_view.h"
#endif

namespace {

using blend::Rule;
using kernels::RowTable;

const char *rule_name(int rule) { return blend::kRules[rule].name; }

uint64_t run_seed() {
    static const uint64_t seed = []() -> uint64_t {
        if (const char *env = std::getenv("BLENDMIX_SEED")) return std::strtoull(env, nullptr, 0);
        return (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
    }();
    return seed;
}

// Case numbers to run: all of [0, count), or only BLENDMIX_CASE.
std::vector<int> cases(int count) {
    if (const char *env = std::getenv("BLENDMIX_CASE")) return {std::atoi(env)};
    std::vector<int> all(size_t(count), 0);
    for (int i = 0; i < count; ++i) all[size_t(i)] = i;
    return all;
}

std::mt19937_64 case_rng(const std::string &test, int index) {
    std::seed_seq seq{uint32_t(run_seed()), uint32_t(run_seed() >> 32), uint32_t(index),
                      uint32_t(std::hash<std::string>{}(test))};
    return std::mt19937_64(seq);
}

std::string replay(int index) {
    std::ostringstream out;
    out << "replay: BLENDMIX_SEED=" << run_seed() << " BLENDMIX_CASE=" << index;
    return out.str();
}

size_t draw(std::mt19937_64 &rng, size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
}

// Memory whose last byte sits just before an inaccessible page, so that reading or writing
// past the end of it faults at once.
class GuardedBuffer {
public:
#if defined(_WIN32)
    explicit GuardedBuffer(size_t size) : size_(size) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        span_ = (size + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base_ == nullptr) std::abort();
        DWORD old;
        if (!VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old)) std::abort();
        data_ = base_ + span_ - page - size;
    }
    ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(
            mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) std::abort();
        if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0) std::abort();
        data_ = base_ + span_ - page - size;
    }
    ~GuardedBuffer() { munmap(base_, span_); }
#endif
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() { return data_; }
    size_t size() const { return size_; }
    void fill(std::mt19937_64 &rng) {
        for (size_t i = 0; i < size_; ++i) data_[i] = uint8_t(rng());
    }
    void copy_from(const GuardedBuffer &other) { std::memcpy(data_, other.data_, size_); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }

private:
    size_t size_, span_;
    uint8_t *base_, *data_;
};

// Where two results first differ, and how many bytes differ, or "" when none does.
std::string diff(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got) {
    size_t count = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i] && count++ == 0) first = i;
    if (count == 0) return "";
    std::ostringstream out;
    out << count << " bytes differ, first at offset " << first << ": want " << int(want[first])
        << ", got " << int(got[first]);
    return out.str();
}

// The tables of the one list that the blitters choose from, less the reference itself.
std::vector<const RowTable *> kernels_under_test() {
    std::vector<const RowTable *> out;
    for (const RowTable *t : kernels::row_tables())
        if (t != &kernels::reference_table()) out.push_back(t);
    return out;
}

class Kernels : public ::testing::TestWithParam<const RowTable *> {
protected:
    void SetUp() override {
        std::cout << "seed " << run_seed() << ", kernels " << GetParam()->name << "\n";
    }
};

// One row blend of h rows, n bytes, on buffers laid out by the caller: the kernel's result and
// the reference's, over the same starting bytes, must agree everywhere in memory.
struct RowsCall {
    size_t d_at, s_at;  // offsets of the first rows in their buffers
    ptrdiff_t dpitch, spitch;
    size_t n, h;
    blend::Operand op;
};

// An opacity (a factor) by case: in half the cases one of the classes the pixel rules' ops are
// made for and their ends (255: none; 0, 1, 254), else any.
unsigned opacity_class(std::mt19937_64 &rng, int i) {
    const unsigned classes[] = {255, 0, 1, 254};
    return i % 8 < 4 ? classes[i % 8] : unsigned(draw(rng, 0, 255));
}

// Bytes at the edges of every formula (0, 1, 127, 128, 254, 255) in place of about half of
// the n bytes at p: alphas of 0, 1, 254 and 255 on both sides, and colours at the ends.
void edge_bytes(std::mt19937_64 &rng, uint8_t *p, size_t n) {
    const uint8_t edges[] = {0, 1, 127, 128, 254, 255};
    for (size_t k = 0; k < n; ++k)
        if (rng() & 1) p[k] = edges[draw(rng, 0, 5)];
}

std::string describe(const RowsCall &c, Rule rule) {
    std::ostringstream out;
    out << rule_name(rule) << " n=" << c.n << " h=" << c.h << " dpitch=" << c.dpitch
        << " spitch=" << c.spitch << " d_at=" << c.d_at << " s_at=" << c.s_at
        << " factor=" << unsigned(c.op.factor) << " kept=" << unsigned(c.op.kept)
        << " alpha byte=" << unsigned(c.op.alpha) << " flags=" << unsigned(c.op.flags);
    return out.str();
}

// Separate source and destination buffers.
std::string check_apart(const RowTable &k, Rule rule, const RowsCall &c, std::mt19937_64 &rng) {
    const size_t dsize = c.d_at + size_t(c.dpitch) * (c.h - 1) + c.n;
    const size_t ssize = c.s_at + size_t(c.spitch) * (c.h - 1) + c.n;
    GuardedBuffer d(dsize), s(ssize), want(dsize);
    d.fill(rng);
    s.fill(rng);
    want.copy_from(d);
    const std::vector<uint8_t> src_before = s.bytes();
    kernels::reference_table().rows[rule](want.data() + c.d_at, c.dpitch, s.data() + c.s_at,
                                          c.spitch, c.n, c.h, c.op);
    k.rows[rule](d.data() + c.d_at, c.dpitch, s.data() + c.s_at, c.spitch, c.n, c.h, c.op);
    std::string out = diff(want.bytes(), d.bytes());
    if (out.empty() && s.bytes() != src_before) out = "the source changed";
    return out;
}

// Source and destination in one buffer.
std::string check_shared(const RowTable &k, Rule rule, const RowsCall &c, std::mt19937_64 &rng) {
    const size_t size = std::max(c.d_at + size_t(c.dpitch) * (c.h - 1) + c.n,
                                 c.s_at + size_t(c.spitch) * (c.h - 1) + c.n);
    GuardedBuffer got(size), want(size);
    got.fill(rng);
    want.copy_from(got);
    kernels::reference_table().rows[rule](want.data() + c.d_at, c.dpitch, want.data() + c.s_at,
                                          c.spitch, c.n, c.h, c.op);
    k.rows[rule](got.data() + c.d_at, c.dpitch, got.data() + c.s_at, c.spitch, c.n, c.h, c.op);
    return diff(want.bytes(), got.bytes());
}

TEST_P(Kernels, RowsOfEveryWidthPitchAndOffset) {
    for (int i : cases(3000)) {
        std::mt19937_64 rng = case_rng("rows", i);
        RowsCall c;
        // Mostly whole pixels of 1 to 300 px; every fifth case any byte count, for odd tails.
        c.n = i % 5 == 4 ? draw(rng, 1, 1203) : 4 * draw(rng, 1, 300);
        c.h = draw(rng, 1, 4);
        // Rows back to back on both sides in some cases (one long row), padded in the others.
        const bool packed = i % 4 == 0;
        c.dpitch = ptrdiff_t(c.n + (packed ? 0 : draw(rng, 0, 70)));
        c.spitch = ptrdiff_t(c.n + (packed ? 0 : draw(rng, 0, 70)));
        c.d_at = draw(rng, 0, 63);
        c.s_at = draw(rng, 0, 63);
        c.op = blend::operand(opacity_class(rng, i), 4, unsigned(draw(rng, 0, 3)), unsigned(i % 4));
        for (int r = 0; r < blend::kRuleCount; ++r) {
            const Rule rule = Rule(r);
            const std::string out = check_apart(*GetParam(), rule, c, rng);
            ASSERT_EQ(out, "") << describe(c, rule) << "; " << replay(i);
        }
    }
}

// A byte of every pixel kept (keep_alpha): every table against the reference on separate and
// shared buffers at every kept byte.
TEST_P(Kernels, KeptByteOfEveryPixel) {
    for (int i : cases(1200)) {
        std::mt19937_64 rng = case_rng("keep", i);
        RowsCall c;
        c.n = 4 * draw(rng, 1, 300);
        c.h = draw(rng, 1, 3);
        const bool packed = i % 3 == 0;
        c.dpitch = ptrdiff_t(c.n + (packed ? 0 : draw(rng, 0, 70)));
        c.spitch = ptrdiff_t(c.n + (packed ? 0 : draw(rng, 0, 70)));
        c.d_at = draw(rng, 0, 63);
        c.s_at = draw(rng, 0, 63);
        c.op = blend::operand(opacity_class(rng, i / 16), unsigned(i % 4), unsigned(i / 4 % 4),
                              unsigned(i / 16 % 4));
        for (int r = 0; r < blend::kRuleCount; ++r) {
            const Rule rule = Rule(r);
            ASSERT_EQ(check_apart(*GetParam(), rule, c, rng), "")
                << describe(c, rule) << "; " << replay(i);
            ASSERT_EQ(check_shared(*GetParam(), rule, c, rng), "")
                << describe(c, rule) << " shared; " << replay(i);
        }
    }
}

// Pixel rules as blendmix calls them: every flag of the formats, opacities from 0 to 255, and
// targets whose alpha bytes are all 255 (an opaque scene: the division-free path of "over") or
// only some (a translucent pixel in a chunk: its path in floats), of random bytes or of bytes
// at the edges, against the reference.
TEST_P(Kernels, PixelRulesOverOpaqueAndTranslucentTargets) {
    for (int i : cases(1600)) {
        std::mt19937_64 rng = case_rng("pixel", i);
        RowsCall c;
        c.n = 4 * draw(rng, 1, 300);
        c.h = draw(rng, 1, 3);
        c.dpitch = ptrdiff_t(c.n + 4 * draw(rng, 0, 5));
        c.spitch = ptrdiff_t(c.n + 4 * draw(rng, 0, 5));
        c.d_at = draw(rng, 0, 63);
        c.s_at = draw(rng, 0, 63);
        const unsigned alpha = unsigned(i % 4), flags = unsigned(i / 4 % 4);
        const unsigned opacity = opacity_class(rng, i / 3);
        c.op = blend::operand(opacity, i % 7 == 0 ? unsigned(i / 7 % 4) : 4, alpha, flags);
        const size_t dsize = c.d_at + size_t(c.dpitch) * (c.h - 1) + c.n;
        const size_t ssize = c.s_at + size_t(c.spitch) * (c.h - 1) + c.n;
        GuardedBuffer d(dsize), src(ssize), want(dsize);
        d.fill(rng);
        src.fill(rng);
        if (i / 48 % 2) {
            edge_bytes(rng, d.data(), dsize);
            edge_bytes(rng, src.data(), ssize);
        }
        // Alpha bytes of dst: all 255, all but one pixel, or as drawn.
        const int opaque = i % 3;
        for (size_t r = 0; r < c.h && opaque < 2; ++r)
            for (size_t k = alpha; k < c.n; k += 4)
                d.data()[c.d_at + r * size_t(c.dpitch) + k] = 255;
        if (opaque == 1) d.data()[c.d_at + 4 * draw(rng, 0, c.n / 4 - 1) + alpha] = 7;
        want.copy_from(d);
        for (int r = 0; r < blend::kRuleCount; ++r) {
            if (blend::kRules[r].kind != blend::Kind::pixel) continue;
            const Rule rule = Rule(r);
            want.copy_from(d);
            GuardedBuffer got(dsize);
            got.copy_from(d);
            kernels::reference_table().rows[rule](want.data() + c.d_at, c.dpitch,
                                                  src.data() + c.s_at, c.spitch, c.n, c.h, c.op);
            GetParam()->rows[rule](got.data() + c.d_at, c.dpitch, src.data() + c.s_at, c.spitch,
                                   c.n, c.h, c.op);
            ASSERT_EQ(diff(want.bytes(), got.bytes()), "")
                << describe(c, rule) << " flags=" << flags << "; " << replay(i);
        }
    }
}

// Every pair (a, b) of source and target alpha, a pixel each, with colours of random bytes and
// at the edges: each alpha byte, every flag, each class of opacity and a byte kept or none.
// Where "over" rounds a quotient, a near half is (s, a, d, b) at some pair; the vector forms
// must give the reference's bytes at all of them.
TEST_P(Kernels, PixelRulesAtEveryPairOfAlphas) {
    for (int i : cases(4 * 4 * 6)) {
        std::mt19937_64 rng = case_rng("alpha pairs", i);
        const unsigned alpha = unsigned(i % 4), flags = unsigned(i / 4 % 4);
        const unsigned opacities[] = {255, 0, 1, 128, 254, unsigned(draw(rng, 2, 253))};
        const unsigned opacity = opacities[i / 16];
        const unsigned keep = i % 3 == 0 ? unsigned(draw(rng, 0, 3)) : 4;
        RowsCall c{draw(rng, 0, 63),
                   draw(rng, 0, 63),
                   0,
                   0,
                   4 * 65536,
                   1,
                   blend::operand(opacity, keep, alpha, flags)};
        c.dpitch = c.spitch = ptrdiff_t(c.n);
        GuardedBuffer d(c.d_at + c.n), src(c.s_at + c.n);
        d.fill(rng);
        src.fill(rng);
        if (i % 2) {
            edge_bytes(rng, d.data(), d.size());
            edge_bytes(rng, src.data(), src.size());
        }
        for (size_t p = 0; p < 65536; ++p) {
            src.data()[c.s_at + 4 * p + alpha] = uint8_t(p >> 8);
            d.data()[c.d_at + 4 * p + alpha] = uint8_t(p);
        }
        for (int r = 0; r < blend::kRuleCount; ++r) {
            if (blend::kRules[r].kind != blend::Kind::pixel) continue;
            const Rule rule = Rule(r);
            GuardedBuffer want(d.size()), got(d.size());
            want.copy_from(d);
            got.copy_from(d);
            kernels::reference_table().rows[rule](want.data() + c.d_at, c.dpitch,
                                                  src.data() + c.s_at, c.spitch, c.n, c.h, c.op);
            GetParam()->rows[rule](got.data() + c.d_at, c.dpitch, src.data() + c.s_at, c.spitch,
                                   c.n, c.h, c.op);
            ASSERT_EQ(diff(want.bytes(), got.bytes()), "")
                << describe(c, rule) << "; " << replay(i);
        }
    }
}

// Every colour pair (d, s) at the edges of alpha (a, b each 0, 1, 127, 128, 254 or 255): where
// a quotient lies on a half or near one (the W3C modes' over forms decide those apart from
// their float lanes), the vector forms must give the reference's bytes too.
TEST_P(Kernels, PixelRulesAtEveryColourPairOfEdgeAlphas) {
    const unsigned edges[] = {0, 1, 127, 128, 254, 255};
    for (int i : cases(36)) {
        const unsigned a = edges[i / 6], b = edges[i % 6];
        RowsCall c{0, 0, 0, 0, 4 * 65536, 1, blend::operand(255, 4, 3, 0)};
        c.dpitch = c.spitch = ptrdiff_t(c.n);
        GuardedBuffer d(c.n), src(c.n);
        for (size_t p = 0; p < 65536; ++p)
            for (size_t k = 0; k < 4; ++k) {
                d.data()[4 * p + k] = uint8_t(k == 3 ? b : p >> 8);
                src.data()[4 * p + k] = uint8_t(k == 3 ? a : p);
            }
        for (int r = 0; r < blend::kRuleCount; ++r) {
            if (blend::kRules[r].kind != blend::Kind::pixel) continue;
            const Rule rule = Rule(r);
            GuardedBuffer want(d.size()), got(d.size());
            want.copy_from(d);
            got.copy_from(d);
            kernels::reference_table().rows[rule](want.data(), c.dpitch, src.data(), c.spitch, c.n,
                                                  c.h, c.op);
            GetParam()->rows[rule](got.data(), c.dpitch, src.data(), c.spitch, c.n, c.h, c.op);
            ASSERT_EQ(diff(want.bytes(), got.bytes()), "")
                << describe(c, rule) << " a=" << a << " b=" << b << "; " << replay(i);
        }
    }
}

// The reference's kept byte is the byte as it was, the others the bytes of the plain rule.
// The wide range checks against the byte-serial ones and against plain compares: each value
// near an edge of either range, alone among values that fit, at every place of arrays of every
// length around the vector steps (so in the vector loop, at its end and in the tail).
TEST_P(Kernels, WideChecksAtEveryEdgeValueAndPlace) {
    const kernels::WideChecks &checks = GetParam()->checks;
    const int64_t kEdges[] = {INT64_MIN, INT64_MIN + 1, -(int64_t(1) << 33), -(int64_t(1) << 32),
                              int64_t(INT32_MIN) - 1, INT32_MIN, INT32_MIN + 1, -1, 0, 1,
                              INT32_MAX - 1, INT32_MAX, int64_t(INT32_MAX) + 1,
                              int64_t(UINT32_MAX) - 1, int64_t(UINT32_MAX), int64_t(UINT32_MAX) + 1,
                              (int64_t(1) << 33) - 1, int64_t(1) << 33, int64_t(3) << 31,
                              (int64_t(3) << 31) - 1, INT64_MAX - 1, INT64_MAX};
    for (const bool is_signed : {true, false}) {
        for (const int64_t edge : kEdges) {
            const uint64_t bits = uint64_t(edge);
            const bool int32 = is_signed ? edge >= INT32_MIN && edge <= INT32_MAX : bits <= INT32_MAX;
            const bool colour = is_signed ? edge >= INT32_MIN && edge <= int64_t(UINT32_MAX)
                                          : bits <= UINT32_MAX;
            for (size_t n = 1; n <= 67; ++n) {
                std::vector<uint64_t> v(n, 12345);
                for (size_t at = 0; at < n; ++at) {
                    v[at] = bits;
                    const std::string where = std::string(GetParam()->name) + " n " +
                                              std::to_string(n) + " at " + std::to_string(at) +
                                              " value " + std::to_string(edge) +
                                              (is_signed ? " int64" : " uint64");
                    ASSERT_EQ(checks.int32s(v.data(), n, is_signed), int32) << where;
                    ASSERT_EQ(checks.colours(v.data(), n, is_signed), colour) << where;
                    ASSERT_EQ(kernels::reference::int32s_fit(v.data(), n, is_signed), int32) << where;
                    ASSERT_EQ(kernels::reference::colours_fit(v.data(), n, is_signed), colour)
                        << where;
                    v[at] = 12345;
                }
            }
        }
        EXPECT_TRUE(checks.int32s(nullptr, 0, is_signed));
        EXPECT_TRUE(checks.colours(nullptr, 0, is_signed));
    }
}

TEST(Reference, KeptByteIsTheOnlyByteLeftAsItWas) {
    std::mt19937_64 rng(run_seed());
    for (int r = 0; r < blend::kRuleCount; ++r) {
        for (unsigned keep = 0; keep < 4; ++keep) {
            std::vector<uint8_t> d(400), s(400);
            for (auto &b : d) b = uint8_t(rng());
            for (auto &b : s) b = uint8_t(rng());
            std::vector<uint8_t> plain = d, kept = d;
            const kernels::RowsFn fn = kernels::reference_table().rows[r];
            fn(plain.data(), 400, s.data(), 400, 400, 1, blend::operand(77));
            fn(kept.data(), 400, s.data(), 400, 400, 1, blend::operand(77, keep));
            for (size_t k = 0; k < 400; ++k)
                ASSERT_EQ(kept[k], k % 4 == keep ? d[k] : plain[k])
                    << rule_name(r) << " byte " << k;
        }
    }
}

TEST_P(Kernels, AddAlphaEveryAlpha) {
    for (int i : cases(256)) {
        std::mt19937_64 rng = case_rng("alpha", i);
        RowsCall c{draw(rng, 0, 31),           draw(rng, 0, 31), 0, 0, 4 * draw(rng, 64, 300), 2,
                   blend::operand(unsigned(i))};
        c.dpitch = c.spitch = ptrdiff_t(c.n + 4);
        const std::string out = check_apart(*GetParam(), blend::kAddAlpha, c, rng);
        ASSERT_EQ(out, "") << describe(c, blend::kAddAlpha) << "; " << replay(i);
    }
}

// Every source-minus-destination distance from -160 to 160 bytes, with rows of equal and of
// different pitches: the serial loop reads rewritten bytes in one direction and old ones in the
// other, and distances below a vector are where a chunk would differ.
TEST_P(Kernels, OverlappingRowsAtEveryShift) {
    const int kShift = 160;
    for (int i : cases(2 * (2 * kShift + 1))) {
        std::mt19937_64 rng = case_rng("overlap", i);
        const int shift = i / 2 - kShift;
        RowsCall c;
        c.n = i % 3 == 0 ? draw(rng, 1, 700) : 4 * draw(rng, 1, 160);
        c.h = draw(rng, 1, 4);
        c.dpitch = ptrdiff_t(c.n + (i % 2 ? draw(rng, 0, 40) : 0));
        c.spitch = i % 2 ? ptrdiff_t(c.n + draw(rng, 0, 40)) : c.dpitch;
        const size_t base = size_t(kShift) + draw(rng, 0, 7);
        c.d_at = base;
        c.s_at = size_t(ptrdiff_t(base) + shift);
        c.op = blend::operand(opacity_class(rng, i / 2), 4, unsigned(draw(rng, 0, 3)),
                              unsigned(draw(rng, 0, 3)));
        for (int r = 0; r < blend::kRuleCount; ++r) {
            const Rule rule = Rule(r);
            const std::string out = check_shared(*GetParam(), rule, c, rng);
            ASSERT_EQ(out, "") << describe(c, rule) << " shift=" << shift << "; " << replay(i);
        }
    }
}

// Every row length from 0 to 600 bytes: two steps of four 64-byte vectors and every rest after
// them, so each table meets every boundary of its loops (four vectors a step, one at a time,
// the part of a vector left, masked or in smaller chunks, then single bytes). Each length on
// separate buffers at a misalignment of its own, and on one buffer with the source ahead of or
// behind the destination by a distance from the table below (around each vector width and its
// multiples, where a step of the loop reads what an earlier one wrote); rows of whole pixels
// also with a byte of every pixel kept.
TEST_P(Kernels, EveryRowLengthAroundTheLoopSteps) {
    const ptrdiff_t kShifts[] = {-257, -256, -255, -129, -128, -127, -65, -64, -63, -33, -32, -31,
                                 -17,  -16,  -15,  -4,   -1,   0,    1,   4,   15,  16,  17,  31,
                                 32,   33,   63,   64,   65,   127,  128, 129, 255, 256, 257};
    const int kShiftCount = int(sizeof kShifts / sizeof kShifts[0]);
    for (int i : cases(601)) {
        std::mt19937_64 rng = case_rng("lengths", i);
        RowsCall c;
        c.n = size_t(i);
        c.h = 1 + size_t(i % 3 == 0);  // some of two padded rows
        c.dpitch = c.spitch = ptrdiff_t(c.n + 4 * draw(rng, 1, 3));
        c.d_at = size_t(i) % 64;
        c.s_at = size_t(3 * i + 17) % 64;
        c.op = blend::operand(opacity_class(rng, i), 4, unsigned(draw(rng, 0, 3)),
                              unsigned(draw(rng, 0, 3)));
        RowsCall shared = c;
        const ptrdiff_t shift = kShifts[i % kShiftCount];
        shared.d_at = 260;
        shared.s_at = size_t(260 + shift);
        for (int keep = 0; keep < (c.n % 4 == 0 ? 2 : 1); ++keep) {
            if (keep) {
                c.op.kept = uint8_t(i / 4 % 4);
                shared.op = c.op;
            }
            for (int r = 0; r < blend::kRuleCount; ++r) {
                const Rule rule = Rule(r);
                ASSERT_EQ(check_apart(*GetParam(), rule, c, rng), "")
                    << describe(c, rule) << "; " << replay(i);
                ASSERT_EQ(check_shared(*GetParam(), rule, shared, rng), "")
                    << describe(shared, rule) << " shift=" << shift << "; " << replay(i);
            }
        }
    }
}

// fill's source: one row of a pixel repeated, read again for every row (pitch 0), marked
// kSolidSource, which lets a vector table hold the pixel in a register. Every table against
// the reference at every length around the loop's steps, every start offset of d (peeled to a
// vector boundary or not), rows back to back (taken as one) and padded, kept bytes; the row
// sits at the end of its memory, so a read past it faults.
TEST_P(Kernels, SolidSourceRowsAreTheReferencesRows) {
    for (int i : cases(1500)) {
        std::mt19937_64 rng = case_rng("solid", i);
        const size_t n = i % 7 == 6 ? draw(rng, 1, 1203) : 4 * size_t(1 + i % 300);
        const size_t h = draw(rng, 1, 4);
        const size_t d_at = size_t(i / 3) % 64;
        const ptrdiff_t dpitch = ptrdiff_t(n + (i % 2 ? 4 * draw(rng, 0, 20) : 0));
        GuardedBuffer d(d_at + size_t(dpitch) * (h - 1) + n), want(d.size()), s(n);
        const uint8_t pixel[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        for (size_t k = 0; k < n; ++k) s.data()[k] = pixel[k % 4];
        const unsigned factor = unsigned(draw(rng, 0, 255)), alpha = unsigned(draw(rng, 0, 3));
        blend::Operand op =
            blend::operand(factor, 4, alpha, unsigned(draw(rng, 0, 3)) | blend::kSolidSource);
        if (n % 4 == 0 && i % 3 == 0) op.kept = uint8_t(draw(rng, 0, 3));
        for (int r = 0; r < blend::kRuleCount; ++r) {
            const Rule rule = Rule(r);
            d.fill(rng);
            want.copy_from(d);
            kernels::reference_table().rows[rule](want.data() + d_at, dpitch, s.data(), 0, n, h,
                                                  op);
            GetParam()->rows[rule](d.data() + d_at, dpitch, s.data(), 0, n, h, op);
            ASSERT_EQ(diff(want.bytes(), d.bytes()), "")
                << rule_name(rule) << " n=" << n << " h=" << h << " dpitch=" << dpitch
                << " d_at=" << d_at << " kept=" << unsigned(op.kept) << "; " << replay(i);
        }
    }
}

// A byte rule has 65,536 inputs: every table against the reference on every (d, s) pair, each
// pair at every byte of a 32-bit lane (the rotations) and in rows of lengths that take it
// through the whole vectors, the smaller chunks of the tails and the single bytes of each
// table's loop (rows padded apart, so that they stay rows). For a rule whose vector form
// computes each byte from its own pair alone, as every byte rule's does, this is the proof
// that the form is exact.
TEST_P(Kernels, EveryPairOfEveryByteRule) {
    const size_t kLengths[] = {65536, 4096, 255, 127, 124, 63, 60, 28, 12, 7, 4, 3, 1};
    int index = 0;
    for (size_t n : kLengths)
        for (size_t rot = 0; rot < 4; ++rot, ++index) {
            std::mt19937_64 rng = case_rng("pairs", index);
            RowsCall c;
            c.n = n;
            c.h = (65536 + n - 1) / n;
            c.dpitch = c.spitch = ptrdiff_t(n == 65536 ? n : n + 4);
            c.d_at = c.s_at = 0;
            c.op = blend::operand(unsigned(draw(rng, 0, 255)));
            const size_t size = size_t(c.dpitch) * (c.h - 1) + c.n;
            std::vector<uint8_t> d0(size), s(size);
            for (size_t r = 0, pair = rot; r < c.h; ++r)
                for (size_t k = 0; k < c.n; ++k, ++pair) {
                    d0[r * size_t(c.dpitch) + k] = uint8_t(pair >> 8);
                    s[r * size_t(c.spitch) + k] = uint8_t(pair);
                }
            for (int r = 0; r < blend::kRuleCount; ++r) {
                if (blend::kRules[r].kind != blend::Kind::byte) continue;
                const Rule rule = Rule(r);
                std::vector<uint8_t> want = d0, got = d0;
                kernels::reference_table().rows[rule](want.data(), c.dpitch, s.data(), c.spitch,
                                                      c.n, c.h, c.op);
                GetParam()->rows[rule](got.data(), c.dpitch, s.data(), c.spitch, c.n, c.h, c.op);
                ASSERT_EQ(diff(want, got), "") << describe(c, rule) << " rotation=" << rot;
            }
        }
}

#if BLENDMIX_SDL_RECORDS  // the SDL-record blitters of the SWIG modules (bindings on)
// A surface record over memory of the test's own, with the whole surface as its clip.
SDL_Surface surface_over(uint8_t *pixels, int w, int h, int pitch, SDL_PixelFormat *format) {
    SDL_Surface s;
    std::memset(&s, 0, sizeof s);
    s.format = format;
    s.w = w;
    s.h = h;
    s.pitch = Uint16(pitch);
    s.pixels = pixels;
    s.clip_rect = SDL_Rect{0, 0, Uint16(w), Uint16(h)};
    return s;
}

TEST(RuleList, TheSwigRulesAreTheOnesWithBlitters) {
    for (int r = 0; r < blend::kRuleCount; ++r)
        EXPECT_EQ(blend::kRules[r].swig, rectmix_blitter(Rule(r)) != nullptr) << rule_name(r);
}

// Whole blits between two surface records over one buffer: the same surface, or a second
// record with its own pitch starting any number of bytes further on. Rectangles overlap at
// every small shift in both directions and are clipped at the edges.
TEST_P(Kernels, OverlappingBlitsOnOneBuffer) {
    const int kShift = 12;
    for (int i : cases(2 * (2 * kShift + 1) * 5)) {
        std::mt19937_64 rng = case_rng("blits", i);
        const int shift_x = i / 10 - kShift;  // source minus destination position, in pixels
        const int shift_y = (i / 2) % 5 - 2;
        const bool same_surface = i % 2 == 0;
        const int w = int(draw(rng, 1, 120)), h = int(draw(rng, 1, 6));
        const int pitch = 4 * w + (draw(rng, 0, 1) ? 0 : int(4 * draw(rng, 0, 5)));
        const int pitch2 = same_surface ? pitch : 4 * w + int(draw(rng, 0, 24));
        const size_t lead = same_surface ? 0 : draw(rng, 0, 67);
        const size_t size = std::max(size_t(pitch) * size_t(h), lead + size_t(pitch2) * size_t(h));
        GuardedBuffer got(size), want(size);
        got.fill(rng);
        want.copy_from(got);
        SDL_PixelFormat format;
        std::memset(&format, 0, sizeof format);
        format.BytesPerPixel = 4;
        format.alpha = Uint8(draw(rng, 0, 255));

        const int rw = int(draw(rng, 1, size_t(w))), rh = int(draw(rng, 1, size_t(h)));
        const int sx = int(draw(rng, 0, size_t(w - rw))), sy = int(draw(rng, 0, size_t(h - rh)));
        SDL_Rect srcrect{Sint16(sx), Sint16(sy), Uint16(rw), Uint16(rh)};
        SDL_Rect dstrect{Sint16(sx - shift_x), Sint16(sy - shift_y), 0, 0};
        const engine::Geometry g{sx, sy, rw, rh, sx - shift_x, sy - shift_y};
        for (int r = 0; r < blend::kRuleCount; ++r) {
            const Rule rule = Rule(r);
            // The reference blit, this kernel's blit and the public blitter, from the same bytes.
            GuardedBuffer start(size), best(size);
            start.copy_from(want);
            best.copy_from(want);
            auto surfaces = [&](GuardedBuffer &b, SDL_Surface &dst, SDL_Surface &src) {
                dst = surface_over(b.data(), w, h, pitch, &format);
                src = same_surface ? dst : surface_over(b.data() + lead, w, h, pitch2, &format);
            };
            // The core's blit over the records' views, with the blitters' alpha.
            auto blit_through = [&](const RowTable &table, SDL_Surface &dst, SDL_Surface &src) {
                const SDL_Surface &from = same_surface ? dst : src;
                engine::blit(table, rule, blend::view_of(&from), g, blend::view_of(&dst),
                             blend::operand(rule == blend::kAddAlpha ? from.format->alpha : 0));
            };
            SDL_Surface dst, src;
            surfaces(want, dst, src);
            blit_through(kernels::reference_table(), dst, src);
            surfaces(got, dst, src);
            blit_through(*GetParam(), dst, src);
            surfaces(best, dst, src);
            if (const RectmixBlitter blitter = rectmix_blitter(rule))
                blitter(same_surface ? &dst : &src, &srcrect, &dst, &dstrect);
            else
                blit_through(kernels::reference_table(), dst, src);

            std::ostringstream what;
            what << rule_name(r) << (same_surface ? " same surface" : " two records") << " w=" << w
                 << " h=" << h << " pitch=" << pitch << " pitch2=" << pitch2 << " lead=" << lead
                 << " src=(" << sx << "," << sy << "," << rw << "," << rh << ") dst=(" << dstrect.x
                 << "," << dstrect.y << ")";
            ASSERT_EQ(diff(want.bytes(), got.bytes()), "") << what.str() << "; " << replay(i);
            ASSERT_EQ(diff(want.bytes(), best.bytes()), "")
                << "public blitter, " << what.str() << "; " << replay(i);
            // Next rule starts from the same bytes.
            got.copy_from(start);
            want.copy_from(start);
        }
    }
}
#endif

// A planned blit run as row ranges, [0, a), [a, b), [b, h), on one buffer with the source at
// every small shift from the destination, gives the bytes of one run over all rows, and each
// range changes no byte outside the destination bytes that destination_bytes gives for it.
TEST_P(Kernels, RowRangesOfAPlanAddUpToTheBlit) {
    const int kShift = 6;
    for (int i : cases(2 * kShift + 1)) {
        std::mt19937_64 rng = case_rng("ranges", i);
        const int64_t w = int64_t(draw(rng, 8, 90)), h = int64_t(draw(rng, 3, 40));
        const int64_t pitch = 4 * w + 4 * int64_t(draw(rng, 0, 3));
        GuardedBuffer got(size_t(pitch * h)), want(size_t(pitch * h));
        got.fill(rng);
        want.copy_from(got);
        const blend::PixelView view{got.data(), pitch, w, h, blend::Rect{0, 0, w, h}};
        blend::PixelView want_view = view;
        want_view.pixels = want.data();
        // Source rows from 2 on land 2 rows up, shifted sideways by i - kShift pixels.
        const engine::Geometry g{0, 2, w, h - 2, i - kShift, 0};
        const engine::BlitPlan plan = engine::plan_blit(view, g, view);
        ASSERT_FALSE(plan.empty());
        const int64_t a = int64_t(draw(rng, 0, size_t(plan.h))),
                      b = int64_t(draw(rng, size_t(a), size_t(plan.h)));
        for (int r = 0; r < blend::kRuleCount; ++r) {
            const Rule rule = Rule(r);
            const unsigned alpha = unsigned(draw(rng, 0, 255));
            engine::blit(kernels::reference_table(), rule, want_view, g, want_view,
                         blend::operand(alpha));
            const int64_t bounds[] = {0, a, b, plan.h};
            for (int k = 0; k < 3; ++k) {
                const std::vector<uint8_t> before = got.bytes();
                engine::blit_rows(*GetParam(), rule, plan, view, view, blend::operand(alpha),
                                  bounds[k], bounds[k + 1]);
                const engine::ByteRange touched =
                    engine::destination_bytes(plan, view, bounds[k], bounds[k + 1]);
                for (size_t j = 0; j < before.size(); ++j) {
                    const uintptr_t at = reinterpret_cast<uintptr_t>(got.data() + j);
                    if (before[j] != got.data()[j]) {
                        ASSERT_TRUE(at >= touched.begin && at < touched.end)
                            << "byte " << j << " changed outside rows " << bounds[k] << ".."
                            << bounds[k + 1];
                    }
                }
            }
            ASSERT_EQ(diff(want.bytes(), got.bytes()), "")
                << rule_name(r) << " w=" << w << " h=" << h << " rows " << a << ", " << b << "; "
                << replay(i);
        }
    }
}

// A build without Highway off x86-64 has the byte loops alone: nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Kernels);
INSTANTIATE_TEST_SUITE_P(Targets, Kernels, ::testing::ValuesIn(kernels_under_test()),
                         [](const ::testing::TestParamInfo<const RowTable *> &target) {
                             return std::string(target.param->name);
                         });

// Names what was compiled and what this CPU could not run, so a run shows what it covered; the
// blitters' table is the first of the list under test.
TEST(CompiledTargets, EveryRunnableTargetIsUnderTest) {
    const std::vector<const RowTable *> run = kernels_under_test();
    std::cout << "seed " << run_seed() << "\ncompiled:";
    for (const kernels::CompiledTable &c : kernels::compiled_tables()) {
        std::cout << " " << c.target;
        if (!c.table) {
            std::cout << " (not on this CPU)";
            continue;
        }
        if (c.table->name != std::string(c.target)) std::cout << " (as " << c.table->name << ")";
        const auto &list = kernels::row_tables();
        ASSERT_NE(std::find(list.begin(), list.end(), c.table), list.end()) << c.target;
    }
    std::cout << "\nthe blitters use " << kernels::best_row_table().name << "\n";
    ASSERT_EQ(&kernels::best_row_table(), kernels::row_tables().front());
#if defined(__x86_64__) || defined(_M_X64)
    ASSERT_FALSE(run.empty());  // SSE2 at least, with or without Highway
#endif
}

// Every vector form a rule's row declares is in every table of that form this CPU runs, not the
// reference loop in its place (the build checks it too, in kernels/row_table.h).
TEST(Tables, DeclaredVectorFormsArePresent) {
    for (const kernels::RowTable *t : kernels::row_tables()) {
        if (t == &kernels::reference_table()) continue;
#if defined(__x86_64__) || defined(_M_X64)
        const unsigned form = t == &kernels::sse2_table() ? blend::kSse2Form : blend::kHighwayForm;
#else
        const unsigned form = blend::kHighwayForm;
#endif
        for (int r = 0; r < blend::kRuleCount; ++r) {
            if (!(blend::kRules[r].forms & form)) continue;
            EXPECT_NE(t->rows[r], kernels::reference_table().rows[r])
                << t->name << " runs " << rule_name(r) << " through the reference loop";
        }
    }
}

#if defined(__x86_64__) || defined(_M_X64)
// A rule with a byte functor and no vector op anywhere: the mean of the two bytes, rounded down.
struct Mean {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t((unsigned(d) + s) >> 1); }
};

// The SSE2 rows of a list of rules with Mean between two that SSE2 has ops for. That this
// compiles at all shows that sse2::Rows<Mean> is never made: its row would need an Op<Mean>.
using WithMean = std::tuple<blend::Add, Mean, blend::Multiply>;
constexpr auto kWithMean = kernels::rows_for<kernels::sse2::Rows, kernels::sse2::Op, WithMean>();

// Mean over rows as the byte-serial loop defines it, written out here.
void mean_rows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
               size_t h) {
    for (size_t r = 0; r < h; ++r)
        for (size_t k = 0; k < n; ++k) {
            uint8_t &x = d[ptrdiff_t(r) * dpitch + ptrdiff_t(k)];
            x = uint8_t((unsigned(x) + s[ptrdiff_t(r) * spitch + ptrdiff_t(k)]) >> 1);
        }
}

TEST(VectorFormOptional, ARuleWithoutAnOpTakesTheByteLoopTheOthersKeepTheirs) {
    static_assert(!kernels::has_vector_op<kernels::sse2::Op, Mean>, "Mean has no SSE2 op");
    ASSERT_EQ(kWithMean[1], &kernels::ReferenceRows<Mean>::run);
    ASSERT_EQ(kWithMean[0], kernels::sse2_table().rows[blend::kAdd]);
    ASSERT_EQ(kWithMean[2], kernels::sse2_table().rows[blend::kMultiply]);
    // Its bytes, on separate buffers and on one buffer with the source at every small shift
    // (the serial loop reading bytes it has rewritten), padded rows and packed ones.
    for (int i : cases(2 * 41)) {
        std::mt19937_64 rng = case_rng("mean", i);
        const ptrdiff_t shift = i / 2 - 20;
        const bool shared = i % 2 == 1;
        const size_t n = draw(rng, 1, 200), h = draw(rng, 1, 4);
        const ptrdiff_t pitch = ptrdiff_t(n + (i % 4 < 2 ? 0 : draw(rng, 1, 9)));
        const size_t d_at = 24, s_at = size_t(ptrdiff_t(d_at) + shift);
        const size_t size = 48 + size_t(pitch) * h;
        GuardedBuffer got(size), want(size), other(size);
        got.fill(rng);
        other.fill(rng);
        want.copy_from(got);
        const uint8_t *s_got = (shared ? got.data() : other.data()) + s_at;
        const uint8_t *s_want = (shared ? want.data() : other.data()) + s_at;
        mean_rows(want.data() + d_at, pitch, s_want, pitch, n, h);
        kWithMean[1](got.data() + d_at, pitch, s_got, pitch, n, h, blend::Operand{});
        ASSERT_EQ(diff(want.bytes(), got.bytes()), "")
            << "n=" << n << " h=" << h << " pitch=" << pitch << " shift=" << shift
            << (shared ? " one buffer" : " two buffers") << "; " << replay(i);
    }
}

// SSE2's ops less the one for multiply.
template <class Rule>
struct OpsButMultiply : kernels::sse2::Op<Rule> {};
template <>
struct OpsButMultiply<blend::Multiply> : kernels::NoVectorForm {};

// The tables of the blitters are made the same way: make_row_table's entry for a rule without
// an op is the byte loops' table's own.
TEST(VectorFormOptional, ATableTakesTheByteLoopWhereItHasNoOp) {
    constexpr RowTable table = kernels::make_row_table<kernels::sse2::Rows, OpsButMultiply>("test");
    for (int r = 0; r < blend::kRuleCount; ++r) {
        const RowTable &want =
            r == blend::kMultiply ? kernels::reference_table() : kernels::sse2_table();
        ASSERT_EQ(table.rows[r], want.rows[r]) << rule_name(r);
    }
    ASSERT_NE(kernels::sse2_table().rows[blend::kMultiply],
              kernels::reference_table().rows[blend::kMultiply]);
}
#endif

#if BLENDMIX_HIGHWAY
// Highway's supported targets are the program's to set (one Highway may serve a whole process):
// the library reads them and never sets them. Here the program allows the last target compiled
// alone, and the list of tables follows it and leaves it in force.
TEST(CompiledTargets, HighwaysTargetsStayAsTheProgramSetThem) {
    int64_t last = 0;
    for (int64_t targets = HWY_TARGETS; targets != 0; targets &= targets - 1)
        last = targets & -targets;
    hwy::SetSupportedTargetsForTest(last);
    const std::vector<kernels::CompiledTable> compiled = kernels::compiled_tables();
    const int64_t after = hwy::SupportedTargets();
    hwy::SetSupportedTargetsForTest(0);
    ASSERT_EQ(after, last);
    ASSERT_FALSE(compiled.empty());
    for (size_t i = 0; i + 1 < compiled.size(); ++i)
        EXPECT_EQ(compiled[i].table, nullptr) << compiled[i].target;
    EXPECT_NE(compiled.back().table, nullptr) << compiled.back().target;
}
#endif

// One axis of a blit, stated independently of the clip's steps: the offsets i in [0, size) whose
// destination column lies in the clip and in the destination and whose source column lies in
// the source.
struct Span {
    int64_t lo, hi;
};

Span axis(int64_t s, int64_t size, int64_t d, int64_t c, int64_t cs, int64_t dsize, int64_t ssize) {
    return Span{std::max({int64_t(0), c - d, -d, -s}),
                std::min({size, c + cs - d, dsize - d, ssize - s})};
}

// Mostly a position near a view or a size up to about its own, so that many plans are not
// empty; else an int32 extreme or any int32.
int64_t pick_int32(std::mt19937_64 &rng, int64_t span, bool size) {
    switch (draw(rng, 0, 7)) {
        default: return int64_t(draw(rng, 0, size_t(2 * span + 6))) - (size ? 0 : span + 3);
        case 6: {
            const int64_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536, -32768,        -1,       0,
                                     1,         32767,         65535,  INT32_MAX - 1, INT32_MAX};
            return edges[draw(rng, 0, 10)];
        }
        case 7: return int64_t(int32_t(rng()));
    }
}

// plan_blit on int32 geometry and clips (the range a caller other than SDL may give) against
// the intersection of intervals: no overflow, and the same pixels.
TEST(PlanBlit, Int32GeometryIsAnIntersectionOfIntervals) {
    int drawn = 0;
    for (int i : cases(100000)) {
        std::mt19937_64 rng = case_rng("plan", i);
        const int64_t sw = int64_t(draw(rng, 0, 70)), sh = int64_t(draw(rng, 0, 70));
        const int64_t dw = int64_t(draw(rng, 0, 70)), dh = int64_t(draw(rng, 0, 70));
        blend::PixelView src{nullptr, 4 * sw, sw, sh, {}}, dst{nullptr, 4 * dw, dw, dh, {}};
        dst.clip = blend::Rect{pick_int32(rng, dw, false), pick_int32(rng, dh, false),
                               pick_int32(rng, dw, true), pick_int32(rng, dh, true)};
        const engine::Geometry g{pick_int32(rng, sw, false), pick_int32(rng, sh, false),
                                 pick_int32(rng, sw, true),  pick_int32(rng, sh, true),
                                 pick_int32(rng, dw, false), pick_int32(rng, dh, false)};
        const engine::BlitPlan plan = engine::plan_blit(src, g, dst);
        const Span x = axis(g.sx, g.w, g.dx, dst.clip.x, dst.clip.w, dw, sw);
        const Span y = axis(g.sy, g.h, g.dy, dst.clip.y, dst.clip.h, dh, sh);
        auto what = [&] {
            std::ostringstream out;
            out << "src " << sw << "x" << sh << " dst " << dw << "x" << dh << " clip ("
                << dst.clip.x << ", " << dst.clip.y << ", " << dst.clip.w << ", " << dst.clip.h
                << ") g (" << g.sx << ", " << g.sy << ", " << g.w << ", " << g.h << ") at (" << g.dx
                << ", " << g.dy << "); " << replay(i);
            return out.str();
        };
        if (x.lo >= x.hi || y.lo >= y.hi) {
            ASSERT_TRUE(plan.empty()) << what();
            continue;
        }
        ASSERT_FALSE(plan.empty()) << what();
        ++drawn;
        ASSERT_EQ(plan.dx, g.dx + x.lo) << what();
        ASSERT_EQ(plan.dy, g.dy + y.lo) << what();
        ASSERT_EQ(plan.sx, g.sx + x.lo) << what();
        ASSERT_EQ(plan.sy, g.sy + y.lo) << what();
        ASSERT_EQ(plan.w, x.hi - x.lo) << what();
        ASSERT_EQ(plan.h, y.hi - y.lo) << what();
        const blend::Rect changed = plan.changed();
        ASSERT_TRUE(changed.x == plan.dx && changed.y == plan.dy && changed.w == plan.w &&
                    changed.h == plan.h);
    }
    std::cout << drawn << " of the plans draw something\n";
}

}  // namespace
