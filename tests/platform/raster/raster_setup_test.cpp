// Triangles set up once and filled in parts: any partition of the rows, filled in any order,
// in pieces of the draw, gives the pixels, depths and counts of one DrawTriangles call.

#include "platform/raster/raster.h"
#include "raster_canvas.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace raster;
using rastertest::Canvas;

using test::Random;

// Triangles of every size, some to clip (depth outside [0, 1], behind the eye, past the guard
// band), some bad.
std::vector<Vertex> Triangles(Random &r, int w, int h) {
    std::vector<Vertex> v;
    for (int i = 0; i < 40; ++i) {
        const float size = i % 4 == 0 ? 1.5f : (i % 4 == 1 ? 8.0f : (i % 4 == 2 ? 30.0f : 90.0f));
        const float cx = r.Range(-8.0f, float(w) + 8.0f), cy = r.Range(-8.0f, float(h) + 8.0f);
        for (int k = 0; k < 3; ++k) {
            Vertex p{cx + r.Range(-size, size),
                     cy + r.Range(-size, size),
                     r.Range(0.0f, 1.0f),
                     r.Range(0.1f, 2.0f),
                     r.Next(),
                     0,
                     r.Range(-2.0f, 2.0f),
                     r.Range(-2.0f, 2.0f)};
            if (i == 7)
                p.z = r.Range(-0.5f, 1.5f);
            if (i == 11 && k == 1)
                p.rhw = -p.rhw;
            if (i == 13 && k == 2)
                p.y = -1e6f;
            if (i == 17 && k == 0)
                p.y = std::numeric_limits<float>::quiet_NaN();
            v.push_back(p);
        }
    }
    return v;
}

TEST(RasterSetUp, FillingRowsInPartsMatchesOneDraw) {
    std::vector<uint32_t> texels(8 * 8);
    Random tr{3};
    for (uint32_t &t : texels)
        t = tr.Next();
    Texture texture;
    texture.texels = texels.data();
    texture.pitch = texture.width = texture.height = 8;
    texture.hasAlpha = true;
    struct Case {
        uint8_t fill, shade;
        bool textured, linear, blend, fog;
        uint8_t zFunc;
    };
    const Case cases[] = {
        {FILL_SOLID, SHADE_GOURAUD, false, false, false, false, CMP_LESSEQUAL},
        {FILL_SOLID, SHADE_FLAT, false, false, false, true, CMP_LESS},
        {FILL_SOLID, SHADE_GOURAUD, true, true, false, false, CMP_LESSEQUAL},
        {FILL_SOLID, SHADE_GOURAUD, true, false, true, true, CMP_ALWAYS},
        {FILL_WIREFRAME, SHADE_GOURAUD, true, true, false, false, CMP_LESSEQUAL},
        {FILL_POINT, SHADE_FLAT, true, false, true, false, CMP_LESSEQUAL},
    };
    const int W = 41, H = 53;
    Random r{77};
    for (Format format : {Format::X8R8G8B8, Format::R5G6B5})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message()
                         << "format " << int(format) << " case " << (&k - cases));
            State s;
            s.cull = CULL_NONE;
            s.fill = k.fill;
            s.shade = k.shade;
            s.zEnable = true;
            s.zFunc = k.zFunc;
            s.texture = k.textured ? &texture : nullptr;
            s.magFilter = s.minFilter = k.linear ? FILTER_LINEAR : FILTER_POINT;
            s.alphaBlend = k.blend;
            s.srcBlend = BLEND_SRCALPHA;
            s.dstBlend = BLEND_INVSRCALPHA;
            s.fog = k.fog;
            s.fogColor = 0x205080;
            s.fogEnd = 4.0f;
            s.wrapU = k.textured;
            const std::vector<Vertex> tris = Triangles(r, W, H);
            const int count = int(tris.size());
            for (bool viewport : {false, true}) {
                Canvas one(W, H, format), parts(W, H, format);
                for (Canvas *c : {&one, &parts})
                    if (viewport)
                        c->target.clipX0 = 3, c->target.clipY0 = 5, c->target.clipX1 = 37,
                        c->target.clipY1 = 50;
                Stats a, b;
                DrawTriangles(s, one.target, tris.data(), count, &a);
                // Two pieces of the draw, each filled over rows cut at random, bottom part first.
                const int split = 3 * int(r.Next() % uint32_t(count / 3));
                SetUpList lists[2];
                SetUpTriangles(s, parts.target, tris.data(), split, &lists[0], &b);
                SetUpTriangles(s, parts.target, tris.data() + split, count - split, &lists[1], &b);
                std::vector<int> cuts{0, H};
                for (int i = 0; i < 5; ++i)
                    cuts.push_back(int(r.Next() % uint32_t(H + 1)));
                std::sort(cuts.begin(), cuts.end());
                for (size_t i = cuts.size() - 1; i > 0; --i) {
                    Target band = parts.target;
                    band.clipY0 = std::max(cuts[i - 1], viewport ? 5 : 0);
                    band.clipY1 = std::min(cuts[i], viewport ? 50 : H);
                    if (!viewport)
                        band.clipX0 = 0, band.clipX1 = W;
                    if (band.clipY0 >= band.clipY1)
                        continue;
                    for (const SetUpList &list : lists)
                        FillTriangles(s, band, list, &b);
                }
                EXPECT_EQ(one.memory, parts.memory) << "viewport " << viewport;
                EXPECT_EQ(one.depth, parts.depth);
                EXPECT_EQ(a.triangles, b.triangles);
                EXPECT_EQ(a.culled, b.culled);
                EXPECT_EQ(a.pixels, b.pixels);
                EXPECT_GT(a.pixels, 0u);
                EXPECT_TRUE(parts.GuardsIntact());
            }
        }
}

