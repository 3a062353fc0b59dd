// Triangle set-up: validation, cylindrical wrapping, clipping, culling, and the choice of
// filler; plus clears and pixel packing.

#include "platform/raster/raster_local.h"
#include "platform/raster/raster_tex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster {

int BytesPerPixel(Format format) { return format == Format::R5G6B5 ? 2 : 4; }

uint32_t PackPixel(Format format, uint32_t argb) {
    if (format == Format::R5G6B5) {
        uint32_t r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    }
    if (format == Format::X8R8G8B8)
        return argb | 0xFF000000u;
    return argb;
}

uint32_t UnpackPixel(Format format, uint32_t pixel) {
    if (format == Format::R5G6B5) {
        uint8_t bytes[2] = {uint8_t(pixel), uint8_t(pixel >> 8)};
        return PixelIo<Format::R5G6B5>::Read(bytes);
    }
    if (format == Format::X8R8G8B8)
        return pixel | 0xFF000000u;
    return pixel;
}

namespace {

// The clip rectangle of a target, cut to the target itself.
void ClipRect(const Target &t, int *x0, int *y0, int *x1, int *y1) {
    if (t.clipX0 == 0 && t.clipY0 == 0 && t.clipX1 == 0 && t.clipY1 == 0) {
        *x0 = 0, *y0 = 0, *x1 = t.width, *y1 = t.height;
        return;
    }
    *x0 = std::max(t.clipX0, 0);
    *y0 = std::max(t.clipY0, 0);
    *x1 = std::min(t.clipX1, t.width);
    *y1 = std::min(t.clipY1, t.height);
}

#if !defined(__SSE2__)
bool Finite(float v) { return std::isfinite(v); }
#endif

// A vertex in homogeneous screen space: (x w, y w, z w, w) with the attributes, so that
// interpolation along an edge is the same as in clip space.
// Kept in double: clipping a vertex far outside the guard band must not lose the cut point.
struct HVertex {
    double X, Y, Z, W;
    double r, g, b, a, u, v;
};

constexpr int PlaneCount = 7;
// Signed distance to a clip plane; inside when >= 0.
double Distance(const HVertex &h, int plane) {
    switch (plane) {
    case 0:
        return h.Z; // near: z >= 0
    case 1:
        return h.W - h.Z; // far: z <= 1
    case 2:
        return h.W - 1e-6; // in front of the eye
    case 3:
        return h.X + double(GuardBand) * h.W; // guard band
    case 4:
        return double(GuardBand) * h.W - h.X;
    case 5:
        return h.Y + double(GuardBand) * h.W;
    default:
        return double(GuardBand) * h.W - h.Y;
    }
}

HVertex Mix(const HVertex &p, const HVertex &q, double t) {
    auto l = [t](double a, double b) { return a + (b - a) * t; };
    return {l(p.X, q.X), l(p.Y, q.Y), l(p.Z, q.Z), l(p.W, q.W), l(p.r, q.r),
            l(p.g, q.g), l(p.b, q.b), l(p.a, q.a), l(p.u, q.u), l(p.v, q.v)};
}

// Sutherland-Hodgman against every plane; returns the vertex count of the result.
constexpr int MaxPolygon = 3 + PlaneCount + 2;
int ClipPolygon(HVertex *poly, int n) {
    HVertex tmp[MaxPolygon];
    for (int plane = 0; plane < PlaneCount && n >= 3; ++plane) {
        // A plane that no vertex is outside of keeps the polygon as it is.
        bool cuts = false;
        for (int i = 0; i < n; ++i)
            cuts |= !(Distance(poly[i], plane) >= 0.0);
        if (!cuts)
            continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const HVertex &p = poly[i], &q = poly[(i + 1) % n];
            double dp = Distance(p, plane), dq = Distance(q, plane);
            if (dp >= 0.0)
                tmp[m++] = p;
            // Cut from the inside end, so both neighbours of an edge cut it the same way.
            if ((dp >= 0.0) != (dq >= 0.0) && m < MaxPolygon)
                tmp[m++] = dp >= 0.0 ? Mix(p, q, dp / (dp - dq)) : Mix(q, p, dq / (dq - dp));
        }
        n = std::min(m, MaxPolygon);
        std::copy(tmp, tmp + n, poly);
    }
    return n >= 3 ? n : 0;
}

