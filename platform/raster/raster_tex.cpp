// Textured spans sixteen pixels a group with AVX-512, chosen at run time by the CPU's features.

#include "platform/raster/raster_tex.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 headers start registers from an uninitialised value and warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define RASTER_TEX16 1
#endif

namespace raster {

namespace {
// 2^e as a double, for e within the double's normal range.
inline double Power2(int e) {
    const uint64_t bits = uint64_t(e + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The step of every sum z + dz for z of biased exponent e: false when it is not one for all.
inline void MemoFor(int e, float dz, DepthStepMemo *memo) {
    memo->e = e;
    memo->dz = dz;
    memo->ok = false;
    if (e < 1 || e > 253 || !(std::fabs(dz) < 1e30f))
        return;
    // z lies in [lo, 2 lo), whose floats are the multiples of ulp.
    const double t = double(dz) * Power2(150 - e);
    if (!(std::fabs(t) < 1e15))
        return;
    const int64_t m = _mm_cvtsd_si64(_mm_set_sd(t)); // to nearest
    if (std::fabs(t - double(m)) == 0.5)
        return; // rounding to even would depend on each sum's last bit
    memo->lo = Power2(e - 127);
    memo->d = double(m) * Power2(e - 150);
    memo->adz = std::fabs(double(dz));
    memo->ok = true;
}

inline bool StepsOf(float z, float dz, int n, float *step, DepthStepMemo *memo) {
    uint32_t bits;
    std::memcpy(&bits, &z, 4);
    const int e = int(bits >> 23); // the biased exponent; a set sign bit puts it past 255
    if (e != memo->e || std::memcmp(&dz, &memo->dz, 4) != 0)
        MemoFor(e, dz, memo);
    if (!memo->ok || n < 0)
        return false;
    const double zn = double(z) + double(n) * memo->d;
    const double a = std::min(double(z), zn) - memo->adz, b = std::max(double(z), zn) + memo->adz;
    if (!(a >= memo->lo && b < 2.0 * memo->lo))
        return false;
    *step = float(memo->d);
    return true;
}
} // namespace

bool DepthSteps(float z, float dz, int n, float *step) {
    DepthStepMemo memo;
    return StepsOf(z, dz, n, step, &memo);
}

bool CpuHasTexSpan16() {
#if defined(RASTER_TEX16)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

#if defined(RASTER_TEX16)
namespace {

#define TEX16_TARGET "avx512f,avx512bw,avx512vl,avx512dq,popcnt"
#define TEX16_INLINE __attribute__((target(TEX16_TARGET), always_inline)) inline

// round(x / 255) in each 16-bit lane, exact for x up to 255 x 255: the same value as Div255,
// (x + 127) / 255, as (x + 127) x 32897 / 2^23.
TEX16_INLINE __m512i Div255x32(__m512i x) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_add_epi16(x, _mm512_set1_epi16(127)), _mm512_set1_epi16(-32639)), 7);
}
// Lerp of 16-bit channels: (a x (256 - f) + b x f) >> 8, as (a x 256 + (b - a) x f) >> 8 with
// 16-bit wrapping: the sum is below 2^16, so the wrapped parts give it exactly.
TEX16_INLINE __m512i Lerp32(__m512i a, __m512i b, __m512i f) {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_slli_epi16(a, 8), _mm512_mullo_epi16(_mm512_sub_epi16(b, a), f)), 8);
}
// Lane k of v (k in 0..15).
TEX16_INLINE int LaneOf(__m512i v, int k) {
    return _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(_mm512_set1_epi32(k), v)));
}
TEX16_INLINE const void *At(const uint32_t *texels, intptr_t index) {
    return reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(texels) + uintptr_t(index) * 4u);
}

// Thirty-two texels of one texture row as two registers: texel t is row[x + t] where mask a has
// bit t and row[x + t - width] (past the wrap) where mask b has it; across the seam (at least 16
// texels wide), the row's last sixteen texels and then its first sixteen. The loads touch only
// the row.
struct Window {
    __m512i lo, hi;
    TEX16_INLINE Window(const uint32_t *row, int x, int width, __mmask32 a, __mmask32 b, bool seam) {
        if (seam) {
            lo = _mm512_loadu_si512(At(row, width - 16));
            hi = _mm512_loadu_si512(row);
            return;
        }
        lo = _mm512_maskz_loadu_epi32(__mmask16(a), At(row, x));
        hi = _mm512_maskz_loadu_epi32(__mmask16(a >> 16), At(row, x + 16));
        if (b) {
            lo = _mm512_mask_loadu_epi32(lo, __mmask16(b), At(row, intptr_t(x) - width));
            hi = _mm512_mask_loadu_epi32(hi, __mmask16(b >> 16), At(row, intptr_t(x) + 16 - width));
        }
    }
    TEX16_INLINE __m512i Pick(__m512i index) const { return _mm512_permutex2var_epi32(lo, index, hi); }
};

