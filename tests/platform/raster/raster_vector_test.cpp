// The vector spans against the plain scalar loops: random triangles through every combination
// of the states that choose a span must give the same pixels, depths and pixel counts.

#include "platform/raster/raster.h"
#include "platform/raster/raster_tex.h"
#include "raster_canvas.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace raster;
using rastertest::Canvas;

using test::Random;

struct Scalar {
    explicit Scalar(bool on) { UseScalarSpans(on); }
    ~Scalar() { UseScalarSpans(false); }
};

// Each vector width against the scalar loops: the baseline, then AVX2 and AVX-512 where the
// CPU has them.
struct Lanes {
    bool available;
    explicit Lanes(int lanes) : available(UseSpanLanes(lanes) == lanes) {}
    ~Lanes() { UseSpanLanes(16); }
};

// A w x h texture of random texels.
struct RandomTexture {
    std::vector<uint32_t> texels;
    Texture texture;
    RandomTexture(int w, int h, uint32_t seed) : texels(static_cast<size_t>(w) * h) {
        Random r{seed};
        for (uint32_t &t : texels)
            t = r.Next();
        texture.texels = texels.data();
        texture.pitch = w, texture.width = w, texture.height = h;
    }
};

// Draws v twice through the vector spans into vec and through the scalar loops into ref: the
// second pass meets its own depths.
void DrawTwiceBothWays(const State &s, const std::vector<Vertex> &v, Canvas &vec, Canvas &ref,
                       Stats *a, Stats *b) {
    for (int pass = 0; pass < 2; ++pass) {
        DrawTriangles(s, vec.target, v.data(), int(v.size()), a);
        Scalar scalar(true);
        DrawTriangles(s, ref.target, v.data(), int(v.size()), b);
    }
}

// The vector spans' pixels, depths and counts are the scalar loops', and no guard byte changed.
testing::AssertionResult SameAsScalar(const Canvas &vec, const Canvas &ref, const Stats &a,
                                      const Stats &b) {
    if (vec.memory != ref.memory)
        return testing::AssertionFailure() << "the pixels differ";
    if (vec.depth != ref.depth)
        return testing::AssertionFailure() << "the depths differ";
    if (a.pixels != b.pixels)
        return testing::AssertionFailure() << "pixel counts " << a.pixels << " and " << b.pixels;
    if (!vec.GuardsIntact())
        return testing::AssertionFailure() << "a guard byte changed";
    return testing::AssertionSuccess();
}

// Triangles of every size from one pixel to wider than the target, partly outside it, with
// spans that end on the last pixel of a row and of the buffer.
std::vector<Vertex> Triangles(Random &r, int w, int h, float uv) {
    std::vector<Vertex> v;
    for (int i = 0; i < 24; ++i) {
        float size = i % 3 == 0 ? 2.0f : (i % 3 == 1 ? 12.0f : 70.0f);
        float cx = r.Range(-8.0f, float(w) + 8.0f), cy = r.Range(-8.0f, float(h) + 8.0f);
        for (int k = 0; k < 3; ++k) {
            float x = cx + r.Range(-size, size), y = cy + r.Range(-size, size);
            if (i == 5 && k > 0)
                x = float(w) + 0.25f; // up to the right edge
            if (i == 6 && k > 0)
                y = float(h) + 0.25f, x = float(w) + 0.25f;
            float rhw = r.Range(0.05f, 2.0f);
            uint32_t colour = r.Next();
            v.push_back(
                {x, y, r.Range(0.0f, 1.0f), rhw, colour, 0, r.Range(-uv, uv), r.Range(-uv, uv)});
        }
    }
    return v;
}

// One vector width and one pixel format a test, so the widths and formats run side by side.
struct Shard {
    int lanes;
    Format format;
};

class RasterVectorShard : public testing::TestWithParam<Shard> {};