ScreenVertex ToScreen(const HVertex &h) {
    double q = 1.0 / h.W;
    return {float(h.X * q), float(h.Y * q), float(h.Z * q), float(q),   float(h.r),
            float(h.g),     float(h.b),     float(h.a),     float(h.u), float(h.v)};
}

ScreenVertex FromVertex(const Vertex &v, float tw, float th) {
    uint32_t c = v.diffuse;
    return {v.x,
            v.y,
            v.z,
            v.rhw,
            static_cast<float>((c >> 16) & 255),
            static_cast<float>((c >> 8) & 255),
            static_cast<float>(c & 255),
            static_cast<float>(c >> 24),
            v.u * tw,
            v.v * th};
}

// FromVertex into out; size holds the texture's width and height.
inline void FromVertexTo(const Vertex &v, const float *size, ScreenVertex *out) {
#if defined(__SSE2__)
    // The diffuse bytes blue, green, red, alpha widened to four ints, then put as red, green,
    // blue, alpha.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v.diffuse)), zero), zero);
    _mm_storeu_ps(&out->x, _mm_loadu_ps(&v.x));
    _mm_storeu_ps(&out->r, _mm_cvtepi32_ps(_mm_shuffle_epi32(c, _MM_SHUFFLE(3, 0, 1, 2))));
    _mm_storel_pi(reinterpret_cast<__m64 *>(&out->u),
                  _mm_mul_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(&v.u))),
                             _mm_load_ps(size)));
#else
    *out = FromVertex(v, size[0], size[1]);
#endif
}

bool Inside(const ScreenVertex &s) {
    return s.q > 0.0f && s.z >= 0.0f && s.z <= 1.0f && s.x >= -GuardBand && s.x <= GuardBand &&
           s.y >= -GuardBand && s.y <= GuardBand;
}
#if !defined(__SSE2__)
bool Inside(const Vertex &v) {
    return v.rhw > 0.0f && v.z >= 0.0f && v.z <= 1.0f && v.x >= -GuardBand && v.x <= GuardBand &&
           v.y >= -GuardBand && v.y <= GuardBand;
}

// Outside the near plane (z w < 0, w = 1 / rhw): the first plane the clipper cuts with.
bool BeforeNear(const Vertex &v) {
    return (v.z < 0.0f && v.rhw > 0.0f) || (v.z > 0.0f && v.rhw < 0.0f);
}
#endif

// What the first look at a triangle's three vertices finds.
enum Look { LOOK_BAD, LOOK_BEFORE_NEAR, LOOK_INSIDE, LOOK_CLIP };

Look LookAt(const Vertex *src) {
#if defined(__SSE2__)
    // Lanes x, y, z and rhw, each test gathered over the three corners before it is read; u
    // and v of the corners go in lanes 0-3 and 0-1 of two more vectors.
    const __m128 zero = _mm_setzero_ps(), all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m128 lo = _mm_setr_ps(-GuardBand, -GuardBand, 0.0f, 0.0f);
    const __m128 hi = _mm_setr_ps(GuardBand, GuardBand, 1.0f, HUGE_VALF);
    const __m128 t01 =
        _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(&src[0].u))),
                     reinterpret_cast<const __m64 *>(&src[1].u));
    const __m128 t2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(&src[2].u)));
    // v - v is NaN just when v is NaN or infinite; sums keep the NaN.
    __m128 notFinite = _mm_add_ps(_mm_sub_ps(t01, t01), _mm_sub_ps(t2, t2));
    __m128 nonZero = all, beforeNear = all, inRange = all, positive = all;
    for (int k = 0; k < 3; ++k) {
        const __m128 p = _mm_loadu_ps(&src[k].x);
        const __m128 n = _mm_cmplt_ps(p, zero), q = _mm_cmpgt_ps(p, zero);
        notFinite = _mm_add_ps(notFinite, _mm_sub_ps(p, p));
        nonZero = _mm_and_ps(nonZero, _mm_or_ps(n, q));
        positive = _mm_and_ps(positive, q);
        // Lane 2: z < 0 < rhw or rhw < 0 < z.
        const __m128 wn = _mm_shuffle_ps(n, n, _MM_SHUFFLE(3, 3, 3, 3)),
                     wq = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
        beforeNear = _mm_and_ps(beforeNear, _mm_or_ps(_mm_and_ps(n, wq), _mm_and_ps(q, wn)));
        inRange = _mm_and_ps(inRange, _mm_and_ps(_mm_cmpge_ps(p, lo), _mm_cmple_ps(p, hi)));
    }
    if (_mm_movemask_ps(_mm_cmpunord_ps(notFinite, notFinite)) != 0 ||
        (_mm_movemask_ps(nonZero) & 8) == 0)
        return LOOK_BAD;
    if (_mm_movemask_ps(beforeNear) & 4)
        return LOOK_BEFORE_NEAR;
    return (_mm_movemask_ps(inRange) & 7) == 7 && (_mm_movemask_ps(positive) & 8) != 0 ? LOOK_INSIDE
                                                                                       : LOOK_CLIP;
