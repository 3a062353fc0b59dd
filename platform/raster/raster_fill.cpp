// Triangle spans, lines and points: the per-pixel loops of the rasteriser.

#include "platform/raster/raster_local.h"
#include "platform/raster/raster_tex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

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
        const auto lane = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K))); };
        return {lane(base), lane(dx), lane(dy)};
    }
};
// MakePlane of four attributes at once (their values at a, b and d in the lanes of va, vb and
// vd), lane by lane with the same operations.
PlaneLanes MakePlanes(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &d, __m128 va, __m128 vb,
                      __m128 vd, float invDet) {
    const __m128 e1x = _mm_set1_ps(b.x - a.x), e1y = _mm_set1_ps(b.y - a.y);
    const __m128 e2x = _mm_set1_ps(d.x - a.x), e2y = _mm_set1_ps(d.y - a.y);
    const __m128 d1 = _mm_sub_ps(vb, va), d2 = _mm_sub_ps(vd, va), inv = _mm_set1_ps(invDet);
    const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, e2y), _mm_mul_ps(d2, e1y)), inv);
    const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, e1x), _mm_mul_ps(d1, e2x)), inv);
    const __m128 base = _mm_sub_ps(_mm_sub_ps(va, _mm_mul_ps(_mm_set1_ps(a.x), dx)), _mm_mul_ps(_mm_set1_ps(a.y), dy));
    return {base, dx, dy};
}
// Four attributes of a vertex as the lanes of a vector.
inline __m128 Values(const ScreenVertex &v, float ScreenVertex::*a0, float ScreenVertex::*a1, float ScreenVertex::*a2,
                     float ScreenVertex::*a3) {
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
        : xa(_mm_setr_ps(left.xa, right.xa, 0.0f, 0.0f)), ya(_mm_setr_ps(left.ya, right.ya, 0.0f, 0.0f)),
          slope(_mm_setr_ps(left.slope, right.slope, 0.0f, 0.0f)), cx0(x0), cx1(x1) {}
    // Pixels i0 .. i1 - 1 of row j; false when there are none. Both ends as Edge::At and
    // CeilToInt give them: CutRange is a max (which takes a NaN to the low end) and a min.
    bool Span(int j, int *i0, int *i1) const {
        const __m128 x = _mm_add_ps(xa, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(static_cast<float>(j)), ya), slope));
        const __m128 cut = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1073741824.0f)), _mm_set1_ps(1073741824.0f));
        const __m128i whole = _mm_cvttps_epi32(cut);
        const __m128i up = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(cut, _mm_cvtepi32_ps(whole))));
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
    Rows(const ScreenVertex &t, const ScreenVertex &m, const ScreenVertex &b, bool right, int x0, int x1)
        : longEdge(t, b), topEdge(t, m), bottomEdge(m, b), jm(CeilToInt(m.y)), cx0(x0), cx1(x1),
          midRight(right), beside(std::min({t.x, m.x, b.x}) < static_cast<float>(x0) ||
                                  std::max({t.x, m.x, b.x}) > static_cast<float>(x1)) {}
    // The edges of part 0 (rows above the middle vertex) or 1, left end first.
    PartEdges Edges(int part) const {
        const Edge &shortEdge = part ? bottomEdge : topEdge;
        return midRight ? PartEdges(longEdge, shortEdge, cx0, cx1) : PartEdges(shortEdge, longEdge, cx0, cx1);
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

// round(x / 255) in each 16-bit lane, exact for x up to 255 x 255: the same value as Div255.
inline __m128i Div255x8(__m128i x) {
    __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Pixel k of a span as two 16-bit lanes of four channels: k and k + 1 from four 32-bit texels
// [left k, left k + 1, right k, right k + 1], blended across by the pixels' weights.
inline __m128i Across(__m128i texels, __m128i w, __m128i w256, __m128i zero) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), _mm_sub_epi16(w256, w)),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), w)), 8);
}

// The whole groups of four pixels of a fast span (see FastGroupKind): coordinates, texels,
// colour, the depth test and the writes four pixels at a time, with the same arithmetic as
// FastSpan pixel by pixel. Returns the pixels done, a multiple of four; px, z and colour move
// past them and skipped counts the pixels the depth test refused.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
int FastGroups(const FastSpanState &fs, uint8_t *&px, float *dp, int n, float &z, float dz, float q, float dq,
               float u, float du, float v, float dv, __m128i &colour, __m128i colourStep, int &skipped) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i fill = _mm_set1_epi32(int(fs.alphaFill));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i w256 = _mm_set1_epi16(256), w255 = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128 one = _mm_set1_ps(1.0f), f256 = _mm_set1_ps(256.0f), f128 = _mm_set1_ps(128.0f);
    const __m128 texelMax = _mm_set1_ps(4000000.0f), texelMin = _mm_set1_ps(-4000000.0f);
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 su = _mm_set1_ps(u), sv = _mm_set1_ps(v), sq = _mm_set1_ps(q);
    const __m128 sdu = _mm_set1_ps(du), sdv = _mm_set1_ps(dv), sdq = _mm_set1_ps(dq);
    const __m128i shift = _mm_cvtsi32_si128(fs.pitchShift);
    const __m128i wmv = _mm_set1_epi32(int(fs.wm)), hmv = _mm_set1_epi32(int(fs.hm));
    const __m128i one32 = _mm_set1_epi32(1), fracMask = _mm_set1_epi32(255);
    const __m128i step4 = _mm_slli_epi32(colourStep, 2);
    const uint32_t *const texels = fs.texels;
    const uint32_t wm = fs.wm;
    const bool alphaModulate = fs.alphaModulate, depthWrite = fs.depthWrite;
    alignas(16) int32_t i0s[4], i1s[4], x0s[4];
    int k0 = 0;
    for (; k0 + 4 <= n; k0 += 4, px += 16) {
        const float z0 = z, z1 = z0 + dz, z2 = z1 + dz, z3 = z2 + dz;
        z = z3 + dz;
        const __m128 Z = _mm_setr_ps(z0, z1, z2, z3);
        __m128 D = Z, pass = Z;
        int bits = 15;
        if (DepthLE) {
            D = _mm_loadu_ps(dp + k0);
            pass = _mm_cmple_ps(Z, D);
            bits = _mm_movemask_ps(pass);
            if (bits == 0) {
                skipped += 4;
                colour = _mm_add_epi32(colour, step4);
                continue;
            }
        }
        __m128 kk = _mm_add_ps(_mm_set1_ps(static_cast<float>(k0)), lane);
        __m128 U = _mm_add_ps(su, _mm_mul_ps(kk, sdu));
        __m128 V = _mm_add_ps(sv, _mm_mul_ps(kk, sdv));
        if (Persp) {
            __m128 W = _mm_div_ps(one, _mm_add_ps(sq, _mm_mul_ps(kk, sdq)));
            U = _mm_mul_ps(U, W);
            V = _mm_mul_ps(V, W);
        }
        U = _mm_max_ps(_mm_min_ps(U, texelMax), texelMin);
        V = _mm_max_ps(_mm_min_ps(V, texelMax), texelMin);
        if (Bil) {
            U = _mm_sub_ps(_mm_mul_ps(U, f256), f128);
            V = _mm_sub_ps(_mm_mul_ps(V, f256), f128);
        }
        __m128i FU = _mm_cvttps_epi32(U), FV = _mm_cvttps_epi32(V);
        FU = _mm_add_epi32(FU, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(FU), U)));
        FV = _mm_add_epi32(FV, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(FV), V)));
        __m128i t01, t23;
        if (Bil) {
            __m128i x0 = _mm_and_si128(_mm_srai_epi32(FU, 8), wmv);
            __m128i y0 = _mm_srai_epi32(FV, 8);
            _mm_store_si128(reinterpret_cast<__m128i *>(x0s), x0);
            _mm_store_si128(reinterpret_cast<__m128i *>(i0s),
                            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(y0, hmv), shift), x0));
            _mm_store_si128(reinterpret_cast<__m128i *>(i1s),
                            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y0, one32), hmv), shift), x0));
            // Each pixel's two texels of a row are neighbours in memory except across the seam.
            __m128i top[4], bottom[4];
            for (int j = 0; j < 4; ++j) {
                const uint32_t *r0 = texels + uint32_t(i0s[j]), *r1 = texels + uint32_t(i1s[j]);
                if (uint32_t(x0s[j]) != wm) {
                    top[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r0));
                    bottom[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r1));
                } else {
                    top[j] = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[0])), _mm_cvtsi32_si128(int(texels[uint32_t(i0s[j]) - wm])));
                    bottom[j] = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r1[0])), _mm_cvtsi32_si128(int(texels[uint32_t(i1s[j]) - wm])));
                }
            }
            const __m128i fr = _mm_or_si128(_mm_and_si128(FU, fracMask), _mm_slli_epi32(_mm_and_si128(FV, fracMask), 16));
            const __m128i f01 = _mm_unpacklo_epi32(fr, fr), f23 = _mm_unpackhi_epi32(fr, fr);
            const __m128i ax01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f01, 0), 0);
            const __m128i ax23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f23, 0), 0);
            const __m128i ay01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f01, 0x55), 0x55);
            const __m128i ay23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f23, 0x55), 0x55);
            const __m128i a01 = Across(_mm_or_si128(_mm_unpacklo_epi32(top[0], top[1]), fill), ax01, w256, zero);
            const __m128i b01 = Across(_mm_or_si128(_mm_unpacklo_epi32(bottom[0], bottom[1]), fill), ax01, w256, zero);
            const __m128i a23 = Across(_mm_or_si128(_mm_unpacklo_epi32(top[2], top[3]), fill), ax23, w256, zero);
            const __m128i b23 = Across(_mm_or_si128(_mm_unpacklo_epi32(bottom[2], bottom[3]), fill), ax23, w256, zero);
            t01 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a01, _mm_sub_epi16(w256, ay01)), _mm_mullo_epi16(b01, ay01)), 8);
            t23 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a23, _mm_sub_epi16(w256, ay23)), _mm_mullo_epi16(b23, ay23)), 8);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(i0s),
                            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(FV, hmv), shift), _mm_and_si128(FU, wmv)));
            __m128i four = _mm_unpacklo_epi64(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(texels[uint32_t(i0s[0])])),
                                   _mm_cvtsi32_si128(int(texels[uint32_t(i0s[1])]))),
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(texels[uint32_t(i0s[2])])),
                                   _mm_cvtsi32_si128(int(texels[uint32_t(i0s[3])]))));
            four = _mm_or_si128(four, fill);
            t01 = _mm_unpacklo_epi8(four, zero);
            t23 = _mm_unpackhi_epi8(four, zero);
        }
        const __m128i c1 = _mm_add_epi32(colour, colourStep), c2 = _mm_add_epi32(c1, colourStep);
        const __m128i c3 = _mm_add_epi32(c2, colourStep);
        const __m128i d01 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(colour, half), 16),
                                            _mm_srai_epi32(_mm_add_epi32(c1, half), 16));
        const __m128i d23 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(c2, half), 16),
                                            _mm_srai_epi32(_mm_add_epi32(c3, half), 16));
        colour = _mm_add_epi32(c3, colourStep);
        __m128i o01 = Div255x8(_mm_mullo_epi16(t01, d01)), o23 = Div255x8(_mm_mullo_epi16(t23, d23));
        if (!alphaModulate) {
            o01 = _mm_or_si128(_mm_andnot_si128(alphaLanes, o01), _mm_and_si128(alphaLanes, t01));
            o23 = _mm_or_si128(_mm_andnot_si128(alphaLanes, o23), _mm_and_si128(alphaLanes, t23));
        }
        __m128i *const p = reinterpret_cast<__m128i *>(px);
        __m128i below = zero;
        if (Alpha || bits != 15)
            below = _mm_loadu_si128(p);
        if (Alpha) {
            const __m128i dst = _mm_or_si128(below, opaque);
            const __m128i e01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(o01, 0xFF), 0xFF);
            const __m128i e23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(o23, 0xFF), 0xFF);
            o01 = Div255x8(_mm_add_epi16(_mm_mullo_epi16(o01, e01),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(w255, e01))));
            o23 = Div255x8(_mm_add_epi16(_mm_mullo_epi16(o23, e23),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(w255, e23))));
        }
        const __m128i result = _mm_or_si128(_mm_packus_epi16(o01, o23), opaque);
        if (bits == 15) {
            _mm_storeu_si128(p, result);
            if (depthWrite)
                _mm_storeu_ps(dp + k0, Z);
            continue;
        }
        const __m128i keep = _mm_castps_si128(pass);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(keep, result), _mm_andnot_si128(keep, below)));
        if (depthWrite)
            _mm_storeu_ps(dp + k0, _mm_or_ps(_mm_and_ps(pass, Z), _mm_andnot_ps(pass, D)));
        skipped += 4 - Bits4(bits);
    }
    return k0;
}

