// Rasteriser fill rate and triangle rate at 640 x 480, 32-bit. Items are pixels drawn.
//
// The full-screen bilinear and blended quads against Mesa's llvmpipe (22.3, LP_NUM_THREADS=0)
// drawing the same quad on one thread (same size, bilinear filter, texture times colour, depth
// test or source-alpha blend), medians of five runs each, one core of an AMD EPYC with 15 at a
// load of about 5: llvmpipe 139 Mpixels/s bilinear and 128 blended. With AVX2 spans
// (BilinearAtWidth/8, AlphaBlendedAtWidth/8) 419 and 383, 3.0 times llvmpipe; with AVX-512
// (/16, the default where the CPU has it) 763 and 743, 5.5 and 5.8 times; the SSE2 baseline (/4)
// 149 and 132, 1.1 and 1.0 times. A busy host brings every figure down by up to a fifth.

#include "platform/raster/raster.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace raster;

constexpr int W = 640, H = 480;

struct Screen {
    std::vector<uint32_t> colour = std::vector<uint32_t>(size_t(W) * H);
    std::vector<float> depth = std::vector<float>(size_t(W) * H, 1.0f);
    Target target;
    Screen() {
        target.pixels = reinterpret_cast<uint8_t *>(colour.data());
        target.pitch = W * 4;
        target.width = W;
        target.height = H;
        target.depth = depth.data();
        target.depthPitch = W;
    }
};

// The screen tiled with quads of the given size (0: one quad over the whole screen), two
// triangles each, texture across each quad, w growing from left to right so that perspective
// has work to do.
std::vector<Vertex> Tiles(int size, float z) {
    const int sx = size > 0 ? size : W, sy = size > 0 ? size : H;
    std::vector<Vertex> v;
    for (int y = 0; y < H; y += sy)
        for (int x = 0; x < W; x += sx) {
            float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f, x1 = x0 + sx, y1 = y0 + sy;
            float q0 = 1.0f / (1.0f + x0 / W), q1 = 1.0f / (1.0f + x1 / W);
            Vertex a{x0, y0, z, q0, 0xFFFF8040, 0, 0, 0}, b{x1, y0, z, q1, 0xFF40FF80, 0, 1, 0};
            Vertex c{x0, y1, z, q0, 0xFF8040FF, 0, 0, 1}, d{x1, y1, z, q1, 0xFFFFFFFF, 0, 1, 1};
            v.insert(v.end(), {a, b, c, b, d, c});
        }
    return v;
}

struct Checker {
    std::vector<uint32_t> texels = std::vector<uint32_t>(64 * 64);
    Texture t;
    Checker() {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                texels[y * 64 + x] = ((x ^ y) & 8) ? 0xFFFFFFFF : 0xFF204060;
        t.texels = texels.data();
        t.pitch = t.width = t.height = 64;
    }
};

void Run(benchmark::State &bs, const State &s, int tile, bool clearDepth) {
    Screen screen;
    std::vector<Vertex> v = Tiles(tile, 0.5f);
    uint64_t pixels = 0;
    for (auto _ : bs) {
        if (clearDepth)
            Clear(screen.target, 0, 0, W, H, false, 0, true, 1.0f);
        Stats st;
        DrawTriangles(s, screen.target, v.data(), int(v.size()), &st);
        pixels += st.pixels;
        benchmark::ClobberMemory();
    }
    bs.SetItemsProcessed(int64_t(pixels));
    bs.counters["triangles/s"] =
        benchmark::Counter(double(v.size() / 3) * bs.iterations(), benchmark::Counter::kIsRate);
}

// The engine's usual textured state: texture times diffuse in colour and alpha, depth on.
State Textured(const Texture &t, bool bilinear) {
    State s;
    s.zEnable = true;
    s.texture = &t;
    s.alphaOp = TOP_MODULATE;
    if (bilinear)
        s.magFilter = s.minFilter = FILTER_LINEAR;
    return s;
}

void FlatZ(benchmark::State &bs) {
    State s;
    s.shade = SHADE_FLAT;
    s.zEnable = true;
    Run(bs, s, int(bs.range(0)), true);
}

void GouraudZ(benchmark::State &bs) {
    State s;
    s.zEnable = true;
    Run(bs, s, int(bs.range(0)), true);
}

void GouraudBilinearPerspectiveZ(benchmark::State &bs) {
    Checker tex;
    Run(bs, Textured(tex.t, true), int(bs.range(0)), true);
}

void PointPerspectiveZ(benchmark::State &bs) {
    Checker tex;
    Run(bs, Textured(tex.t, false), int(bs.range(0)), true);
}

// The textured state blended by the source's alpha, depth off.
State Blended(const Texture &t) {
    State s = Textured(t, true);
    s.zEnable = false;
    s.alphaBlend = true;
    s.srcBlend = BLEND_SRCALPHA;
    s.dstBlend = BLEND_INVSRCALPHA;
    return s;
}

void AlphaBlended(benchmark::State &bs) {
    Checker tex;
    Run(bs, Blended(tex.t), int(bs.range(0)), false);
}

// One full-screen quad with the spans capped at a width (argument: 4, 8 or 16 pixels a group),
// as a CPU without the wider instructions draws it; skipped where the CPU has no such width.
void AtWidth(benchmark::State &bs, const State &s, bool clearDepth) {
    const int lanes = int(bs.range(0));
    if (UseSpanLanes(lanes) == lanes)
        Run(bs, s, 0, clearDepth);
    else
        bs.SkipWithError("the CPU has no spans this wide");
    UseSpanLanes(16);
}

void BilinearAtWidth(benchmark::State &bs) {
    Checker tex;
    AtWidth(bs, Textured(tex.t, true), true);
}

void AlphaBlendedAtWidth(benchmark::State &bs) {
    Checker tex;
    AtWidth(bs, Blended(tex.t), false);
}

// About 20 pixels per triangle: 6 x 6 quads.
void SmallTriangles(benchmark::State &bs) {
    Checker tex;
    Run(bs, Textured(tex.t, true), 6, true);
}

// Argument: the quad size in pixels, 0 for full-screen quads.
BENCHMARK(FlatZ)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(GouraudZ)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(GouraudBilinearPerspectiveZ)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(PointPerspectiveZ)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(AlphaBlended)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BilinearAtWidth)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(AlphaBlendedAtWidth)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
