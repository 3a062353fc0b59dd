#include "platform/device3d/device3d_xform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using device3d::TransformVertices;
using device3d::UseVertexLanes;
using device3d::VertexTransform;

// A float drawn mostly from ordinary ranges, sometimes a value that takes an edge: zeros of
// both signs, NaN, infinities, huge and tiny values, and w-sized values either side of 1e-6.
float Pick(std::mt19937 &rng) {
    static const float edges[] = {0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  3e38f,
                                  -3e38f,
                                  1e-6f,
                                  -1e-6f,
                                  9.9e-7f,
                                  -9.9e-7f,
                                  1.1e-6f,
                                  std::numeric_limits<float>::denorm_min(),
                                  1e-30f};
    switch (rng() % 8) {
    case 0:
        return edges[rng() % (sizeof edges / sizeof edges[0])];
    case 1:
        return std::uniform_real_distribution<float>(-1e-5f, 1e-5f)(rng);
    case 2:
        return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
    default:
        return std::uniform_real_distribution<float>(-200.0f, 200.0f)(rng);
    }
}

std::vector<std::uint8_t> Bytes(std::mt19937 &rng, std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::uint8_t &c : b)
        c = std::uint8_t(rng());
    return b;
}

// The bytes with every NaN among the `count` outputs `stride` bytes apart made one: when both
// operands of an add or a multiply are NaN, which one the result carries is the compiler's
// choice of operand order, in either path.
std::vector<std::uint8_t> SameNaN(std::vector<std::uint8_t> b, std::uint32_t count,
                                  std::size_t stride) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t k = 0; k < 4 * std::size_t(count); k++) {
        std::uint8_t *at = &b[k / 4 * stride + k % 4 * 4];
        float f;
        std::memcpy(&f, at, 4);
        if (f != f)
            std::memcpy(at, &nan, 4);
    }
    return b;
}

struct Layout {
    std::uint32_t count;
    std::size_t srcStride, dstStride;
};

// Every group width gives the bytes of one vertex at a time (NaN for NaN) over random matrices and
// points (edge values among them), strides with gaps between vertices and counts that leave a
// partial group or none at all; the bytes between outputs stay as they were.
TEST(VertexTransform, EveryWidthMatchesOneAtATimeBitForBit) {
    const Layout layouts[] = {{0, 12, 16},  {1, 12, 16},  {3, 12, 16},   {4, 12, 16},
                              {7, 16, 32},  {8, 12, 16},  {15, 20, 16},  {16, 12, 16},
                              {17, 12, 24}, {33, 28, 36}, {100, 12, 16}, {251, 13, 17}};
    std::mt19937 rng(48);
    int checked = 0;
    for (int lanes : {4, 8, 16}) {
        if (!UseVertexLanes(lanes))
            continue;
        checked++;
        for (const Layout &l : layouts) {
            for (int round = 0; round < 40; round++) {
                SCOPED_TRACE(testing::Message()
                             << lanes << " lanes, count " << l.count << ", round " << round);
                VertexTransform t;
                for (float &f : t.m)
                    f = rng() % 4 == 0 ? 0.0f : Pick(rng);
                t.x0 = float(rng() % 64), t.y0 = float(rng() % 64);
                t.halfW = float(rng() % 800) * 0.5f, t.halfH = float(rng() % 600) * 0.5f;
                t.minZ = rng() % 2 ? 0.0f : Pick(rng), t.zRange = rng() % 2 ? 1.0f : Pick(rng);
                std::vector<std::uint8_t> src = Bytes(rng, l.count * l.srcStride + 12);
                for (std::uint32_t i = 0; i < l.count; i++) {
                    float p[3] = {Pick(rng), Pick(rng), Pick(rng)};
                    std::memcpy(src.data() + i * l.srcStride, p, 12);
                }
                std::vector<std::uint8_t> want = Bytes(rng, l.count * l.dstStride + 16), got = want;
                ASSERT_TRUE(UseVertexLanes(1));
                TransformVertices(t, src.data(), l.srcStride, want.data(), l.dstStride, l.count);
                ASSERT_TRUE(UseVertexLanes(lanes));
                TransformVertices(t, src.data(), l.srcStride, got.data(), l.dstStride, l.count);
                ASSERT_EQ(SameNaN(got, l.count, l.dstStride), SameNaN(want, l.count, l.dstStride));
            }
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(UseVertexLanes(0));
}

// The reference itself: a point on the axis lands in the viewport's middle, w below 1e-6 keeps
// its side, and a NaN w stays NaN rather than being taken for a tiny one.
TEST(VertexTransform, KeepsTinyWOnItsSide) {
    ASSERT_TRUE(UseVertexLanes(1));
    VertexTransform t{};
    t.m[0] = t.m[5] = t.m[10] = 1.0f;
    t.x0 = 10, t.y0 = 20, t.halfW = 100, t.halfH = 50, t.minZ = 0, t.zRange = 1;
    struct Case {
        float w, rhw;
    } cases[] = {{2.0f, 0.5f},  {0.0f, 1e6f},    {-1e-7f, -1e6f},
                 {5e-7f, 1e6f}, {-5e-7f, -1e6f}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        t.m[15] = c.w;
        float p[3] = {0, 0, 0}, out[4];
        TransformVertices(t, reinterpret_cast<const std::uint8_t *>(p), 12,
                          reinterpret_cast<std::uint8_t *>(out), 16, 1);
        if (c.w != c.w) {
            EXPECT_NE(out[3], out[3]);
            continue;
        }
        EXPECT_FLOAT_EQ(out[3], c.rhw);
        EXPECT_FLOAT_EQ(out[0], 110.0f);
        EXPECT_FLOAT_EQ(out[1], 70.0f);
    }
    EXPECT_TRUE(UseVertexLanes(0));
}

} // namespace