// Rows a call of the sixteen-lane span takes: they share its set-up.
constexpr int ROWS_A_CALL = 4;

// 1 / (n - 1) for span lengths n up to SPAN_INVERSES (0 for n of 0 and 1), as a row divides it.
constexpr int SPAN_INVERSES = 2048;
const float *SpanInverses() {
    static const struct Table {
        float inv[SPAN_INVERSES + 1];
        Table() : inv{} {
            for (int n = 2; n <= SPAN_INVERSES; ++n)
                inv[n] = 1.0f / static_cast<float>(n - 1);
        }
    } table;
    return table.inv;
}

// Channel::Init of blue, green, red and alpha in four lanes, from their planes: the same
// operations in the same order, and the same NaN handling of the min and max.
struct FastChannels {
    __m128 base, dx, dy;
    void Init(float x, float xe, float y, float inv, __m128i *value, __m128i *step) const {
        const __m128 top = _mm_set1_ps(255.0f), none = _mm_setzero_ps(), scale = _mm_set1_ps(65536.0f);
        const __m128 rowPart = _mm_mul_ps(_mm_set1_ps(y), dy);
        __m128 start = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(x), dx)), rowPart);
        __m128 end = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(xe), dx)), rowPart);
        start = _mm_min_ps(top, _mm_max_ps(none, start));
        end = _mm_min_ps(top, _mm_max_ps(none, end));
        *value = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(start, scale), _mm_set1_ps(0.5f)));
        *step = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(end, start), _mm_set1_ps(inv)), scale));
    }
};

// The span of a textured triangle whose texture wraps by powers of two and whose stage
// modulates: texture coordinates are worked out for four pixels at a time and the colour
// arithmetic for four channels at a time (the same Lerp truncation and the same rounding of
// x / 255 as the scalar path; coordinates are start + k x step rather than summed). Common is the
// usual case: a 32-bit target, depth tested less-or-equal and written, nothing after the
// stage; the other cases go through the scalar tail.
template <Format F, bool Bil, bool Persp, bool Common>
uint64_t FastSpan(const FastSpanState &fs, const Tail &tail, const State &st, uint8_t *px,
                  float *dp, int n, float z, float dz, float q, float dq, float u, float du,
                  float v, float dv, __m128i colour, __m128i colourStep) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i alphaLane = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
    const __m128i fill = _mm_set1_epi32(int(fs.alphaFill));
    const __m128i w256 = _mm_set1_epi16(256);
    const __m128 one = _mm_set1_ps(1.0f), f256 = _mm_set1_ps(256.0f), f128 = _mm_set1_ps(128.0f);
    const __m128 texelMax = _mm_set1_ps(4000000.0f), texelMin = _mm_set1_ps(-4000000.0f);
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 su = _mm_set1_ps(u), sv = _mm_set1_ps(v), sq = _mm_set1_ps(q);
    const __m128 sdu = _mm_set1_ps(du), sdv = _mm_set1_ps(dv), sdq = _mm_set1_ps(dq);
    const uint32_t *const texels = fs.texels;
    const size_t texPitch = fs.texPitch;
    const uint32_t wm = fs.wm, hm = fs.hm;
    const bool alphaModulate = fs.alphaModulate;
    const bool needW = !Common && tail.fog;
    alignas(16) int32_t fxs[4], fys[4], i0s[4], i1s[4], frs[4];
    const bool shiftRows = fs.pitchShift >= 0;
    const __m128i shift = _mm_cvtsi32_si128(shiftRows ? fs.pitchShift : 0);
    const __m128i wmv = _mm_set1_epi32(int(wm)), hmv = _mm_set1_epi32(int(hm));
    const __m128i one32 = _mm_set1_epi32(1), fracMask = _mm_set1_epi32(255);
    const __m128i w255 = _mm_set1_epi16(255);
    const __m128i fogColour = _mm_setr_epi16(short(tail.fogB), short(tail.fogG), short(tail.fogR), 0, 0, 0, 0, 0);
    alignas(16) float ws[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int skipped = 0, start = 0;
    if constexpr (F == Format::X8R8G8B8) {
        switch (n >= 4 ? fs.groups : uint8_t(GROUPS_NONE)) {
        case GROUPS_PLAIN:
            start = FastGroups<Bil, Persp, false, false>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv, colour, colourStep, skipped);
            break;
        case GROUPS_DEPTH:
            start = FastGroups<Bil, Persp, true, false>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv, colour, colourStep, skipped);
            break;
        case GROUPS_BLEND:
            start = FastGroups<Bil, Persp, false, true>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv, colour, colourStep, skipped);
            break;
        case GROUPS_DEPTH_BLEND:
            start = FastGroups<Bil, Persp, true, true>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv, colour, colourStep, skipped);
            break;
        default:
            break;
        }
    }
    for (int k0 = start; k0 < n; k0 += 4) {
        // Texture coordinates of four pixels at once: pixel k takes start + k x step.
        __m128 kk = _mm_add_ps(_mm_set1_ps(static_cast<float>(k0)), lane);
        __m128 U = _mm_add_ps(su, _mm_mul_ps(kk, sdu));
        __m128 V = _mm_add_ps(sv, _mm_mul_ps(kk, sdv));
        if (Persp || needW) {
            __m128 W = _mm_div_ps(one, _mm_add_ps(sq, _mm_mul_ps(kk, sdq)));
            if (Persp) {
                U = _mm_mul_ps(U, W);
                V = _mm_mul_ps(V, W);
            }
            if (needW)
                _mm_store_ps(ws, W);
        }
        U = _mm_max_ps(_mm_min_ps(U, texelMax), texelMin);
        V = _mm_max_ps(_mm_min_ps(V, texelMax), texelMin);
        if (Bil) {
            U = _mm_sub_ps(_mm_mul_ps(U, f256), f128);
            V = _mm_sub_ps(_mm_mul_ps(V, f256), f128);
        }
        __m128i FU = _mm_cvttps_epi32(U), FV = _mm_cvttps_epi32(V);
        FU = _mm_add_epi32(FU, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(FU), U)));
        FV = _mm_add_epi32(FV, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(FV), V)));
        _mm_store_si128(reinterpret_cast<__m128i *>(fxs), FU);
        _mm_store_si128(reinterpret_cast<__m128i *>(fys), FV);
        if (Bil && shiftRows) {
            // Texel indexes of the two rows and the packed weights, four pixels at once.
            __m128i x0 = _mm_and_si128(_mm_srai_epi32(FU, 8), wmv);
            __m128i y0 = _mm_srai_epi32(FV, 8);
            __m128i i0 = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(y0, hmv), shift), x0);
            __m128i i1 = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y0, one32), hmv), shift), x0);
            __m128i fr = _mm_or_si128(_mm_and_si128(FU, fracMask), _mm_slli_epi32(_mm_and_si128(FV, fracMask), 16));
            _mm_store_si128(reinterpret_cast<__m128i *>(i0s), i0);
            _mm_store_si128(reinterpret_cast<__m128i *>(i1s), i1);
            _mm_store_si128(reinterpret_cast<__m128i *>(frs), fr);
        }
        int m = n - k0 < 4 ? n - k0 : 4;
        for (int j = 0; j < m; ++j, px += PixelIo<F>::Size, z += dz,
                 colour = _mm_add_epi32(colour, colourStep)) {
            int k = k0 + j;
            if (Common) {
                if (!(z <= dp[k])) {
                    ++skipped;
                    continue;
                }
            } else if (fs.depthTest &&
                       !(fs.depthLessEqual ? z <= dp[k] : MaskCompare(fs.depthMask, z, dp[k]))) {
                ++skipped;
                continue;
            }
            int fx = fxs[j], fy = fys[j];
            __m128i texel;
            if (Bil) {
                const uint32_t *r0, *r1;
                uint32_t xa;
                __m128i frac;
                if (shiftRows) {
                    xa = uint32_t(i0s[j]) & wm;
                    r0 = texels + (uint32_t(i0s[j]) - xa);
                    r1 = texels + (uint32_t(i1s[j]) - xa);
                    frac = _mm_cvtsi32_si128(frs[j]);
                } else {
                    uint32_t x0 = static_cast<uint32_t>(fx >> 8), y0 = static_cast<uint32_t>(fy >> 8);
                    r0 = texels + (y0 & hm) * texPitch;
                    r1 = texels + ((y0 + 1) & hm) * texPitch;
                    xa = x0 & wm;
                    frac = _mm_cvtsi32_si128((fx & 255) | (fy & 255) << 16);
                }
                // The four texels as [left top, left bottom, right top, right bottom]; the two of
                // a row are neighbours in memory except across the wrapping seam.
                __m128i four;
                if (xa != wm) {
                    four = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r0 + xa)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r1 + xa)));
                } else {
                    four = _mm_unpacklo_epi64(
                        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[xa])), _mm_cvtsi32_si128(int(r1[xa]))),
                        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[0])), _mm_cvtsi32_si128(int(r1[0]))));
                }
                four = _mm_or_si128(four, fill);
                __m128i ax = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, 0), 0);
                __m128i ay = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, _MM_SHUFFLE(1, 1, 1, 1)), 0);
                __m128i rows = _mm_srli_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(four, zero), _mm_sub_epi16(w256, ax)),
                                  _mm_mullo_epi16(_mm_unpackhi_epi8(four, zero), ax)), 8);
                texel = _mm_srli_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(rows, _mm_sub_epi16(w256, ay)),
                                  _mm_mullo_epi16(_mm_srli_si128(rows, 8), ay)), 8);
            } else {
                uint32_t tx = static_cast<uint32_t>(fx) & wm;
                uint32_t ty = static_cast<uint32_t>(fy) & hm;
                texel = _mm_unpacklo_epi8(_mm_or_si128(_mm_cvtsi32_si128(int(texels[ty * texPitch + tx])), fill), zero);
            }
            __m128i diffuse = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(colour, half), 16), zero);
            __m128i out = Div255x8(_mm_mullo_epi16(texel, diffuse));
            if (!alphaModulate)
                out = _mm_or_si128(_mm_andnot_si128(alphaLane, out), _mm_and_si128(alphaLane, texel));
            if (Common) {
                uint32_t p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, out))) | 0xFF000000u;
                std::memcpy(px, &p, 4);
                dp[k] = z;
                continue;
            }
            if (F == Format::X8R8G8B8 && tail.blend != BK_GENERIC) {
                // The tail of Finish, four channels at a time, for the blend pairs in use.
                if (tail.alphaTest &&
                    !MaskCompareInt(tail.alphaMask, int64_t(_mm_extract_epi16(out, 3)) * 65536, tail.alphaRef)) {
                    ++skipped;
                    continue;
                }
                if (tail.fog) {
                    float f = (tail.fogEnd - ws[j]) * tail.fogInv;
                    if (!(f > 0.0f))
                        f = 0.0f;
                    if (f > 1.0f)
                        f = 1.0f;
                    int fi = static_cast<int>(f * 255.0f + 0.5f);
                    // Alpha keeps its value: weight 255 on itself, none on the fog.
                    __m128i keep = _mm_or_si128(_mm_andnot_si128(alphaLane, _mm_set1_epi16(short(fi))),
                                                _mm_and_si128(alphaLane, _mm_set1_epi16(255)));
                    __m128i towards = _mm_andnot_si128(alphaLane, _mm_set1_epi16(short(255 - fi)));
                    out = Div255x8(_mm_add_epi16(_mm_mullo_epi16(out, keep), _mm_mullo_epi16(fogColour, towards)));
                }
                if (tail.blend != BK_NONE) {
                    uint32_t dst;
                    std::memcpy(&dst, px, 4);
                    __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(dst | 0xFF000000u)), zero);
                    if (tail.blend == BK_ALPHA) {
                        __m128i a = _mm_shufflelo_epi16(out, _MM_SHUFFLE(3, 3, 3, 3));
                        out = Div255x8(_mm_add_epi16(_mm_mullo_epi16(out, a),
                                                     _mm_mullo_epi16(d, _mm_sub_epi16(w255, a))));
                    } else if (tail.blend == BK_ADD) {
                        out = _mm_add_epi16(out, d); // the pack saturates
                    } else {
                        out = Div255x8(_mm_mullo_epi16(out, d));
                    }
                }
                uint32_t p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, out))) | 0xFF000000u;
                std::memcpy(px, &p, 4);
            } else {
                Rgba o{_mm_extract_epi16(out, 2), _mm_extract_epi16(out, 1), _mm_extract_epi16(out, 0),
                       _mm_extract_epi16(out, 3)};
                if (!Finish<F>(tail, st, px, o, ws[j])) {
                    ++skipped;
                    continue;
                }
            }
            if (fs.depthWrite)
                dp[k] = z;
        }
    }
    return uint64_t(n - skipped);
}
#endif

