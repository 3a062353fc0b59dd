#pragma once
// Part of raster_fill.cpp, included there alone: an attribute's plane over the screen, a
// triangle's edges and the pixels of its rows, and the fixed-point colour channel.

#include "platform/raster/raster_local.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RASTER_WIDE 1
#endif

namespace raster {

namespace {

// An attribute's plane over the screen: value(x, y) = base + x * dx + y * dy.
struct Plane {
    float base, dx, dy;
    float At(float x, float y) const { return base + x * dx + y * dy; }
};

Plane MakePlane(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &d, float va,
                float vb, float vd, float invDet) {
    float e1x = b.x - a.x, e1y = b.y - a.y, e2x = d.x - a.x, e2y = d.y - a.y;
    float d1 = vb - va, d2 = vd - va;
    Plane p;
    p.dx = (d1 * e2y - d2 * e1y) * invDet;
    p.dy = (d2 * e1x - d1 * e2x) * invDet;
    p.base = va - a.x * p.dx - a.y * p.dy;
    return p;
}

#if defined(__SSE2__)
// Four planes in the lanes of their bases, x steps and y steps.
struct PlaneLanes {
    __m128 base, dx, dy;
    // Lane K's plane, taken from the registers: stored lane by lane and copied on as whole
    // planes, they would wait on store forwarding.
    template <int K> Plane Get() const {
        const auto lane = [](__m128 v) {
            return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K)));
        };
        return {lane(base), lane(dx), lane(dy)};
    }
};
// MakePlane of four attributes at once (their values at a, b and d in the lanes of va, vb and
// vd), lane by lane with the same operations.
PlaneLanes MakePlanes(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &d,
                      __m128 va, __m128 vb, __m128 vd, float invDet) {
    const __m128 e1x = _mm_set1_ps(b.x - a.x), e1y = _mm_set1_ps(b.y - a.y);
    const __m128 e2x = _mm_set1_ps(d.x - a.x), e2y = _mm_set1_ps(d.y - a.y);
    const __m128 d1 = _mm_sub_ps(vb, va), d2 = _mm_sub_ps(vd, va), inv = _mm_set1_ps(invDet);
    const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, e2y), _mm_mul_ps(d2, e1y)), inv);
    const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, e1x), _mm_mul_ps(d1, e2x)), inv);
    const __m128 base = _mm_sub_ps(_mm_sub_ps(va, _mm_mul_ps(_mm_set1_ps(a.x), dx)),
                                   _mm_mul_ps(_mm_set1_ps(a.y), dy));
    return {base, dx, dy};
}
// Four attributes of a vertex as the lanes of a vector.
inline __m128 Values(const ScreenVertex &v, float ScreenVertex::*a0, float ScreenVertex::*a1,
                     float ScreenVertex::*a2, float ScreenVertex::*a3) {
    return _mm_setr_ps(v.*a0, v.*a1, v.*a2, v.*a3);
}
#endif

// x of the edge from a to b (a above b) on row y. The same two end points give the same x in
// every triangle, which keeps shared edges exact.
struct Edge {
    float xa, ya, slope;
    Edge(const ScreenVertex &a, const ScreenVertex &b) : xa(a.x), ya(a.y), slope(0.0f) {
        if (b.y > a.y)
            slope = (b.x - a.x) / (b.y - a.y);
    }
    float At(float y) const { return xa + (y - ya) * slope; }
};

// The two edges that end the rows of one part of a triangle, with the clip rectangle's sides.
struct PartEdges {
#if defined(__SSE2__)
    __m128 xa, ya, slope; // lane 0 the left edge, lane 1 the right one
    int cx0, cx1;
    PartEdges(const Edge &left, const Edge &right, int x0, int x1)
        : xa(_mm_setr_ps(left.xa, right.xa, 0.0f, 0.0f)),
          ya(_mm_setr_ps(left.ya, right.ya, 0.0f, 0.0f)),
          slope(_mm_setr_ps(left.slope, right.slope, 0.0f, 0.0f)), cx0(x0), cx1(x1) {}
    // Pixels i0 .. i1 - 1 of row j; false when there are none. Both ends as Edge::At and
    // CeilToInt give them: CutRange is a max (which takes a NaN to the low end) and a min.
    bool Span(int j, int *i0, int *i1) const {
        const __m128 x =
            _mm_add_ps(xa, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(static_cast<float>(j)), ya), slope));
        const __m128 cut =
            _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1073741824.0f)), _mm_set1_ps(1073741824.0f));
        const __m128i whole = _mm_cvttps_epi32(cut);
        const __m128i up =
            _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(cut, _mm_cvtepi32_ps(whole))));
        *i0 = std::max(_mm_cvtsi128_si32(up), cx0);
        *i1 = std::min(_mm_cvtsi128_si32(_mm_srli_si128(up, 4)), cx1);
        return *i0 < *i1;
    }
