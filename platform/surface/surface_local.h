#pragma once
// Inside the surface layer: pixel reading, writing and conversion by format masks.

#include "platform/surface/surface.h"

#include <cstring>

namespace surface {

// A pixel format taken apart: bytes per pixel, and per channel (red, green, blue, alpha) its
// mask, the position of its lowest bit and its bit count.
struct FormatInfo {
    int bytes = 0;
    bool indexed = false;
    uint32_t mask[4] = {0, 0, 0, 0};
    int shift[4] = {0, 0, 0, 0};
    int bits[4] = {0, 0, 0, 0};
};
FormatInfo Analyse(const DDPIXELFORMAT &pf);

inline uint32_t ReadRaw(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}
inline void WriteRaw(uint8_t *p, int bytes, uint32_t v) {
    switch (bytes) {
    case 1:
        p[0] = uint8_t(v);
        break;
    case 2:
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
        break;
    case 3:
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        break;
    default:
        std::memcpy(p, &v, 4);
        break;
    }
}

// Raw pixel to 0xAARRGGBB (channels widened by repeating their bits; no alpha reads 0xFF;
// indexed pixels through the palette, or grey without one).
uint32_t RawToArgb(const FormatInfo &f, uint32_t raw, const PALETTEENTRY *palette);
// 0xAARRGGBB to a raw pixel (each channel keeps its top bits). Not for indexed formats.
uint32_t ArgbToRaw(const FormatInfo &f, uint32_t argb);
// True when every colour channel of raw lies within the key's channels (inclusive).
bool InKey(const FormatInfo &f, uint32_t raw, const DDCOLORKEY &key);

} // namespace surface