// What every group of a span reads, in registers.
struct Texture16 {
    const uint32_t *texels;
    int width, shift;
    uint32_t wm, hm;
    bool window;          // wider than 32 texels: a 32-texel window of each row a group
    __mmask32 wholeRow;   // the load mask of a whole row otherwise
    __m512i wmv, hmv, indexMask, fill;
    __m128i shiftv;
};

// A group's texture coordinates in fixed point (texels x 256 less a half texel when bilinear),
// the texel columns and rows of the bilinear texels' corners, and those of its first and last
// active pixel.
struct Coords16 {
    __m512i fu, fv, xs, ys;
    int xa, xb, ya, yb;
};

// The four bilinear texels of each active pixel: [x0, y0], [x0 + 1, y0], [x0, y0 + 1] and
// [x0 + 1, y0 + 1], wrapped. When a group's texels lie within 32 texels of one row and three
// neighbouring rows, the rows are loaded whole and the texels picked by permutes; otherwise
// they are gathered.
TEX16_INLINE void Bilinear4(const Texture16 &tx, const Coords16 &c, __mmask16 active, __m512i *t00, __m512i *t10,
                            __m512i *t01, __m512i *t11) {
    const __m512i xs = c.xs, ys = c.ys;
    const int ymin = std::min(c.ya, c.yb);
    bool rowsFit = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(ys, _mm512_set1_epi32(ymin)),
                                                _mm512_set1_epi32(1)) == active;
    int x = 0;
    __mmask32 a = tx.wholeRow, b = 0;
    bool seam = false;
    __m512i base = _mm512_setzero_si512();
    if (tx.window && rowsFit) {
        // First a window inside the row, which needs no wrapped part: it fits when no texel of
        // the group lies past the row's end.
        const int xmin = std::min(c.xa, c.xb);
        x = xmin & int(tx.wm);
        const int shift = std::max(0, x - (tx.width - 32));
        base = _mm512_set1_epi32(xmin - shift);
        rowsFit = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(xs, base), _mm512_set1_epi32(30)) == active;
        if (rowsFit) {
            x -= shift;
        } else if (shift > 0) {
            // Then one across the seam, from 16 texels before it.
            base = _mm512_set1_epi32(xmin - x + tx.width - 16);
            seam = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(xs, base), _mm512_set1_epi32(30)) == active;
            rowsFit = seam;
            if (!seam) {
                // Else one from the group's first texel, its part past the row's end wrapped.
                base = _mm512_set1_epi32(xmin);
                rowsFit = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(xs, base), _mm512_set1_epi32(30)) ==
                          active;
                const int cut = tx.width - x;
                a = __mmask32((1u << cut) - 1u);
                b = ~a;
            }
        }
    }
    if (rowsFit) {
        const __m512i left = _mm512_and_si512(_mm512_sub_epi32(xs, base), tx.indexMask);
        const __m512i right = _mm512_and_si512(_mm512_add_epi32(left, _mm512_set1_epi32(1)), tx.indexMask);
        auto row = [&tx](int y) { return tx.texels + (size_t(uint32_t(y) & tx.hm) << tx.shift); };
        const Window w0(row(ymin), x, tx.width, a, b, seam), w1(row(ymin + 1), x, tx.width, a, b, seam);
        *t00 = w0.Pick(left);
        *t10 = w0.Pick(right);
        *t01 = w1.Pick(left);
        *t11 = w1.Pick(right);
        const __mmask16 down = _mm512_mask_cmpeq_epi32_mask(active, ys, _mm512_set1_epi32(ymin + 1));
        if (down) {
            const Window w2(row(ymin + 2), x, tx.width, a, b, seam);
            *t00 = _mm512_mask_mov_epi32(*t00, down, *t01);
            *t10 = _mm512_mask_mov_epi32(*t10, down, *t11);
            *t01 = _mm512_mask_mov_epi32(*t01, down, w2.Pick(left));
            *t11 = _mm512_mask_mov_epi32(*t11, down, w2.Pick(right));
        }
    } else {
        const __m512i x0 = _mm512_and_si512(xs, tx.wmv);
        const __m512i x1 = _mm512_and_si512(_mm512_add_epi32(xs, _mm512_set1_epi32(1)), tx.wmv);
        const __m512i r0 = _mm512_sll_epi32(_mm512_and_si512(ys, tx.hmv), tx.shiftv);
        const __m512i r1 = _mm512_sll_epi32(_mm512_and_si512(_mm512_add_epi32(ys, _mm512_set1_epi32(1)), tx.hmv),
                                            tx.shiftv);
        const __m512i none = _mm512_setzero_si512();
        *t00 = _mm512_mask_i32gather_epi32(none, active, _mm512_add_epi32(r0, x0), tx.texels, 4);
        *t10 = _mm512_mask_i32gather_epi32(none, active, _mm512_add_epi32(r0, x1), tx.texels, 4);
        *t01 = _mm512_mask_i32gather_epi32(none, active, _mm512_add_epi32(r1, x0), tx.texels, 4);
        *t11 = _mm512_mask_i32gather_epi32(none, active, _mm512_add_epi32(r1, x1), tx.texels, 4);
    }
    *t00 = _mm512_or_si512(*t00, tx.fill);
    *t10 = _mm512_or_si512(*t10, tx.fill);
    *t01 = _mm512_or_si512(*t01, tx.fill);
    *t11 = _mm512_or_si512(*t11, tx.fill);
}

