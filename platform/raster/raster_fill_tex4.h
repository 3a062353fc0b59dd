/*
 * Draws spans of a textured triangle: it samples the texture, multiplies by the interpolated
 * colour, then tests, blends and writes the pixels. FastSpan is the entry. On a 32-bit target it
 * can hand the whole groups of four to FastGroups, which moves the pixel pointer, depth and colour
 * on by reference, and it finishes the rest one pixel at a time from the count returned. Both
 * loops must keep the same arithmetic, or a step would show inside a span where one takes over
 * from the other. FastChannels and SpanInverses serve the start values and steps of a row.
 */
#pragma once
// Part of raster_fill.cpp, included there alone: the span of a fast textured triangle four
// pixels at a time with SSE2, its whole groups of four, and the start of its rows.

#include "platform/raster/raster_fill_rows.h"
#include "platform/raster/raster_tex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)

namespace raster {

namespace {

// round(x / 255) in each 16-bit lane, exact for x up to 255 x 255: the same value as Div255.
inline __m128i Div255x8(__m128i x) {
    // No lane can wrap: the largest input, 65025, gives 65153 here and 65407 after the second add,
    // still below 65536. For example 25600 becomes 25728, then 25728 + 100 = 25828, and the shift
    // gives 100, the rounded value of 100.39.
    __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Pixel k of a span as two 16-bit lanes of four channels: k and k + 1 from four 32-bit texels
// [left k, left k + 1, right k, right k + 1], blended across by the pixels' weights.
inline __m128i Across(__m128i texels, __m128i w, __m128i w256, __m128i zero) {
    // The low half holds the left texels and the high half the right ones, so one vector serves
    // two pixels. The weights w and 256 - w add up to 256, which bounds a sum by 255 x 256 = 65280
    // and keeps it inside an unsigned 16-bit lane. The shift truncates.
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), _mm_sub_epi16(w256, w)),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), w)),
        8);
}