#if defined(__SSE2__)
// Depth tests of a plain span: none (every pixel passes), less-or-equal, any other mask.
enum PlainDepth { PD_NONE, PD_LESSEQUAL, PD_MASK };

// One span of an untextured triangle with nothing after the stage on a 32-bit target.
struct PlainRow {
    uint8_t *px;
    float *dp;
    int n;
    float z;
    Channel cr, cg, cb;
    __m128i values, steps; // red, green and blue for the sixteen-lane span
};

// What every plain span of a triangle shares.
struct PlainShared {
    float dz;
    bool depthWrite;
    uint8_t depthMask;
    uint32_t flatPixel;
};

// A plain span four pixels at a time: depth tested and written on the whole group. Depth takes
// the same running sum as the scalar loop; colours are start + k x step in the same fixed point.
template <bool Flat, PlainDepth Depth> struct PlainSpan {
    PlainRow row;
    const PlainShared &sh;
    int k = 0;
    uint64_t written = 0;
    __m128i R, G, B, R4, G4, B4;

    PlainSpan(const PlainRow &r, const PlainShared &shared) : row(r), sh(shared) {
        R = G = B = R4 = G4 = B4 = _mm_setzero_si128();
        if (!Flat) {
            const __m128i half = _mm_set1_epi32(0x8000);
            R = _mm_add_epi32(Lanes(row.cr), half);
            G = _mm_add_epi32(Lanes(row.cg), half);
            B = _mm_add_epi32(Lanes(row.cb), half);
            R4 = _mm_set1_epi32(int(uint32_t(row.cr.step) * 4));
            G4 = _mm_set1_epi32(int(uint32_t(row.cg.step) * 4));
            B4 = _mm_set1_epi32(int(uint32_t(row.cb.step) * 4));
        }
    }
    static __m128i Lanes(const Channel &c) {
        uint32_t v = uint32_t(c.value), s = uint32_t(c.step);
        return _mm_setr_epi32(int(v), int(v + s), int(v + 2 * s), int(v + 3 * s));
    }
    bool HasGroup() const { return k + 4 <= row.n; }

    // The four pixels from k.
    __attribute__((always_inline)) void Group() {
        const bool needZ = Depth != PD_NONE || sh.depthWrite;
        __m128 Z = _mm_setzero_ps();
        if (needZ) {
            float z = row.z, dz = sh.dz;
            float z1 = z + dz, z2 = z1 + dz, z3 = z2 + dz;
            Z = _mm_setr_ps(z, z1, z2, z3);
            row.z = z3 + dz;
        }
        __m128i colour = _mm_set1_epi32(int(sh.flatPixel));
        if (!Flat) {
            colour = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srai_epi32(R, 16), 16),
                                               _mm_slli_epi32(_mm_srai_epi32(G, 16), 8)),
                                  _mm_or_si128(_mm_srai_epi32(B, 16), _mm_set1_epi32(int(0xFF000000u))));
            R = _mm_add_epi32(R, R4);
            G = _mm_add_epi32(G, G4);
            B = _mm_add_epi32(B, B4);
        }
        __m128i *p = reinterpret_cast<__m128i *>(row.px + 4 * k);
        const int k0 = k;
        k += 4;
        if (Depth == PD_NONE) {
            _mm_storeu_si128(p, colour);
            if (sh.depthWrite)
                _mm_storeu_ps(row.dp + k0, Z);
            written += 4;
            return;
        }
        float *d = row.dp + k0; // a depth test has a buffer
        __m128 D = _mm_loadu_ps(d), pass;
        if (Depth == PD_LESSEQUAL) {
            pass = _mm_cmple_ps(Z, D);
        } else {
            const uint8_t mask = sh.depthMask;
            pass = _mm_or_ps(
                _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(Z, D), _mm_castsi128_ps(_mm_set1_epi32(mask & 1 ? -1 : 0))),
                          _mm_and_ps(_mm_cmpeq_ps(Z, D), _mm_castsi128_ps(_mm_set1_epi32(mask & 2 ? -1 : 0)))),
                _mm_and_ps(_mm_cmpgt_ps(Z, D), _mm_castsi128_ps(_mm_set1_epi32(mask & 4 ? -1 : 0))));
        }
        int bits = _mm_movemask_ps(pass);
        if (bits == 0)
            return;
        if (bits == 15) {
            _mm_storeu_si128(p, colour);
            if (sh.depthWrite)
                _mm_storeu_ps(d, Z);
            written += 4;
            return;
        }
        __m128i keep = _mm_castps_si128(pass);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(keep, colour), _mm_andnot_si128(keep, _mm_loadu_si128(p))));
        if (sh.depthWrite)
            _mm_storeu_ps(d, _mm_or_ps(_mm_and_ps(pass, Z), _mm_andnot_ps(pass, D)));
        written += uint64_t(Bits4(bits));
    }

    // The last pixels, one at a time; the pixel count of the span.
    uint64_t Finish() {
        Channel cr = row.cr, cg = row.cg, cb = row.cb;
        if (!Flat) {
            cr.value = int(uint32_t(cr.value) + uint32_t(cr.step) * uint32_t(k));
            cg.value = int(uint32_t(cg.value) + uint32_t(cg.step) * uint32_t(k));
            cb.value = int(uint32_t(cb.value) + uint32_t(cb.step) * uint32_t(k));
        }
        float z = row.z;
        for (; k < row.n; ++k, z += sh.dz, cr.Next(), cg.Next(), cb.Next()) {
            if (Depth != PD_NONE && !MaskCompare(sh.depthMask, z, row.dp[k]))
                continue;
            uint32_t colour = Flat ? sh.flatPixel
                                   : 0xFF000000u | (uint32_t(cr.Get()) << 16) | (uint32_t(cg.Get()) << 8) |
                                         uint32_t(cb.Get());
            std::memcpy(row.px + 4 * k, &colour, 4);
            if (sh.depthWrite)
                row.dp[k] = z;
            ++written;
        }
        return written;
    }
};

// One span, or two at once (b not null): two rows give two independent depth sums, which keeps
// the adder busy while the other waits.
template <bool Flat, PlainDepth Depth>
uint64_t PlainSpans(const PlainShared &sh, const PlainRow &a, const PlainRow *b) {
    PlainSpan<Flat, Depth> x(a, sh);
    if (!b) {
        while (x.HasGroup())
            x.Group();
        return x.Finish();
    }
    PlainSpan<Flat, Depth> y(*b, sh);
    while (x.HasGroup() && y.HasGroup()) {
        x.Group();
        y.Group();
    }
    while (x.HasGroup())
        x.Group();
    while (y.HasGroup())
        y.Group();
    return x.Finish() + y.Finish();
}

using PlainSpanFn = uint64_t (*)(const PlainShared &, const PlainRow &, const PlainRow *);
template <bool Flat> PlainSpanFn SelectPlainSpan(bool depthTest, uint8_t depthMask) {
    if (!depthTest || depthMask == 7)
        return PlainSpans<Flat, PD_NONE>;
    return depthMask == 3 ? PlainSpans<Flat, PD_LESSEQUAL> : PlainSpans<Flat, PD_MASK>;
}

// What every row of an untextured triangle with a plain tail reads.
struct PlainSetup {
    PlainShared shared;
    uint8_t *pixelBase;
    size_t pitch;
    float *depthBase; // null: no depth
    size_t depthPitch;
    Plane pz;
    __m128 planeBase, planeDx, planeDy; // red, green, blue
};