// What every span of a call reads: constants and the texture, in registers.
struct Span16Consts {
    __m512i zero, opaque, w255, pickLo, pickHi, pickAlpha, highWords;
    __m512 lane, one, f256, f128, texelMax, texelMin, sdu, sdv, sdq;
    Texture16 tx;
    TEX16_INLINE explicit Span16Consts(const FastSpanState &fs, const TexSteps &steps) {
        zero = _mm512_setzero_si512();
        opaque = _mm512_set1_epi32(int(0xFF000000u));
        w255 = _mm512_set1_epi16(255);
        // Bytes of a pixel's 32-bit lane to its four 16-bit channels: the weight in the low byte
        // of pixels 4i, 4i + 1 (low half) or 4i + 2, 4i + 3 (high half); alpha of each 16-bit pixel.
        pickLo = _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1));
        pickHi = _mm512_broadcast_i32x4(_mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
        pickAlpha = _mm512_broadcast_i32x4(_mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
        // Words 1, 3, 5, 7 of a block of the first register, then the same of the second.
        alignas(64) static const int16_t highWordOrder[32] = {1,  3,  5,  7,  33, 35, 37, 39, 9,  11, 13,
                                                              15, 41, 43, 45, 47, 17, 19, 21, 23, 49, 51,
                                                              53, 55, 25, 27, 29, 31, 57, 59, 61, 63};
        highWords = _mm512_load_si512(highWordOrder);
        lane = _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f,
                              14.0f, 15.0f);
        one = _mm512_set1_ps(1.0f);
        f256 = _mm512_set1_ps(256.0f);
        f128 = _mm512_set1_ps(128.0f);
        texelMax = _mm512_set1_ps(4000000.0f);
        texelMin = _mm512_set1_ps(-4000000.0f);
        sdu = _mm512_set1_ps(steps.du);
        sdv = _mm512_set1_ps(steps.dv);
        sdq = _mm512_set1_ps(steps.dq);
        tx.texels = fs.texels;
        tx.width = int(fs.wm) + 1;
        tx.shift = fs.pitchShift;
        tx.wm = fs.wm;
        tx.hm = fs.hm;
        tx.window = tx.width > 32;
        tx.wholeRow = tx.width >= 32 ? ~__mmask32(0) : __mmask32((1u << tx.width) - 1u);
        tx.wmv = _mm512_set1_epi32(int(fs.wm));
        tx.hmv = _mm512_set1_epi32(int(fs.hm));
        tx.indexMask = _mm512_set1_epi32(tx.window ? 31 : int(fs.wm));
        tx.fill = _mm512_set1_epi32(int(fs.alphaFill));
        tx.shiftv = _mm_cvtsi32_si128(fs.pitchShift);
    }
};

