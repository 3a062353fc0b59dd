/*
 * Checks the software rasteriser by drawing small scenes into a Canvas and comparing pixels,
 * depths and counters with values worked out by hand or with a second draw of the same triangles.
 * A test fills in a State, draws with DrawTriangles or through a helper, and reads back with At,
 * which drops alpha, and Depth. A Canvas starts black with depth 1.0, so a non-zero pixel means
 * something was drawn there. The expected numbers rest on pixel centres lying at whole
 * coordinates, with top and left edges inside. Textures refer to their texels by pointer, so that
 * storage has to outlive the draws.
 */
#include "platform/raster/raster.h"

#include "raster_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace raster;
using rastertest::Canvas;
using rastertest::V;

// Two triangles over the whole target: every pixel centre inside.
void FillAll(const State &s, Canvas &c, uint32_t colour, float z = 0.5f, float rhw = 1.0f) {
    float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    // The corners run from -0.5 to the full width and height, so centres 0 to w - 1 lie strictly
    // inside and the outer edges decide nothing. One colour, z and rhw at all six corners keep
    // those values constant over the target, so a test may look at any pixel. Both triangles turn
    // clockwise and are therefore treated alike by culling.
    Vertex v[6] = {V(-0.5f, -0.5f, colour, z, rhw), V(w, -0.5f, colour, z, rhw),
                   V(-0.5f, h, colour, z, rhw),     V(w, -0.5f, colour, z, rhw),
                   V(w, h, colour, z, rhw),         V(-0.5f, h, colour, z, rhw)};
    DrawTriangles(s, c.target, v, 6, nullptr);
}

// Adding the source to the target makes double drawing visible: a pixel hit twice by 0x40 ends as
// 0x80, and one left out stays 0.
State Additive() {
    State s;
    s.alphaBlend = true;
    s.srcBlend = BLEND_ONE;
    s.dstBlend = BLEND_ONE;
    return s;
}

TEST(RasterCoverage, SharedEdgesOfASquareAreDrawnOnce) {
    Canvas c(16, 16);
    State s = Additive();
    // The shared diagonal from (10, 2) to (2, 10) runs exactly through centres such as (5, 7), so
    // both triangles have them on an edge. The edge rule must give such a centre to one triangle
    // alone: given to both it would read 0x80, given to neither 0.
    Vertex v[6] = {V(2, 2, 0xFF404040),  V(10, 2, 0xFF404040),  V(2, 10, 0xFF404040),
                   V(10, 2, 0xFF404040), V(10, 10, 0xFF404040), V(2, 10, 0xFF404040)};
    Stats st;
    DrawTriangles(s, c.target, v, 6, &st);
    // Centres 2..9 in x and y: top and left edges in, right and bottom out.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool in = x >= 2 && x < 10 && y >= 2 && y < 10;
            ASSERT_EQ(c.At(x, y), in ? 0x404040u : 0u) << x << "," << y;
        }
    // The counter has to agree with the picture: 8 x 8 centres, those on the diagonal counted
    // once.
    EXPECT_EQ(st.pixels, 64u);
    EXPECT_TRUE(c.GuardsIntact());
}

TEST(RasterCoverage, FanAroundAPointCoversEachPixelOnce) {
    Canvas c(32, 32);
    State s = Additive();
    std::vector<Vertex> v;
    const int n = 11;
    for (int i = 0; i < n; ++i) {
        // The end angle of one slice and the start angle of the next come from the same
        // expression, so neighbours get identical corner values and truly share an edge. Stepping
        // an angle along instead could leave them a rounding apart, and the gaps or overlaps would
        // not be the rasteriser's doing.
        float a0 = 6.2831853f * i / n, a1 = 6.2831853f * (i + 1) / n;
        v.push_back(V(15.3f, 14.7f, 0xFF010101));
        v.push_back(V(15.3f + 13.1f * std::cos(a0), 14.7f + 12.3f * std::sin(a0), 0xFF010101));
        v.push_back(V(15.3f + 13.1f * std::cos(a1), 14.7f + 12.3f * std::sin(a1), 0xFF010101));
    }
    DrawTriangles(s, c.target, v.data(), static_cast<int>(v.size()), nullptr);
    int covered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t p = c.At(x, y);
            ASSERT_TRUE(p == 0 || p == 0x010101) << x << "," << y << " " << std::hex << p;
            covered += p != 0;
        }
    // The eleven-sided polygon has an area of about 11 / 2 x sin(32.7 degrees) x 13.1 x 12.3 = 479
    // pixels. The loop above accepts an empty pixel anywhere, so this bound is what catches
    // missing slices.
    EXPECT_GT(covered, 400);
}