// The spans of such a triangle one row after another, with their start values: colours as
// Channels, or (Vectors) as red, green and blue lanes of value and step.
template <bool Flat, bool Vectors> struct PlainRowWalk {
    const PlainSetup &ps;
    const Rows &rows;
    int j0, j1, part = 0, j = 0, jb = 0;
    PartEdges edges;

    PlainRowWalk(const PlainSetup &setup, const Rows &r, int first, int last)
        : ps(setup), rows(r), j0(first), j1(last), edges(r.Edges(0)) {
        rows.Part(0, j0, j1, &j, &jb);
    }
    __attribute__((always_inline)) bool Next(PlainRow *row) {
        for (;;) {
            if (j >= jb) {
                if (part == 1)
                    return false;
                part = 1;
                rows.Part(1, j0, j1, &j, &jb);
                edges = rows.Edges(1);
                continue;
            }
            const int jj = j++;
            int i0, i1;
            if (edges.Span(jj, &i0, &i1)) {
                Start(row, jj, i0, i1);
                return true;
            }
        }
    }
    __attribute__((always_inline)) void Start(PlainRow *row, int jj, int i0, int i1) const {
        const int n = i1 - i0;
        const float x = static_cast<float>(i0), y = static_cast<float>(jj);
        row->px = ps.pixelBase + static_cast<size_t>(jj) * ps.pitch + static_cast<size_t>(i0) * 4;
        row->dp = ps.depthBase ? ps.depthBase + static_cast<size_t>(jj) * ps.depthPitch + i0 : nullptr;
        row->n = n;
        row->z = ps.pz.At(x, y);
        if (Flat)
            return;
        // Channel::Init for red, green and blue in three lanes (the plain span has no use for
        // alpha): the same operations in the same order, and the same NaN handling of the min
        // and max.
        const __m128 top = _mm_set1_ps(255.0f), none = _mm_setzero_ps();
        const float xe = static_cast<float>(i1 - 1);
        const float inv = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
        const __m128 Y = _mm_set1_ps(y);
        __m128 start = _mm_add_ps(_mm_add_ps(ps.planeBase, _mm_mul_ps(_mm_set1_ps(x), ps.planeDx)),
                                  _mm_mul_ps(Y, ps.planeDy));
        __m128 end = _mm_add_ps(_mm_add_ps(ps.planeBase, _mm_mul_ps(_mm_set1_ps(xe), ps.planeDx)),
                                _mm_mul_ps(Y, ps.planeDy));
        start = _mm_min_ps(top, _mm_max_ps(none, start));
        end = _mm_min_ps(top, _mm_max_ps(none, end));
        const __m128i values = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(start, _mm_set1_ps(65536.0f)), _mm_set1_ps(0.5f)));
        const __m128i steps = _mm_cvttps_epi32(
            _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(end, start), _mm_set1_ps(inv)), _mm_set1_ps(65536.0f)));
        if (Vectors) {
            row->values = values;
            row->steps = steps;
            return;
        }
        alignas(16) int32_t v[4], st[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(v), values);
        _mm_store_si128(reinterpret_cast<__m128i *>(st), steps);
        row->cr = {v[0], st[0]};
        row->cg = {v[1], st[1]};
        row->cb = {v[2], st[2]};
    }
};

// Rows go to the span in pairs, the last of an odd count alone.
template <bool Flat> uint64_t PlainRowPairs(const PlainSetup &ps, const Rows &rows, int j0, int j1, PlainSpanFn plain) {
    PlainRowWalk<Flat, false> walk(ps, rows, j0, j1);
    PlainRow a{}, b{};
    uint64_t written = 0;
    while (walk.Next(&a)) {
        if (!walk.Next(&b))
            return written + plain(ps.shared, a, nullptr);
        written += plain(ps.shared, a, &b);
    }
    return written;
}

#if defined(RASTER_WIDE)
#define RASTER_AVX512 __attribute__((target("avx512f,popcnt")))
#define RASTER_AVX2_PLAIN __attribute__((target("avx2,popcnt")))
// GCC 12 takes the undefined pass-through operands inside its AVX-512 intrinsics for
// uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The scalar running depth sum of n pixels from z into out; returns the sum after them.
inline float RunDepth(float z, float dz, float *out, int n) {
    for (int l = 0; l < n; ++l, z += dz)
        out[l] = z;
    return z;
}

// Plain spans sixteen pixels a group with AVX-512, chosen at run time; the last group is
// masked, so no pixel goes alone and nothing past the span is read or written. Depth must be
// the scalar running sum z, z + dz, (z + dz) + dz, ...: pixel k takes z + k x r as a candidate
// (r the first step as rounded), and each lane is checked, as bits, against its left neighbour
// plus dz. That holds while the sum stays within one binade and keeps the groups independent of
// each other; a group where a lane differs is summed one pixel at a time and the candidates start
// again from its end.
template <bool Flat, PlainDepth Depth> struct PlainSpans16 {
    static constexpr bool needZ = Depth != PD_NONE;
    const bool depthWrite;
    const float dzs;
    const __m512i index, flatColour, half, redBits, greenBits, opaque;
    const __m512 lanes, sixteen, dz;
    __mmask16 lt = 0, eq = 0, gt = 0;

    RASTER_AVX512 explicit PlainSpans16(const PlainShared &sh)
        : depthWrite(sh.depthWrite), dzs(sh.dz),
          index(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
          flatColour(_mm512_set1_epi32(int(sh.flatPixel))), half(_mm512_set1_epi32(0x8000)),
          redBits(_mm512_set1_epi32(int(0xFFFF0000u))), greenBits(_mm512_set1_epi32(int(0xFFFFFF00u))),
          opaque(_mm512_set1_epi32(int(0xFF000000u))), lanes(_mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
          sixteen(_mm512_set1_ps(16.0f)), dz(_mm512_set1_ps(sh.dz)) {
        if (Depth == PD_MASK) {
            lt = sh.depthMask & 1 ? 0xFFFF : 0;
            eq = sh.depthMask & 2 ? 0xFFFF : 0;
            gt = sh.depthMask & 4 ? 0xFFFF : 0;
        }
    }
    // Lane c of v in every lane, then start + k x step for the lanes' k.
    RASTER_AVX512 __attribute__((always_inline)) __m512i Channel16(const PlainRow &row, int c) const {
        const __m512i which = _mm512_set1_epi32(c);
        const __m512i value = _mm512_permutexvar_epi32(which, _mm512_castsi128_si512(row.values));
        const __m512i step = _mm512_permutexvar_epi32(which, _mm512_castsi128_si512(row.steps));
        return _mm512_add_epi32(_mm512_add_epi32(value, half), _mm512_mullo_epi32(step, index));
    }
    RASTER_AVX512 __attribute__((always_inline)) __m512i Step16(const PlainRow &row, int c) const {
        return _mm512_slli_epi32(_mm512_permutexvar_epi32(_mm512_set1_epi32(c), _mm512_castsi128_si512(row.steps)), 4);
    }

    RASTER_AVX512 __attribute__((always_inline)) uint64_t Span(const PlainRow &row) const {
        const bool zNeeded = needZ || depthWrite;
        // Candidates are base + k x step for the lanes' k; before holds the sums after the last
        // group (the span's start in lane 15 at first).
        __m512 base = _mm512_set1_ps(row.z), k = lanes, step = _mm512_setzero_ps(), before = base;
        if (zNeeded)
            step = _mm512_set1_ps((row.z + dzs) - row.z);
        __m512i colour = flatColour, R = colour, G = colour, B = colour, R16 = colour, G16 = colour, B16 = colour;
        if (!Flat) {
            R = Channel16(row, 0);
            G = Channel16(row, 1);
            B = Channel16(row, 2);
            R16 = Step16(row, 0);
            G16 = Step16(row, 1);
            B16 = Step16(row, 2);
        }
        uint64_t written = 0;
        for (int i = 0; i < row.n; i += 16) {
            const int left = row.n - i;
            const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
            __m512 Z = base;
            if (zNeeded) {
                Z = _mm512_add_ps(base, _mm512_mul_ps(k, step));
                const __m512 after = _mm512_add_ps(Z, dz);
                const __m512i sums = _mm512_alignr_epi32(_mm512_castps_si512(after), _mm512_castps_si512(before), 15);
                if (_mm512_mask_cmpneq_epi32_mask(m, _mm512_castps_si512(Z), sums) != 0) {
                    alignas(64) float running[16];
                    const float z =
                        RunDepth(_mm512_cvtss_f32(_mm512_permutexvar_ps(_mm512_set1_epi32(15), before)), dzs, running, 16);
                    Z = _mm512_load_ps(running);
                    base = _mm512_set1_ps(z);
                    k = _mm512_sub_ps(lanes, sixteen);
                    step = _mm512_set1_ps((z + dzs) - z);
                    before = _mm512_add_ps(Z, dz);
                } else {
                    before = after;
                }
                k = _mm512_add_ps(k, sixteen);
            }
            if (!Flat) {
                const __m512i r = _mm512_and_si512(R, redBits);
                const __m512i g = _mm512_and_si512(_mm512_srai_epi32(G, 8), greenBits);
                const __m512i b = _mm512_or_si512(_mm512_srai_epi32(B, 16), opaque);
                colour = _mm512_ternarylogic_epi32(r, g, b, 0xFE); // r | g | b
                R = _mm512_add_epi32(R, R16);
                G = _mm512_add_epi32(G, G16);
                B = _mm512_add_epi32(B, B16);
            }
            __mmask16 pass = m;
            if (Depth != PD_NONE) {
                const __m512 D = _mm512_maskz_loadu_ps(m, row.dp + i);
                if (Depth == PD_LESSEQUAL)
                    pass = _mm512_mask_cmp_ps_mask(m, Z, D, _CMP_LE_OQ);
                else
                    pass = __mmask16((_mm512_mask_cmp_ps_mask(m, Z, D, _CMP_LT_OQ) & lt) |
                                     (_mm512_mask_cmp_ps_mask(m, Z, D, _CMP_EQ_OQ) & eq) |
                                     (_mm512_mask_cmp_ps_mask(m, Z, D, _CMP_GT_OQ) & gt));
            }
            _mm512_mask_storeu_epi32(row.px + 4 * i, pass, colour);
            if (depthWrite)
                _mm512_mask_storeu_ps(row.dp + i, pass, Z);
            written += uint64_t(_mm_popcnt_u32(pass));
        }
        return written;
    }
};

// The same with AVX2, eight pixels a group, for CPUs without AVX-512: lane masks are vectors,
// and only spans shorter than a group use the masked loads and stores.
template <bool Flat, PlainDepth Depth> struct PlainSpans8 {
    static constexpr bool needZ = Depth != PD_NONE;
    const bool depthWrite;
    const float dzs;
    const __m256i index, flatColour, half, redBits, greenBits, opaque, shiftIn;
    const __m256 lanes, eight, dz;
    __m256 lt, eq, gt;

    RASTER_AVX2_PLAIN __attribute__((always_inline)) explicit PlainSpans8(const PlainShared &sh)
        : depthWrite(sh.depthWrite), dzs(sh.dz), index(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
          flatColour(_mm256_set1_epi32(int(sh.flatPixel))), half(_mm256_set1_epi32(0x8000)),
          redBits(_mm256_set1_epi32(int(0xFFFF0000u))), greenBits(_mm256_set1_epi32(int(0xFFFFFF00u))),
          opaque(_mm256_set1_epi32(int(0xFF000000u))), shiftIn(_mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)),
          lanes(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)), eight(_mm256_set1_ps(8.0f)), dz(_mm256_set1_ps(sh.dz)) {
        const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1)), none = _mm256_setzero_ps();
        lt = sh.depthMask & 1 ? all : none;
        eq = sh.depthMask & 2 ? all : none;
        gt = sh.depthMask & 4 ? all : none;
    }
    RASTER_AVX2_PLAIN __attribute__((always_inline)) __m256i Lane(__m128i v, int c) const {
        return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(v), _mm256_set1_epi32(c));
    }
    RASTER_AVX2_PLAIN __attribute__((always_inline)) __m256i Channel8(const PlainRow &row, int c) const {
        return _mm256_add_epi32(_mm256_add_epi32(Lane(row.values, c), half), _mm256_mullo_epi32(Lane(row.steps, c), index));
    }

    RASTER_AVX2_PLAIN __attribute__((always_inline)) uint64_t Span(const PlainRow &row) const {
        const bool zNeeded = needZ || depthWrite;
        __m256 base = _mm256_set1_ps(row.z), k = lanes, step = _mm256_setzero_ps(), before = base;
        if (zNeeded)
            step = _mm256_set1_ps((row.z + dzs) - row.z);
        __m256i colour = flatColour, R = colour, G = colour, B = colour, R8 = colour, G8 = colour, B8 = colour;
        if (!Flat) {
            R = Channel8(row, 0);
            G = Channel8(row, 1);
            B = Channel8(row, 2);
            R8 = _mm256_slli_epi32(Lane(row.steps, 0), 3);
            G8 = _mm256_slli_epi32(Lane(row.steps, 1), 3);
            B8 = _mm256_slli_epi32(Lane(row.steps, 2), 3);
        }
        uint64_t written = 0;
        for (int i = 0; i < row.n; i += 8) {
            const int left = row.n - i;
            const __m256i m = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), index);
            const int inside = left >= 8 ? 0xFF : (1 << left) - 1;
            __m256 Z = base;
            if (zNeeded) {
                Z = _mm256_add_ps(base, _mm256_mul_ps(k, step));
                const __m256 after = _mm256_add_ps(Z, dz);
                const __m256 sums = _mm256_blend_ps(_mm256_permutevar8x32_ps(after, shiftIn),
                                                    _mm256_permutevar8x32_ps(before, _mm256_set1_epi32(7)), 1);
                const int same = _mm256_movemask_ps(
                    _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(Z), _mm256_castps_si256(sums))));
                if ((same & inside) != inside) {
                    alignas(32) float running[8];
                    const float z =
                        RunDepth(_mm256_cvtss_f32(_mm256_permutevar8x32_ps(before, _mm256_set1_epi32(7))), dzs, running, 8);
                    Z = _mm256_load_ps(running);
                    base = _mm256_set1_ps(z);
                    k = _mm256_sub_ps(lanes, eight);
                    step = _mm256_set1_ps((z + dzs) - z);
                    before = _mm256_add_ps(Z, dz);
                } else {
                    before = after;
                }
                k = _mm256_add_ps(k, eight);
            }
            if (!Flat) {
                const __m256i r = _mm256_and_si256(R, redBits);
                const __m256i g = _mm256_and_si256(_mm256_srai_epi32(G, 8), greenBits);
                const __m256i b = _mm256_or_si256(_mm256_srai_epi32(B, 16), opaque);
                colour = _mm256_or_si256(_mm256_or_si256(r, g), b);
                R = _mm256_add_epi32(R, R8);
                G = _mm256_add_epi32(G, G8);
                B = _mm256_add_epi32(B, B8);
            }
            // The span's last pixels: when it has eight, the group ending on its last pixel with
            // the pixels done already left out, otherwise masked loads and stores.
            int at = i;
            __m256 valid = _mm256_castsi256_ps(m);
            bool masked = false;
            if (left < 8) {
                if (row.n >= 8) {
                    const int shift = 8 - left;
                    const __m256i from = _mm256_sub_epi32(index, _mm256_set1_epi32(shift));
                    Z = _mm256_permutevar8x32_ps(Z, from);
                    colour = _mm256_permutevar8x32_epi32(colour, from);
                    valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(shift - 1)));
                    at = row.n - 8;
                } else {
                    masked = true;
                }
            }
            __m256 pass = valid, D = _mm256_setzero_ps();
            if (Depth != PD_NONE) {
                D = masked ? _mm256_maskload_ps(row.dp + at, _mm256_castps_si256(valid)) : _mm256_loadu_ps(row.dp + at);
                __m256 test;
                if (Depth == PD_LESSEQUAL)
                    test = _mm256_cmp_ps(Z, D, _CMP_LE_OQ);
                else
                    test = _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(Z, D, _CMP_LT_OQ), lt),
                                                     _mm256_and_ps(_mm256_cmp_ps(Z, D, _CMP_EQ_OQ), eq)),
                                        _mm256_and_ps(_mm256_cmp_ps(Z, D, _CMP_GT_OQ), gt));
                pass = _mm256_and_ps(test, pass);
            }
            const int bits = _mm256_movemask_ps(pass);
            if (bits == 0)
                continue;
            written += uint64_t(_mm_popcnt_u32(unsigned(bits)));
            __m256i *const p = reinterpret_cast<__m256i *>(row.px + 4 * at);
            if (masked) {
                _mm256_maskstore_epi32(reinterpret_cast<int *>(p), _mm256_castps_si256(pass), colour);
                if (depthWrite)
                    _mm256_maskstore_ps(row.dp + at, _mm256_castps_si256(pass), Z);
            } else if (bits == 0xFF) {
                _mm256_storeu_si256(p, colour);
                if (depthWrite)
                    _mm256_storeu_ps(row.dp + at, Z);
            } else {
                // What fails the test (or was done already) is written back as it was.
                _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), colour, _mm256_castps_si256(pass)));
                if (depthWrite)
                    _mm256_storeu_ps(row.dp + at, _mm256_blendv_ps(Depth != PD_NONE ? D : _mm256_loadu_ps(row.dp + at), Z, pass));
            }
        }
        return written;
    }
};