#else
    Edge left, right;
    int cx0, cx1;
    PartEdges(const Edge &l, const Edge &r, int x0, int x1) : left(l), right(r), cx0(x0), cx1(x1) {}
    bool Span(int j, int *i0, int *i1) const {
        const float y = static_cast<float>(j);
        *i0 = std::max(CeilToInt(left.At(y)), cx0);
        *i1 = std::min(CeilToInt(right.At(y)), cx1);
        return *i0 < *i1;
    }
#endif
};

// The three edges of a triangle sorted by y (t above m above b): the pixels of each row.
struct Rows {
    Edge longEdge, topEdge, bottomEdge;
    int jm, cx0, cx1;
    bool midRight;
    bool beside; // a corner lies beside the clip rectangle: rows may have nothing in it
    Rows(const ScreenVertex &t, const ScreenVertex &m, const ScreenVertex &b, bool right, int x0,
         int x1)
        : longEdge(t, b), topEdge(t, m), bottomEdge(m, b), jm(CeilToInt(m.y)), cx0(x0), cx1(x1),
          midRight(right), beside(std::min({t.x, m.x, b.x}) < static_cast<float>(x0) ||
                                  std::max({t.x, m.x, b.x}) > static_cast<float>(x1)) {}
    // The edges of part 0 (rows above the middle vertex) or 1, left end first.
    PartEdges Edges(int part) const {
        const Edge &shortEdge = part ? bottomEdge : topEdge;
        return midRight ? PartEdges(longEdge, shortEdge, cx0, cx1)
                        : PartEdges(shortEdge, longEdge, cx0, cx1);
    }
    // Row j lies wholly right of the clip rectangle (side 0: its left end is at or past cx1)
    // or wholly left of it (side 1: its right end is at or before cx0), so it has no pixels.
    // Above or below the middle vertex each end follows one edge and moves one way, so each
    // side holds on a run of rows at the start or at the end of that part.
    bool Beyond(int j, int side) const {
        // The left end is on the long edge when the middle vertex is on the right.
        const Edge &e = (side == 0) == midRight ? longEdge : (j < jm ? topEdge : bottomEdge);
        const int x = CeilToInt(e.At(static_cast<float>(j)));
        return side == 0 ? x >= cx1 : x <= cx0;
    }
    // Rows [*ja, *jb) of one part without those runs, found by halving.
    void Trim(int *ja, int *jb) const {
        for (bool again = true; again && *ja < *jb;) {
            again = false;
            for (int side = 0; side < 2 && *ja < *jb; ++side) {
                if (Beyond(*ja, side)) {
                    int lo = *ja + 1, hi = *jb; // rows before lo hold, rows from hi do not
                    while (lo < hi) {
                        int mid = lo + (hi - lo) / 2;
                        if (Beyond(mid, side))
                            lo = mid + 1;
                        else
                            hi = mid;
                    }
                    *ja = lo;
                    again = true;
                }
                if (*ja < *jb && Beyond(*jb - 1, side)) {
                    int lo = *ja, hi = *jb - 1; // rows before lo do not hold, rows from hi do
                    while (lo < hi) {
                        int mid = lo + (hi - lo) / 2;
                        if (Beyond(mid, side))
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                    *jb = lo;
                    again = true;
                }
            }
        }
    }
    // Rows [*ja, *jb) of part 0 (above the middle vertex) or 1 within rows [j0, j1), trimmed.
    void Part(int part, int j0, int j1, int *ja, int *jb) const {
        *ja = part ? std::max(j0, jm) : j0;
        *jb = part ? j1 : std::min(j1, jm);
        if (beside)
            Trim(ja, jb);
    }
};

// Truncation to int as the CPU does it: NaN and values out of range give INT_MIN.
inline int TruncToInt(float x) {
#if defined(__SSE2__)
    return _mm_cvttss_si32(_mm_set_ss(x));
#else
    return x > -2147483904.0f && x < 2147483648.0f ? static_cast<int>(x) : INT32_MIN;
#endif
}

// Fixed-point colour channel stepped along a span: start and end are cut to 0..255, so every
// value between stays in range.
// A NaN start or end (a triangle too thin for its planes) gives the CPU's INT_MIN, and the
// steps wrap, as they do in the vector spans.
struct Channel {
    int value, step;
    void Init(float start, float end, float invSteps) {
        start = std::min(std::max(start, 0.0f), 255.0f);
        end = std::min(std::max(end, 0.0f), 255.0f);
        value = TruncToInt(start * 65536.0f + 0.5f);
        step = TruncToInt((end - start) * invSteps * 65536.0f);
    }
    void Next() { value = int(uint32_t(value) + uint32_t(step)); }
    int Get() const { return int(uint32_t(value) + 0x8000u) >> 16; }
};

// Floor for values already cut to +-2^30.
inline int QuickFloor(float x) {
    int i = static_cast<int>(x);
    return i - (x < static_cast<float>(i) ? 1 : 0);
}

#if defined(__SSE2__)
// Set bits of a 4-bit mask (the baseline has no popcount instruction).
inline int Bits4(int mask) { return int((0x4332322132212110ull >> (4 * (mask & 15))) & 15); }
#endif

} // namespace

} // namespace raster
