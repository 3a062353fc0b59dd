#pragma once
// A small render target for the rasteriser tests, with guard bytes around the pixels so that
// a write outside the target shows.

#include "platform/raster/raster.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace rastertest {

constexpr uint8_t Guard = 0xA5;
constexpr int Margin = 64; // bytes before and after each row, rows above and below

struct Canvas {
    int width, height;
    raster::Format format;
    int bpp, pitch;
    std::vector<uint8_t> memory;
    std::vector<float> depth;
    raster::Target target;

    Canvas(int w, int h, raster::Format f = raster::Format::X8R8G8B8)
        : width(w), height(h), format(f), bpp(raster::BytesPerPixel(f)),
          pitch(w * bpp + 2 * Margin), memory(static_cast<size_t>(pitch) * (h + 2), Guard),
          depth(static_cast<size_t>(w) * h, 1.0f) {
        target.pixels = memory.data() + pitch + Margin;
        target.pitch = pitch;
        target.width = w;
        target.height = h;
        target.format = f;
        target.depth = depth.data();
        target.depthPitch = w;
        raster::Clear(target, 0, 0, w, h, true, 0xFF000000u, true, 1.0f);
    }
    uint32_t At(int x, int y) const {
        const uint8_t *p = target.pixels + static_cast<size_t>(y) * pitch + x * bpp;
        uint32_t v = 0;
        std::memcpy(&v, p, bpp);
        return raster::UnpackPixel(format, v) & 0xFFFFFF;
    }
    float Depth(int x, int y) const { return depth[static_cast<size_t>(y) * width + x]; }
    // True when every byte outside the pixels still holds the guard value.
    bool GuardsIntact() const {
        for (int y = 0; y < height + 2; ++y)
            for (int x = 0; x < pitch; ++x) {
                bool inside = y >= 1 && y <= height && x >= Margin && x < Margin + width * bpp;
                if (!inside && memory[static_cast<size_t>(y) * pitch + x] != Guard)
                    return false;
            }
        return true;
    }
    int CountNot(uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += At(x, y) != colour;
        return n;
    }
};

inline raster::Vertex V(float x, float y, uint32_t c = 0xFFFFFFFF, float z = 0.5f, float rhw = 1.0f,
                        float u = 0.0f, float v = 0.0f) {
    return {x, y, z, rhw, c, 0, u, v};
}

} // namespace rastertest