// What the rows of a fast textured triangle start from: z, q, u, v and the blue, green, red and
// alpha channels as planes (base, x step, y step), with where its rows lie.
struct TexRowPlanes {
    float start[3][4];   // z, q, u, v
    float channel[3][4]; // blue, green, red, alpha
    bool flat;
    int32_t flatColour[4];
    uint8_t *pixelBase;
    size_t pitch;
    float *depthBase; // null without depth
    size_t depthPitch;
};
static_assert(offsetof(TexRow, v) == offsetof(TexRow, z) + 3 * sizeof(float), "z, q, u and v lie together");

// The ends of rows j to j + 3 of one part of a triangle as PartEdges::Span gives them, and each
// row's first pixel, last pixel, length and y, in that row's four lanes of sixteen.
struct RowBlock {
    __m256i ends; // first, end, first, end, ... (end one past the last pixel)
    __m512i n;
    __m512 X, XE, Y;
};
RASTER_AVX512 __attribute__((always_inline)) inline RowBlock Block4(const PartEdges &edges, int j) {
    // Both ends of the four rows: lanes left, right, left, right, ...
    const __m256i twice = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    const __m256 xa = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(edges.xa), twice);
    const __m256 ya = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(edges.ya), twice);
    const __m256 slope = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(edges.slope), twice);
    const float y0 = static_cast<float>(j);
    const __m256 y8 = _mm256_add_ps(_mm256_set1_ps(y0), _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256 x = _mm256_add_ps(xa, _mm256_mul_ps(_mm256_sub_ps(y8, ya), slope));
    const __m256 cut = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1073741824.0f)), _mm256_set1_ps(1073741824.0f));
    const __m256i whole = _mm256_cvttps_epi32(cut);
    __m256i ends = _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(cut, _mm256_cvtepi32_ps(whole), _CMP_GT_OQ)));
    const int cx0 = edges.cx0, cx1 = edges.cx1;
    ends = _mm256_max_epi32(ends, _mm256_setr_epi32(cx0, INT32_MIN, cx0, INT32_MIN, cx0, INT32_MIN, cx0, INT32_MIN));
    ends = _mm256_min_epi32(ends, _mm256_setr_epi32(INT32_MAX, cx1, INT32_MAX, cx1, INT32_MAX, cx1, INT32_MAX, cx1));
    const __m512i wide = _mm512_castsi256_si512(ends);
    const __m512i first = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6), wide);
    const __m512i end = _mm512_permutexvar_epi32(_mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7), wide);
    RowBlock b;
    b.ends = ends;
    b.n = _mm512_sub_epi32(end, first);
    b.X = _mm512_cvtepi32_ps(first);
    b.XE = _mm512_cvtepi32_ps(_mm512_sub_epi32(end, _mm512_set1_epi32(1)));
    b.Y = _mm512_add_ps(_mm512_set1_ps(y0), _mm512_setr_ps(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
    return b;
}

// 1 / (n - 1) as a row divides it (SpanInverses holds the same), 0 for n below 2.
RASTER_AVX512 __attribute__((always_inline)) inline __m512 Inverses16(__m512i n) {
    return _mm512_maskz_div_ps(_mm512_cmpgt_epi32_mask(n, _mm512_set1_epi32(1)), _mm512_set1_ps(1.0f),
                               _mm512_cvtepi32_ps(_mm512_sub_epi32(n, _mm512_set1_epi32(1))));
}

// Rows j to j + count - 1 (count up to 4) of one part of a triangle, each row's values in four
// lanes of sixteen: its ends as PartEdges::Span gives them, then the start values and
// FastChannels::Init's channels with the same operations in the same order. A row with n <= 0
// has no pixels and nothing else set.
RASTER_AVX512 void TexRows4(const TexRowPlanes &tp, const PartEdges &edges, int j, int count, TexRow *out) {
    const RowBlock blk = Block4(edges, j);
    const __m512 X = blk.X, XE = blk.XE, Y = blk.Y;
    const __m256i ends = blk.ends;
    const __m512 start = _mm512_add_ps(
        _mm512_add_ps(_mm512_broadcast_f32x4(_mm_loadu_ps(tp.start[0])), _mm512_mul_ps(X, _mm512_broadcast_f32x4(_mm_loadu_ps(tp.start[1])))),
        _mm512_mul_ps(Y, _mm512_broadcast_f32x4(_mm_loadu_ps(tp.start[2]))));
    __m512i value, step;
    if (tp.flat) {
        value = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(tp.flatColour)));
        step = _mm512_setzero_si512();
    } else {
        const __m512 inv = Inverses16(blk.n);
        const __m512 base = _mm512_broadcast_f32x4(_mm_loadu_ps(tp.channel[0]));
        const __m512 dx = _mm512_broadcast_f32x4(_mm_loadu_ps(tp.channel[1]));
        const __m512 rowPart = _mm512_mul_ps(Y, _mm512_broadcast_f32x4(_mm_loadu_ps(tp.channel[2])));
        const __m512 top = _mm512_set1_ps(255.0f), none = _mm512_setzero_ps(), scale = _mm512_set1_ps(65536.0f);
        __m512 a = _mm512_add_ps(_mm512_add_ps(base, _mm512_mul_ps(X, dx)), rowPart);
        __m512 b = _mm512_add_ps(_mm512_add_ps(base, _mm512_mul_ps(XE, dx)), rowPart);
        a = _mm512_min_ps(top, _mm512_max_ps(none, a));
        b = _mm512_min_ps(top, _mm512_max_ps(none, b));
        value = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(a, scale), _mm512_set1_ps(0.5f)));
        step = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(b, a), inv), scale));
    }
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at), ends);
    for (int r = 0; r < 4; ++r) {
        TexRow &row = out[r];
        const int i0 = at[2 * r], jj = j + r;
        row.n = r < count ? at[2 * r + 1] - i0 : 0;
        if (row.n <= 0)
            continue;
        row.px = tp.pixelBase + static_cast<size_t>(jj) * tp.pitch + static_cast<size_t>(i0) * 4;
        row.dp = tp.depthBase ? tp.depthBase + static_cast<size_t>(jj) * tp.depthPitch + i0 : nullptr;
    }
    _mm_storeu_ps(&out[0].z, _mm512_extractf32x4_ps(start, 0));
    _mm_storeu_ps(&out[1].z, _mm512_extractf32x4_ps(start, 1));
    _mm_storeu_ps(&out[2].z, _mm512_extractf32x4_ps(start, 2));
    _mm_storeu_ps(&out[3].z, _mm512_extractf32x4_ps(start, 3));
    out[0].colour = _mm512_extracti32x4_epi32(value, 0);
    out[1].colour = _mm512_extracti32x4_epi32(value, 1);
    out[2].colour = _mm512_extracti32x4_epi32(value, 2);
    out[3].colour = _mm512_extracti32x4_epi32(value, 3);
    out[0].colourStep = _mm512_extracti32x4_epi32(step, 0);
    out[1].colourStep = _mm512_extracti32x4_epi32(step, 1);
    out[2].colourStep = _mm512_extracti32x4_epi32(step, 2);
    out[3].colourStep = _mm512_extracti32x4_epi32(step, 3);
}