#else
    for (int k = 0; k < 3; ++k)
        if (!(Finite(src[k].x) && Finite(src[k].y) && Finite(src[k].z) && Finite(src[k].rhw) &&
              src[k].rhw != 0.0f && Finite(src[k].u) && Finite(src[k].v)))
            return LOOK_BAD;
    if (BeforeNear(src[0]) && BeforeNear(src[1]) && BeforeNear(src[2]))
        return LOOK_BEFORE_NEAR;
    return Inside(src[0]) && Inside(src[1]) && Inside(src[2]) ? LOOK_INSIDE : LOOK_CLIP;
#endif
}

// Twice the signed area on the screen; positive is clockwise (y grows downwards).
template <typename V> double Area(const V *p, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const V &a = p[i], &b = p[(i + 1) % n];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return s;
}

// Zero, not finite or facing away.
bool Rejected(const State &state, double area) {
    return !std::isfinite(area) || area == 0.0 || (state.cull == CULL_CW && area > 0.0f) ||
           (state.cull == CULL_CCW && area < 0.0f);
}

// Moves u (or v) by whole texture repeats so it lies within half a repeat of the reference.
float NearestRepeat(float value, float reference) {
    float d = value - reference;
    if (!(std::fabs(d) < 1e7f))
        return value;
    return reference + (d - std::nearbyint(d));
}

std::atomic<bool> scalarSpans{false};

// The widest span group the CPU runs: 16 (AVX-512), 8 (AVX2) or 4 (the SSE2 baseline).
int CpuSpanLanes() {
#if defined(__x86_64__) || defined(__i386__)
    if (CpuHasTexSpan16())
        return 16;
    return __builtin_cpu_supports("avx2") ? 8 : 4;
#else
    return 4;
#endif
}
std::atomic<int> spanLanes{CpuSpanLanes()};

void MakeContext(const State &s, const Target &t, DrawContext *c) {
    c->st = &s;
    c->scalar = scalarSpans.load(std::memory_order_relaxed);
    const int lanes = spanLanes.load(std::memory_order_relaxed);
    c->wide = lanes >= 8;
    c->lanes16 = lanes >= 16;
    c->tg = &t;
    ClipRect(t, &c->cx0, &c->cy0, &c->cx1, &c->cy1);
    c->depthOn = s.zEnable && t.depth != nullptr;
    c->depthWrite = s.zWrite;
    const Texture *tex = s.texture;
    c->textured = tex && tex->texels && tex->width > 0 && tex->height > 0 &&
                  tex->pitch >= tex->width;
    if (c->textured) {
        c->texels = tex->texels;
        c->texPitch = tex->pitch;
        c->tw = tex->width;
        c->th = tex->height;
        c->potU = (tex->width & (tex->width - 1)) == 0;
        c->potV = (tex->height & (tex->height - 1)) == 0;
        c->clampU = s.addressU == ADDRESS_CLAMP;
        c->clampV = s.addressV == ADDRESS_CLAMP;
        c->alphaFill = tex->hasAlpha ? 0u : 0xFF000000u;
        c->keyOn = s.colorKey && tex->hasKey;
        for (int i = 0; i < 3; ++i) {
            c->keyLo[i] = (tex->keyLow >> (16 - 8 * i)) & 255;
            c->keyHi[i] = (tex->keyHigh >> (16 - 8 * i)) & 255;
        }
        c->linearMag = s.magFilter == FILTER_LINEAR;
        c->linearMin = s.minFilter == FILTER_LINEAR;
    }
    c->alphaRefScaled = int64_t(s.alphaRef) * 255;
    float range = s.fogEnd - s.fogStart;
    c->fogInvRange = range > 0.0f ? 1.0f / range : 0.0f;
    c->fogR = (s.fogColor >> 16) & 255;
    c->fogG = (s.fogColor >> 8) & 255;
    c->fogB = s.fogColor & 255;
    c->tail = MakeTail(*c);
    c->fast =
        !c->scalar && c->textured && c->potU && c->potV && !c->clampU && !c->clampV && !c->keyOn &&
        s.colorOp == TOP_MODULATE && s.colorArg1 == TA_TEXTURE && s.colorArg2 != TA_TEXTURE &&
        ((s.alphaOp == TOP_MODULATE && s.alphaArg1 == TA_TEXTURE && s.alphaArg2 != TA_TEXTURE) ||
         (s.alphaOp == TOP_SELECTARG1 && s.alphaArg1 == TA_TEXTURE));
}