// The whole groups of four pixels of a fast span (see FastGroupKind): coordinates, texels,
// colour, the depth test and the writes four pixels at a time, with the same arithmetic as
// FastSpan pixel by pixel. Returns the pixels done, a multiple of four; px, z and colour move
// past them and skipped counts the pixels the depth test refused.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
int FastGroups(const FastSpanState &fs, uint8_t *&px, float *dp, int n, float &z, float dz, float q,
               float dq, float u, float du, float v, float dv, __m128i &colour, __m128i colourStep,
               int &skipped) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i fill = _mm_set1_epi32(int(fs.alphaFill));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i w256 = _mm_set1_epi16(256), w255 = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128 one = _mm_set1_ps(1.0f), f256 = _mm_set1_ps(256.0f), f128 = _mm_set1_ps(128.0f);
    // Limits on texel coordinates before they become integers. Scaled by 256 they reach about
    // 1.02e9, which still fits a signed 32-bit lane.
    const __m128 texelMax = _mm_set1_ps(4000000.0f), texelMin = _mm_set1_ps(-4000000.0f);
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 su = _mm_set1_ps(u), sv = _mm_set1_ps(v), sq = _mm_set1_ps(q);
    const __m128 sdu = _mm_set1_ps(du), sdv = _mm_set1_ps(dv), sdq = _mm_set1_ps(dq);
    // Row offsets are made by shifting, so this function needs a pitch that is a power of two and
    // a pitchShift of zero or more. FastSpan's own loop also has a multiplying path for other
    // pitches.
    const __m128i shift = _mm_cvtsi32_si128(fs.pitchShift);
    const __m128i wmv = _mm_set1_epi32(int(fs.wm)), hmv = _mm_set1_epi32(int(fs.hm));
    const __m128i one32 = _mm_set1_epi32(1), fracMask = _mm_set1_epi32(255);
    // Four colour steps at once, for a group that is refused whole. Integer adds wrap, so this
    // lands on exactly the value that four single steps would give.
    const __m128i step4 = _mm_slli_epi32(colourStep, 2);
    const uint32_t *const texels = fs.texels;
    const uint32_t wm = fs.wm;
    const bool alphaModulate = fs.alphaModulate, depthWrite = fs.depthWrite;
    alignas(16) int32_t i0s[4], i1s[4], x0s[4];
    int k0 = 0;
    for (; k0 + 4 <= n; k0 += 4, px += 16) {
        // Depth is summed one step at a time, not taken as z + 4 x dz, because float rounding
        // would differ from the scalar loop and a later less-or-equal test against the stored
        // depth could then fail on the same surface.
        const float z0 = z, z1 = z0 + dz, z2 = z1 + dz, z3 = z2 + dz;
        z = z3 + dz;
        const __m128 Z = _mm_setr_ps(z0, z1, z2, z3);
        // Without a depth test bits stays 15, so D and pass are never read as a stored depth or a
        // mask; they only need some value.
        __m128 D = Z, pass = Z;
        int bits = 15;
        if (DepthLE) {
            D = _mm_loadu_ps(dp + k0);
            pass = _mm_cmple_ps(Z, D);
            bits = _mm_movemask_ps(pass);
            // A fully hidden group leaves before any texture work. z has already moved and px
            // moves in the loop header, but colour is normally stepped further down, so it has to
            // be stepped here.
            if (bits == 0) {
                skipped += 4;
                colour = _mm_add_epi32(colour, step4);
                continue;
            }
        }
        // Coordinates come from the pixel index instead of a running sum. That is why refused
        // groups need no catching up, and why the caller can go on from any k0 with the unchanged
        // u, v and q.
        __m128 kk = _mm_add_ps(_mm_set1_ps(static_cast<float>(k0)), lane);
        __m128 U = _mm_add_ps(su, _mm_mul_ps(kk, sdu));
        __m128 V = _mm_add_ps(sv, _mm_mul_ps(kk, sdv));
        if (Persp) {
            __m128 W = _mm_div_ps(one, _mm_add_ps(sq, _mm_mul_ps(kk, sdq)));
            U = _mm_mul_ps(U, W);
            V = _mm_mul_ps(V, W);
        }
        // The order of operands matters: min returns its second operand when the first is NaN, so
        // a NaN from the perspective division becomes texelMax instead of reaching the integer
        // conversion.
        U = _mm_max_ps(_mm_min_ps(U, texelMax), texelMin);
        V = _mm_max_ps(_mm_min_ps(V, texelMax), texelMin);
        if (Bil) {
            // Goes to 1/256 texel units and back by half a texel, so that weights count from texel
            // centres. U = 2.5 gives 512, texel 2 with weight 0; U = 0.25 gives -64, which is
            // texel -1 with weight 192 towards texel 0.
            U = _mm_sub_ps(_mm_mul_ps(U, f256), f128);
            V = _mm_sub_ps(_mm_mul_ps(V, f256), f128);
        }
        __m128i FU = _mm_cvttps_epi32(U), FV = _mm_cvttps_epi32(V);
        // The conversion truncates towards zero, so this makes it a floor: where the result is
        // above U the compare mask is -1 and is added. For -0.5 the truncation gives 0, and 0 - 1
        // = -1.
        FU = _mm_add_epi32(FU, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(FU), U)));
        FV = _mm_add_epi32(FV, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(FV), V)));
        __m128i t01, t23;
        if (Bil) {
            // The arithmetic shift keeps the sign and the mask then wraps it, so texel -1 lands on
            // column wm, the last one.
            __m128i x0 = _mm_and_si128(_mm_srai_epi32(FU, 8), wmv);
            __m128i y0 = _mm_srai_epi32(FV, 8);
            _mm_store_si128(reinterpret_cast<__m128i *>(x0s), x0);
            _mm_store_si128(reinterpret_cast<__m128i *>(i0s),
                            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(y0, hmv), shift), x0));
            _mm_store_si128(
                reinterpret_cast<__m128i *>(i1s),
                _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y0, one32), hmv), shift),
                              x0));
            // Each pixel's two texels of a row are neighbours in memory except across the seam.
            __m128i top[4], bottom[4];
            for (int j = 0; j < 4; ++j) {
                const uint32_t *r0 = texels + uint32_t(i0s[j]), *r1 = texels + uint32_t(i1s[j]);
                // In column wm the right neighbour is column 0 of the same row, wm texels back.
                // The eight-byte load would take the texel after the row's end instead.
                if (uint32_t(x0s[j]) != wm) {
                    top[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r0));
                    bottom[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r1));
                } else {
                    top[j] =
                        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[0])),
                                           _mm_cvtsi32_si128(int(texels[uint32_t(i0s[j]) - wm])));
                    bottom[j] =
                        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r1[0])),
                                           _mm_cvtsi32_si128(int(texels[uint32_t(i1s[j]) - wm])));
                }
            }
            // Each 32-bit lane packs a pixel's two weights, across in the low 16 bits and down in
            // the high 16. The shuffles below spread one of them over the four channels of each
            // pixel: selector 0 takes the across weight, 0x55 the down weight.
            const __m128i fr = _mm_or_si128(_mm_and_si128(FU, fracMask),
                                            _mm_slli_epi32(_mm_and_si128(FV, fracMask), 16));
            const __m128i f01 = _mm_unpacklo_epi32(fr, fr), f23 = _mm_unpackhi_epi32(fr, fr);
            const __m128i ax01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f01, 0), 0);
            const __m128i ax23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f23, 0), 0);
            const __m128i ay01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f01, 0x55), 0x55);
            const __m128i ay23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f23, 0x55), 0x55);
            // Interleaving two pixels' pairs gives [left 0, left 1, right 0, right 1], the order
            // Across expects. The fill bits go in before blending, so they weigh in all four
            // texels alike.
            const __m128i a01 =
                Across(_mm_or_si128(_mm_unpacklo_epi32(top[0], top[1]), fill), ax01, w256, zero);
            const __m128i b01 = Across(_mm_or_si128(_mm_unpacklo_epi32(bottom[0], bottom[1]), fill),
                                       ax01, w256, zero);
            const __m128i a23 =
                Across(_mm_or_si128(_mm_unpacklo_epi32(top[2], top[3]), fill), ax23, w256, zero);
            const __m128i b23 = Across(_mm_or_si128(_mm_unpacklo_epi32(bottom[2], bottom[3]), fill),
                                       ax23, w256, zero);
            // The blend down follows the blend across, each with its own truncation. Swapping the
            // two could change results by one and part from the single-pixel loop.
            t01 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a01, _mm_sub_epi16(w256, ay01)),
                                               _mm_mullo_epi16(b01, ay01)),
                                 8);
            t23 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a23, _mm_sub_epi16(w256, ay23)),
                                               _mm_mullo_epi16(b23, ay23)),
                                 8);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(i0s),
                            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(FV, hmv), shift),
                                          _mm_and_si128(FU, wmv)));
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
        // Adding half and shifting by 16 rounds the 16.16 colour as Channel::Get does. Each packed
        // vector then holds two pixels of four channels, lane for lane with the texels.
        const __m128i d01 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(colour, half), 16),
                                            _mm_srai_epi32(_mm_add_epi32(c1, half), 16));
        const __m128i d23 = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(c2, half), 16),
                                            _mm_srai_epi32(_mm_add_epi32(c3, half), 16));
        colour = _mm_add_epi32(c3, colourStep);
        __m128i o01 = Div255x8(_mm_mullo_epi16(t01, d01)),
                o23 = Div255x8(_mm_mullo_epi16(t23, d23));
        // With alphaModulate off, the alpha lanes take the texel's alpha unchanged while the
        // colour lanes keep the product.
        if (!alphaModulate) {
            o01 = _mm_or_si128(_mm_andnot_si128(alphaLanes, o01), _mm_and_si128(alphaLanes, t01));
            o23 = _mm_or_si128(_mm_andnot_si128(alphaLanes, o23), _mm_and_si128(alphaLanes, t23));
        }
        __m128i *const p = reinterpret_cast<__m128i *>(px);
        __m128i below = zero;
        // The target is read only when a blend or a partly refused group needs the old pixels.
        if (Alpha || bits != 15)
            below = _mm_loadu_si128(p);
        if (Alpha) {
            const __m128i dst = _mm_or_si128(below, opaque);
            const __m128i e01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(o01, 0xFF), 0xFF);
            const __m128i e23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(o23, 0xFF), 0xFF);
            // The weights e and 255 - e add up to 255, so the sum stays within the 65025 that
            // Div255x8 handles. Source 200 over target 100 with alpha 128 gives 25600 + 12700 =
            // 38300, which becomes 150.
            o01 = Div255x8(_mm_add_epi16(
                _mm_mullo_epi16(o01, e01),
                _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(w255, e01))));
            o23 = Div255x8(_mm_add_epi16(
                _mm_mullo_epi16(o23, e23),
                _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(w255, e23))));
        }
        const __m128i result = _mm_or_si128(_mm_packus_epi16(o01, o23), opaque);
        if (bits == 15) {
            _mm_storeu_si128(p, result);
            if (depthWrite)
                _mm_storeu_ps(dp + k0, Z);
            continue;
        }
        // In a mixed group the refused lanes are written back with the pixel and depth just
        // loaded, so they keep their values although all four lanes are stored.
        const __m128i keep = _mm_castps_si128(pass);
        _mm_storeu_si128(p,
                         _mm_or_si128(_mm_and_si128(keep, result), _mm_andnot_si128(keep, below)));
        if (depthWrite)
            _mm_storeu_ps(dp + k0, _mm_or_ps(_mm_and_ps(pass, Z), _mm_andnot_ps(pass, D)));
        skipped += 4 - Bits4(bits);
    }
    // For n = 11 this is 8, and the last three pixels are left to the caller.
    return k0;
}

