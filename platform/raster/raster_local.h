#pragma once
// Inside the rasteriser: the per-draw context, screen vertices and the fragment operations
// shared by the triangle, line and point fillers.

#include "platform/raster/raster.h"

#include <algorithm>
#include <cstring>

namespace raster {

// A vertex after clipping: screen position, depth, q = rhw, colour channels 0..255 and
// texture coordinates in texels (u x width, v x height).
struct ScreenVertex {
    float x, y, z, q;
    float r, g, b, a;
    float u, v;
};

// What the fragment tail reads, copied once per draw so the pixel loops keep it in registers.
enum BlendKind : uint8_t { BK_NONE, BK_ALPHA, BK_ADD, BK_MULTIPLY, BK_GENERIC };
struct Tail {
    bool alphaTest = false;
    uint8_t alphaMask = 7;
    int64_t alphaRef = 0;
    bool fog = false;
    float fogEnd = 0.0f, fogInv = 0.0f;
    int fogR = 0, fogG = 0, fogB = 0;
    uint8_t blend = BK_NONE;
    uint8_t src = BLEND_ONE, dst = BLEND_ZERO;
};
// What one DrawTriangles call decides once.
struct DrawContext {
    const State *st = nullptr;
    const Target *tg = nullptr;
    int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0; // clip rectangle, cut to the target
    bool depthOn = false;                   // z test and write possible (z enabled, buffer)
    bool depthWrite = false;
    bool textured = false;
    // texture
    const uint32_t *texels = nullptr;
    int texPitch = 0, tw = 0, th = 0;
    bool potU = false, potV = false;
    bool clampU = false, clampV = false;
    uint32_t alphaFill = 0; // or'ed into texels without alpha
    bool keyOn = false;
    int keyLo[3] = {0, 0, 0}, keyHi[3] = {0, 0, 0};
    // per-fragment
    int64_t alphaRefScaled = 0; // alphaRef x 255
    float fogInvRange = 0.0f;
    int fogR = 0, fogG = 0, fogB = 0;
    bool linearMag = false, linearMin = false;
    bool fast = false;    // textured, powers of two wrapping both ways, no key, modulate
    bool scalar = false;  // the plain scalar loops only (the reference of the vector spans)
    bool wide = false;    // AVX2 spans where the CPU has them
    bool lanes16 = false; // AVX-512 textured spans where the CPU has them
    Tail tail;
};

// Which filler a triangle takes.
using FillFn = void (*)(const DrawContext &c, const ScreenVertex &a, const ScreenVertex &b,
                        const ScreenVertex &d, const uint32_t *flat, uint64_t *pixels);
FillFn SelectFill(const DrawContext &c, bool bilinear);
void DrawLine(const DrawContext &c, const ScreenVertex &a, const ScreenVertex &b,
              const uint32_t *flat, bool bilinear, uint64_t *pixels);
void DrawPoint(const DrawContext &c, const ScreenVertex &a, const uint32_t *flat, bool bilinear,
               uint64_t *pixels);

// ---- small helpers ----

inline int Div255(int x) { return (x + 127) / 255; }
inline int Clamp255(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }
// Div255(a x fa + b x fb) in 64 bits: channels far out of range (from a NaN colour) multiplied
// together overflow 32; in range the value is the same.
inline int Mix255(int a, int fa, int b, int fb) {
    return int((int64_t(a) * fa + int64_t(b) * fb + 127) / 255);
}

// Float to int conversions that never overflow: the value is first cut to +-2^30.
inline float CutRange(float x) {
    if (!(x > -1073741824.0f))
        return -1073741824.0f;
    if (!(x < 1073741824.0f))
        return 1073741824.0f;
    return x;
}
inline int FloorToInt(float x) {
    x = CutRange(x);
    int i = static_cast<int>(x);
    return i - (x < static_cast<float>(i) ? 1 : 0);
}
inline int CeilToInt(float x) {
    x = CutRange(x);
    int i = static_cast<int>(x);
    return i + (x > static_cast<float>(i) ? 1 : 0);
}

// ---- target pixels ----

template <Format F> struct PixelIo;
template <> struct PixelIo<Format::R5G6B5> {
    static constexpr int Size = 2;
    static uint32_t Read(const uint8_t *p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) |
               (b << 3 | b >> 2);
    }
    static void Write(uint8_t *p, int r, int g, int b) {
        // Unsigned shifts: a channel out of 0..255 (from a NaN plane) keeps the same low bits.
        uint16_t v = static_cast<uint16_t>(((uint32_t(r) >> 3) << 11) | ((uint32_t(g) >> 2) << 5) |
                                           (uint32_t(b) >> 3));
        std::memcpy(p, &v, 2);
    }
};
template <> struct PixelIo<Format::X8R8G8B8> {
    static constexpr int Size = 4;
    static uint32_t Read(const uint8_t *p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v | 0xFF000000u;
    }
    static void Write(uint8_t *p, int r, int g, int b) {
        uint32_t v = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        std::memcpy(p, &v, 4);
    }
};