// The products (16 g + lane) x step of u, v and q for groups up to g < groups.
TEX16_INLINE void BuildSteps(const Span16Consts &k, TexSteps &steps, int groups) {
    for (int g = steps.built; g < groups; ++g) {
        const __m512 kk = _mm512_add_ps(_mm512_set1_ps(float(16 * g)), k.lane);
        _mm512_storeu_ps(steps.u[g], _mm512_mul_ps(kk, k.sdu));
        _mm512_storeu_ps(steps.v[g], _mm512_mul_ps(kk, k.sdv));
        _mm512_storeu_ps(steps.q[g], _mm512_mul_ps(kk, k.sdq));
    }
    steps.built = std::max(steps.built, groups);
}

// The same for depth, whose step may change from span to span.
TEX16_INLINE void BuildDepthSteps(const Span16Consts &k, TexSteps &steps, float zStep, int groups) {
    if (std::memcmp(&zStep, &steps.zKey, 4) != 0) {
        steps.zKey = zStep;
        steps.zBuilt = 0;
    }
    const __m512 step = _mm512_set1_ps(zStep);
    for (int g = steps.zBuilt; g < groups; ++g)
        _mm512_storeu_ps(steps.z[g], _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(float(16 * g)), k.lane), step));
    steps.zBuilt = std::max(steps.zBuilt, groups);
}