template <bool Flat, PlainDepth Depth>
RASTER_AVX2_PLAIN uint64_t PlainRows8(const PlainSetup &ps, const Rows &rows, int j0, int j1) {
    const PlainSpans8<Flat, Depth> spans(ps.shared);
    PlainRowWalk<Flat, true> walk(ps, rows, j0, j1);
    PlainRow row;
    uint64_t written = 0;
    while (walk.Next(&row))
        written += spans.Span(row);
    return written;
}

// Rows j to j + count - 1 (count up to 4) of one part of an untextured triangle, as
// PlainRowWalk::Start gives them: red, green, blue and depth in each row's four lanes of
// sixteen, with the same operations in the same order. A row with n <= 0 has no pixels and
// nothing else set.
template <bool Flat>
RASTER_AVX512 __attribute__((always_inline)) inline void PlainRows4(const PlainSetup &ps, const __m512 *planes,
                                                                     const PartEdges &edges, int j, int count,
                                                                     PlainRow *out) {
    const RowBlock blk = Block4(edges, j);
    const __m512 rowPart = _mm512_mul_ps(blk.Y, planes[2]);
    const __m512 start = _mm512_add_ps(_mm512_add_ps(planes[0], _mm512_mul_ps(blk.X, planes[1])), rowPart);
    __m512i values = _mm512_setzero_si512(), steps = values;
    if (!Flat) {
        const __m512 end = _mm512_add_ps(_mm512_add_ps(planes[0], _mm512_mul_ps(blk.XE, planes[1])), rowPart);
        const __m512 top = _mm512_set1_ps(255.0f), none = _mm512_setzero_ps(), scale = _mm512_set1_ps(65536.0f);
        const __m512 a = _mm512_min_ps(top, _mm512_max_ps(none, start));
        const __m512 b = _mm512_min_ps(top, _mm512_max_ps(none, end));
        values = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(a, scale), _mm512_set1_ps(0.5f)));
        steps = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(b, a), Inverses16(blk.n)), scale));
    }
    alignas(64) float z[16];
    _mm512_store_ps(z, start);
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at), blk.ends);
    for (int r = 0; r < 4; ++r) {
        PlainRow &row = out[r];
        const int i0 = at[2 * r], jj = j + r;
        row.n = r < count ? at[2 * r + 1] - i0 : 0;
        if (row.n <= 0)
            continue;
        row.px = ps.pixelBase + static_cast<size_t>(jj) * ps.pitch + static_cast<size_t>(i0) * 4;
        row.dp = ps.depthBase ? ps.depthBase + static_cast<size_t>(jj) * ps.depthPitch + i0 : nullptr;
        row.z = z[4 * r + 3];
    }
    if (!Flat) {
        out[0].values = _mm512_extracti32x4_epi32(values, 0), out[0].steps = _mm512_extracti32x4_epi32(steps, 0);
        out[1].values = _mm512_extracti32x4_epi32(values, 1), out[1].steps = _mm512_extracti32x4_epi32(steps, 1);
        out[2].values = _mm512_extracti32x4_epi32(values, 2), out[2].steps = _mm512_extracti32x4_epi32(steps, 2);
        out[3].values = _mm512_extracti32x4_epi32(values, 3), out[3].steps = _mm512_extracti32x4_epi32(steps, 3);
    }
}

// Parts at least this many rows high are set up four rows at a time.
constexpr int PLAIN_BLOCK_ROWS = 4;

template <bool Flat, PlainDepth Depth>
RASTER_AVX512 uint64_t PlainRows16(const PlainSetup &ps, const Rows &rows, int j0, int j1) {
    const PlainSpans16<Flat, Depth> spans(ps.shared);
    // Red, green, blue and depth planes: base, x step, y step.
    const __m512 planes[3] = {
        _mm512_broadcast_f32x4(_mm_insert_ps(ps.planeBase, _mm_set_ss(ps.pz.base), 0x30)),
        _mm512_broadcast_f32x4(_mm_insert_ps(ps.planeDx, _mm_set_ss(ps.pz.dx), 0x30)),
        _mm512_broadcast_f32x4(_mm_insert_ps(ps.planeDy, _mm_set_ss(ps.pz.dy), 0x30))};
    uint64_t written = 0;
    for (int part = 0; part < 2; ++part) {
        int ja, jb;
        rows.Part(part, j0, j1, &ja, &jb);
        const PartEdges edges = rows.Edges(part);
        if (jb - ja < PLAIN_BLOCK_ROWS) {
            PlainRowWalk<Flat, true> walk(ps, rows, ja, jb);
            PlainRow row;
            while (walk.Next(&row))
                written += spans.Span(row);
            continue;
        }
        for (int j = ja; j < jb; j += 4) {
            PlainRow block[4];
            PlainRows4<Flat>(ps, planes, edges, j, std::min(4, jb - j), block);
            for (const PlainRow &row : block)
                if (row.n > 0)
                    written += spans.Span(row);
        }
    }
    return written;
}