TEST(RasterCoverage, ClipRectangleAndTargetBoundsHold) {
    Canvas c(8, 8);
    // Right and bottom sides are exclusive: columns 2 to 5 and rows 1 to 6 may change, 24 pixels
    // in all. The long side of the triangle below is the line x + y = 200, far off the target, so
    // the rectangle alone decides what is drawn.
    c.target.clipX0 = 2, c.target.clipY0 = 1, c.target.clipX1 = 6, c.target.clipY1 = 7;
    State s;
    Vertex v[3] = {V(-100, -100, 0xFFFFFFFF), V(300, -100, 0xFFFFFFFF), V(-100, 300, 0xFFFFFFFF)};
    DrawTriangles(s, c.target, v, 3, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(c.At(x, y), (x >= 2 && x < 6 && y >= 1 && y < 7) ? 0xFFFFFFu : 0u);
    EXPECT_TRUE(c.GuardsIntact());
}

// The cull value names the winding that is dropped, not the one kept: CULL_CW rejects the
// clockwise order and lets the other through.
struct CullCase {
    uint8_t cull;
    bool clockwise;
    bool drawn;
};
TEST(RasterCull, ClockwiseAndCounterClockwise) {
    const CullCase cases[] = {
        {CULL_NONE, true, true}, {CULL_NONE, false, true}, {CULL_CW, true, false},
        {CULL_CW, false, true},  {CULL_CCW, true, true},   {CULL_CCW, false, false},
    };
    for (const CullCase &k : cases) {
        Canvas c(8, 8);
        State s;
        s.cull = k.cull;
        // On the screen (y down), (0,0) -> (8,0) -> (0,8) turns clockwise.
        Vertex cw[3] = {V(0, 0), V(8, 0), V(0, 8)};
        Vertex ccw[3] = {V(0, 0), V(0, 8), V(8, 0)};
        DrawTriangles(s, c.target, k.clockwise ? cw : ccw, 3, nullptr);
        // Both orders describe the same area, and (1, 1) lies well inside it (1 + 1 < 8), so
        // winding is the one thing that can change the result.
        EXPECT_EQ(c.At(1, 1) != 0, k.drawn) << int(k.cull) << " " << k.clockwise;
    }
}

// The stored value is in the depth buffer before the draw, and the fragment arrives at 0.5. The
// test reads "incoming func stored": CMP_LESS against 0.6 asks 0.5 < 0.6 and draws, while
// CMP_GREATER against 0.5 asks 0.5 > 0.5 and does not.
struct DepthCase {
    uint8_t func;
    float stored;
    bool drawn;
};
TEST(RasterDepth, EachCompareFunction) {
    const DepthCase cases[] = {
        {CMP_NEVER, 0.6f, false},        {CMP_LESS, 0.5f, false},    {CMP_LESS, 0.6f, true},
        {CMP_EQUAL, 0.5f, true},         {CMP_EQUAL, 0.6f, false},   {CMP_LESSEQUAL, 0.5f, true},
        {CMP_LESSEQUAL, 0.4f, false},    {CMP_GREATER, 0.5f, false}, {CMP_GREATER, 0.4f, true},
        {CMP_NOTEQUAL, 0.5f, false},     {CMP_NOTEQUAL, 0.4f, true}, {CMP_GREATEREQUAL, 0.5f, true},
        {CMP_GREATEREQUAL, 0.6f, false}, {CMP_ALWAYS, 0.0f, true},
    };
    for (const DepthCase &k : cases) {
        Canvas c(4, 4);
        // Replaces the 1.0 left by the Canvas constructor; otherwise the cases would all compare
        // against the far end.
        std::fill(c.depth.begin(), c.depth.end(), k.stored);
        State s;
        s.zEnable = true;
        s.zFunc = k.func;
        FillAll(s, c, 0xFFFFFFFF, 0.5f);
        EXPECT_EQ(c.At(2, 2) != 0, k.drawn) << int(k.func) << " " << k.stored;
        // A fragment that fails must leave the stored depth alone as well as the colour; one that
        // passes replaces it with its own 0.5.
        EXPECT_FLOAT_EQ(c.Depth(2, 2), k.drawn ? 0.5f : k.stored);
    }
}

TEST(RasterDepth, WriteEnableAndTestEnableAreSeparate) {
    Canvas c(4, 4);
    State s;
    s.zEnable = true;
    s.zWrite = false;
    // 0.25 is in front of the cleared 1.0, so the test passes and the colour changes. Depth
    // staying at 1.0 shows that zWrite controls the store without switching off the test.
    FillAll(s, c, 0xFFFFFFFF, 0.25f);
    EXPECT_EQ(c.At(1, 1), 0xFFFFFFu);
    EXPECT_FLOAT_EQ(c.Depth(1, 1), 1.0f);
    // With z off nothing is tested and nothing written, even behind what is there.
    std::fill(c.depth.begin(), c.depth.end(), 0.1f);
    s.zEnable = false;
    s.zWrite = true;
    FillAll(s, c, 0xFF102030, 0.9f);
    EXPECT_EQ(c.At(1, 1), 0x102030u);
    EXPECT_FLOAT_EQ(c.Depth(1, 1), 0.1f);
}

// The source is the diffuse colour of the draw with alpha in its top byte. The expected value has
// no alpha part, because At masks it away.
struct BlendCase {
    uint8_t src, dst;
    uint32_t source, dest, expected;
};
TEST(RasterBlend, BlendPairs) {
    const BlendCase cases[] = {
        // SRCALPHA / INVSRCALPHA: half-alpha red over blue splits 128 / 127.
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0x80FF0000, 0x0000FF, 0x80007F},
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0x00FFFFFF, 0x123456, 0x123456},
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFF123456, 0xFFFFFF, 0x123456},
        // ONE / ONE adds and saturates.
        {BLEND_ONE, BLEND_ONE, 0xFF806040, 0x90A010, 0xFFFF50},
        // DESTCOLOR / ZERO multiplies: 128 x 128 / 255 = 64.25.
        {BLEND_DESTCOLOR, BLEND_ZERO, 0xFF80FF00, 0x8080FF, 0x408000},
        {BLEND_ONE, BLEND_ZERO, 0x00ABCDEF, 0x123456, 0xABCDEF},
        {BLEND_ZERO, BLEND_ONE, 0xFFABCDEF, 0x123456, 0x123456},
        {BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, 0xFF00FF80, 0x808080, 0x80FF80},
    };
    // Untextured, and through a white texture that the stage modulates (the vector span).
    uint32_t white = 0xFFFFFFFF;
    // With a single texel it does not matter which coordinates are sampled, and white leaves the
    // modulated diffuse colour unchanged, so the textured round can share the expected values of
    // the plain one.
    Texture t;
    t.texels = &white;
    t.pitch = t.width = t.height = 1;
    t.hasAlpha = true;
    for (bool textured : {false, true})
        for (const BlendCase &k : cases) {
            Canvas c(4, 4);
            raster::Clear(c.target, 0, 0, 4, 4, true, k.dest, false, 1.0f);
            State s;
            s.alphaBlend = true;
            s.srcBlend = k.src;
            s.dstBlend = k.dst;
            if (textured) {
                s.texture = &t;
                // Alpha has to be modulated too: 255 x diffuse alpha / 255 hands on the diffuse
                // alpha that the SRCALPHA pairs need. Taking the texel's own alpha would make each
                // source opaque.
                s.alphaOp = TOP_MODULATE;
            }
            // Worked through for SRCCOLOR / INVSRCCOLOR, 0x00FF80 over 0x808080: red is 0 + 128 x
            // 255 / 255 = 128, green is 255 + 128 x 0 = 255, and blue is 128 x 128 / 255 + 128 x
            // 127 / 255 = 128, which gives 0x80FF80.
            FillAll(s, c, k.source);
            EXPECT_EQ(c.At(1, 2), k.expected)
                << int(k.src) << "," << int(k.dst) << std::hex << " " << k.source << " over "
                << k.dest << " textured " << textured;
        }
}

TEST(RasterBlend, SixteenBitTargetReadsByReplication) {
    Canvas c(4, 4, Format::R5G6B5);
    raster::Clear(c.target, 0, 0, 4, 4, true, 0xFF0000, false, 1.0f);
    // Five bits of red hold 31. Widening repeats the top bits below, (31 << 3) | (31 >> 2) = 255;
    // a plain shift would give 248, and full red would never read back as full.
    EXPECT_EQ(c.At(0, 0), 0xFF0000u);
    State s = Additive();
    FillAll(s, c, 0xFF000000 | 0x0804FF);
    // Red 255 + 8 saturates; green 0 + 4 keeps its top six bits (4 -> 4); blue 255.
    EXPECT_EQ(c.At(1, 1), 0xFF04FFu);
    EXPECT_TRUE(c.GuardsIntact());
}

// The reference is a fraction with 0x10000 as 1.0, while alpha is a byte out of 255, so the two
// need a common scale before they are compared.
struct AlphaCase {
    uint32_t ref;
    uint8_t func;
    uint32_t alpha;
    bool drawn;
};
TEST(RasterAlphaTest, ReferenceIsASixteenDotSixteenFraction) {
    // 0x8000 is 0.5: alpha 127 is 0.498 and fails GREATEREQUAL, 128 is 0.502 and passes. 0x10000
    // is exactly 1.0, which only 255 reaches. 0x20000 is 2.0, above any alpha, so it must reject
    // even 255 and not be cut down to a byte or to 1.0.
    const AlphaCase cases[] = {
        {0x8000, CMP_GREATEREQUAL, 127, false},  {0x8000, CMP_GREATEREQUAL, 128, true},
        {0x0000, CMP_GREATEREQUAL, 0, true},     {0x10000, CMP_GREATEREQUAL, 255, true},
        {0x10000, CMP_GREATEREQUAL, 254, false}, {0x8000, CMP_LESS, 127, true},
        {0x20000, CMP_GREATEREQUAL, 255, false},
    };
    uint32_t white = 0xFFFFFFFF;
    Texture t;
    t.texels = &white;
    t.pitch = t.width = t.height = 1;
    t.hasAlpha = true;
    for (bool textured : {false, true})
        for (const AlphaCase &k : cases) {
            Canvas c(4, 4);
            State s;
            if (textured) {
                s.texture = &t;
                s.alphaOp = TOP_MODULATE;
            }
            s.alphaTest = true;
            s.alphaRef = k.ref;
            s.alphaFunc = k.func;
            // Depth is switched on to watch for a side effect: a fragment killed by its alpha must
            // not have stored its 0.5 beforehand.
            s.zEnable = true;
            FillAll(s, c, (k.alpha << 24) | 0xFFFFFF, 0.5f);
            EXPECT_EQ(c.At(1, 1) != 0, k.drawn) << std::hex << k.ref << " " << k.alpha;
            // A killed fragment leaves depth untouched.
            EXPECT_FLOAT_EQ(c.Depth(1, 1), k.drawn ? 0.5f : 1.0f);
        }
}