// What FastSpan does with FastGroups and WideGroups, for the whole span: sixteen pixels a group,
// the last group masked.
// 16-bit channels: the low half of a register holds pixels 4i and 4i + 1 of each 128-bit block,
// the high half 4i + 2 and 4i + 3, as the byte unpacks leave them.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
TEX16_INLINE uint64_t Row16(const FastSpanState &fs, const Span16Consts &k, TexSteps &steps, const TexRow &row) {
    const int n = row.n;
    uint8_t *px = row.px;
    float *const dp = row.dp;
    const __m512i zero = k.zero;
    const Texture16 &tx = k.tx;
    const __m512 su = _mm512_set1_ps(row.u), sv = _mm512_set1_ps(row.v), sq = _mm512_set1_ps(row.q);
    const int groups = std::min((n + 15) >> 4, STEP_GROUPS);
    BuildSteps(k, steps, groups);
    // Colour channels of pixels 4i, 4i + 1, 4i + 2, 4i + 3 in block i, with the rounding half.
    const __m512i step = _mm512_broadcast_i32x4(row.colourStep);
    const __m512i step16 = _mm512_slli_epi32(step, 4);
    // 0, 4, 8 and 12 steps by shifts (a shift by 32 gives 0): the multiply is slow to start.
    __m512i blockSteps = _mm512_sllv_epi32(step, _mm512_setr_epi32(32, 32, 32, 32, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    blockSteps = _mm512_mask_add_epi32(blockSteps, 0xF000, blockSteps, _mm512_slli_epi32(step, 2));
    __m512i cA =
        _mm512_add_epi32(_mm512_add_epi32(_mm512_broadcast_i32x4(row.colour), _mm512_set1_epi32(0x8000)), blockSteps);
    __m512i cB = _mm512_add_epi32(cA, step), cC = _mm512_add_epi32(cB, step), cD = _mm512_add_epi32(cC, step);
    const bool needZ = DepthLE || fs.depthWrite;
    float zStep = 0.0f;
    const bool exactZ = needZ && StepsOf(row.z, steps.dz, n, &zStep, &fs.depthMemo);
    if (exactZ)
        BuildDepthSteps(k, steps, zStep, groups);
    const __m512 zBase = _mm512_set1_ps(row.z), zStepV = _mm512_set1_ps(zStep);
    float zRun = row.z;
    const bool alphaModulate = fs.alphaModulate, depthWrite = fs.depthWrite;
    // The coordinates of the group from k0, worked out a group ahead so that the texel loads
    // need not wait for them.
    auto coords = [&](int k0) __attribute__((target(TEX16_TARGET), always_inline)) {
        const int m = std::min(16, n - k0);
        const int g = k0 >> 4;
        __m512 KU, KV, KQ = _mm512_setzero_ps();
        if (g < STEP_GROUPS) {
            KU = _mm512_loadu_ps(steps.u[g]);
            KV = _mm512_loadu_ps(steps.v[g]);
            if (Persp)
                KQ = _mm512_loadu_ps(steps.q[g]);
        } else {
            const __m512 kk = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(k0)), k.lane);
            KU = _mm512_mul_ps(kk, k.sdu);
            KV = _mm512_mul_ps(kk, k.sdv);
            if (Persp)
                KQ = _mm512_mul_ps(kk, k.sdq);
        }
        __m512 U = _mm512_add_ps(su, KU);
        __m512 V = _mm512_add_ps(sv, KV);
        if (Persp) {
            const __m512 W = _mm512_div_ps(k.one, _mm512_add_ps(sq, KQ));
            U = _mm512_mul_ps(U, W);
            V = _mm512_mul_ps(V, W);
        }
        U = _mm512_max_ps(_mm512_min_ps(U, k.texelMax), k.texelMin);
        V = _mm512_max_ps(_mm512_min_ps(V, k.texelMax), k.texelMin);
        if (Bil) {
            U = _mm512_sub_ps(_mm512_mul_ps(U, k.f256), k.f128);
            V = _mm512_sub_ps(_mm512_mul_ps(V, k.f256), k.f128);
        }
        Coords16 c;
        c.fu = _mm512_cvt_roundps_epi32(U, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        c.fv = _mm512_cvt_roundps_epi32(V, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        c.xa = c.xb = c.ya = c.yb = 0;
        c.xs = c.ys = _mm512_setzero_si512();
        if (Bil) {
            c.xs = _mm512_srai_epi32(c.fu, 8);
            c.ys = _mm512_srai_epi32(c.fv, 8);
            const int last = std::max(m, 1) - 1;
            c.xa = _mm_cvtsi128_si32(_mm512_castsi512_si128(c.xs));
            c.xb = LaneOf(c.xs, last);
            c.ya = _mm_cvtsi128_si32(_mm512_castsi512_si128(c.ys));
            c.yb = LaneOf(c.ys, last);
        }
        return c;
    };
    Coords16 next = coords(0);
    int skipped = 0;
    for (int k0 = 0; k0 < n; k0 += 16, px += 64) {
        const int m = std::min(16, n - k0);
        const __mmask16 active = __mmask16((1u << m) - 1u);
        const Coords16 c = next;
        if (k0 + 16 < n)
            next = coords(k0 + 16);
        __m512 Z = _mm512_setzero_ps();
        if (needZ) {
            if (exactZ) {
                const int g = k0 >> 4;
                Z = _mm512_add_ps(zBase, g < STEP_GROUPS ? _mm512_loadu_ps(steps.z[g])
                                                         : _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(float(k0)), k.lane),
                                                                         zStepV));
            } else {
                alignas(64) float zs[16];
                for (int j = 0; j < 16; ++j) {
                    zs[j] = zRun;
                    zRun += steps.dz;
                }
                Z = _mm512_load_ps(zs);
            }
        }
        const __m512i cA0 = cA, cB0 = cB, cC0 = cC, cD0 = cD;
        cA = _mm512_add_epi32(cA, step16);
        cB = _mm512_add_epi32(cB, step16);
        cC = _mm512_add_epi32(cC, step16);
        cD = _mm512_add_epi32(cD, step16);
        __mmask16 pass = active;
        if (DepthLE) {
            pass = _mm512_mask_cmp_ps_mask(active, Z, _mm512_maskz_loadu_ps(active, dp + k0), _CMP_LE_OQ);
            if (pass == 0) {
                skipped += m;
                continue;
            }
        }
        const __m512i FU = c.fu, FV = c.fv;
        __m512i tLo, tHi;
        if (Bil) {
            __m512i t00, t10, t01, t11;
            Bilinear4(tx, c, active, &t00, &t10, &t01, &t11);
            const __m512i axLo = _mm512_shuffle_epi8(FU, k.pickLo), axHi = _mm512_shuffle_epi8(FU, k.pickHi);
            const __m512i ayLo = _mm512_shuffle_epi8(FV, k.pickLo), ayHi = _mm512_shuffle_epi8(FV, k.pickHi);
            const __m512i topLo = Lerp32(_mm512_unpacklo_epi8(t00, zero), _mm512_unpacklo_epi8(t10, zero), axLo);
            const __m512i topHi = Lerp32(_mm512_unpackhi_epi8(t00, zero), _mm512_unpackhi_epi8(t10, zero), axHi);
            const __m512i botLo = Lerp32(_mm512_unpacklo_epi8(t01, zero), _mm512_unpacklo_epi8(t11, zero), axLo);
            const __m512i botHi = Lerp32(_mm512_unpackhi_epi8(t01, zero), _mm512_unpackhi_epi8(t11, zero), axHi);
            tLo = Lerp32(topLo, botLo, ayLo);
            tHi = Lerp32(topHi, botHi, ayHi);
        } else {
            const __m512i index = _mm512_add_epi32(_mm512_sll_epi32(_mm512_and_si512(FV, tx.hmv), tx.shiftv),
                                                   _mm512_and_si512(FU, tx.wmv));
            const __m512i t = _mm512_or_si512(_mm512_mask_i32gather_epi32(zero, active, index, tx.texels, 4), tx.fill);
            tLo = _mm512_unpacklo_epi8(t, zero);
            tHi = _mm512_unpackhi_epi8(t, zero);
        }
        // The high halves of the 16.16 channels, as a shift and a signed pack would give them.
        const __m512i dLo = _mm512_permutex2var_epi16(cA0, k.highWords, cB0);
        const __m512i dHi = _mm512_permutex2var_epi16(cC0, k.highWords, cD0);
        __m512i oLo = Div255x32(_mm512_mullo_epi16(tLo, dLo)), oHi = Div255x32(_mm512_mullo_epi16(tHi, dHi));
        if (!alphaModulate) {
            const __mmask32 alphaLanes = 0x88888888u;
            oLo = _mm512_mask_mov_epi16(oLo, alphaLanes, tLo);
            oHi = _mm512_mask_mov_epi16(oHi, alphaLanes, tHi);
        }
        if (Alpha) {
            const __m512i dst = _mm512_or_si512(_mm512_maskz_loadu_epi32(active, px), k.opaque);
            const __m512i eLo = _mm512_shuffle_epi8(oLo, k.pickAlpha), eHi = _mm512_shuffle_epi8(oHi, k.pickAlpha);
            oLo = Div255x32(_mm512_add_epi16(_mm512_mullo_epi16(oLo, eLo),
                                             _mm512_mullo_epi16(_mm512_unpacklo_epi8(dst, zero), _mm512_sub_epi16(k.w255, eLo))));
            oHi = Div255x32(_mm512_add_epi16(_mm512_mullo_epi16(oHi, eHi),
                                             _mm512_mullo_epi16(_mm512_unpackhi_epi8(dst, zero), _mm512_sub_epi16(k.w255, eHi))));
        }
        _mm512_mask_storeu_epi32(px, pass, _mm512_or_si512(_mm512_packus_epi16(oLo, oHi), k.opaque));
        if (depthWrite)
            _mm512_mask_storeu_ps(dp + k0, pass, Z);
        skipped += m - _mm_popcnt_u32(pass);
    }
    return uint64_t(n - skipped);
}

