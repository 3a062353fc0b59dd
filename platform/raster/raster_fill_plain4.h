#pragma once
// Part of raster_fill.cpp, included there alone: the spans of an untextured triangle with a
// plain tail four pixels at a time with SSE2, and the walk over its rows that the wider spans
// of raster_fill_wide.h take too.

#include "platform/raster/raster_fill_rows.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)

namespace raster {

namespace {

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
            colour =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srai_epi32(R, 16), 16),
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
                _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(Z, D),
                                     _mm_castsi128_ps(_mm_set1_epi32(mask & 1 ? -1 : 0))),
                          _mm_and_ps(_mm_cmpeq_ps(Z, D),
                                     _mm_castsi128_ps(_mm_set1_epi32(mask & 2 ? -1 : 0)))),
                _mm_and_ps(_mm_cmpgt_ps(Z, D),
                           _mm_castsi128_ps(_mm_set1_epi32(mask & 4 ? -1 : 0))));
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
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(keep, colour),
                                         _mm_andnot_si128(keep, _mm_loadu_si128(p))));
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
                                   : 0xFF000000u | (uint32_t(cr.Get()) << 16) |
                                         (uint32_t(cg.Get()) << 8) | uint32_t(cb.Get());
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
        row->dp = ps.depthBase ? ps.depthBase + static_cast<size_t>(jj) * ps.depthPitch + i0
                               : nullptr;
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
        const __m128i values = _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(start, _mm_set1_ps(65536.0f)), _mm_set1_ps(0.5f)));
        const __m128i steps = _mm_cvttps_epi32(_mm_mul_ps(
            _mm_mul_ps(_mm_sub_ps(end, start), _mm_set1_ps(inv)), _mm_set1_ps(65536.0f)));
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
template <bool Flat>
uint64_t PlainRowPairs(const PlainSetup &ps, const Rows &rows, int j0, int j1, PlainSpanFn plain) {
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

} // namespace

} // namespace raster

#endif