struct FogCase {
    float w;
    uint32_t expected;
};
TEST(RasterFog, LinearOnEyeDepthAtStartMiddleAndEnd) {
    // Red fragments fogged towards blue between w = 10 and w = 30:
    // f = (30 - w) / 20; channel = (c f255 + fog (255 - f255) + 127) / 255, f255 = f 255 + 0.5.
    const FogCase cases[] = {
        {5.0f, 0xFF0000},  {10.0f, 0xFF0000}, {20.0f, 0x80007F},
        {30.0f, 0x0000FF}, {40.0f, 0x0000FF}, {15.0f, 0xBF0040},
    };
    uint32_t white = 0xFFFFFFFF;
    Texture t;
    t.texels = &white;
    t.pitch = t.width = t.height = 1;
    // Worked through for w = 15: f = 15 / 20 = 0.75, f255 = 191.75 cut to 191, so red is 191
    // (0xBF) and blue is 255 - 191 = 64 (0x40). Depths before the start or past the end stay at
    // pure fragment colour or pure fog, as 5 and 40 show.
    for (const FogCase &k : cases) {
        // Bit 0 of the variant picks perspective, bit 1 a white texture with depth testing. The
        // four combinations share one expected colour, so fog may not depend on how the span is
        // drawn.
        for (int variant = 0; variant < 4; ++variant) {
            bool persp = variant & 1;
            Canvas c(4, 4);
            State s;
            if (variant & 2) {
                s.texture = &t;
                s.alphaOp = TOP_MODULATE;
                s.zEnable = true;
            }
            s.fog = true;
            s.fogColor = 0x0000FF;
            s.fogStart = 10.0f;
            s.fogEnd = 30.0f;
            s.perspective = persp;
            // Eye depth reaches the rasteriser as rhw = 1 / w. Fog has to recover w from it even
            // in the variants where perspective is off.
            FillAll(s, c, 0xFFFF0000, 0.5f, 1.0f / k.w);
            EXPECT_EQ(c.At(2, 1), k.expected) << k.w << " variant " << variant;
        }
    }
}

TEST(RasterShade, GouraudIsLinearAndFlatTakesTheFirstVertex) {
    Canvas c(10, 2);
    State s;
    // Red runs 0 at x = 0 to 250 at x = 10: pixel i gets 25 i.
    Vertex v[6] = {V(0, -0.5f, 0xFF000000),  V(10, -0.5f, 0xFFFA0000), V(0, 2, 0xFF000000),
                   V(10, -0.5f, 0xFFFA0000), V(10, 2, 0xFFFA0000),     V(0, 2, 0xFF000000)};
    // The diagonal meets row 0 at x = 8 and row 1 at x = 4, so row 0 is drawn partly by each
    // triangle. The ramp must run on across the join, since both carry the same colours at the
    // shared corners.
    DrawTriangles(s, c.target, v, 6, nullptr);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(c.At(x, 0), uint32_t(25 * x) << 16) << x;
    s.shade = SHADE_FLAT;
    DrawTriangles(s, c.target, v, 6, nullptr);
    // At y = 0 the first triangle reaches to x = 8, so (1, 0) belongs to it; at y = 1 it ends at x
    // = 4, so (9, 1) belongs to the second.
    EXPECT_EQ(c.At(1, 0), 0u);        // the first triangle starts with a black vertex
    EXPECT_EQ(c.At(9, 1), 0xFA0000u); // the second with a red one
}