TEST_P(RasterVectorShard, RandomTrianglesMatchTheScalarLoops) {
    const int lanes = GetParam().lanes;
    const Format format = GetParam().format;
    Lanes width(lanes);
    if (!width.available)
        GTEST_SKIP() << "the CPU has no " << lanes << "-lane spans";
    std::vector<uint32_t> texels(16 * 8);
    Random tr{7};
    for (uint32_t &t : texels)
        t = tr.Next();
    std::vector<uint32_t> odd(5 * 3, 0);
    for (uint32_t &t : odd)
        t = tr.Next();
    // Wider than a group's window of texels, and rows longer than the texture is wide.
    std::vector<uint32_t> wide(128 * 8), square(32 * 32);
    for (uint32_t &t : wide)
        t = tr.Next();
    for (uint32_t &t : square)
        t = tr.Next();
    struct TexCase {
        const uint32_t *texels;
        int pitch, width, height;
        bool hasAlpha, clamp;
        float uv; // texture coordinates up to this many repeats either way
    };
    const TexCase textures[] = {
        {nullptr, 0, 0, 0, false, false, 3.0f},
        {texels.data(), 16, 16, 8, true, false, 3.0f},
        {texels.data(), 16, 16, 8, false, false, 3.0f},
        {texels.data(), 16, 8, 8, true, true, 3.0f},
        {odd.data(), 5, 5, 3, true, false, 3.0f},
        {wide.data(), 128, 64, 8, true, false, 0.3f},
        {wide.data(), 128, 128, 8, false, false, 1.0f},
        {square.data(), 32, 32, 32, true, false, 0.5f},
        {texels.data(), 16, 4, 4, true, false, 3.0f}, // rows narrower than a group
    };
    struct TailCase {
        bool fog, blend, test;
        uint8_t src, dst;
    };
    const TailCase tails[] = {
        {false, false, false, BLEND_ONE, BLEND_ZERO},
        {true, false, false, BLEND_ONE, BLEND_ZERO},
        {false, true, false, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
        {false, true, false, BLEND_ONE, BLEND_ONE},
        {false, true, false, BLEND_DESTCOLOR, BLEND_ZERO},
        {false, true, false, BLEND_INVDESTCOLOR, BLEND_SRCCOLOR},
        {true, true, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
    };
    const int W = 37, H = 23;
    const uint32_t shard = uint32_t(lanes) * 2 + (format == Format::R5G6B5);
    Random r{12345 + shard};
    int draws = 0;
    for (const TexCase &tc : textures)
        for (int filter = 0; filter < (tc.texels ? 2 : 1); ++filter)
            for (bool persp : {true, false})
                for (int stage = 0; stage < (tc.texels ? 3 : 1); ++stage)
                    for (uint8_t shade : {SHADE_FLAT, SHADE_GOURAUD})
                        for (int depth = 0; depth < 11; ++depth)
                            for (const TailCase &tail : tails) {
                                Texture t;
                                t.texels = tc.texels;
                                t.pitch = tc.pitch, t.width = tc.width, t.height = tc.height;
                                t.hasAlpha = tc.hasAlpha;
                                State s;
                                s.texture = tc.texels ? &t : nullptr;
                                s.addressU = s.addressV = tc.clamp ? ADDRESS_CLAMP : ADDRESS_WRAP;
                                s.magFilter = s.minFilter = filter ? FILTER_LINEAR : FILTER_POINT;
                                s.perspective = persp;
                                s.alphaOp = stage == 1 ? TOP_SELECTARG1 : TOP_MODULATE;
                                if (stage == 2)
                                    s.colorOp = TOP_ADD;
                                s.shade = shade;
                                // 0-7: each compare written, 8: not written, 9: no buffer, 10: off.
                                s.zEnable = depth != 10;
                                s.zFunc = uint8_t(depth < 8 ? 1 + depth : CMP_LESSEQUAL);
                                s.zWrite = depth != 8;
                                s.fog = tail.fog;
                                s.fogColor = 0x336699;
                                s.fogStart = 0.5f;
                                s.fogEnd = 6.0f;
                                s.alphaBlend = tail.blend;
                                s.srcBlend = tail.src;
                                s.dstBlend = tail.dst;
                                s.alphaTest = tail.test;
                                s.alphaFunc = CMP_GREATEREQUAL;
                                s.alphaRef = 0x6000;
                                std::vector<Vertex> tris = Triangles(r, W, H, tc.uv);
                                // Both start from the same random pixels and depths.
                                Canvas vec(W, H, format), ref(W, H, format);
                                Random fill{shard << 20 | uint32_t(draws)};
                                for (int y = 0; y < H; ++y)
                                    for (int x = 0; x < W; ++x) {
                                        uint32_t pixel = fill.Next();
                                        Clear(vec.target, x, y, x + 1, y + 1, true, pixel, true,
                                              fill.Range(0.0f, 1.0f));
                                    }
                                std::copy(vec.memory.begin(), vec.memory.end(), ref.memory.begin());
                                std::copy(vec.depth.begin(), vec.depth.end(), ref.depth.begin());
                                if (depth == 9)
                                    vec.target.depth = ref.target.depth = nullptr;
                                Stats a, b;
                                DrawTwiceBothWays(s, tris, vec, ref, &a, &b);
                                ASSERT_TRUE(SameAsScalar(vec, ref, a, b))
                                    << "format " << int(format) << " texture " << (&tc - textures)
                                    << " lanes " << lanes << " filter " << filter << " persp "
                                    << persp << " stage " << stage << " shade " << int(shade)
                                    << " depth " << depth << " tail " << (&tail - tails);
                                ++draws;
                            }
    EXPECT_GT(draws, 1000);
}

INSTANTIATE_TEST_SUITE_P(WidthsAndFormats, RasterVectorShard,
                         testing::Values(Shard{4, Format::X8R8G8B8}, Shard{4, Format::R5G6B5},
                                         Shard{8, Format::X8R8G8B8}, Shard{8, Format::R5G6B5},
                                         Shard{16, Format::X8R8G8B8}, Shard{16, Format::R5G6B5}),
                         [](const testing::TestParamInfo<Shard> &info) {
                             return std::to_string(info.param.lanes) + "Lanes" +
                                    (info.param.format == Format::R5G6B5 ? "R5G6B5" : "X8R8G8B8");
                         });

// Depth along a span is a running sum: ramps that cross binades, steps of half and one and a
// half units in the last place (ties), no step at all, and sums among subnormals must give the
// scalar loops' depths, pixels and counts in every width, up to the buffer's last pixel, with
// and without a texture.
TEST(RasterVector, DepthRampsMatchTheScalarLoops) {
    const float unit = 1.0f / 16777216.0f; // a unit in the last place of [0.5, 1)
    struct Ramp {
        float left, right; // depth at the quad's left and right edges, 32 pixels apart
    };
    const Ramp ramps[] = {
        {0.75f, 0.75f + 16.0f * unit},
        {0.75f, 0.75f + 48.0f * unit},
        {0.2f, 0.9f},
        {0.9f, 0.2f},
        {0.5f, 0.5f},
        {1e-38f, 0.0f},
        {0.0f, 1.0f},
        {1.0f, 0.0f},
        {0.5f - 64.0f * unit, 0.5f + 64.0f * unit},
    };
    RandomTexture random(16, 8, 3);
    const Texture &texture = random.texture;
    const int W = 37, H = 23;
    int draws = 0;
    for (int lanes : {4, 8, 16}) {
        Lanes width(lanes);
        if (!width.available)
            continue;
        for (const Ramp &ramp : ramps)
            for (uint8_t shade : {SHADE_FLAT, SHADE_GOURAUD})
                for (bool textured : {false, true})
                    for (uint8_t func : {CMP_LESSEQUAL, CMP_ALWAYS, CMP_EQUAL, CMP_GREATER}) {
                        // A quad from x 4.5 (its spans end on each row's last pixel), one from
                        // -0.5, and a sliver one pixel wide.
                        std::vector<Vertex> v;
                        for (float x0 : {4.5f, -0.5f})
                            for (float y0 : {-0.5f, 7.5f}) {
                                Vertex a{x0, y0, ramp.left, 1.0f, 0xFF102030, 0, 0.0f, 0.0f};
                                Vertex b{x0 + 32.0f, y0, ramp.right, 1.0f,
                                         0xFFF0E0D0, 0,  2.0f,       0.0f};
                                Vertex c{x0,         y0 + 16.0f, ramp.left, 1.0f,
                                         0xFF80FF00, 0,          0.0f,      1.0f};
                                Vertex d{x0 + 32.0f, y0 + 16.0f, ramp.right, 1.0f,
                                         0xFF00FF80, 0,          2.0f,       1.0f};
                                v.insert(v.end(), {a, b, c, b, d, c});
                            }
                        v.insert(v.end(),
                                 {Vertex{36.5f, -0.5f, ramp.left, 1.0f, 0xFFFFFFFF, 0, 0, 0},
                                  Vertex{37.5f, -0.5f, ramp.right, 1.0f, 0xFF000000, 0, 0, 0},
                                  Vertex{36.5f, 23.5f, ramp.right, 1.0f, 0xFF808080, 0, 0, 0}});
                        State s;
                        s.shade = shade;
                        s.texture = textured ? &texture : nullptr;
                        s.magFilter = s.minFilter = FILTER_LINEAR;
                        s.zEnable = true;
                        s.zFunc = func;
                        Canvas vec(W, H), ref(W, H);
                        Stats a, b;
                        DrawTwiceBothWays(s, v, vec, ref, &a, &b);
                        ASSERT_TRUE(SameAsScalar(vec, ref, a, b))
                            << "ramp " << (&ramp - ramps) << " lanes " << lanes << " shade "
                            << int(shade) << " textured " << textured << " func " << int(func);
                        ++draws;
                    }
    }
    EXPECT_GE(draws, 9 * 2 * 2 * 4);
}

// Rows a few thousand pixels long, around and past the lengths whose colour step the fast rows
// look up rather than divide, in every width and with rows taken several to a call: the scalar
// loops' pixels, depths and counts.
TEST(RasterVector, LongRowsMatchTheScalarLoops) {
    RandomTexture random(16, 8, 11);
    const Texture &texture = random.texture;
    const int W = 2100, H = 11;
    int draws = 0;
    for (int lanes : {4, 8, 16}) {
        Lanes width(lanes);
        if (!width.available)
            continue;
        for (bool blend : {false, true})
            for (bool persp : {true, false}) {
                // A triangle 2091 pixels wide on its top edge and 201 high, cut by the target's
                // bottom: its rows shrink from about 2080 to 1975 pixels; colours, depth, q and
                // texture all vary along them.
                const std::vector<Vertex> v{
                    {-0.5f, -0.5f, 0.2f, 1.0f, 0x80FF0030, 0, 0.0f, 0.0f},
                    {2090.5f, -0.5f, 0.9f, 0.25f, 0xFF00E0FF, 0, 90.0f, 0.5f},
                    {1045.0f, 200.5f, 0.4f, 1.5f, 0x4080FF00, 0, 40.0f, 30.0f}};
                State s;
                s.shade = SHADE_GOURAUD;
                s.texture = &texture;
                s.magFilter = s.minFilter = FILTER_LINEAR;
                s.perspective = persp;
                s.zEnable = true;
                s.zFunc = CMP_LESSEQUAL;
                s.alphaBlend = blend;
                s.srcBlend = BLEND_SRCALPHA;
                s.dstBlend = BLEND_INVSRCALPHA;
                Canvas vec(W, H), ref(W, H);
                Stats sa, sb;
                DrawTwiceBothWays(s, v, vec, ref, &sa, &sb);
                ASSERT_TRUE(SameAsScalar(vec, ref, sa, sb))
                    << "lanes " << lanes << " blend " << blend << " persp " << persp;
                ASSERT_GT(sa.pixels, uint64_t(2 * 11 * 1970));
                ++draws;
            }
    }
    EXPECT_GE(draws, 4);
}

// Rows whose texels cross a wrapping texture's seam (its last column next to its first) at
// every place in a group, magnified and minified, as the sixteen-lane span loads them: inside
// the row, across the seam, or with a wrapped part; the scalar loops' pixels, depths and counts.
TEST(RasterVector, TextureSeamsMatchTheScalarLoops) {
    RandomTexture random(64, 4, 21);
    const Texture &texture = random.texture;
    const int W = 48, H = 12;
    struct Case {
        float u0, perPixel; // u at the quad's left edge, texels a pixel along a row
    } cases[] = {{-1.0f / 64, 1.0f}, {-5.0f / 64, 1.0f},  {-17.0f / 64, 1.0f}, {-30.0f / 64, 1.0f},
                 {-9.0f / 64, 0.5f}, {-20.0f / 64, 1.5f}, {0.75f, 0.4f},       {0.9f, 0.25f}};
    int draws = 0;
    for (int lanes : {4, 8, 16}) {
        Lanes width(lanes);
        if (!width.available)
            continue;
        for (const Case &c : cases)
            for (bool persp : {true, false})
                for (bool blend : {false, true}) {
                    const float u1 = c.u0 + float(W) * c.perPixel / 64.0f;
                    const float q0 = 1.0f, q1 = persp ? 0.8f : 1.0f;
                    Vertex a{-0.5f, -0.5f, 0.3f, q0, 0xFF4080C0, 0, c.u0, 0.0f};
                    Vertex b{float(W) - 0.5f, -0.5f, 0.6f, q1, 0x80FFFFFF, 0, u1, 0.1f};
                    Vertex d{-0.5f, float(H) - 0.5f, 0.5f, q0, 0xC0203040, 0, c.u0, 0.6f};
                    Vertex e{float(W) - 0.5f, float(H) - 0.5f, 0.4f, q1, 0xFFFF8000, 0, u1, 0.7f};
                    const std::vector<Vertex> v{a, b, d, b, e, d};
                    State s;
                    s.shade = SHADE_GOURAUD;
                    s.texture = &texture;
                    s.magFilter = s.minFilter = FILTER_LINEAR;
                    s.perspective = persp;
                    s.zEnable = !blend;
                    s.zFunc = CMP_LESSEQUAL;
                    s.alphaBlend = blend;
                    s.srcBlend = BLEND_SRCALPHA;
                    s.dstBlend = BLEND_INVSRCALPHA;
                    Canvas vec(W, H), ref(W, H);
                    Stats sa, sb;
                    DrawTwiceBothWays(s, v, vec, ref, &sa, &sb);
                    ASSERT_TRUE(SameAsScalar(vec, ref, sa, sb))
                        << "case " << (&c - cases) << " lanes " << lanes << " persp " << persp
                        << " blend " << blend;
                    ++draws;
                }
    }
    EXPECT_GE(draws, 8 * 2 * 2);
}

// The depth sum of a span as start + k x step: wherever DepthSteps gives a step, every value
// up to the span's end has the bits of the running sum.
TEST(RasterVector, DepthStepsGiveTheRunningSum) {
    auto matches = [](float z, float dz, int n, float step) {
        float run = z;
        for (int k = 0; k <= n; ++k, run += dz) {
            float closed = z + static_cast<float>(k) * step;
            if (std::memcmp(&run, &closed, 4) != 0)
                return false;
        }
        return true;
    };
    const float halfStep = std::ldexp(1.0f, -25); // half a float step in [0.5, 1)
    struct Case {
        float z, dz;
        int n;
        bool closed;
    } cases[] = {
        {0.75f, 1e-7f, 1000, true},    {0.75f, -3.3e-6f, 640, true},
        {0.9f, 0.0f, 640, true},       {0.6f, 1e-9f, 640, true},
        {0.3f, 2e-9f, 640, true},      {1e-30f, 1e-37f, 100, true},
        {0.75f, halfStep, 100, false}, {0.75f, 3 * halfStep, 100, false},
        {0.999f, 1e-5f, 1000, false},  {0.5000001f, -1e-6f, 100, false},
        {-0.5f, 1e-7f, 10, false},     {0.0f, 1e-7f, 10, false},
        {1e-40f, 1e-45f, 10, false},   {NAN, 1e-7f, 10, false},
        {0.5f, INFINITY, 10, false},   {0.5f, NAN, 10, false},
    };
    for (const Case &c : cases) {
        float step = 0.0f;
        ASSERT_EQ(DepthSteps(c.z, c.dz, c.n, &step), c.closed) << c.z << " " << c.dz;
        if (c.closed) {
            EXPECT_TRUE(matches(c.z, c.dz, c.n, step)) << c.z << " " << c.dz;
        }
    }
    Random r{99};
    int closed = 0;
    for (int i = 0; i < 20000; ++i) {
        float z = r.Range(0.0f, 1.0f), dz = std::ldexp(r.Range(-1.0f, 1.0f), -int(r.Next() % 24));
        int n = int(r.Next() % 700) + 1;
        float step = 0.0f;
        if (DepthSteps(z, dz, n, &step)) {
            ++closed;
            ASSERT_TRUE(matches(z, dz, n, step)) << z << " " << dz << " " << n;
        }
    }
    EXPECT_GT(closed, 5000);
}

} // namespace
