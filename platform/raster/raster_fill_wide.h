#pragma once
// Part of raster_fill.cpp, included there alone: the plain spans sixteen pixels a group with
// AVX-512 and eight with AVX2, and the set-up of four rows at a time for them and for the
// sixteen-lane textured span; chosen at run time for the CPU.

#include "platform/raster/raster_fill_plain4.h"
#include "platform/raster/raster_fill_rows.h"
#include "platform/raster/raster_tex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && defined(RASTER_WIDE)

namespace raster {

namespace {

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
          redBits(_mm512_set1_epi32(int(0xFFFF0000u))),
          greenBits(_mm512_set1_epi32(int(0xFFFFFF00u))),
          opaque(_mm512_set1_epi32(int(0xFF000000u))),
          lanes(_mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
          sixteen(_mm512_set1_ps(16.0f)), dz(_mm512_set1_ps(sh.dz)) {
        if (Depth == PD_MASK) {
            lt = sh.depthMask & 1 ? 0xFFFF : 0;
            eq = sh.depthMask & 2 ? 0xFFFF : 0;
            gt = sh.depthMask & 4 ? 0xFFFF : 0;
        }
    }
    // Lane c of v in every lane, then start + k x step for the lanes' k.
    RASTER_AVX512 __attribute__((always_inline)) __m512i Channel16(const PlainRow &row,
                                                                   int c) const {
        const __m512i which = _mm512_set1_epi32(c);
        const __m512i value = _mm512_permutexvar_epi32(which, _mm512_castsi128_si512(row.values));
        const __m512i step = _mm512_permutexvar_epi32(which, _mm512_castsi128_si512(row.steps));
        return _mm512_add_epi32(_mm512_add_epi32(value, half), _mm512_mullo_epi32(step, index));
    }
    RASTER_AVX512 __attribute__((always_inline)) __m512i Step16(const PlainRow &row, int c) const {
        return _mm512_slli_epi32(
            _mm512_permutexvar_epi32(_mm512_set1_epi32(c), _mm512_castsi128_si512(row.steps)), 4);
    }

    RASTER_AVX512 __attribute__((always_inline)) uint64_t Span(const PlainRow &row) const {
        const bool zNeeded = needZ || depthWrite;
        // Candidates are base + k x step for the lanes' k; before holds the sums after the last
        // group (the span's start in lane 15 at first).
        __m512 base = _mm512_set1_ps(row.z), k = lanes, step = _mm512_setzero_ps(), before = base;
        if (zNeeded)
            step = _mm512_set1_ps((row.z + dzs) - row.z);
        __m512i colour = flatColour, R = colour, G = colour, B = colour, R16 = colour, G16 = colour,
                B16 = colour;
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
                const __m512i sums = _mm512_alignr_epi32(_mm512_castps_si512(after),
                                                         _mm512_castps_si512(before), 15);
                if (_mm512_mask_cmpneq_epi32_mask(m, _mm512_castps_si512(Z), sums) != 0) {
                    alignas(64) float running[16];
                    const float z = RunDepth(
                        _mm512_cvtss_f32(_mm512_permutexvar_ps(_mm512_set1_epi32(15), before)), dzs,
                        running, 16);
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
          redBits(_mm256_set1_epi32(int(0xFFFF0000u))),
          greenBits(_mm256_set1_epi32(int(0xFFFFFF00u))),
          opaque(_mm256_set1_epi32(int(0xFF000000u))),
          shiftIn(_mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)),
          lanes(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)), eight(_mm256_set1_ps(8.0f)),
          dz(_mm256_set1_ps(sh.dz)) {
        const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1)), none = _mm256_setzero_ps();
        lt = sh.depthMask & 1 ? all : none;
        eq = sh.depthMask & 2 ? all : none;
        gt = sh.depthMask & 4 ? all : none;
    }
    RASTER_AVX2_PLAIN __attribute__((always_inline)) __m256i Lane(__m128i v, int c) const {
        return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(v), _mm256_set1_epi32(c));
    }
    RASTER_AVX2_PLAIN __attribute__((always_inline)) __m256i Channel8(const PlainRow &row,
                                                                      int c) const {
        return _mm256_add_epi32(_mm256_add_epi32(Lane(row.values, c), half),
                                _mm256_mullo_epi32(Lane(row.steps, c), index));
    }

    RASTER_AVX2_PLAIN __attribute__((always_inline)) uint64_t Span(const PlainRow &row) const {
        const bool zNeeded = needZ || depthWrite;
        __m256 base = _mm256_set1_ps(row.z), k = lanes, step = _mm256_setzero_ps(), before = base;
        if (zNeeded)
            step = _mm256_set1_ps((row.z + dzs) - row.z);
        __m256i colour = flatColour, R = colour, G = colour, B = colour, R8 = colour, G8 = colour,
                B8 = colour;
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
                const __m256 sums =
                    _mm256_blend_ps(_mm256_permutevar8x32_ps(after, shiftIn),
                                    _mm256_permutevar8x32_ps(before, _mm256_set1_epi32(7)), 1);
                const int same = _mm256_movemask_ps(_mm256_castsi256_ps(
                    _mm256_cmpeq_epi32(_mm256_castps_si256(Z), _mm256_castps_si256(sums))));
                if ((same & inside) != inside) {
                    alignas(32) float running[8];
                    const float z = RunDepth(
                        _mm256_cvtss_f32(_mm256_permutevar8x32_ps(before, _mm256_set1_epi32(7))),
                        dzs, running, 8);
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
                    valid = _mm256_castsi256_ps(
                        _mm256_cmpgt_epi32(index, _mm256_set1_epi32(shift - 1)));
                    at = row.n - 8;
                } else {
                    masked = true;
                }
            }
            __m256 pass = valid, D = _mm256_setzero_ps();
            if (Depth != PD_NONE) {
                D = masked ? _mm256_maskload_ps(row.dp + at, _mm256_castps_si256(valid))
                           : _mm256_loadu_ps(row.dp + at);
                __m256 test;
                if (Depth == PD_LESSEQUAL)
                    test = _mm256_cmp_ps(Z, D, _CMP_LE_OQ);
                else
                    test = _mm256_or_ps(
                        _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(Z, D, _CMP_LT_OQ), lt),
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
                _mm256_maskstore_epi32(reinterpret_cast<int *>(p), _mm256_castps_si256(pass),
                                       colour);
                if (depthWrite)
                    _mm256_maskstore_ps(row.dp + at, _mm256_castps_si256(pass), Z);
            } else if (bits == 0xFF) {
                _mm256_storeu_si256(p, colour);
                if (depthWrite)
                    _mm256_storeu_ps(row.dp + at, Z);
            } else {
                // What fails the test (or was done already) is written back as it was.
                _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), colour,
                                                          _mm256_castps_si256(pass)));
                if (depthWrite)
                    _mm256_storeu_ps(
                        row.dp + at,
                        _mm256_blendv_ps(Depth != PD_NONE ? D : _mm256_loadu_ps(row.dp + at), Z,
                                         pass));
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
static_assert(offsetof(TexRow, v) == offsetof(TexRow, z) + 3 * sizeof(float),
              "z, q, u and v lie together");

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
    const __m256 cut = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1073741824.0f)),
                                     _mm256_set1_ps(1073741824.0f));
    const __m256i whole = _mm256_cvttps_epi32(cut);
    __m256i ends = _mm256_sub_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(cut, _mm256_cvtepi32_ps(whole), _CMP_GT_OQ)));
    const int cx0 = edges.cx0, cx1 = edges.cx1;
    ends = _mm256_max_epi32(
        ends, _mm256_setr_epi32(cx0, INT32_MIN, cx0, INT32_MIN, cx0, INT32_MIN, cx0, INT32_MIN));
    ends = _mm256_min_epi32(
        ends, _mm256_setr_epi32(INT32_MAX, cx1, INT32_MAX, cx1, INT32_MAX, cx1, INT32_MAX, cx1));
    const __m512i wide = _mm512_castsi256_si512(ends);
    const __m512i first = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6), wide);
    const __m512i end = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7), wide);
    RowBlock b;
    b.ends = ends;
    b.n = _mm512_sub_epi32(end, first);
    b.X = _mm512_cvtepi32_ps(first);
    b.XE = _mm512_cvtepi32_ps(_mm512_sub_epi32(end, _mm512_set1_epi32(1)));
    b.Y = _mm512_add_ps(_mm512_set1_ps(y0),
                        _mm512_setr_ps(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
    return b;
}

// 1 / (n - 1) as a row divides it (SpanInverses holds the same), 0 for n below 2.
RASTER_AVX512 __attribute__((always_inline)) inline __m512 Inverses16(__m512i n) {
    return _mm512_maskz_div_ps(_mm512_cmpgt_epi32_mask(n, _mm512_set1_epi32(1)),
                               _mm512_set1_ps(1.0f),
                               _mm512_cvtepi32_ps(_mm512_sub_epi32(n, _mm512_set1_epi32(1))));
}

// Rows j to j + count - 1 (count up to 4) of one part of a triangle, each row's values in four
// lanes of sixteen: its ends as PartEdges::Span gives them, then the start values and
// FastChannels::Init's channels with the same operations in the same order. A row with n <= 0
// has no pixels and nothing else set.
RASTER_AVX512 void TexRows4(const TexRowPlanes &tp, const PartEdges &edges, int j, int count,
                            TexRow *out) {
    const RowBlock blk = Block4(edges, j);
    const __m512 X = blk.X, XE = blk.XE, Y = blk.Y;
    const __m256i ends = blk.ends;
    const __m512 start = _mm512_add_ps(
        _mm512_add_ps(_mm512_broadcast_f32x4(_mm_loadu_ps(tp.start[0])),
                      _mm512_mul_ps(X, _mm512_broadcast_f32x4(_mm_loadu_ps(tp.start[1])))),
        _mm512_mul_ps(Y, _mm512_broadcast_f32x4(_mm_loadu_ps(tp.start[2]))));
    __m512i value, step;
    if (tp.flat) {
        value = _mm512_broadcast_i32x4(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(tp.flatColour)));
        step = _mm512_setzero_si512();
    } else {
        const __m512 inv = Inverses16(blk.n);
        const __m512 base = _mm512_broadcast_f32x4(_mm_loadu_ps(tp.channel[0]));
        const __m512 dx = _mm512_broadcast_f32x4(_mm_loadu_ps(tp.channel[1]));
        const __m512 rowPart =
            _mm512_mul_ps(Y, _mm512_broadcast_f32x4(_mm_loadu_ps(tp.channel[2])));
        const __m512 top = _mm512_set1_ps(255.0f), none = _mm512_setzero_ps(),
                     scale = _mm512_set1_ps(65536.0f);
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
        row.dp = tp.depthBase ? tp.depthBase + static_cast<size_t>(jj) * tp.depthPitch + i0
                              : nullptr;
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
RASTER_AVX512 __attribute__((always_inline)) inline void
PlainRows4(const PlainSetup &ps, const __m512 *planes, const PartEdges &edges, int j, int count,
           PlainRow *out) {
    const RowBlock blk = Block4(edges, j);
    const __m512 rowPart = _mm512_mul_ps(blk.Y, planes[2]);
    const __m512 start =
        _mm512_add_ps(_mm512_add_ps(planes[0], _mm512_mul_ps(blk.X, planes[1])), rowPart);
    __m512i values = _mm512_setzero_si512(), steps = values;
    if (!Flat) {
        const __m512 end =
            _mm512_add_ps(_mm512_add_ps(planes[0], _mm512_mul_ps(blk.XE, planes[1])), rowPart);
        const __m512 top = _mm512_set1_ps(255.0f), none = _mm512_setzero_ps(),
                     scale = _mm512_set1_ps(65536.0f);
        const __m512 a = _mm512_min_ps(top, _mm512_max_ps(none, start));
        const __m512 b = _mm512_min_ps(top, _mm512_max_ps(none, end));
        values = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(a, scale), _mm512_set1_ps(0.5f)));
        steps = _mm512_cvttps_epi32(
            _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(b, a), Inverses16(blk.n)), scale));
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
        row.dp = ps.depthBase ? ps.depthBase + static_cast<size_t>(jj) * ps.depthPitch + i0
                              : nullptr;
        row.z = z[4 * r + 3];
    }
    if (!Flat) {
        out[0].values = _mm512_extracti32x4_epi32(values, 0),
        out[0].steps = _mm512_extracti32x4_epi32(steps, 0);
        out[1].values = _mm512_extracti32x4_epi32(values, 1),
        out[1].steps = _mm512_extracti32x4_epi32(steps, 1);
        out[2].values = _mm512_extracti32x4_epi32(values, 2),
        out[2].steps = _mm512_extracti32x4_epi32(steps, 2);
        out[3].values = _mm512_extracti32x4_epi32(values, 3),
        out[3].steps = _mm512_extracti32x4_epi32(steps, 3);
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

} // namespace

} // namespace raster

#endif