// Minification when one pixel step covers more than one texel (judged at the triangle's
// first vertex, screen-linearly); the two filters only differ then.
bool Bilinear(const DrawContext &c, const ScreenVertex *p) {
    if (c.linearMag == c.linearMin)
        return c.linearMag;
    const ScreenVertex &a = p[0], &b = p[1], &d = p[2];
    float det = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
    float tex = (b.u - a.u) * (d.v - a.v) - (d.u - a.u) * (b.v - a.v);
    bool minified = std::fabs(tex) > std::fabs(det);
    return minified ? c.linearMin : c.linearMag;
}

} // namespace

Tail MakeTail(const DrawContext &c) {
    const State &s = *c.st;
    Tail t;
    t.alphaTest = s.alphaTest;
    t.alphaMask = CompareMask(s.alphaFunc);
    t.alphaRef = c.alphaRefScaled;
    t.fog = s.fog;
    t.fogEnd = s.fogEnd;
    t.fogInv = c.fogInvRange;
    t.fogR = c.fogR, t.fogG = c.fogG, t.fogB = c.fogB;
    t.src = s.srcBlend;
    t.dst = s.dstBlend;
    if (!s.alphaBlend)
        t.blend = BK_NONE;
    else if (s.srcBlend == BLEND_SRCALPHA && s.dstBlend == BLEND_INVSRCALPHA)
        t.blend = BK_ALPHA;
    else if (s.srcBlend == BLEND_ONE && s.dstBlend == BLEND_ONE)
        t.blend = BK_ADD;
    else if (s.srcBlend == BLEND_DESTCOLOR && s.dstBlend == BLEND_ZERO)
        t.blend = BK_MULTIPLY;
    else if (s.srcBlend == BLEND_ONE && s.dstBlend == BLEND_ZERO)
        t.blend = BK_NONE;
    else
        t.blend = BK_GENERIC;
    return t;
}