// A texture of distinct texels for the sampler tests.
struct TestTexture {
    // The Texture below points into this vector. A copy of the struct would carry a pointer to the
    // original's texels, so pass it by reference or hand out the address of its Texture.
    std::vector<uint32_t> texels;
    Texture t;
    // A texel's position is written in its colour, 16 x column in red and 16 x row in green, so a
    // sampled pixel tells which texel was read. Sizes may go up to 16: column 16 would give 256
    // and spill from red into alpha.
    TestTexture(int w, int h, bool alpha = false) : texels(size_t(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                texels[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 16) << 16 |
                                            uint32_t(y * 16) << 8;
        t.texels = texels.data();
        t.pitch = w;
        t.width = w;
        t.height = h;
        t.hasAlpha = alpha;
    }
};

// SELECTARG1 passes the texel on untouched by the diffuse colour, so the pixel read back is the
// sampled texel. The State keeps the pointer it is given, so the texture must live as long as the
// State is drawn with.
State SelectTexture(const Texture *t) {
    State s;
    s.texture = t;
    s.colorOp = TOP_SELECTARG1;
    s.alphaOp = TOP_SELECTARG1;
    return s;
}

// One pixel at (1, 1) with constant texture coordinates.
uint32_t SampleAt(State s, float u, float v) {
    // The triangle encloses a single centre: (1, 1) is inside, while (2, 1) and (1, 2) fall on the
    // long side x + y = 3, which is a right and bottom edge and so left out. Equal u and v at the
    // three corners make interpolation hand back the given coordinates.
    Canvas c(4, 4);
    Vertex q[3] = {V(0.5f, 0.5f, 0xFFFFFFFF, 0.5f, 1, u, v),
                   V(2.5f, 0.5f, 0xFFFFFFFF, 0.5f, 1, u, v),
                   V(0.5f, 2.5f, 0xFFFFFFFF, 0.5f, 1, u, v)};
    DrawTriangles(s, c.target, q, 3, nullptr);
    return c.At(1, 1);
}

struct AddressCase {
    float u;
    uint8_t address;
    int texel;
};
TEST(RasterTexture, WrapAndClamp) {
    TestTexture tex(4, 1);
    // With four texels, u = 1.25 is texel 5, which wraps to 1 and clamps to 3; u = -0.25 is texel
    // -1, which wraps to 3 and clamps to 0. u = 1e12 gives 4e12, more than a 32-bit integer holds,
    // and must still end on the last texel.
    const AddressCase cases[] = {
        {1.25f, ADDRESS_WRAP, 1},   {1.25f, ADDRESS_CLAMP, 3}, {-0.25f, ADDRESS_WRAP, 3},
        {-0.25f, ADDRESS_CLAMP, 0}, {0.5f, ADDRESS_WRAP, 2},   {0.5f, ADDRESS_CLAMP, 2},
        {1e12f, ADDRESS_CLAMP, 3},
    };
    for (const AddressCase &k : cases) {
        State s = SelectTexture(&tex.t);
        s.addressU = k.address;
        EXPECT_EQ(SampleAt(s, k.u, 0.0f), uint32_t(k.texel * 16) << 16)
            << k.u << " " << int(k.address);
    }
}

TEST(RasterTexture, NonPowerOfTwoWraps) {
    TestTexture tex(3, 1);
    State s = SelectTexture(&tex.t);
    EXPECT_EQ(SampleAt(s, 1.5f, 0.0f), uint32_t(1 * 16) << 16); // 4.5 texels -> 1
    // -0.1 x 3 = -0.3 has to round down to texel -1, which wraps to 2; cutting towards zero would
    // give texel 0. A width of 3 also rules out wrapping by a bit mask: 4 & 2 is 0, where the case
    // above needs 4 mod 3 = 1.
    EXPECT_EQ(SampleAt(s, -0.1f, 0.0f), uint32_t(2 * 16) << 16);
}

TEST(RasterTexture, PointAgainstBilinearOnACheckerboard) {
    uint32_t checker[4] = {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF};
    Texture t;
    t.texels = checker;
    t.pitch = 2, t.width = 2, t.height = 2;
    State s = SelectTexture(&t);
    s.addressU = s.addressV = ADDRESS_CLAMP;
    EXPECT_EQ(SampleAt(s, 0.5f, 0.5f), 0xFFFFFFu); // texel (1, 1)
    EXPECT_EQ(SampleAt(s, 0.25f, 0.25f), 0xFFFFFFu);
    // Bilinear sampling measures from texel centres: u = 0.5 is 0.5 x 2 - 0.5 = 0.5, halfway
    // between texels 0 and 1, and u = 0.25 is 0, all weight on texel 0. Both filters are set
    // alike, so it does not matter whether the sampler counts this as magnifying or minifying.
    s.magFilter = s.minFilter = FILTER_LINEAR;
    // Halfway between four texels: (255 x 128 + 0 x 128) >> 8 = 127 each way.
    EXPECT_EQ(SampleAt(s, 0.5f, 0.5f), 0x7F7F7Fu);
    // On a texel centre the texel itself.
    EXPECT_EQ(SampleAt(s, 0.25f, 0.25f), 0xFFFFFFu);
    EXPECT_EQ(SampleAt(s, 0.75f, 0.25f), 0x000000u);
}

TEST(RasterTexture, PerspectiveCorrectAgainstLinear) {
    TestTexture tex(16, 1);
    Canvas c(16, 2);
    // Left edge at w = 1, right edge at w = 4, u from 0 to 1. At pixel 8 the screen fraction
    // is 0.5 and the perspective-correct u is 0.125 / 0.625 = 0.2: texel 3. Linear gives 8.
    auto draw = [&](bool persp) {
        // Only the perspective flag differs between the two draws. The corners have the same
        // places, rhw and u, so a change in the texel at pixel 8 comes from the interpolation
        // alone.
        State s = SelectTexture(&tex.t);
        s.perspective = persp;
        Vertex v[6] = {
            V(0, -0.5f, 0xFFFFFFFF, 0.5f, 1.0f, 0, 0), V(16, -0.5f, 0xFFFFFFFF, 0.5f, 0.25f, 1, 0),
            V(0, 2, 0xFFFFFFFF, 0.5f, 1.0f, 0, 0),     V(16, -0.5f, 0xFFFFFFFF, 0.5f, 0.25f, 1, 0),
            V(16, 2, 0xFFFFFFFF, 0.5f, 0.25f, 1, 0),   V(0, 2, 0xFFFFFFFF, 0.5f, 1.0f, 0, 0)};
        DrawTriangles(s, c.target, v, 6, nullptr);
        return c.At(8, 0) >> 16;
    };
    // Red is 16 x texel: 0.2 x 16 = 3.2 gives texel 3, and 0.5 x 16 gives texel 8.
    EXPECT_EQ(draw(true), 3u * 16);
    EXPECT_EQ(draw(false), 8u * 16);
}

TEST(RasterTexture, ColourKeyKillsColourAndDepth) {
    TestTexture tex(4, 1);
    tex.t.hasKey = true;
    tex.t.keyLow = 0x100000; // red 16..32, any green and blue of 0
    tex.t.keyHigh = 0x200000;
    // The four texels have red 0, 16, 32 and 48. The key range includes both its ends, so texels 1
    // and 2 are killed and their neighbours are kept. Coordinates of (texel + 0.5) / 4 aim at
    // texel centres, clear of any rounding at the borders.
    for (int texel = 0; texel < 4; ++texel) {
        Canvas c(4, 4);
        State s = SelectTexture(&tex.t);
        s.colorKey = true;
        s.zEnable = true;
        Vertex q[3] = {V(0.5f, 0.5f, 0xFFFFFFFF, 0.5f, 1, (texel + 0.5f) / 4, 0),
                       V(2.5f, 0.5f, 0xFFFFFFFF, 0.5f, 1, (texel + 0.5f) / 4, 0),
                       V(0.5f, 2.5f, 0xFFFFFFFF, 0.5f, 1, (texel + 0.5f) / 4, 0)};
        // A blue background tells a killed fragment from texel 0, which is itself black. Depth is
        // left out of this clear and keeps the 1.0 of the new Canvas.
        raster::Clear(c.target, 0, 0, 4, 4, true, 0x0000FF, false, 1.0f);
        DrawTriangles(s, c.target, q, 3, nullptr);
        bool keyed = texel == 1 || texel == 2;
        EXPECT_EQ(c.At(1, 1), keyed ? 0x0000FFu : uint32_t(texel * 16) << 16) << texel;
        EXPECT_FLOAT_EQ(c.Depth(1, 1), keyed ? 1.0f : 0.5f);
        // Without the state the key does nothing.
        s.colorKey = false;
        // For the keyed texels depth is still 1.0 here, so this second draw is not held back by
        // the first and its colour shows.
        DrawTriangles(s, c.target, q, 3, nullptr);
        EXPECT_EQ(c.At(1, 1), uint32_t(texel * 16) << 16);
    }
}

// The texel is the stage's first argument and the diffuse colour its second, which is how
// SELECTARG1 and SELECTARG2 tell them apart in the table.
struct CombineCase {
    uint8_t colorOp;
    uint32_t texel, diffuse, expected;
};
TEST(RasterCombine, StageZeroColourOperations) {
    const CombineCase cases[] = {
        {TOP_MODULATE, 0xFF808080, 0xFF80FF00, 0x408000},
        {TOP_ADD, 0xFF808080, 0xFF90FF10, 0xFFFF90},
        {TOP_SELECTARG1, 0xFF123456, 0xFFFFFFFF, 0x123456},
        {TOP_SELECTARG2, 0xFF123456, 0xFFABCDEF, 0xABCDEF},
        {TOP_DISABLE, 0xFF123456, 0xFFABCDEF, 0xABCDEF},
        // Diffuse alpha 0.25 (64): (t 64 + d 191 + 127) / 255.
        {TOP_BLENDDIFFUSEALPHA, 0xFFFF0000, 0x400000FF, 0x4000BF},
    };
    // MODULATE multiplies by channel: 128 x 128 / 255 = 64, 128 x 255 / 255 = 128, 128 x 0 = 0.
    // ADD saturates: 0x80 + 0x90 becomes 0xFF, while 0x80 + 0x10 = 0x90 fits. For the blend, red
    // is 64 (0x40) and blue 191 (0xBF).
    for (const CombineCase &k : cases) {
        uint32_t texel = k.texel;
        Texture t;
        t.texels = &texel;
        t.pitch = t.width = t.height = 1;
        State s;
        s.texture = &t;
        s.colorOp = k.colorOp;
        Canvas c(4, 4);
        FillAll(s, c, k.diffuse);
        EXPECT_EQ(c.At(1, 1), k.expected) << int(k.colorOp);
    }
}

TEST(RasterCombine, AlphaModulatesAndUntexturedPassesDiffuse) {
    uint32_t texel = 0x80FFFFFF;
    Texture t;
    t.texels = &texel;
    t.pitch = t.width = t.height = 1;
    t.hasAlpha = true;
    State s;
    s.texture = &t;
    s.alphaOp = TOP_MODULATE;
    s.alphaBlend = true;
    s.srcBlend = BLEND_SRCALPHA;
    s.dstBlend = BLEND_INVSRCALPHA;
    Canvas c(4, 4);
    // Alpha 128 x 128 / 255 = 64: white at 64 over black.
    FillAll(s, c, 0x80FFFFFF);
    EXPECT_EQ(c.At(1, 1), 0x404040u);
    // Without alpha in the texture, alpha reads 1.0.
    t.hasAlpha = false;
    // The texel still holds alpha 0x80 but it must now be ignored. Counted as 255 it makes the
    // white opaque; if 0x80 were used, some of the grey from the draw before would show through.
    FillAll(s, c, 0xFFFFFFFF);
    EXPECT_EQ(c.At(1, 1), 0xFFFFFFu);
    // No texture: the diffuse colour whatever the operation left behind.
    State u;
    u.colorOp = TOP_ADD;
    FillAll(u, c, 0xFF102030);
    EXPECT_EQ(c.At(1, 1), 0x102030u);
}

TEST(RasterClip, NearPlaneCutsATriangleReachingBehindTheEye) {
    // Projection: x = 8.5 + 4 xv / zv, y = 8.5 - 4 yv / zv, z = 1.01 (zv - 1) / zv, rhw = 1/zv.
    auto project = [](float xv, float yv, float zv) {
        return V(8.5f + 4 * xv / zv, 8.5f - 4 * yv / zv, 0xFFFFFFFF, 1.01f * (zv - 1) / zv, 1 / zv);
    };
    // The third corner is behind the eye and projects to (8.5, 14.5) with rhw -0.5, below the
    // others, although the visible part runs upwards from them. Joining the projected corners
    // directly would fill the wrong area, so the cut has to happen before the division by depth.
    Vertex tri[3] = {project(-1, -1, 2), project(1, -1, 2), project(0, 3, -2)};
    // Cut at zv = 1: (5.5, 8.5) and (11.5, 8.5); kept corners (6.5, 10.5) and (10.5, 10.5).
    // Row 9 covers x 6..11, row 10 covers x 7..10. The polygon turns counter-clockwise.
    for (uint8_t cull : {CULL_NONE, CULL_CW, CULL_CCW}) {
        Canvas c(16, 16);
        State s;
        s.cull = cull;
        Stats st;
        DrawTriangles(s, c.target, tri, 3, &st);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Winding is judged after the cut. The three raw projected corners turn clockwise,
                // but the clipped polygon (6.5, 10.5), (10.5, 10.5), (11.5, 8.5), (5.5, 8.5) turns
                // the other way, so CULL_CCW is the mode that rejects it.
                bool in = cull != CULL_CCW &&
                          ((y == 9 && x >= 6 && x <= 11) || (y == 10 && x >= 7 && x <= 10));
                ASSERT_EQ(c.At(x, y) != 0, in) << x << "," << y << " cull " << int(cull);
            }
    }
}