// Rows a call of the sixteen-lane span takes: they share its set-up.
constexpr int ROWS_A_CALL = 4;

// 1 / (n - 1) for span lengths n up to SPAN_INVERSES (0 for n of 0 and 1), as a row divides it.
constexpr int SPAN_INVERSES = 2048;
// The table is built on the first call and indexed from 0 to SPAN_INVERSES inclusive; a longer
// span has to divide for itself. A span of 5 pixels has four steps and reads 0.25.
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
    // The lanes follow the byte order of a 32-bit pixel, so the colours multiply an unpacked texel
    // without a shuffle.
    __m128 base, dx, dy;
    // xe is the x of the last pixel, and inv is one over the steps up to it. From 0 to 255 over 5
    // pixels the step is 255 x 0.25 x 65536 = 4177920, and four of them reach 255 exactly.
    void Init(float x, float xe, float y, float inv, __m128i *value, __m128i *step) const {
        const __m128 top = _mm_set1_ps(255.0f), none = _mm_setzero_ps(),
                     scale = _mm_set1_ps(65536.0f);
        const __m128 rowPart = _mm_mul_ps(_mm_set1_ps(y), dy);
        __m128 start = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(x), dx)), rowPart);
        __m128 end = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(xe), dx)), rowPart);
        // The constants must stay first: max and min return their second operand on a NaN, so it
        // survives and converts to INT_MIN as in Channel::Init. With the operands swapped it would
        // turn into a valid colour.
        start = _mm_min_ps(top, _mm_max_ps(none, start));
        end = _mm_min_ps(top, _mm_max_ps(none, end));
        *value = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(start, scale), _mm_set1_ps(0.5f)));
        *step = _mm_cvttps_epi32(
            _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(end, start), _mm_set1_ps(inv)), scale));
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
    // Fog needs the reciprocal of q even when the coordinates are not divided by it.
    const bool needW = !Common && tail.fog;
    alignas(16) int32_t fxs[4], fys[4], i0s[4], i1s[4], frs[4];
    // A negative pitchShift marks a pitch that cannot be shifted; row starts are then multiplied
    // out for each pixel.
    const bool shiftRows = fs.pitchShift >= 0;
    const __m128i shift = _mm_cvtsi32_si128(shiftRows ? fs.pitchShift : 0);
    const __m128i wmv = _mm_set1_epi32(int(wm)), hmv = _mm_set1_epi32(int(hm));
    const __m128i one32 = _mm_set1_epi32(1), fracMask = _mm_set1_epi32(255);
    const __m128i w255 = _mm_set1_epi16(255);
    const __m128i fogColour =
        _mm_setr_epi16(short(tail.fogB), short(tail.fogG), short(tail.fogR), 0, 0, 0, 0, 0);
    alignas(16) float ws[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int skipped = 0, start = 0;
    if constexpr (F == Format::X8R8G8B8) {
        // Spans under four pixels skip the groups. Otherwise start is where the loop below
        // resumes, with px, z, colour and skipped already brought up to that pixel.
        switch (n >= 4 ? fs.groups : uint8_t(GROUPS_NONE)) {
        case GROUPS_PLAIN:
            start = FastGroups<Bil, Persp, false, false>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv,
                                                         colour, colourStep, skipped);
            break;
        case GROUPS_DEPTH:
            start = FastGroups<Bil, Persp, true, false>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv,
                                                        colour, colourStep, skipped);
            break;
        case GROUPS_BLEND:
            start = FastGroups<Bil, Persp, false, true>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv,
                                                        colour, colourStep, skipped);
            break;
        case GROUPS_DEPTH_BLEND:
            start = FastGroups<Bil, Persp, true, true>(fs, px, dp, n, z, dz, q, dq, u, du, v, dv,
                                                       colour, colourStep, skipped);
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
            __m128i i1 = _mm_add_epi32(
                _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y0, one32), hmv), shift), x0);
            __m128i fr = _mm_or_si128(_mm_and_si128(FU, fracMask),
                                      _mm_slli_epi32(_mm_and_si128(FV, fracMask), 16));
            _mm_store_si128(reinterpret_cast<__m128i *>(i0s), i0);
            _mm_store_si128(reinterpret_cast<__m128i *>(i1s), i1);
            _mm_store_si128(reinterpret_cast<__m128i *>(frs), fr);
        }
        // The last block may be short: four coordinates are still worked out, but only m pixels
        // are drawn.
        int m = n - k0 < 4 ? n - k0 : 4;
        for (int j = 0; j < m;
             ++j, px += PixelIo<F>::Size, z += dz, colour = _mm_add_epi32(colour, colourStep)) {
            int k = k0 + j;
            if (Common) {
                // Written as a negated compare so that a NaN depth is refused. This path reads and
                // writes dp without asking, so it needs a depth buffer.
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
                    // Takes column and row start back out of the index, which works while the
                    // pitch is at least wm + 1. With wm = 63 and a shift of 6, row 3 column 5 is
                    // index 197: 197 & 63 = 5, and the row starts at 192.
                    xa = uint32_t(i0s[j]) & wm;
                    r0 = texels + (uint32_t(i0s[j]) - xa);
                    r1 = texels + (uint32_t(i1s[j]) - xa);
                    frac = _mm_cvtsi32_si128(frs[j]);
                } else {
                    uint32_t x0 = static_cast<uint32_t>(fx >> 8),
                             y0 = static_cast<uint32_t>(fy >> 8);
                    r0 = texels + (y0 & hm) * texPitch;
                    r1 = texels + ((y0 + 1) & hm) * texPitch;
                    xa = x0 & wm;
                    frac = _mm_cvtsi32_si128((fx & 255) | (fy & 255) << 16);
                }
                // The four texels as [left top, left bottom, right top, right bottom]; the two of
                // a row are neighbours in memory except across the wrapping seam.
                __m128i four;
                if (xa != wm) {
                    four = _mm_unpacklo_epi32(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r0 + xa)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r1 + xa)));
                } else {
                    four = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[xa])),
                                                                 _mm_cvtsi32_si128(int(r1[xa]))),
                                              _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[0])),
                                                                 _mm_cvtsi32_si128(int(r1[0]))));
                }
                four = _mm_or_si128(four, fill);
                __m128i ax = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, 0), 0);
                __m128i ay =
                    _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, _MM_SHUFFLE(1, 1, 1, 1)), 0);
                __m128i rows = _mm_srli_epi16(
                    _mm_add_epi16(
                        _mm_mullo_epi16(_mm_unpacklo_epi8(four, zero), _mm_sub_epi16(w256, ax)),
                        _mm_mullo_epi16(_mm_unpackhi_epi8(four, zero), ax)),
                    8);
                // After the blend across, the low half holds the top row and the high half the
                // bottom one; the byte shift brings the bottom down beside it.
                texel = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rows, _mm_sub_epi16(w256, ay)),
                                                     _mm_mullo_epi16(_mm_srli_si128(rows, 8), ay)),
                                       8);
            } else {
                uint32_t tx = static_cast<uint32_t>(fx) & wm;
                uint32_t ty = static_cast<uint32_t>(fy) & hm;
                texel = _mm_unpacklo_epi8(
                    _mm_or_si128(_mm_cvtsi32_si128(int(texels[ty * texPitch + tx])), fill), zero);
            }
            __m128i diffuse =
                _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(colour, half), 16), zero);
            __m128i out = Div255x8(_mm_mullo_epi16(texel, diffuse));
            if (!alphaModulate)
                out =
                    _mm_or_si128(_mm_andnot_si128(alphaLane, out), _mm_and_si128(alphaLane, texel));
            if (Common) {
                uint32_t p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, out))) | 0xFF000000u;
                std::memcpy(px, &p, 4);
                dp[k] = z;
                continue;
            }
            // The order is alpha test, fog, then blend, so the test sees alpha before either
            // changes the pixel. Other formats and generic blends go through Finish.
            if (F == Format::X8R8G8B8 && tail.blend != BK_GENERIC) {
                // The tail of Finish, four channels at a time, for the blend pairs in use.
                if (tail.alphaTest &&
                    !MaskCompareInt(tail.alphaMask, int64_t(_mm_extract_epi16(out, 3)) * 65536,
                                    tail.alphaRef)) {
                    ++skipped;
                    continue;
                }
                if (tail.fog) {
                    float f = (tail.fogEnd - ws[j]) * tail.fogInv;
                    // The negated compare also takes a NaN to 0, which is full fog. A factor of
                    // 0.5 gives fi = 128 against 127 for the fog colour, adding up to 255 as
                    // Div255x8 needs.
                    if (!(f > 0.0f))
                        f = 0.0f;
                    if (f > 1.0f)
                        f = 1.0f;
                    int fi = static_cast<int>(f * 255.0f + 0.5f);
                    // Alpha keeps its value: weight 255 on itself, none on the fog.
                    __m128i keep =
                        _mm_or_si128(_mm_andnot_si128(alphaLane, _mm_set1_epi16(short(fi))),
                                     _mm_and_si128(alphaLane, _mm_set1_epi16(255)));
                    __m128i towards = _mm_andnot_si128(alphaLane, _mm_set1_epi16(short(255 - fi)));
                    out = Div255x8(_mm_add_epi16(_mm_mullo_epi16(out, keep),
                                                 _mm_mullo_epi16(fogColour, towards)));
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
                        // The remaining blend kind multiplies source by target, and 255 x 255
                        // still fits the lane.
                        out = Div255x8(_mm_mullo_epi16(out, d));
                    }
                }
                uint32_t p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, out))) | 0xFF000000u;
                std::memcpy(px, &p, 4);
            } else {
                Rgba o{_mm_extract_epi16(out, 2), _mm_extract_epi16(out, 1),
                       _mm_extract_epi16(out, 0), _mm_extract_epi16(out, 3)};
                if (!Finish<F>(tail, st, px, o, ws[j])) {
                    ++skipped;
                    continue;
                }
            }
            // Reached only by pixels that passed every test, since the refusals above continue
            // past it; a pixel dropped by the alpha test leaves its depth as it was.
            if (fs.depthWrite)
                dp[k] = z;
        }
    }
    return uint64_t(n - skipped);
}

} // namespace

} // namespace raster

#endif
