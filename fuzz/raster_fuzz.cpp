// Feeds arbitrary states, targets, textures and triangles to the rasteriser. Every buffer is
// allocated to its exact size, so a read or write outside the target, its depth buffer or the
// texture shows under the address sanitizer.
#include "platform/raster/raster.h"

#include <cstring>
#include <vector>

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Mostly a value in [lo, lo + span) in 1/64 steps, sometimes any float at all (NaN,
    // infinities, huge guard-band coordinates).
    float Value(float lo, float span) {
        const uint8_t mode = Byte();
        if (mode >= 0xF0)
            return Float();
        const int steps = int(Byte()) | int(Byte()) << 8;
        return lo + span * float(steps) / 65536.0f;
    }
};

// Sizes of one to 128 texels or pixels, powers of two more often than not.
int Size(uint8_t b) { return b & 0x80 ? 1 + (b & 0x7F) : 1 << (b % 8); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in{data, size};
    const raster::Format format = in.Byte() & 1 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8;
    const int width = Size(in.Byte()), height = Size(in.Byte()) % 64 + 1;
    const int bpp = raster::BytesPerPixel(format), pitch = width * bpp + in.Byte() % 8;
    // The last row ends at the buffer's end: no slack after the last pixel.
    std::vector<uint8_t> pixels(size_t(pitch) * (height - 1) + size_t(width) * bpp);
    std::vector<float> depth(size_t(width) * height, 1.0f);
    raster::Target target;
    target.pixels = pixels.data();
    target.pitch = pitch;
    target.width = width;
    target.height = height;
    target.format = format;
    target.depth = in.Byte() & 1 ? depth.data() : nullptr;
    target.depthPitch = width;

    const int tw = Size(in.Byte()), th = Size(in.Byte());
    const int tpitch = tw + (in.Byte() & 1 ? 0 : Size(in.Byte()));
    std::vector<uint32_t> texels(size_t(tpitch) * (th - 1) + size_t(tw));
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i) * 2654435761u;
    raster::Texture texture;
    texture.texels = texels.data();
    texture.pitch = tpitch;
    texture.width = tw;
    texture.height = th;
    texture.hasAlpha = in.Byte() & 1;
    texture.hasKey = in.Byte() & 1;
    texture.keyLow = 0x202020;
    texture.keyHigh = 0x808080;

    raster::State s;
    s.cull = in.Byte() % 4;
    s.fill = in.Byte() % 4;
    s.shade = in.Byte() % 3;
    s.zEnable = in.Byte() & 1;
    s.zWrite = in.Byte() & 1;
    s.zFunc = in.Byte() % 10;
    s.alphaBlend = in.Byte() & 1;
    s.srcBlend = in.Byte() % 12;
    s.dstBlend = in.Byte() % 12;
    s.alphaTest = in.Byte() & 1;
    s.alphaFunc = in.Byte() % 10;
    s.alphaRef = uint32_t(in.Byte()) << 9;
    s.fog = in.Byte() & 1;
    s.fogColor = 0x336699;
    s.fogStart = in.Value(0.0f, 4.0f);
    s.fogEnd = in.Value(0.0f, 8.0f);
    s.perspective = in.Byte() & 1;
    s.colorKey = in.Byte() & 1;
    s.wrapU = in.Byte() & 1;
    s.wrapV = in.Byte() & 1;
    s.texture = in.Byte() & 1 ? &texture : nullptr;
    s.colorOp = in.Byte() % 14;
    s.colorArg1 = in.Byte() % 3;
    s.colorArg2 = in.Byte() % 3;
    s.alphaOp = in.Byte() % 14;
    s.alphaArg1 = in.Byte() % 3;
    s.alphaArg2 = in.Byte() % 3;
    s.magFilter = in.Byte() % 3;
    s.minFilter = in.Byte() % 3;
    s.addressU = in.Byte() % 4;
    s.addressV = in.Byte() % 4;

    std::vector<raster::Vertex> vertices;
    while (in.at < in.size && vertices.size() < 96) {
        raster::Vertex v;
        v.x = in.Value(-16.0f, float(width) + 32.0f);
        v.y = in.Value(-16.0f, float(height) + 32.0f);
        v.z = in.Value(-0.25f, 1.5f);
        v.rhw = in.Value(-0.5f, 4.0f);
        v.diffuse = uint32_t(in.Byte()) * 0x01010101u ^ uint32_t(in.Byte()) << 8;
        v.specular = 0;
        v.u = in.Value(-4.0f, 8.0f);
        v.v = in.Value(-4.0f, 8.0f);
        vertices.push_back(v);
    }
    raster::Stats stats;
    raster::DrawTriangles(s, target, vertices.data(), int(vertices.size()), &stats);
    return 0;
}