TEST(RasterClip, WhollyBehindOrBeyondDrawsNothing) {
    Canvas c(8, 8);
    State s;
    Vertex behind[3] = {V(1, 1, 0xFFFFFFFF, 2.0f, -1), V(7, 1, 0xFFFFFFFF, 2.0f, -1),
                        V(1, 7, 0xFFFFFFFF, 2.0f, -1)};
    Vertex far[3] = {V(1, 1, 0xFFFFFFFF, 1.5f), V(7, 1, 0xFFFFFFFF, 1.5f),
                     V(1, 7, 0xFFFFFFFF, 1.5f)};
    Stats st;
    // Counters add up over calls that share a Stats: one culled triangle from each of the two
    // draws makes the 2 expected below.
    DrawTriangles(s, c.target, behind, 3, &st);
    DrawTriangles(s, c.target, far, 3, &st);
    EXPECT_EQ(c.CountNot(0), 0);
    EXPECT_EQ(st.culled, 2u);
}

TEST(RasterClip, NearPlaneSidesOfEachCorner) {
    // Each corner's (z, rhw); a triangle with every corner outside the near plane (z w < 0) is
    // culled before clipping; one on the plane or cut by it is drawn.
    struct Case {
        float z[3], rhw[3];
        bool drawn;
    } cases[] = {
        {{-0.5f, -0.5f, -0.5f}, {1, 1, 1}, false}, // in front of the eye, before the plane
        {{0.5f, 0.5f, 0.5f}, {-1, -1, -1}, false}, // behind the eye
        {{-0.5f, 0.5f, -0.2f}, {1, -1, 2}, false}, // both kinds of outside
        {{-0.0f, -0.0f, -0.0f}, {1, 1, 1}, true},  // on the plane
        {{0.5f, -0.5f, -0.5f}, {1, 1, 1}, true},   // cut by the plane
    };
    // The fourth case is there for its sign bit: -0.0 < 0 is false, so those corners are on the
    // plane and drawn, whereas a look at the sign bit alone would cull them. In the third, each
    // product of z and w is negative though the signs of z differ, so z by itself does not decide.
    for (const Case &k : cases) {
        Canvas c(8, 8);
        State s;
        Vertex tri[3] = {V(0, 0, 0xFFFFFFFF, k.z[0], k.rhw[0]),
                         V(8, 0, 0xFFFFFFFF, k.z[1], k.rhw[1]),
                         V(0, 8, 0xFFFFFFFF, k.z[2], k.rhw[2])};
        Stats st;
        DrawTriangles(s, c.target, tri, 3, &st);
        EXPECT_EQ(st.culled, k.drawn ? 0u : 1u) << k.z[0] << " " << k.rhw[1];
        EXPECT_EQ(c.CountNot(0) > 0, k.drawn) << k.z[0] << " " << k.rhw[1];
        EXPECT_TRUE(c.GuardsIntact());
    }
}

TEST(RasterClip, RowsBesideTheClipRectangleAreLeftOutExactly) {
    // Long triangles mostly beside a narrow clip rectangle draw inside it what they draw there
    // when the whole target is open (flat, so span starts do not change the colours).
    std::mt19937 rng(7);
    // The exact triangles may differ between standard libraries, as neither the distribution's
    // algorithm nor the order in which arguments are evaluated is fixed. That does no harm: both
    // canvases get the same corners, and the test compares one draw with the other, not with
    // stored numbers.
    std::uniform_real_distribution<float> x(-300.0f, 364.0f), y(-20.0f, 84.0f);
    for (int i = 0; i < 400; ++i) {
        Vertex tri[3] = {V(x(rng), y(rng), 0xFF808080), V(x(rng), y(rng)), V(x(rng), y(rng))};
        Canvas open(64, 64), narrow(64, 64);
        narrow.target.clipX0 = 24;
        narrow.target.clipX1 = 40;
        // The bottom has to be given along with the sides. Once the right side is set the
        // rectangle counts, and with its bottom left at zero it would hold no rows.
        narrow.target.clipY1 = 64;
        State s;
        s.shade = SHADE_FLAT;
        s.cull = CULL_NONE;
        DrawTriangles(s, open.target, tri, 3, nullptr);
        DrawTriangles(s, narrow.target, tri, 3, nullptr);
        for (int py = 0; py < 64; ++py)
            for (int px = 0; px < 64; ++px)
                ASSERT_EQ(narrow.At(px, py), px >= 24 && px < 40 ? open.At(px, py) : 0u)
                    << "triangle " << i << " at " << px << "," << py;
        ASSERT_TRUE(narrow.GuardsIntact());
    }
}