namespace {

// One triangle after set-up: the polygon that clipping left (for points, the corners that
// lie inside), the flat colour and the filter. poly has room for MaxPolygon corners.
struct Shape {
    ScreenVertex *poly;
    int n = 0;
    float top = 0.0f, bottom = 0.0f; // the corners' least and greatest y
    uint32_t flatColour = 0;
    bool bilinear = false;
};

// What a draw decides once for set-up.
struct SetUpContext {
    float tw, th;
    alignas(16) float size[4]; // tw, th, 0, 0
    bool judge; // filled triangles (neither points nor outlines) judged by Unseen first;
                // never in the scalar reference
    int cx0, cy0, cx1, cy1; // the clip rectangle
};

// A filled triangle inside the guard band that covers no pixel of the clip rectangle: no
// row centre lies between its top and bottom within the rectangle, or it lies wholly left or
// right of it. The rows and ends FillTriangle works out keep within the corners' range but
// for rounding (a few units in the last place of 2^15); a pair of corners closer in y than
// 2^-16 but not level could make an edge's slope overflow, so then the sides are not judged.
bool Unseen(const SetUpContext &u, const Vertex *v) {
    const float y0 = v[0].y, y1 = v[1].y, y2 = v[2].y;
    const float top = std::min({y0, y1, y2}), bottom = std::max({y0, y1, y2});
    // CeilToInt without its cut to +-2^30, which the guard band keeps away.
    auto ceil = [](float y) {
        const int i = static_cast<int>(y);
        return i + (y > static_cast<float>(i) ? 1 : 0);
    };
    if (std::max(ceil(top), u.cy0) >= std::min(ceil(bottom), u.cy1))
        return true;
    const float left = std::min({v[0].x, v[1].x, v[2].x}),
                right = std::max({v[0].x, v[1].x, v[2].x});
    if (!(right <= static_cast<float>(u.cx0 - 1) || left >= static_cast<float>(u.cx1 + 1)))
        return false;
    const float tiny = 1.0f / 65536.0f;
    const float d01 = std::fabs(y0 - y1), d02 = std::fabs(y0 - y2), d12 = std::fabs(y1 - y2);
    return !((d01 != 0.0f && d01 < tiny) || (d02 != 0.0f && d02 < tiny) ||
             (d12 != 0.0f && d12 < tiny));
}

// Validation, wrapping, clipping and culling of the triangle at src; false when it draws
// nothing (counted as culled). Inlined where it is used: out's values are then read from
// registers, not loaded back from the stack just after they were stored there.
__attribute__((always_inline)) inline bool SetUp(const State &state, const DrawContext &c,
                                                 const SetUpContext &u, const Vertex *src,
                                                 Shape *out, Stats &st) {
    // Bad input and triangles wholly outside the near plane (which clipping would leave
    // empty) are dropped first; one needing no clipping is culled by its area before any
    // set-up.
    const Look look = LookAt(src);
    if (look == LOOK_BAD || look == LOOK_BEFORE_NEAR) {
        ++st.culled;
        return false;
    }
    const bool inside = look == LOOK_INSIDE;
    double area = inside ? Area(src, 3) : 0.0;
    if (inside && Rejected(state, area)) {
        ++st.culled;
        return false;
    }
    if (inside && u.judge && Unseen(u, src)) {
        out->n = 0;
        return true;
    }
    ScreenVertex *poly = out->poly;
    const float tw = u.tw, th = u.th;
    for (int k = 0; k < 3; ++k)
        FromVertexTo(src[k], u.size, &poly[k]);
    if (state.wrapU && c.textured)
        for (int k = 1; k < 3; ++k)
            poly[k].u = NearestRepeat(poly[k].u / tw, poly[0].u / tw) * tw;
    if (state.wrapV && c.textured)
        for (int k = 1; k < 3; ++k)
            poly[k].v = NearestRepeat(poly[k].v / th, poly[0].v / th) * th;
    out->flatColour = src[0].diffuse;

    int n = 3;
    if (!inside) {
        HVertex h[MaxPolygon];
        for (int k = 0; k < 3; ++k) {
            const ScreenVertex &s = poly[k];
            double w = 1.0 / s.q;
            h[k] = {s.x * w, s.y * w, s.z * w, w, s.r, s.g, s.b, s.a, s.u, s.v};
        }
        n = ClipPolygon(h, 3);
        for (int k = 0; k < n; ++k)
            poly[k] = ToScreen(h[k]);
        if (n == 0 || Rejected(state, area = Area(poly, n))) {
            ++st.culled;
            return false;
        }
    }
    out->bilinear = c.textured && Bilinear(c, poly);
    if (state.fill == FILL_POINT) {
        // Points are the corners as given.
        n = 0;
        for (int k = 0; k < 3; ++k) {
            ScreenVertex s = FromVertex(src[k], tw, th);
            if (Inside(s))
                poly[n++] = s;
        }
    }
    out->n = n;
    // From the values in hand where the corners are the given ones: reading the corners
    // back would wait for their writes.
    if (inside && state.fill != FILL_POINT) {
        out->top = std::min({src[0].y, src[1].y, src[2].y});
        out->bottom = std::max({src[0].y, src[1].y, src[2].y});
    } else if (n > 0) {
        out->top = out->bottom = poly[0].y;
        for (int k = 1; k < n; ++k) {
            out->top = std::min(out->top, poly[k].y);
            out->bottom = std::max(out->bottom, poly[k].y);
        }
    }
    return true;
}

// Fills one set-up triangle (n corners; flat colour when flat shading) within the
// context's clip rectangle.
inline void FillShape(const State &state, const DrawContext &c, const FillFn *fills,
                      const ScreenVertex *poly, int n, const uint32_t *flatColour, bool bilinear,
                      uint64_t *pixels) {
    const uint32_t *flat = state.shade == SHADE_FLAT ? flatColour : nullptr;
    if (state.fill == FILL_POINT) {
        for (int k = 0; k < n; ++k)
            DrawPoint(c, poly[k], flat, bilinear, pixels);
    } else if (state.fill == FILL_WIREFRAME) {
        for (int k = 0; k < n; ++k)
            DrawLine(c, poly[k], poly[(k + 1) % n], flat, bilinear, pixels);
    } else {
        FillFn fill = fills[bilinear];
        for (int k = 1; k + 1 < n; ++k)
            fill(c, poly[0], poly[k], poly[k + 1], flat, pixels);
    }
}

// The draw's context; false when nothing can be drawn (and nothing is counted).
bool Begin(const State &state, const Target &target, DrawContext *c, SetUpContext *u) {
    if (!target.pixels || target.width <= 0 || target.height <= 0)
        return false;
    MakeContext(state, target, c);
    if (c->cx0 >= c->cx1 || c->cy0 >= c->cy1)
        return false;
    u->tw = c->textured ? static_cast<float>(c->tw) : 0.0f;
    u->th = c->textured ? static_cast<float>(c->th) : 0.0f;
    u->size[0] = u->tw, u->size[1] = u->th, u->size[2] = u->size[3] = 0.0f;
    u->judge = !c->scalar && state.fill != FILL_POINT && state.fill != FILL_WIREFRAME;
    u->cx0 = c->cx0, u->cy0 = c->cy0, u->cx1 = c->cx1, u->cy1 = c->cy1;
    return true;
}

} // namespace

