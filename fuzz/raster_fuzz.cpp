// Feeds arbitrary bytes to the rasteriser as a target, a state, a texture and triangles. The
// colour, depth and texture memory are allocated to their exact sizes, so any read or write
// outside them (a vector group past a span's end, a texel past the texture) shows. The same
// triangles set up once and filled in bands of rows must leave the same memory.
#include "platform/raster/raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | Byte();
        return w;
    }
    // Mostly a value in [lo, hi], sometimes one far beyond it, sometimes any float at all
    // (NaN, infinity, subnormal, huge).
    float Value(float lo, float hi) {
        const uint8_t how = Byte();
        if (how < 32) {
            const uint32_t w = Word();
            float f;
            std::memcpy(&f, &w, 4);
            return f;
        }
        const float t = float(uint16_t(Byte()) << 8 | Byte()) / 65535.0f;
        const float v = lo + (hi - lo) * t;
        return how < 64 ? (v - 0.5f * (lo + hi)) * 1000.0f : v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in{data, size};
    const int width = 1 + in.Byte() % 48, height = 1 + in.Byte() % 40;
    const uint8_t shape = in.Byte();
    const raster::Format format = shape & 1 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8;
    const int bpp = raster::BytesPerPixel(format);
    std::vector<uint8_t> pixels(size_t(width) * height * bpp);
    std::vector<float> depth(shape & 2 ? 0 : size_t(width) * height, 1.0f);
    raster::Target target;
    target.pixels = pixels.data();
    target.pitch = width * bpp;
    target.width = width;
    target.height = height;
    target.format = format;
    target.depth = depth.empty() ? nullptr : depth.data();
    target.depthPitch = width;
    if (shape & 4) {
        target.clipX0 = in.Byte() % 64 - 8, target.clipY0 = in.Byte() % 64 - 8;
        target.clipX1 = in.Byte() % 64 - 8, target.clipY1 = in.Byte() % 64 - 8;
    }

    // Up to 128 texels wide (the sixteen-lane spans take rows wider than 32 a window at a time),
    // rows maybe longer than the texture is wide; the last row ends at the buffer's end.
    const uint8_t texSize = in.Byte();
    const int tw = texSize & 0x80 ? 1 << (texSize % 8) : 1 + texSize % 20, th = 1 + in.Byte() % 20;
    const int texPitch = tw + (texSize & 0x40 ? in.Byte() % 8 : 0);
    std::vector<uint32_t> texels(size_t(texPitch) * (th - 1) + size_t(tw));
    for (uint32_t &t : texels)
        t = in.Byte() * 0x01010101u ^ 0x00FF8040u;
    raster::Texture texture;
    texture.texels = texels.data();
    texture.pitch = texPitch;
    texture.width = tw;
    texture.height = th;
    texture.hasAlpha = in.Byte() & 1;
    texture.hasKey = in.Byte() & 1;
    texture.keyLow = 0x202020, texture.keyHigh = 0x808080;

    raster::State s;
    const uint32_t r = in.Word(), q = in.Word();
    s.fill = uint8_t(1 + r % 3);
    s.cull = uint8_t(1 + (r >> 2) % 3);
    s.shade = uint8_t(1 + (r >> 4) % 2);
    s.zEnable = (r >> 5) & 1;
    s.zWrite = (r >> 6) & 1;
    s.zFunc = uint8_t(1 + (r >> 7) % 8);
    s.alphaBlend = (r >> 10) & 1;
    s.srcBlend = uint8_t(1 + (r >> 11) % 10);
    s.dstBlend = uint8_t(1 + (r >> 15) % 10);
    s.alphaTest = (r >> 19) & 1;
    s.alphaFunc = uint8_t(1 + (r >> 20) % 8);
    s.fog = (r >> 23) & 1;
    s.perspective = (r >> 24) & 1;
    s.colorKey = (r >> 25) & 1;
    s.wrapU = (r >> 26) & 1;
    s.wrapV = (r >> 27) & 1;
    s.texture = (r >> 28) & 1 ? &texture : nullptr;
    s.magFilter = uint8_t(1 + (q & 1));
    s.minFilter = uint8_t(1 + ((q >> 1) & 1));
    s.addressU = (q >> 2) & 1 ? raster::ADDRESS_CLAMP : raster::ADDRESS_WRAP;
    s.addressV = (q >> 3) & 1 ? raster::ADDRESS_CLAMP : raster::ADDRESS_WRAP;
    const uint8_t ops[] = {raster::TOP_DISABLE,    raster::TOP_SELECTARG1,
                           raster::TOP_SELECTARG2, raster::TOP_MODULATE,
                           raster::TOP_ADD,        raster::TOP_BLENDDIFFUSEALPHA};
    s.colorOp = ops[(q >> 4) % 6];
    s.alphaOp = ops[(q >> 8) % 6];
    s.alphaRef = in.Word();
    s.fogColor = in.Word();
    s.fogStart = in.Value(0.0f, 4.0f);
    s.fogEnd = in.Value(0.0f, 8.0f);

    // Vector width: 4, 8 or 16 lanes as far as the CPU has them, or the scalar loops.
    const uint8_t lanes = in.Byte();
    raster::UseSpanLanes(4 << (lanes % 3));
    raster::UseScalarSpans(lanes & 0x80);

    std::vector<raster::Vertex> v;
    while (in.at < in.size && v.size() < 60) {
        raster::Vertex x{};
        x.x = in.Value(-16.0f, float(width) + 16.0f);
        x.y = in.Value(-16.0f, float(height) + 16.0f);
        x.z = in.Value(-0.1f, 1.1f);
        x.rhw = in.Value(0.05f, 2.0f);
        x.diffuse = in.Word();
        x.u = in.Value(-4.0f, 4.0f);
        x.v = in.Value(-4.0f, 4.0f);
        v.push_back(x);
    }
    // The same triangles set up once and filled in up to three bands of rows, into memory as
    // it was, must give the same memory and counts.
    std::vector<uint8_t> pixels2(pixels);
    std::vector<float> depth2(depth);
    raster::Target target2 = target;
    target2.pixels = pixels2.data();
    target2.depth = depth2.empty() ? nullptr : depth2.data();
    const int cut1 = in.Byte() % (height + 1), cut2 = in.Byte() % (height + 1);
    raster::Stats stats, stats2;
    raster::DrawTriangles(s, target, v.data(), int(v.size()), &stats);
    raster::SetUpList list;
    raster::SetUpTriangles(s, target2, v.data(), int(v.size()), &list, &stats2);
    const bool whole = !target.clipX0 && !target.clipY0 && !target.clipX1 && !target.clipY1;
    const int top = whole ? 0 : target.clipY0, bottom = whole ? height : target.clipY1;
    const int cuts[4] = {top, std::max(top, std::min(cut1, cut2)),
                         std::min(bottom, std::max(cut1, cut2)), bottom};
    for (int i = 0; i < 3; ++i) {
        raster::Target band = target2;
        if (whole)
            band.clipX0 = 0, band.clipX1 = width;
        band.clipY0 = i ? std::max(cuts[i], top) : top;
        band.clipY1 = i < 2 ? std::min(cuts[i + 1], bottom) : bottom;
        // Bands wholly outside the list's rows are left out, as the band threads leave them.
        if (band.clipY0 < band.clipY1 &&
            !(list.Bottom() < float(band.clipY0) || list.Top() > float(band.clipY1)))
            raster::FillTriangles(s, band, list, &stats2);
    }
    if (pixels != pixels2 ||
        (!depth.empty() &&
         std::memcmp(depth.data(), depth2.data(), depth.size() * sizeof(float)) != 0) ||
        stats.triangles != stats2.triangles || stats.culled != stats2.culled ||
        stats.pixels != stats2.pixels)
        __builtin_trap();
    raster::UseScalarSpans(false);
    raster::UseSpanLanes(16);
    return 0;
}