TEST(RasterBadInput, NaNInfinityZeroAreaAndHugeVertices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Canvas c(8, 8);
    State s;
    s.zEnable = true;
    // Each group of three has one defect, at its first corner or in its shape, so a single
    // unchecked field is enough to fail the test. The colour is white throughout, so any pixel
    // that slips through is seen by CountNot.
    Vertex bad[] = {
        V(nan, 1),
        V(7, 1),
        V(1, 7), // NaN x
        V(1, 1, 0xFFFFFFFF, 0.5f, inf),
        V(7, 1),
        V(1, 7), // rhw infinite
        V(1, 1, 0xFFFFFFFF, 0.5f, 0.0f),
        V(7, 1),
        V(1, 7), // rhw 0
        V(1, 1),
        V(4, 4),
        V(7, 7), // zero area
        V(1, 1, 0xFFFFFFFF, nan),
        V(7, 1),
        V(1, 7), // NaN z
        V(1, 1, 0xFFFFFFFF, 0.5f, 1, nan, 0),
        V(7, 1),
        V(1, 7), // NaN u
    };
    Stats st;
    DrawTriangles(s, c.target, bad, sizeof bad / sizeof bad[0], &st);
    EXPECT_EQ(c.CountNot(0), 0);
    // 18 corners make six triangles. Bad ones still count as triangles handed in, and each counts
    // as culled as well, so the two numbers match.
    EXPECT_EQ(st.triangles, 6u);
    EXPECT_EQ(st.culled, 6u);
    // Huge but finite coordinates are cut by the guard band and still cover the target.
    Vertex huge[3] = {V(-1e30f, -1e30f), V(1e30f, -1e30f), V(0, 1e30f)};
    DrawTriangles(s, c.target, huge, 3, nullptr);
    EXPECT_TRUE(c.GuardsIntact());
    // A trailing partial triangle is ignored.
    DrawTriangles(s, c.target, bad, 2, nullptr);
    EXPECT_TRUE(c.GuardsIntact());
}

TEST(RasterFill, WireframeDrawsEdgesAndPointsDrawCorners) {
    Canvas c(12, 12);
    State s;
    s.fill = FILL_WIREFRAME;
    // The long side lies on x + y = 10, so (5, 5) is on it, (3, 3) is inside and (10, 10) beyond.
    // These places tell an outline from a filled triangle.
    Vertex v[3] = {V(1, 1), V(9, 1), V(1, 9)};
    DrawTriangles(s, c.target, v, 3, nullptr);
    EXPECT_NE(c.At(5, 1), 0u); // top edge
    EXPECT_NE(c.At(1, 5), 0u); // left edge
    EXPECT_NE(c.At(5, 5), 0u); // the diagonal
    EXPECT_EQ(c.At(3, 3), 0u); // inside stays empty
    EXPECT_EQ(c.At(10, 10), 0u);
    Canvas p(12, 12);
    s.fill = FILL_POINT;
    Stats st;
    DrawTriangles(s, p.target, v, 3, &st);
    EXPECT_EQ(st.pixels, 3u);
    EXPECT_NE(p.At(1, 1), 0u);
    EXPECT_NE(p.At(9, 1), 0u);
    EXPECT_NE(p.At(1, 9), 0u);
    EXPECT_EQ(p.CountNot(0), 3);
}

// Lines leaving the clip rectangle in every direction draw inside it exactly the pixels, with
// the same colours along them, that they draw in a target holding them whole.
TEST(RasterFill, WireframeCutByTheClipRectangleKeepsItsPixels) {
    const int W = 48, H = 36;
    std::vector<Vertex> v;
    for (int i = 0; i < 16; ++i) {
        // Radii of at most 22 and 16.5 about (23.7, 17.2) keep the corners within x 1.7 to 45.7
        // and y 0.7 to 33.7, inside the 48 x 36 target. The whole canvas therefore holds uncut
        // lines and can serve as the reference.
        const float a = float(i) * 0.3927f, b = a + 2.1f;
        // The colour changes along each line, so a cut line that restarted its colour or its steps
        // at the rectangle's side would give other pixels than the whole one.
        v.push_back(V(23.7f, 17.2f, 0xFF000000u | uint32_t(i) * 0x0F0F0Fu));
        v.push_back(V(23.7f + 22.0f * std::cos(a), 17.2f + 16.5f * std::sin(a), 0xFFFFFFFFu));
        v.push_back(V(23.7f + 21.0f * std::cos(b), 17.2f + 15.5f * std::sin(b), 0xFF20C040u));
    }
    State s;
    s.fill = FILL_WIREFRAME;
    Canvas whole(W, H), cut(W, H);
    cut.target.clipX0 = 10, cut.target.clipY0 = 8, cut.target.clipX1 = 38, cut.target.clipY1 = 28;
    DrawTriangles(s, whole.target, v.data(), int(v.size()), nullptr);
    DrawTriangles(s, cut.target, v.data(), int(v.size()), nullptr);
    int inside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= 10 && x < 38 && y >= 8 && y < 28;
            ASSERT_EQ(cut.At(x, y), in ? whole.At(x, y) : 0u) << x << "," << y;
            inside += in && cut.At(x, y) != 0;
        }
    // Two empty pictures would also match, so this makes sure that enough line pixels were
    // compared.
    EXPECT_GT(inside, 100);
    EXPECT_TRUE(cut.GuardsIntact());
}

TEST(RasterFill, CylindricalWrapTakesTheShortWayAcrossTheSeam) {
    TestTexture tex(16, 1);
    Canvas c(16, 2);
    State s = SelectTexture(&tex.t);
    s.perspective = false;
    // The u values 0.9 and 0.1 are 0.8 apart one way and 0.2 the other, so wrapping treats 0.1 as
    // 1.1. Without it, pixel 12 would have u = 0.9 - 0.8 x 12 / 16 = 0.3 and read texel 4.
    s.wrapU = true;
    // u from 0.9 to 1.1 across the seam rather than back through the whole texture.
    Vertex v[3] = {V(0, -0.5f, 0xFFFFFFFF, 0.5f, 1, 0.9f, 0),
                   V(16, -0.5f, 0xFFFFFFFF, 0.5f, 1, 0.1f, 0),
                   V(0, 2, 0xFFFFFFFF, 0.5f, 1, 0.9f, 0)};
    DrawTriangles(s, c.target, v, 3, nullptr);
    // At pixel 12: u = 0.9 + 0.2 x 12 / 16 = 1.05 -> texel 16.8 -> 0 after wrapping.
    EXPECT_EQ(c.At(12, 0) >> 16, 0u);
    EXPECT_EQ(c.At(2, 0) >> 16, 14u * 16); // u = 0.925 -> texel 14
}