using PlainRowsFn = uint64_t (*)(const PlainSetup &, const Rows &, int, int);
template <bool Flat> PlainRowsFn SelectPlainRows(bool lanes16, bool depthTest, uint8_t depthMask) {
    if (!depthTest || depthMask == 7)
        return lanes16 ? PlainRows16<Flat, PD_NONE> : PlainRows8<Flat, PD_NONE>;
    if (depthMask == 3)
        return lanes16 ? PlainRows16<Flat, PD_LESSEQUAL> : PlainRows8<Flat, PD_LESSEQUAL>;
    return lanes16 ? PlainRows16<Flat, PD_MASK> : PlainRows8<Flat, PD_MASK>;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Every row of an untextured triangle with a plain tail on a 32-bit target. Colour planes are
// read when flat is null.
uint64_t PlainTriangle(const DrawContext &c, const Rows &rows, int j0, int j1, const Plane &pz,
                       const Plane &pr, const Plane &pg, const Plane &pb, const uint32_t *flat) {
    const State &st = *c.st;
    const bool depthTest = c.depthOn && st.zFunc != CMP_ALWAYS;
    const uint8_t depthMask = CompareMask(st.zFunc);
    const bool depthWrite = c.depthOn && c.depthWrite;
    uint32_t flatPixel = 0;
    if (flat) {
        Rgba f = Unpack(*flat);
        flatPixel = 0xFF000000u | (uint32_t(f.r) << 16) | (uint32_t(f.g) << 8) | uint32_t(f.b);
    }
    const PlainSetup ps{{pz.dx, depthWrite, depthMask, flatPixel},
                        c.tg->pixels,
                        static_cast<size_t>(c.tg->pitch),
                        c.depthOn ? c.tg->depth : nullptr,
                        static_cast<size_t>(c.tg->depthPitch),
                        pz,
                        _mm_setr_ps(pr.base, pg.base, pb.base, 0.0f),
                        _mm_setr_ps(pr.dx, pg.dx, pb.dx, 0.0f),
                        _mm_setr_ps(pr.dy, pg.dy, pb.dy, 0.0f)};
#if defined(RASTER_WIDE)
    if (c.lanes16 || c.wide)
        return (flat ? SelectPlainRows<true>(c.lanes16, depthTest, depthMask)
                     : SelectPlainRows<false>(c.lanes16, depthTest, depthMask))(ps, rows, j0, j1);
#endif
    if (flat)
        return PlainRowPairs<true>(ps, rows, j0, j1, SelectPlainSpan<true>(depthTest, depthMask));
    return PlainRowPairs<false>(ps, rows, j0, j1, SelectPlainSpan<false>(depthTest, depthMask));
}
#endif

template <Format F, bool Tex, bool Bil, bool Persp, bool Fast>
void FillTriangle(const DrawContext &c, const ScreenVertex &v0, const ScreenVertex &v1,
                  const ScreenVertex &v2, const uint32_t *flat, uint64_t *pixels) {
    const ScreenVertex *t = &v0, *m = &v1, *b = &v2;
    if (m->y < t->y)
        std::swap(t, m);
    if (b->y < t->y)
        std::swap(t, b);
    if (b->y < m->y)
        std::swap(m, b);
    float det = (m->x - t->x) * (b->y - t->y) - (b->x - t->x) * (m->y - t->y);
    if (!(det != 0.0f))
        return;
    int j0 = std::max(CeilToInt(t->y), c.cy0);
    int j1 = std::min(CeilToInt(b->y), c.cy1);
    if (j0 >= j1)
        return;
    const Rows rows(*t, *m, *b, det > 0.0f, c.cx0, c.cx1);
    float invDet = 1.0f / det;

#if defined(__SSE2__)
    if (!Tex && F == Format::X8R8G8B8 && !c.scalar && !c.tail.alphaTest && !c.tail.fog &&
        c.tail.blend == BK_NONE) {
        Plane planes[4]{}; // z, red, green, blue
        if (flat) {
            planes[0] = MakePlane(*t, *m, *b, t->z, m->z, b->z, invDet);
        } else {
            using V = ScreenVertex;
            const PlaneLanes p =
                MakePlanes(*t, *m, *b, Values(*t, &V::z, &V::r, &V::g, &V::b), Values(*m, &V::z, &V::r, &V::g, &V::b),
                           Values(*b, &V::z, &V::r, &V::g, &V::b), invDet);
            planes[0] = p.Get<0>(), planes[1] = p.Get<1>(), planes[2] = p.Get<2>(), planes[3] = p.Get<3>();
        }
        *pixels += PlainTriangle(c, rows, j0, j1, planes[0], planes[1], planes[2], planes[3], flat);
        return;
    }
#endif
    Plane pz, pq, pr{}, pg{}, pb{}, pa{}, pu{}, pv{};
    Rgba flatColour{};
    if (flat)
        flatColour = Unpack(*flat);
#if defined(__SSE2__)
    constexpr bool fourPlanes = Fast;
#else
    constexpr bool fourPlanes = false;
#endif
#if defined(__SSE2__)
    if (fourPlanes) {
        // The same planes four at a time.
        auto texel = [](const ScreenVertex &v, float ScreenVertex::*a) { return Persp ? v.*a * v.q : v.*a; };
        const auto starts = [&](const ScreenVertex &v) {
            return _mm_setr_ps(v.z, v.q, texel(v, &ScreenVertex::u), texel(v, &ScreenVertex::v));
        };
        const PlaneLanes p = MakePlanes(*t, *m, *b, starts(*t), starts(*m), starts(*b), invDet);
        pz = p.Get<0>(), pq = p.Get<1>(), pu = p.Get<2>(), pv = p.Get<3>();
        if (!flat) {
            const PlaneLanes c = MakePlanes(*t, *m, *b, _mm_loadu_ps(&t->r), _mm_loadu_ps(&m->r), _mm_loadu_ps(&b->r), invDet);
            pr = c.Get<0>(), pg = c.Get<1>(), pb = c.Get<2>(), pa = c.Get<3>();
        }
    } else
#endif
    {
        pz = MakePlane(*t, *m, *b, t->z, m->z, b->z, invDet);
        pq = MakePlane(*t, *m, *b, t->q, m->q, b->q, invDet);
        if (!flat) {
            pr = MakePlane(*t, *m, *b, t->r, m->r, b->r, invDet);
            pg = MakePlane(*t, *m, *b, t->g, m->g, b->g, invDet);
            pb = MakePlane(*t, *m, *b, t->b, m->b, b->b, invDet);
            pa = MakePlane(*t, *m, *b, t->a, m->a, b->a, invDet);
        }
    }
    if (Tex && !fourPlanes) {
        if (Persp) {
            pu = MakePlane(*t, *m, *b, t->u * t->q, m->u * m->q, b->u * b->q, invDet);
            pv = MakePlane(*t, *m, *b, t->v * t->q, m->v * m->q, b->v * b->q, invDet);
        } else {
            pu = MakePlane(*t, *m, *b, t->u, m->u, b->u, invDet);
            pv = MakePlane(*t, *m, *b, t->v, m->v, b->v, invDet);
        }
    }

    // Everything the pixel loop reads, in locals: colour writes through byte pointers would
    // otherwise make the compiler reload it for every pixel.
    const Tail tail = c.tail;
    const State &st = *c.st;
    const bool depthTest = c.depthOn && st.zFunc != CMP_ALWAYS;
    const uint8_t depthMask = CompareMask(st.zFunc);
    const bool depthWrite = c.depthOn && c.depthWrite;
    const uint32_t *const texels = c.texels;
    const size_t texPitch = static_cast<size_t>(c.texPitch);
    const uint32_t wm = static_cast<uint32_t>(c.tw - 1), hm = static_cast<uint32_t>(c.th - 1);
    const uint32_t alphaFill = c.alphaFill;
    const bool alphaModulate = st.alphaOp == TOP_MODULATE;
    uint8_t *const pixelBase = c.tg->pixels;
    const size_t pitch = static_cast<size_t>(c.tg->pitch);
    float *const depthBase = c.tg->depth;
    const size_t depthPitch = static_cast<size_t>(c.tg->depthPitch);

#if defined(__SSE2__)
    FastSpanState fast{texels, texPitch, wm, hm, alphaFill, alphaModulate, depthTest,
                       st.zFunc == CMP_LESSEQUAL, depthWrite,
                       !tail.alphaTest && !tail.fog && tail.blend == BK_NONE, depthMask, -1, GROUPS_NONE};
    if (texPitch > 0 && (texPitch & (texPitch - 1)) == 0 && texPitch <= (size_t(1) << 24))
        while ((size_t(1) << ++fast.pitchShift) < texPitch) {
        }
    if (F == Format::X8R8G8B8 && fast.pitchShift >= 0 && !tail.alphaTest && !tail.fog &&
        (tail.blend == BK_NONE || tail.blend == BK_ALPHA) && (!depthTest || st.zFunc == CMP_LESSEQUAL))
        fast.groups = uint8_t((tail.blend == BK_ALPHA ? GROUPS_BLEND : GROUPS_PLAIN) + (depthTest ? 1 : 0));
    const bool common = F == Format::X8R8G8B8 && fast.plainTail && depthTest && fast.depthLessEqual &&
                        depthWrite;
    const bool spanRows = Fast && F == Format::X8R8G8B8 && fast.groups != GROUPS_NONE;
    const TexSpanFn span16 = spanRows && c.lanes16 ? SelectTexSpan16(Bil, Persp, fast.groups) : nullptr;
    // Whole rows of eight pixels or more go to the widest span the CPU has.
    const TexSpanFn rowSpan = span16 ? span16 : (spanRows && c.wide ? SelectTexSpan8(Bil, Persp, fast.groups) : nullptr);
    TexRow pendingRows[ROWS_A_CALL];
    int pending = 0;
    TexSteps steps(pz.dx, pq.dx, pu.dx, pv.dx);
    const FastChannels channels{_mm_setr_ps(pb.base, pg.base, pr.base, pa.base),
                                _mm_setr_ps(pb.dx, pg.dx, pr.dx, pa.dx), _mm_setr_ps(pb.dy, pg.dy, pr.dy, pa.dy)};
    // z, q, u and v of a row's first pixel in four lanes: the same sums as Plane::At.
    const __m128 startBase = _mm_setr_ps(pz.base, pq.base, pu.base, pv.base);
    const __m128 startDx = _mm_setr_ps(pz.dx, pq.dx, pu.dx, pv.dx), startDy = _mm_setr_ps(pz.dy, pq.dy, pu.dy, pv.dy);
    const float *const inverses = SpanInverses();
#endif
    const bool plainUntextured = !tail.alphaTest && !tail.fog && tail.blend == BK_NONE;
    const bool depthLessEqual = depthTest && st.zFunc == CMP_LESSEQUAL;
    uint64_t written = 0;
#if defined(__SSE2__)
    // Where a fast row goes: the sixteen- or eight-lane span (several rows a call) or the
    // four-lane one.
    auto fastRow = [&](const TexRow &row) {
        if (rowSpan && row.n >= 8) {
            // Several rows a call share the span's set-up.
            pendingRows[pending++] = row;
            if (pending == ROWS_A_CALL) {
                written += rowSpan(fast, steps, pendingRows, ROWS_A_CALL);
                pending = 0;
            }
        }
        else if (common)
            written += FastSpan<F, Bil, Persp, true>(fast, tail, st, row.px, row.dp, row.n, row.z, pz.dx, row.q, pq.dx,
                                                     row.u, pu.dx, row.v, pv.dx, row.colour, row.colourStep);
        else
            written += FastSpan<F, Bil, Persp, false>(fast, tail, st, row.px, row.dp, row.n, row.z, pz.dx, row.q, pq.dx,
                                                      row.u, pu.dx, row.v, pv.dx, row.colour, row.colourStep);
    };
#endif
#if defined(RASTER_WIDE)
    // With the sixteen-lane span, the rows of parts at least BLOCK_ROWS high are set up four at
    // a time (for fewer the block's fixed cost is more than it saves).
    constexpr int BLOCK_ROWS = 8;
    TexRowPlanes rowPlanes;
    if (Fast && span16 && j1 - j0 >= BLOCK_ROWS) {
        const Plane *starts[4] = {&pz, &pq, &pu, &pv}, *colours[4] = {&pb, &pg, &pr, &pa};
        for (int k = 0; k < 4; ++k) {
            rowPlanes.start[0][k] = starts[k]->base, rowPlanes.start[1][k] = starts[k]->dx;
            rowPlanes.start[2][k] = starts[k]->dy;
            rowPlanes.channel[0][k] = colours[k]->base, rowPlanes.channel[1][k] = colours[k]->dx;
            rowPlanes.channel[2][k] = colours[k]->dy;
        }
        rowPlanes.flat = flat != nullptr;
        const int flatChannels[4] = {flatColour.b, flatColour.g, flatColour.r, flatColour.a};
        for (int k = 0; k < 4; ++k)
            rowPlanes.flatColour[k] = int32_t(uint32_t(flatChannels[k]) << 16);
        rowPlanes.pixelBase = pixelBase;
        rowPlanes.pitch = pitch;
        rowPlanes.depthBase = c.depthOn ? depthBase : nullptr;
        rowPlanes.depthPitch = depthPitch;
    }
#endif
    for (int part = 0; part < 2; ++part) {
        int ja, jb;
        rows.Part(part, j0, j1, &ja, &jb);
        const PartEdges edges = rows.Edges(part);
#if defined(__SSE2__)
        if (Fast) {
            // Rows one at a time, or four at a time with the sixteen-lane span; every row goes to
            // fastRow from one place.
#if defined(RASTER_WIDE)
            const bool block = span16 && jb - ja >= BLOCK_ROWS;
#endif
            for (int j = ja; j < jb;) {
                TexRow queued[4];
                int count = 1;
#if defined(RASTER_WIDE)
                if (block) {
                    TexRows4(rowPlanes, edges, j, std::min(4, jb - j), queued);
                    count = 4;
                    j += 4;
                } else
#endif
                {
                    const int jj = j++;
                    int i0, i1;
                    if (!edges.Span(jj, &i0, &i1))
                        continue;
                    const int n = i1 - i0;
                    const float x = static_cast<float>(i0), y = static_cast<float>(jj);
                    uint8_t *px = pixelBase + static_cast<size_t>(jj) * pitch + static_cast<size_t>(i0) * PixelIo<F>::Size;
                    float *dp = c.depthOn ? depthBase + static_cast<size_t>(jj) * depthPitch + i0 : nullptr;
                    const float xe = static_cast<float>(i1 - 1);
                    const float inv = n <= SPAN_INVERSES ? inverses[n] : 1.0f / static_cast<float>(n - 1);
                    alignas(16) float at[4];
                    _mm_store_ps(at, _mm_add_ps(_mm_add_ps(startBase, _mm_mul_ps(_mm_set1_ps(x), startDx)),
                                                _mm_mul_ps(_mm_set1_ps(y), startDy)));
                    const float z = at[0], q = at[1], u = at[2], v = at[3];
                    __m128i colour, step;
                    if (flat) {
                        colour = _mm_setr_epi32(flatColour.b << 16, flatColour.g << 16, flatColour.r << 16, flatColour.a << 16);
                        step = _mm_setzero_si128();
                    } else {
                        channels.Init(x, xe, y, inv, &colour, &step);
                    }
                    queued[0] = TexRow{px, dp, n, z, q, u, v, colour, step};
                }
                for (int r = 0; r < count; ++r)
                    if (queued[r].n > 0)
                        fastRow(queued[r]);
            }
            continue;
        }
#endif
        for (int j = ja; j < jb; ++j) {
            float y = static_cast<float>(j);
            int i0, i1;
            if (!edges.Span(j, &i0, &i1))
                continue;
            int n = i1 - i0;
            float x = static_cast<float>(i0);
            uint8_t *px = pixelBase + static_cast<size_t>(j) * pitch + static_cast<size_t>(i0) * PixelIo<F>::Size;
            float *dp = c.depthOn ? depthBase + static_cast<size_t>(j) * depthPitch + i0 : nullptr;
            const float xe = static_cast<float>(i1 - 1);
            float z = pz.At(x, y), q = pq.At(x, y), u = 0.0f, v = 0.0f;
            if (Tex) {
                u = pu.At(x, y);
                v = pv.At(x, y);
            }
            const float inv = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
            Channel cr{}, cg{}, cb{}, ca{};
            if (!flat) {
                cr.Init(pr.At(x, y), pr.At(xe, y), inv);
                cg.Init(pg.At(x, y), pg.At(xe, y), inv);
                cb.Init(pb.At(x, y), pb.At(xe, y), inv);
                ca.Init(pa.At(x, y), pa.At(xe, y), inv);
            }
            if (!Tex && plainUntextured) {
                // Gouraud or flat colour with a plain tail: the loop below without its branches.
                for (int k = 0; k < n; ++k, px += PixelIo<F>::Size, z += pz.dx, cr.Next(), cg.Next(), cb.Next()) {
                    if (depthLessEqual ? !(z <= dp[k]) : depthTest && !MaskCompare(depthMask, z, dp[k]))
                        continue;
                    if (flat)
                        PixelIo<F>::Write(px, flatColour.r, flatColour.g, flatColour.b);
                    else
                        PixelIo<F>::Write(px, cr.Get(), cg.Get(), cb.Get());
                    if (depthWrite)
                        dp[k] = z;
                    ++written;
                }
                continue;
            }
            // Texture coordinates and q of pixel k are start + k x step, as in the vector span.
            for (int k = 0; k < n; ++k, px += PixelIo<F>::Size, z += pz.dx, cr.Next(), cg.Next(), cb.Next(),
                     ca.Next()) {
                if (depthTest && !MaskCompare(depthMask, z, dp[k]))
                    continue;
                Rgba d = flat ? flatColour : Rgba{cr.Get(), cg.Get(), cb.Get(), ca.Get()};
                Rgba o = d;
                float w = 0.0f;
                const float fk = static_cast<float>(k);
                const float qk = q + fk * pq.dx;
                if (Tex) {
                    float tu = u + fk * pu.dx, tv = v + fk * pv.dx;
                    if (Persp) {
                        w = 1.0f / qk;
                        tu = tu * w;
                        tv = tv * w;
                    }
                    if (Fast) {
                        tu = CutTexel(tu);
                        tv = CutTexel(tv);
                        uint32_t texel;
                        if (Bil) {
                            int fx = QuickFloor(tu * 256.0f - 128.0f);
                            int fy = QuickFloor(tv * 256.0f - 128.0f);
                            uint32_t x0 = static_cast<uint32_t>(fx >> 8), y0 = static_cast<uint32_t>(fy >> 8);
                            uint32_t ax = fx & 255, ay = fy & 255;
                            const uint32_t *r0 = texels + (y0 & hm) * texPitch;
                            const uint32_t *r1 = texels + ((y0 + 1) & hm) * texPitch;
                            uint32_t xa = x0 & wm, xb = (x0 + 1) & wm;
                            texel = Lerp(Lerp(r0[xa] | alphaFill, r0[xb] | alphaFill, ax),
                                         Lerp(r1[xa] | alphaFill, r1[xb] | alphaFill, ax), ay);
                        } else {
                            uint32_t tx = static_cast<uint32_t>(QuickFloor(tu)) & wm;
                            uint32_t ty = static_cast<uint32_t>(QuickFloor(tv)) & hm;
                            texel = texels[ty * texPitch + tx] | alphaFill;
                        }
                        Rgba tc = Unpack(texel);
                        o.r = Div255(tc.r * d.r);
                        o.g = Div255(tc.g * d.g);
                        o.b = Div255(tc.b * d.b);
                        o.a = alphaModulate ? Div255(tc.a * d.a) : tc.a;
                    } else {
                        uint32_t texel;
                        if (!Sample(c, Bil, tu, tv, &texel))
                            continue;
                        o = Combine(st, texel, d);
                    }
                }
                if (tail.fog && !(Tex && Persp))
                    w = 1.0f / qk;
                if (!Finish<F>(tail, st, px, o, w))
                    continue;
                if (depthWrite)
                    dp[k] = z;
                ++written;
            }
        }
    }
#if defined(__SSE2__)
    if (pending)
        written += rowSpan(fast, steps, pendingRows, pending);
#endif
    *pixels += written;
}

template <Format F> FillFn SelectFor(const DrawContext &c, bool bilinear) {
    if (!c.textured)
        return FillTriangle<F, false, false, false, false>;
    bool persp = c.st->perspective;
    if (c.fast) {
        if (bilinear)
            return persp ? FillTriangle<F, true, true, true, true> : FillTriangle<F, true, true, false, true>;
        return persp ? FillTriangle<F, true, false, true, true> : FillTriangle<F, true, false, false, true>;
    }
    if (bilinear)
        return persp ? FillTriangle<F, true, true, true, false> : FillTriangle<F, true, true, false, false>;
    return persp ? FillTriangle<F, true, false, true, false> : FillTriangle<F, true, false, false, false>;
}

// One fragment of a line or a point, through the same pipeline as the spans.
template <Format F>
bool PlotFragment(const DrawContext &c, int x, int y, const ScreenVertex &s, const uint32_t *flat,
                  bool bilinear) {
    const Target &tg = *c.tg;
    const State &st = *c.st;
    if (x < c.cx0 || x >= c.cx1 || y < c.cy0 || y >= c.cy1)
        return false;
    float *dp = c.depthOn ? tg.depth + static_cast<size_t>(y) * tg.depthPitch + x : nullptr;
    float z = std::min(std::max(s.z, 0.0f), 1.0f);
    if (dp && st.zFunc != CMP_ALWAYS && !MaskCompare(CompareMask(st.zFunc), z, *dp))
        return false;
    Rgba d = flat ? Unpack(*flat)
                  : Rgba{Clamp255(static_cast<int>(s.r + 0.5f)), Clamp255(static_cast<int>(s.g + 0.5f)),
                         Clamp255(static_cast<int>(s.b + 0.5f)), Clamp255(static_cast<int>(s.a + 0.5f))};
    Rgba o = d;
    if (c.textured) {
        uint32_t texel;
        if (!Sample(c, bilinear, s.u, s.v, &texel))
            return false;
        o = Combine(st, texel, d);
    }
    uint8_t *px = tg.pixels + static_cast<size_t>(y) * tg.pitch + static_cast<size_t>(x) * PixelIo<F>::Size;
    if (!Finish<F>(c.tail, st, px, o, s.q > 0.0f ? 1.0f / s.q : 0.0f))
        return false;
    if (dp && c.depthWrite)
        *dp = z;
    return true;
}

bool Plot(const DrawContext &c, int x, int y, const ScreenVertex &s, const uint32_t *flat,
          bool bilinear) {
    if (c.tg->format == Format::R5G6B5)
        return PlotFragment<Format::R5G6B5>(c, x, y, s, flat, bilinear);
    return PlotFragment<Format::X8R8G8B8>(c, x, y, s, flat, bilinear);
}

// Rounds to the pixel whose centre is nearest (halves go up).
int NearestPixel(float v) { return FloorToInt(v + 0.5f); }

} // namespace