// Triangles hugging a side of the clip rectangle from outside or just inside it, slivers lying
// between two rows or on one, and corners almost level (some too close for an edge's slope)
// draw the pixels, depths and counts of the scalar reference, which sets every one of them up.
TEST(RasterSetUp, TrianglesAtTheClipRectangleSidesMatchTheScalarReference) {
    const int W = 64, H = 52, X0 = 16, Y0 = 12, X1 = 48, Y1 = 40;
    struct Kind {
        const char *name;
        float xlo, xhi, ylo, yhi;
        int top; // the clip rectangle's top row
    };
    const Kind kinds[] = {
        {"left", X0 - 2.5f, X0 + 1.5f, -4.0f, H + 4.0f, Y0},
        {"right", X1 - 1.5f, X1 + 2.5f, -4.0f, H + 4.0f, Y0},
        {"top", -4.0f, W + 4.0f, Y0 - 2.5f, Y0 + 0.5f, Y0},
        {"bottom", -4.0f, W + 4.0f, Y1 - 0.5f, Y1 + 2.5f, Y0},
        {"sliver", -4.0f, W + 4.0f, 0.0f, 0.0f, Y0},
        {"level", X0 - 3.0f, X0 - 1.2f, 0.0f, 0.0f, Y0},
        {"overflow", 0.0f, 0.0f, 0.0f, 0.0f, 0},
    };
    Random r{5};
    State s;
    s.cull = CULL_NONE;
    s.zEnable = true;
    int drawn = 0;
    for (const Kind &k : kinds)
        for (int i = 0; i < (k.name[0] == 'o' ? 1 : 300); ++i) {
            const std::string kind = k.name;
            Vertex tri[3];
            const float row = std::floor(r.Range(float(Y0 - 2), float(Y1 + 2)));
            for (int c = 0; c < 3; ++c) {
                float y = r.Range(k.ylo, k.yhi);
                if (kind == "sliver") // within a fiftieth of a row of a row centre, some on it
                    y = i % 3 == c ? row : row + r.Range(-0.02f, 0.02f);
                if (kind == "level") // two corners 1e-6 apart
                    y = row + 0.3f + (c == 2 ? r.Range(-3.0f, 3.0f) : float(c) * 1e-6f);
                tri[c] = {
                    r.Range(k.xlo, k.xhi), y, r.Range(0.0f, 1.0f), 1.0f, r.Next(), 0, 0.0f, 0.0f};
            }
            // Wholly right of the rectangle, but the top edge's slope overflows (1e-40 high): row 0
            // then starts at the rectangle's left side.
            if (kind == "overflow") {
                tri[0] = {X1 + 5.0f, 0.0f, 0.5f, 1.0f, 0xFF3060A0u, 0, 0.0f, 0.0f};
                tri[1] = {X1 + 2.0f, 1e-40f, 0.5f, 1.0f, 0xFF3060A0u, 0, 0.0f, 0.0f};
                tri[2] = {X1 + 8.0f, 10.0f, 0.5f, 1.0f, 0xFF3060A0u, 0, 0.0f, 0.0f};
            }
            Canvas fast(W, H), reference(W, H);
            for (Canvas *c : {&fast, &reference})
                c->target.clipX0 = X0, c->target.clipY0 = k.top, c->target.clipX1 = X1,
                c->target.clipY1 = Y1;
            Stats a, b;
            DrawTriangles(s, fast.target, tri, 3, &a);
            UseScalarSpans(true);
            DrawTriangles(s, reference.target, tri, 3, &b);
            UseScalarSpans(false);
            ASSERT_EQ(fast.memory, reference.memory) << kind << " " << i;
            ASSERT_EQ(fast.depth, reference.depth) << kind << " " << i;
            ASSERT_EQ(a.culled, b.culled) << kind << " " << i;
            ASSERT_EQ(a.pixels, b.pixels) << kind << " " << i;
            drawn += b.pixels > 0;
        }
    EXPECT_GT(drawn, 200);
}