TEST(RasterClear, RectangleColourAndDepth) {
    Canvas c(6, 6, Format::R5G6B5);
    // Right and bottom are exclusive and the bottom of 100 is cut to the target's 6 rows: columns
    // 1 to 3 of rows 2 to 5 change. Pixel (4, 5) below tests the side just outside, and depth (3,
    // 5) the last place inside.
    raster::Clear(c.target, 1, 2, 4, 100, true, 0xFF8040, true, 0.25f);
    // The channels shrink to 5, 6 and 5 bits: 255 >> 3 = 31, 128 >> 2 = 32, 64 >> 3 = 8.
    EXPECT_EQ(PackPixel(Format::R5G6B5, 0xFF8040), (31u << 11) | (32u << 5) | 8u);
    EXPECT_EQ(c.At(1, 2),
              UnpackPixel(Format::R5G6B5, PackPixel(Format::R5G6B5, 0xFF8040)) & 0xFFFFFF);
    EXPECT_EQ(c.At(0, 2), 0u);
    EXPECT_EQ(c.At(4, 5), 0u);
    EXPECT_FLOAT_EQ(c.Depth(3, 5), 0.25f);
    EXPECT_FLOAT_EQ(c.Depth(0, 0), 1.0f);
    EXPECT_TRUE(c.GuardsIntact());
}

} // namespace

namespace {

// The vector span takes the usual textured state; a colour key that matches no texel sends the
// same state down the scalar path. Both must give the same pixels and depths.
// Clears of buffers whose rows follow each other without a gap (filled as one run) and of
// padded ones, whole or in part, cut by the clip rectangle: exactly the rectangle changes, in
// colour, depth or both, and nothing before or after either buffer.
TEST(RasterClear, RunsAndRowsChangeJustTheRectangle) {
    const int W = 13, H = 7, Pad = 5, Guard = 16;
    struct Case {
        Format format;
        bool padded, colour, depth;
        int x0, y0, x1, y1;
        int clipX0, clipY0, clipX1, clipY1;
    };
    // The rectangles include one larger than the target on all sides, which must be cut to it, one
    // holding just the last pixel, and one with equal left and right sides, which must change
    // nothing. A clip rectangle of four zeros means the whole target is open.
    const Case cases[] = {
        {Format::X8R8G8B8, false, true, true, 0, 0, W, H, 0, 0, 0, 0},
        {Format::X8R8G8B8, false, true, false, -3, -2, 40, 50, 0, 0, 0, 0},
        {Format::X8R8G8B8, false, false, true, 0, 2, W, 5, 0, 0, 0, 0},
        {Format::X8R8G8B8, false, true, true, 1, 1, W, H, 0, 0, 0, 0},
        {Format::X8R8G8B8, false, true, true, 0, 0, W, H, 0, 3, W, 6},
        {Format::X8R8G8B8, false, true, true, 0, 0, W, H, 2, 0, 11, H},
        {Format::X8R8G8B8, true, true, true, 0, 0, W, H, 0, 0, 0, 0},
        {Format::X8R8G8B8, true, true, true, 12, 6, 13, 7, 0, 0, 0, 0},
        {Format::X8R8G8B8, false, true, true, 5, 0, 5, H, 0, 0, 0, 0},
        {Format::R5G6B5, false, true, true, 0, 0, W, H, 0, 0, 0, 0},
        {Format::R5G6B5, true, true, false, 3, 1, 9, 6, 0, 0, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&k - cases));
        const int bpp = BytesPerPixel(k.format);
        const int pitch = (W + (k.padded ? Pad : 0)) * bpp, depthPitch = W + (k.padded ? Pad : 0);
        std::vector<uint8_t> pixels(size_t(pitch) * H + 2 * Guard, 0x5A);
        // Guard counts elements, so there are 16 bytes around the colours but 16 floats around the
        // depths. -7 lies outside the usual depth range and cannot be taken for a cleared value.
        std::vector<float> depth(size_t(depthPitch) * H + 2 * Guard, -7.0f);
        Target t;
        t.format = k.format;
        t.pixels = pixels.data() + Guard;
        t.pitch = pitch;
        t.width = W;
        t.height = H;
        t.depth = depth.data() + Guard;
        t.depthPitch = depthPitch;
        t.clipX0 = k.clipX0, t.clipY0 = k.clipY0, t.clipX1 = k.clipX1, t.clipY1 = k.clipY1;
        raster::Clear(t, k.x0, k.y0, k.x1, k.y1, k.colour, 0xFF8040C0u, k.depth, 0.375f);
        const bool open = k.clipX1 == 0;
        // The expected area is the overlap of the requested rectangle with the clip rectangle or,
        // where none is set, with the target. If that leaves x0 >= x1 or y0 >= y1, no element
        // counts as inside.
        const int x0 = std::max(k.x0, open ? 0 : k.clipX0),
                  y0 = std::max(k.y0, open ? 0 : k.clipY0);
        const int x1 = std::min(k.x1, open ? W : k.clipX1),
                  y1 = std::min(k.y1, open ? H : k.clipY1);
        const uint32_t packed = PackPixel(k.format, 0xFF8040C0u);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const long at = long(i) - Guard;
            const int y = int(at / pitch), x = int(at % pitch) / bpp;
            // The check for at >= 0 is needed because division cuts towards zero: a byte 3 before
            // the buffer gives row 0 and column 0 and would pass for the first pixel. Row H and
            // beyond is the rear guard, and bytes past W x bpp are padding.
            const bool in = k.colour && at >= 0 && y < H && at % pitch < W * bpp && x >= x0 &&
                            x < x1 && y >= y0 && y < y1;
            // Pixels lie in memory lowest byte first, so byte n is the packed value shifted down
            // by 8n. Taking n from the offset within the whole buffer works because the pitch is a
            // multiple of bpp.
            const uint8_t want = in ? uint8_t(packed >> (8 * (at % bpp))) : uint8_t(0x5A);
            ASSERT_EQ(pixels[i], want) << "byte " << at << " (" << x << "," << y << ")";
        }
        for (size_t i = 0; i < depth.size(); ++i) {
            const long at = long(i) - Guard;
            const int y = int(at / depthPitch), x = int(at % depthPitch);
            const bool in = k.depth && at >= 0 && y < H && x < W && x >= x0 && x < x1 && y >= y0 &&
                            y < y1;
            ASSERT_EQ(depth[i], in ? 0.375f : -7.0f)
                << "depth " << at << " (" << x << "," << y << ")";
        }
    }
}