void DrawTriangles(const State &state, const Target &target, const Vertex *vertices, int count,
                   Stats *stats) {
    Stats local;
    Stats &st = stats ? *stats : local;
    DrawContext c;
    SetUpContext u;
    if (!vertices || count < 3 || !Begin(state, target, &c, &u))
        return;
    const FillFn fills[2] = {SelectFill(c, false), SelectFill(c, true)};
    uint64_t pixels = 0;
    ScreenVertex poly[MaxPolygon];
    for (int i = 0; i + 3 <= count; i += 3) {
        ++st.triangles;
        Shape shape{poly};
        if (SetUp(state, c, u, vertices + i, &shape, st))
            FillShape(state, c, fills, shape.poly, shape.n, &shape.flatColour, shape.bilinear,
                      &pixels);
    }
    st.pixels += pixels;
}

// ---- triangles set up once, filled in parts ----

struct SetUpList::Entry {
    float top, bottom; // rows the triangle may touch, a row to spare each way
    uint32_t first;    // its corners in corners_
    uint32_t flatColour;
    uint8_t n;
    bool bilinear;
};

SetUpList::SetUpList() = default;
SetUpList::~SetUpList() = default;
SetUpList::SetUpList(SetUpList &&) noexcept = default;
SetUpList &SetUpList::operator=(SetUpList &&) noexcept = default;
bool SetUpList::Empty() const { return entries_.empty(); }

ScreenVertex *SetUpList::CornerRoom(size_t more) {
    if (cornerRoom_ - cornersKept_ < more) {
        const size_t room = std::max({2 * cornerRoom_, cornersKept_ + more, size_t(1024)});
        std::unique_ptr<ScreenVertex[]> grown(new ScreenVertex[room]);
        if (cornersKept_)
            std::memcpy(grown.get(), corners_.get(), sizeof(ScreenVertex) * cornersKept_);
        corners_ = std::move(grown);
        cornerRoom_ = room;
    }
    return corners_.get() + cornersKept_;
}

void SetUpTriangles(const State &state, const Target &target, const Vertex *vertices, int count,
                    SetUpList *out, Stats *stats) {
    Stats local;
    Stats &st = stats ? *stats : local;
    out->entries_.clear();
    out->cornersKept_ = 0;
    out->top_ = 1.0f, out->bottom_ = 0.0f;
    DrawContext c;
    SetUpContext u;
    if (!vertices || count < 3 || !Begin(state, target, &c, &u))
        return;
    float listTop = 1.0f, listBottom = 0.0f;
    for (int i = 0; i + 3 <= count; i += 3) {
        ++st.triangles;
        // Set up where the list keeps it: corners written on the stack and copied in are read
        // back wider than they were written, which waits for the writes to reach the cache.
        const size_t at = out->cornersKept_;
        Shape shape{out->CornerRoom(MaxPolygon)};
        if (!SetUp(state, c, u, vertices + i, &shape, st) || shape.n == 0)
            continue;
        out->cornersKept_ += size_t(shape.n);
        const float top = shape.top, bottom = shape.bottom;
        if (out->entries_.empty())
            listTop = top - 1.0f, listBottom = bottom + 1.0f;
        listTop = std::min(listTop, top - 1.0f);
        listBottom = std::max(listBottom, bottom + 1.0f);
        // Written in place too.
        SetUpList::Entry &e = out->entries_.emplace_back();
        e.top = top - 1.0f, e.bottom = bottom + 1.0f;
        e.first = uint32_t(at);
        e.flatColour = shape.flatColour;
        e.n = uint8_t(shape.n);
        e.bilinear = shape.bilinear;
    }
    out->top_ = listTop, out->bottom_ = listBottom;
}