// Spans in turn: what they share is set up once.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
__attribute__((target(TEX16_TARGET))) uint64_t Span16(const FastSpanState &fs, TexSteps &steps, const TexRow *rows,
                                                      int count) {
    const Span16Consts k(fs, steps);
    uint64_t written = 0;
    for (int r = 0; r < count; ++r)
        written += Row16<Bil, Persp, DepthLE, Alpha>(fs, k, steps, rows[r]);
    return written;
}

template <bool Bil, bool Persp> TexSpanFn SelectFor(uint8_t groups) {
    switch (groups) {
    case GROUPS_PLAIN: return Span16<Bil, Persp, false, false>;
    case GROUPS_DEPTH: return Span16<Bil, Persp, true, false>;
    case GROUPS_BLEND: return Span16<Bil, Persp, false, true>;
    case GROUPS_DEPTH_BLEND: return Span16<Bil, Persp, true, true>;
    default: return nullptr;
    }
}

} // namespace

TexSpanFn SelectTexSpan16(bool bilinear, bool perspective, uint8_t groups) {
    if (bilinear)
        return perspective ? SelectFor<true, true>(groups) : SelectFor<true, false>(groups);
    return perspective ? SelectFor<false, true>(groups) : SelectFor<false, false>(groups);
}
#elif defined(__SSE2__)
TexSpanFn SelectTexSpan16(bool, bool, uint8_t) { return nullptr; }
#endif

} // namespace raster