TEST(RasterVector, SpanMatchesTheScalarPath) {
    std::vector<uint32_t> texels(16 * 8);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i * 2654435761u) | (i % 3 == 0 ? 0x40000000u : 0u);
    std::vector<Vertex> tris;
    for (int i = 0; i < 12; ++i) {
        float a = float(i) * 7.3f, b = float(i) * 3.1f;
        // The colour sum wraps around 32 bits on purpose: alpha is 0xFF for i = 0 and 0x00 for i =
        // 1, then climbs slowly, which gives the blend and alpha test cases low alphas as well as
        // high ones. Some u and v values lie outside 0 to 1 and exercise wrapping.
        tris.push_back(V(2 + a, 1 + b * 0.5f, 0xFF8040C0 + uint32_t(i) * 0x01020304u,
                         0.2f + 0.05f * i, 1.0f / (1 + i), -0.3f + 0.1f * i, 0.2f));
        tris.push_back(V(40 - a * 0.5f, 5 + b, 0x80FFFFFFu - uint32_t(i) * 0x10101u, 0.6f,
                         1.0f / (3 + i), 2.5f, -1.0f + 0.2f * i));
        tris.push_back(V(10 + b, 30 - a * 0.3f, 0xC0204080u, 0.9f - 0.05f * i, 0.25f, 0.7f, 3.3f));
    }
    // These are the steps after texturing. The table has them off, alone and combined, because an
    // error in one may show only when another follows it.
    struct Tail {
        bool fog, blend, test;
        uint8_t src, dst;
    };
    const Tail tails[] = {
        {false, false, false, BLEND_ONE, BLEND_ZERO},
        {true, false, false, BLEND_ONE, BLEND_ZERO},
        {false, true, false, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
        {true, true, false, BLEND_ONE, BLEND_ONE},
        {false, true, false, BLEND_DESTCOLOR, BLEND_ZERO},
        {false, false, true, BLEND_ONE, BLEND_ZERO},
        {true, true, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
    };
    for (Format format : {Format::X8R8G8B8, Format::R5G6B5})
        for (int filter = 0; filter < 2; ++filter)
            for (bool persp : {true, false})
                for (bool modulateAlpha : {true, false})
                    for (const Tail &tail : tails) {
                        Canvas fast(48, 40, format), slow(48, 40, format);
                        raster::Clear(fast.target, 0, 0, 48, 40, true, 0x808080, false, 1.0f);
                        raster::Clear(slow.target, 0, 0, 48, 40, true, 0x808080, false, 1.0f);
                        Texture t;
                        t.texels = texels.data();
                        t.pitch = 16, t.width = 16, t.height = 8;
                        t.hasAlpha = true;
                        State s;
                        s.texture = &t;
                        s.alphaOp = modulateAlpha ? TOP_MODULATE : TOP_SELECTARG1;
                        s.magFilter = s.minFilter = filter ? FILTER_LINEAR : FILTER_POINT;
                        s.perspective = persp;
                        s.zEnable = true;
                        s.fog = tail.fog;
                        s.fogColor = 0x336699;
                        s.fogStart = 1.5f;
                        s.fogEnd = 9.0f;
                        s.alphaBlend = tail.blend;
                        s.srcBlend = tail.src;
                        s.dstBlend = tail.dst;
                        s.alphaTest = tail.test;
                        s.alphaFunc = CMP_GREATEREQUAL;
                        // 0x6000 is 0.375, or 95.6 out of 255, so alpha 96 passes and 95 fails.
                        // The varied alphas of texels and corners put fragments on both sides.
                        s.alphaRef = 0x6000;
                        DrawTriangles(s, fast.target, tris.data(), int(tris.size()), nullptr);
                        // The copy points to the same texels, so the sampled colours are the same
                        // in both draws.
                        Texture keyed = t;
                        keyed.hasKey = true;
                        // With the low end at 255 and the high end at 0 in each channel, no colour
                        // can be in range. The key is active but kills nothing, so it affects the
                        // path and not the expected picture.
                        keyed.keyLow = 0xFFFFFF;
                        keyed.keyHigh = 0x000000;
                        s.texture = &keyed;
                        s.colorKey = true;
                        DrawTriangles(s, slow.target, tris.data(), int(tris.size()), nullptr);
                        ASSERT_EQ(fast.memory, slow.memory)
                            << int(format) << " " << filter << " " << persp << " " << tail.fog
                            << tail.blend << tail.test;
                        ASSERT_EQ(fast.depth, slow.depth);
                        // Guards against a match of two untouched targets: more than 100 pixels
                        // must have left the grey of the clear.
                        ASSERT_GT(fast.CountNot(0x808080), 100);
                    }
}

} // namespace

namespace {

// Random triangles of every kind of bad value through every state: nothing outside the target
// is touched and nothing traps (the sanitizer build checks float conversions too).
TEST(RasterBadInput, RandomTrianglesStayInsideTheTarget) {
    // A fixed seed makes each run draw the same sequence, so the round number printed on failure
    // is enough to find the case again. The sequence is shared by states and corners; adding or
    // removing one call changes all that follows it.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const float specials[] = {0.0f,
                              -0.0f,
                              1e-30f,
                              -1e-30f,
                              1e30f,
                              -1e30f,
                              1e9f,
                              -1e9f,
                              0.5f,
                              1.0f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              16.0f,
                              -3.0f,
                              7.5f};
    auto value = [&](float scale) {
        // The low two bits of this generator repeat every four calls, so one call in four picks a
        // special value. A corner takes seven calls, which moves the special from field to field;
        // a multiple of four would pin it to the same fields.
        uint32_t r = next();
        if (r % 4 == 0)
            return specials[(r >> 8) % (sizeof specials / sizeof specials[0])];
        // The other values run from -0.5 to 1.5 times the scale: value(40) gives x from -20 to 60
        // on a target 20 wide, so corners fall inside and on both sides.
        return (float((r >> 8) & 0xFFFF) / 65535.0f * 2.0f - 0.5f) * scale;
    };
    std::vector<uint32_t> texels(5 * 3, 0xFF336699);
    Texture odd;
    odd.texels = texels.data();
    odd.pitch = 5, odd.width = 5, odd.height = 3;
    odd.hasKey = true;
    // The texel 0x336699 is outside this range because its green, 0x66, is above 0x40. Turning the
    // key on thus runs the key test without emptying the draw.
    odd.keyLow = 0x000000, odd.keyHigh = 0x404040;
    for (int round = 0; round < 300; ++round) {
        Canvas c(20, 12, round % 2 ? Format::R5G6B5 : Format::X8R8G8B8);
        if (round % 5 == 0)
            c.target.clipX0 = 3, c.target.clipY0 = 2, c.target.clipX1 = 15, c.target.clipY1 = 9;
        State s;
        uint32_t r = next();
        // The enumerations are taken as starting at 1, so each pick is 1 + r % count. The fields
        // reuse overlapping bits of one number and are not independent, which is enough for
        // spreading over many states.
        s.fill = uint8_t(1 + r % 3);
        s.cull = uint8_t(1 + (r >> 2) % 3);
        s.shade = uint8_t(1 + (r >> 4) % 2);
        s.zEnable = (r >> 5) & 1;
        s.alphaBlend = (r >> 6) & 1;
        s.srcBlend = uint8_t(1 + (r >> 7) % 10);
        s.dstBlend = uint8_t(1 + (r >> 11) % 10);
        s.fog = (r >> 15) & 1;
        // The two ends are drawn separately, so the end may equal or come before the start, or be
        // infinite or NaN. The fog division has to cope with all of these.
        s.fogStart = value(10), s.fogEnd = value(10);
        s.alphaTest = (r >> 16) & 1;
        s.alphaRef = next();
        s.alphaFunc = uint8_t(1 + (r >> 17) % 8);
        s.perspective = (r >> 20) & 1;
        s.colorKey = (r >> 21) & 1;
        s.wrapU = (r >> 22) & 1;
        s.wrapV = (r >> 23) & 1;
        s.texture = (r >> 24) & 1 ? &odd : nullptr;
        s.magFilter = s.minFilter = uint8_t(1 + (r >> 25) % 2);
        s.addressU = (r >> 26) & 1 ? ADDRESS_CLAMP : ADDRESS_WRAP;
        s.colorOp = uint8_t(1 + (r >> 27) % 12);
        std::vector<Vertex> v(30);
        for (Vertex &x : v)
            x = {value(40), value(30), value(1.5f), value(2), next(), 0, value(4), value(4)};
        DrawTriangles(s, c.target, v.data(), int(v.size()), nullptr);
        // No colours are predicted here. What is checked is that the margins around the target are
        // intact, which would not reveal a write outside the clip rectangle but within the target.
        ASSERT_TRUE(c.GuardsIntact()) << round;
    }
}

} // namespace