// ---- texture sampling ----

inline int WrapIndex(int i, int size, bool pot, bool clamp) {
    if (clamp)
        return i < 0 ? 0 : (i >= size ? size - 1 : i);
    if (pot)
        return i & (size - 1);
    int m = i % size;
    return m < 0 ? m + size : m;
}
inline uint32_t Texel(const DrawContext &c, int x, int y) {
    x = WrapIndex(x, c.tw, c.potU, c.clampU);
    y = WrapIndex(y, c.th, c.potV, c.clampV);
    return c.texels[static_cast<size_t>(y) * c.texPitch + x] | c.alphaFill;
}
// Per-channel lerp of two packed colours by f/256 (f in 0..256).
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
    uint32_t g = 256 - f;
    uint32_t rb = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    uint32_t ag = (((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}
inline bool Keyed(const DrawContext &c, uint32_t t) {
    int r = (t >> 16) & 255, g = (t >> 8) & 255, b = t & 255;
    return r >= c.keyLo[0] && r <= c.keyHi[0] && g >= c.keyLo[1] && g <= c.keyHi[1] &&
           b >= c.keyLo[2] && b <= c.keyHi[2];
}
// Texture coordinates far outside the texture lose precision but never overflow.
// A NaN goes to the top end, as the vector span's min and max take it.
inline float CutTexel(float t) {
    if (!(t < 4000000.0f))
        return 4000000.0f;
    if (!(t > -4000000.0f))
        return -4000000.0f;
    return t;
}
// Samples at (u, v) in texels; false when the colour key kills the fragment. The key is
// tested on the texel under the sample point, whatever the filter.
inline bool Sample(const DrawContext &c, bool bilinear, float u, float v, uint32_t *out) {
    u = CutTexel(u);
    v = CutTexel(v);
    if (!bilinear) {
        uint32_t t = Texel(c, FloorToInt(u), FloorToInt(v));
        if (c.keyOn && Keyed(c, t))
            return false;
        *out = t;
        return true;
    }
    int fx = FloorToInt(u * 256.0f - 128.0f);
    int fy = FloorToInt(v * 256.0f - 128.0f);
    int x0 = fx >> 8, y0 = fy >> 8;
    uint32_t ax = fx & 255, ay = fy & 255;
    uint32_t t00 = Texel(c, x0, y0), t10 = Texel(c, x0 + 1, y0);
    uint32_t t01 = Texel(c, x0, y0 + 1), t11 = Texel(c, x0 + 1, y0 + 1);
    if (c.keyOn) {
        uint32_t nx = ax >= 128, ny = ay >= 128;
        uint32_t n = ny ? (nx ? t11 : t01) : (nx ? t10 : t00);
        if (Keyed(c, n))
            return false;
    }
    *out = Lerp(Lerp(t00, t10, ax), Lerp(t01, t11, ax), ay);
    return true;
}

// ---- the colour pipeline after sampling ----

struct Rgba {
    int r, g, b, a;
};
inline Rgba Unpack(uint32_t c) {
    return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255), int(c >> 24)};
}

inline int Arg(uint8_t which, int tex, int diff) { return which == TA_TEXTURE ? tex : diff; }
inline int Op(uint8_t op, int a1, int a2, int tex, int diff, int diffAlpha) {
    switch (op) {
    case TOP_DISABLE:
        return diff;
    case TOP_SELECTARG1:
        return a1;
    case TOP_SELECTARG2:
        return a2;
    case TOP_ADD:
        return a1 + a2 > 255 ? 255 : a1 + a2;
    case TOP_BLENDDIFFUSEALPHA:
        return Mix255(a1, diffAlpha, a2, 255 - diffAlpha);
    default:
        return Mix255(a1, a2, 0, 0);
    }
}
// Stage 0: texel and diffuse give the fragment colour.
inline Rgba Combine(const State &s, uint32_t texel, const Rgba &d) {
    Rgba t = Unpack(texel), o;
    o.r = Op(s.colorOp, Arg(s.colorArg1, t.r, d.r), Arg(s.colorArg2, t.r, d.r), t.r, d.r, d.a);
    o.g = Op(s.colorOp, Arg(s.colorArg1, t.g, d.g), Arg(s.colorArg2, t.g, d.g), t.g, d.g, d.a);
    o.b = Op(s.colorOp, Arg(s.colorArg1, t.b, d.b), Arg(s.colorArg2, t.b, d.b), t.b, d.b, d.a);
    o.a = Op(s.alphaOp, Arg(s.alphaArg1, t.a, d.a), Arg(s.alphaArg2, t.a, d.a), t.a, d.a, d.a);
    return o;
}