// Nothing to set up: no vertices, a short list, an empty clip rectangle or no target memory
// count nothing and fill nothing.
TEST(RasterSetUp, NothingToDrawCountsNothing) {
    Canvas c(8, 8);
    State s;
    const Vertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                         {8, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                         {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
    Target empty = c.target;
    empty.clipX0 = 4, empty.clipX1 = 4, empty.clipY1 = 8;
    Target none = c.target;
    none.pixels = nullptr;
    const struct {
        const Target *target;
        const Vertex *vertices;
        int count;
    } cases[] = {{&c.target, nullptr, 3}, {&c.target, v, 2}, {&empty, v, 3}, {&none, v, 3}};
    for (const auto &k : cases) {
        SetUpList list;
        Stats st;
        SetUpTriangles(s, *k.target, k.vertices, k.count, &list, &st);
        FillTriangles(s, *k.target, list, &st);
        EXPECT_TRUE(list.Empty());
        EXPECT_EQ(st.triangles, 0u);
        EXPECT_EQ(st.pixels, 0u);
    }
    EXPECT_EQ(c.CountNot(0x000000), 0);
}

// Each triangle set up alone: filling rows wholly outside its list's [Top, Bottom] draws
// nothing, and filling the rows the span covers draws all that one draw of it does.
TEST(RasterSetUp, AListsRowSpanHoldsAllItDraws) {
    const int W = 41, H = 53;
    Random r{31};
    for (uint8_t fill : {FILL_SOLID, FILL_WIREFRAME, FILL_POINT}) {
        SCOPED_TRACE(testing::Message() << "fill " << int(fill));
        State s;
        s.cull = CULL_NONE;
        s.fill = fill;
        s.zEnable = false;
        const std::vector<Vertex> tris = Triangles(r, W, H);
        int outside = 0;
        for (size_t i = 0; i + 3 <= tris.size(); i += 3) {
            Canvas one(W, H), parts(W, H);
            Stats a, b;
            DrawTriangles(s, one.target, tris.data() + i, 3, &a);
            SetUpList list;
            SetUpTriangles(s, parts.target, tris.data() + i, 3, &list, &b);
            if (list.Empty()) {
                EXPECT_EQ(a.pixels, 0u);
                continue;
            }
            EXPECT_LE(list.Top(), list.Bottom());
            const int top = std::clamp(int(std::floor(list.Top())), 0, H);
            const int bottom = std::clamp(int(std::ceil(list.Bottom())) + 1, top, H);
            const int spans[3][2] = {{0, top}, {top, bottom}, {bottom, H}};
            for (int k = 0; k < 3; ++k) {
                Target band = parts.target;
                band.clipX0 = 0, band.clipX1 = W;
                band.clipY0 = spans[k][0], band.clipY1 = spans[k][1];
                if (band.clipY0 >= band.clipY1)
                    continue;
                Stats c;
                FillTriangles(s, band, list, &c);
                if (k != 1) {
                    ++outside;
                    EXPECT_EQ(c.pixels, 0u)
                        << "triangle " << i / 3 << " rows " << band.clipY0 << "-" << band.clipY1;
                }
                b.pixels += c.pixels;
            }
            EXPECT_EQ(one.memory, parts.memory) << "triangle " << i / 3;
            EXPECT_EQ(a.pixels, b.pixels);
        }
        EXPECT_GT(outside, 10);
    }
}

} // namespace
