#pragma once
// Inside the rasteriser: what the textured fast spans of raster_fill.cpp and raster_tex.cpp
// share.

#include "platform/raster/raster_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster {

// The running depth sum z, z + dz, (z + dz) + dz, ... of a span's n + 1 pixels as z + k x step
// with the same bits: true when every value and every exact sum on the way stays inside one
// binade of positive normal floats and dz lies no halfway between two steps of it (then each
// sum rounds by the same amount). False otherwise: the sum must be run pixel by pixel.
bool DepthSteps(float z, float dz, int n, float *step);

// What DepthSteps works out for one exponent of z and one dz, kept across a triangle's spans.
struct DepthStepMemo {
    int e = -1;
    float dz = 0.0f;
    bool ok = false;
    double lo = 0.0, d = 0.0, adz = 0.0;
};

#if defined(__SSE2__)
// What the vector span reads, fixed per triangle.
struct FastSpanState {
    const uint32_t *texels;
    size_t texPitch;
    uint32_t wm, hm, alphaFill;
    bool alphaModulate, depthTest, depthLessEqual, depthWrite, plainTail;
    uint8_t depthMask;
    int pitchShift; // log2 of the texel pitch, -1 when it is not a power of two
    uint8_t groups; // which FastGroups takes the span's whole groups of four (GROUPS_NONE: none)
    mutable DepthStepMemo depthMemo{};
};

// Spans whose groups of four pixels go through FastGroups: a 32-bit target, a texel pitch that is
// a power of two, no alpha test or fog, no blend or the alpha blend, depth off or less-or-equal.
enum FastGroupKind : uint8_t {
    GROUPS_NONE,
    GROUPS_PLAIN,
    GROUPS_DEPTH,
    GROUPS_BLEND,
    GROUPS_DEPTH_BLEND
};

// One span of a fast textured triangle: n pixels from px (and dp, null without depth) and the
// values of its first pixel; colour holds blue, green, red and alpha in 16.16 fixed point.
struct TexRow {
    uint8_t *px;
    float *dp;
    int n;
    float z, q, u, v;
    __m128i colour, colourStep;
};

// A triangle's steps along a row, which all its spans share, and their products
// (k + lane) x step for the first groups of sixteen pixels, built as the spans reach them.
constexpr int STEP_GROUPS = 8;
struct TexSteps {
    float dz, dq, du, dv;
    int built = 0;  // groups of u, v and q products built
    int zBuilt = 0; // groups of depth products built, for the depth step zKey
    float zKey = 0.0f;
    float u[STEP_GROUPS][16], v[STEP_GROUPS][16], q[STEP_GROUPS][16], z[STEP_GROUPS][16];
    TexSteps(float dz, float dq, float du, float dv) : dz(dz), dq(dq), du(du), dv(dv) {}
};

// Whole spans (count of them, of different rows of one triangle, each at least eight pixels)
// sixteen pixels a group (AVX-512) or eight (AVX2); returns the pixels written. The same
// arithmetic as the scalar loop pixel by pixel.
using TexSpanFn = uint64_t (*)(const FastSpanState &fs, TexSteps &steps, const TexRow *rows,
                               int count);
// The span for a groups kind other than GROUPS_NONE; null where the build has no AVX-512 code.
TexSpanFn SelectTexSpan16(bool bilinear, bool perspective, uint8_t groups);
// The same eight pixels a group, for CPUs with AVX2; null where the build has no AVX2 code.
TexSpanFn SelectTexSpan8(bool bilinear, bool perspective, uint8_t groups);
#endif

// True when the CPU runs the sixteen-lane spans.
bool CpuHasTexSpan16();

} // namespace raster