inline int Factor(uint8_t f, int channel, const Rgba &s, const Rgba &d, int sc, int dc) {
    switch (f) {
    case BLEND_ZERO:
        return 0;
    case BLEND_ONE:
        return 255;
    case BLEND_SRCCOLOR:
        return sc;
    case BLEND_INVSRCCOLOR:
        return 255 - sc;
    case BLEND_SRCALPHA:
        return s.a;
    case BLEND_INVSRCALPHA:
        return 255 - s.a;
    case BLEND_DESTALPHA:
        return d.a;
    case BLEND_INVDESTALPHA:
        return 255 - d.a;
    case BLEND_DESTCOLOR:
        return dc;
    case BLEND_INVDESTCOLOR:
        return 255 - dc;
    default:
        return channel;
    }
}
inline int BlendChannel(const State &st, const Rgba &s, const Rgba &d, int sc, int dc) {
    const int v = Mix255(sc, Factor(st.srcBlend, 255, s, d, sc, dc), dc,
                         Factor(st.dstBlend, 0, s, d, sc, dc));
    return v > 255 ? 255 : v;
}

Tail MakeTail(const DrawContext &c);

// Compare functions as masks of (less, equal, greater): the platform numbers minus one.
inline uint8_t CompareMask(uint8_t func) { return func >= 1 && func <= 8 ? uint8_t(func - 1) : 7; }
inline bool MaskCompare(uint8_t mask, float a, float b) {
    int bits = (a < b ? 1 : 0) | (a == b ? 2 : 0) | (a > b ? 4 : 0);
    return (mask & bits) != 0 || mask == 7;
}
inline bool MaskCompareInt(uint8_t mask, int64_t a, int64_t b) {
    int bits = a < b ? 1 : (a == b ? 2 : 4);
    return (mask & bits) != 0;
}

// Alpha test, fog, blend and write of one fragment whose colour is known. w is the eye depth
// for fog. False when the alpha test kills it.
template <Format F>
__attribute__((always_inline)) inline bool Finish(const Tail &t, const State &st, uint8_t *px,
                                                  Rgba o, float w) {
    if (t.alphaTest && !MaskCompareInt(t.alphaMask, int64_t(o.a) * 65536, t.alphaRef))
        return false;
    if (t.fog) {
        float f = (t.fogEnd - w) * t.fogInv;
        if (!(f > 0.0f))
            f = 0.0f;
        if (f > 1.0f)
            f = 1.0f;
        int fi = static_cast<int>(f * 255.0f + 0.5f);
        o.r = Mix255(o.r, fi, t.fogR, 255 - fi);
        o.g = Mix255(o.g, fi, t.fogG, 255 - fi);
        o.b = Mix255(o.b, fi, t.fogB, 255 - fi);
    }
    if (t.blend != BK_NONE) {
        Rgba d = Unpack(PixelIo<F>::Read(px));
        switch (t.blend) {
        case BK_ALPHA:
            o.r = Mix255(o.r, o.a, d.r, 255 - o.a);
            o.g = Mix255(o.g, o.a, d.g, 255 - o.a);
            o.b = Mix255(o.b, o.a, d.b, 255 - o.a);
            break;
        case BK_ADD:
            o.r = std::min(o.r + d.r, 255);
            o.g = std::min(o.g + d.g, 255);
            o.b = std::min(o.b + d.b, 255);
            break;
        case BK_MULTIPLY:
            o.r = Mix255(o.r, d.r, 0, 0);
            o.g = Mix255(o.g, d.g, 0, 0);
            o.b = Mix255(o.b, d.b, 0, 0);
            break;
        default:
            o.r = BlendChannel(st, o, d, o.r, d.r);
            o.g = BlendChannel(st, o, d, o.g, d.g);
            o.b = BlendChannel(st, o, d, o.b, d.b);
            break;
        }
    }
    PixelIo<F>::Write(px, o.r, o.g, o.b);
    return true;
}

} // namespace raster