void FillTriangles(const State &state, const Target &target, const SetUpList &list, Stats *stats) {
    Stats local;
    Stats &st = stats ? *stats : local;
    DrawContext c;
    SetUpContext u;
    if (list.entries_.empty() || !Begin(state, target, &c, &u))
        return;
    const FillFn fills[2] = {SelectFill(c, false), SelectFill(c, true)};
    const float top = static_cast<float>(c.cy0), bottom = static_cast<float>(c.cy1);
    const ScreenVertex *corners = list.corners_.get();
    uint64_t pixels = 0;
    for (const SetUpList::Entry &e : list.entries_)
        if (e.bottom >= top && e.top <= bottom)
            FillShape(state, c, fills, corners + e.first, e.n, &e.flatColour, e.bilinear, &pixels);
    st.pixels += pixels;
}

void UseScalarSpans(bool on) { scalarSpans.store(on, std::memory_order_relaxed); }
int UseSpanLanes(int lanes) {
    const int can = CpuSpanLanes();
    const int use = lanes >= 16 ? can : (lanes >= 8 ? std::min(can, 8) : 4);
    spanLanes.store(use, std::memory_order_relaxed);
    return use;
}

namespace {

// n copies of the 32-bit value from p: the C library's wide-character fill, which writes whole
// cache lines at a time, where its characters are 32 bits.
void Fill32(void *p, uint32_t value, size_t n) {
    if constexpr (sizeof(wchar_t) == 4) {
        std::wmemset(static_cast<wchar_t *>(p), static_cast<wchar_t>(value), n);
    } else {
        uint8_t *b = static_cast<uint8_t *>(p);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(b + 4 * i, &value, 4);
    }
}

} // namespace

void Clear(const Target &t, int x0, int y0, int x1, int y1, bool colour, uint32_t argb, bool depth,
           float z) {
    if (!t.pixels || t.width <= 0 || t.height <= 0)
        return;
    int cx0, cy0, cx1, cy1;
    ClipRect(t, &cx0, &cy0, &cx1, &cy1);
    x0 = std::max(x0, cx0);
    y0 = std::max(y0, cy0);
    x1 = std::min(x1, cx1);
    y1 = std::min(y1, cy1);
    if (x0 >= x1 || y0 >= y1)
        return;
    const uint32_t pixel = PackPixel(t.format, argb);
    uint32_t zBits;
    std::memcpy(&zBits, &z, 4);
    const size_t w = static_cast<size_t>(x1 - x0);
    // Rows that follow each other without a gap are filled as one run.
    const bool pixelsRun = x0 == 0 && x1 == t.width && t.pitch == t.width * BytesPerPixel(t.format);
    const bool depthRun = x0 == 0 && x1 == t.width && t.depthPitch == t.width;
    const int rows = y1 - y0;
    if (colour) {
        if (t.format == Format::R5G6B5) {
            const uint16_t v = static_cast<uint16_t>(pixel);
            for (int y = y0; y < y1; ++y) {
                uint8_t *row = t.pixels + static_cast<size_t>(y) * t.pitch;
                for (int x = x0; x < x1; ++x)
                    std::memcpy(row + x * 2, &v, 2);
            }
        } else if (pixelsRun) {
            Fill32(t.pixels + static_cast<size_t>(y0) * t.pitch, pixel, w * rows);
        } else {
            for (int y = y0; y < y1; ++y)
                Fill32(t.pixels + static_cast<size_t>(y) * t.pitch + static_cast<size_t>(x0) * 4,
                       pixel, w);
        }
    }
    if (depth && t.depth) {
        if (depthRun)
            Fill32(t.depth + static_cast<size_t>(y0) * t.depthPitch, zBits, w * rows);
        else
            for (int y = y0; y < y1; ++y)
                Fill32(t.depth + static_cast<size_t>(y) * t.depthPitch + x0, zBits, w);
    }
}

} // namespace raster