FillFn SelectFill(const DrawContext &c, bool bilinear) {
    if (c.tg->format == Format::R5G6B5)
        return SelectFor<Format::R5G6B5>(c, bilinear);
    return SelectFor<Format::X8R8G8B8>(c, bilinear);
}

// A line from a to b, the pixel of b left out so that closed outlines draw each corner once.
// Attributes follow the line; texture coordinates through q when perspective is on.
void DrawLine(const DrawContext &c, const ScreenVertex &a, const ScreenVertex &b,
              const uint32_t *flat, bool bilinear, uint64_t *pixels) {
    // Ends far outside the guard band (a clipped cut point that lost its precision) reach 2^30:
    // the steps are worked out in 128 bits.
    const int x0 = NearestPixel(a.x), y0 = NearestPixel(a.y);
    const int x1 = NearestPixel(b.x), y1 = NearestPixel(b.y);
    const int64_t n = std::max(std::llabs(int64_t(x1) - x0), std::llabs(int64_t(y1) - y0));
    if (n == 0)
        return;
    // Integer stepping along the major axis keeps the pixels exact.
    auto step = [n](int from, int to, int64_t k) {
        const __int128 d = int64_t(to) - from;
        return int64_t(from) + int64_t((d * k * 2 + (to >= from ? n : -n)) / (2 * __int128(n)));
    };
    // Each coordinate moves one way along the line, so the steps inside the clip rectangle are
    // one run: steps outside it, which would plot nothing, are left out (a line across the guard
    // band has tens of thousands).
    int64_t k0 = 0, k1 = n;
    auto keep = [&](int from, int to, int lo, int hi) {
        const bool rising = to >= from;
        auto before = [&](int64_t k) { // step k lies before the run
            const int64_t v = step(from, to, k);
            return rising ? v < lo : v >= hi;
        };
        auto within = [&](int64_t k) { // step k lies before the run's end
            const int64_t v = step(from, to, k);
            return rising ? v < hi : v >= lo;
        };
        int64_t lo0 = k0, hi0 = k1;
        while (lo0 < hi0) {
            const int64_t mid = lo0 + (hi0 - lo0) / 2;
            if (before(mid))
                lo0 = mid + 1;
            else
                hi0 = mid;
        }
        int64_t lo1 = lo0, hi1 = k1;
        while (lo1 < hi1) {
            const int64_t mid = lo1 + (hi1 - lo1) / 2;
            if (within(mid))
                lo1 = mid + 1;
            else
                hi1 = mid;
        }
        k0 = lo0;
        k1 = lo1;
    };
    keep(x0, x1, c.cx0, c.cx1);
    keep(y0, y1, c.cy0, c.cy1);
    bool persp = c.textured && c.st->perspective;
    for (int64_t k = k0; k < k1; ++k) {
        float t = static_cast<float>(k) / static_cast<float>(n);
        ScreenVertex s;
        s.z = a.z + (b.z - a.z) * t;
        s.q = a.q + (b.q - a.q) * t;
        s.r = a.r + (b.r - a.r) * t;
        s.g = a.g + (b.g - a.g) * t;
        s.b = a.b + (b.b - a.b) * t;
        s.a = a.a + (b.a - a.a) * t;
        if (persp && s.q != 0.0f) {
            s.u = (a.u * a.q + (b.u * b.q - a.u * a.q) * t) / s.q;
            s.v = (a.v * a.q + (b.v * b.q - a.v * a.q) * t) / s.q;
        } else {
            s.u = a.u + (b.u - a.u) * t;
            s.v = a.v + (b.v - a.v) * t;
        }
        if (Plot(c, int(step(x0, x1, k)), int(step(y0, y1, k)), s, flat, bilinear))
            ++*pixels;
    }
}

void DrawPoint(const DrawContext &c, const ScreenVertex &a, const uint32_t *flat, bool bilinear,
               uint64_t *pixels) {
    if (Plot(c, NearestPixel(a.x), NearestPixel(a.y), a, flat, bilinear))
        ++*pixels;
}

} // namespace raster
