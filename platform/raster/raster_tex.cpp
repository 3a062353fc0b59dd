// Textured spans sixteen pixels a group with AVX-512 or eight with AVX2, chosen at run time by
// the CPU's features.

#include "platform/raster/raster_tex.h"

#include <emmintrin.h>

#include <algorithm>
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
    return _mm512_srli_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(x, _mm512_set1_epi16(127)), _mm512_set1_epi16(-32639)),
        7);
}
// Lerp of 16-bit channels: (a x (256 - f) + b x f) >> 8, as (a x 256 + (b - a) x f) >> 8 with
// 16-bit wrapping: the sum is below 2^16, so the wrapped parts give it exactly.
TEX16_INLINE __m512i Lerp32(__m512i a, __m512i b, __m512i f) {
    return _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_slli_epi16(a, 8), _mm512_mullo_epi16(_mm512_sub_epi16(b, a), f)),
        8);
}
// Lane k of v (k in 0..15).
TEX16_INLINE int LaneOf(__m512i v, int k) {
    return _mm_cvtsi128_si32(
        _mm512_castsi512_si128(_mm512_permutexvar_epi32(_mm512_set1_epi32(k), v)));
}
TEX16_INLINE const void *At(const uint32_t *texels, intptr_t index) {
    return reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(texels) +
                                          uintptr_t(index) * 4u);
}

// Thirty-two texels of one texture row as two registers: texel t is row[x + t] where mask a has
// bit t and row[x + t - width] (past the wrap) where mask b has it; across the seam (at least 16
// texels wide), the row's last sixteen texels and then its first sixteen. The loads touch only
// the row.
struct Window {
    __m512i lo, hi;
    TEX16_INLINE Window(const uint32_t *row, int x, int width, __mmask32 a, __mmask32 b,
                        bool seam) {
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
    TEX16_INLINE __m512i Pick(__m512i index) const {
        return _mm512_permutex2var_epi32(lo, index, hi);
    }
};

// What every group of a span reads, in registers.
struct Texture16 {
    const uint32_t *texels;
    int width, shift;
    uint32_t wm, hm;
    bool window;        // wider than 32 texels: a 32-texel window of each row a group
    __mmask32 wholeRow; // the load mask of a whole row otherwise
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
TEX16_INLINE void Bilinear4(const Texture16 &tx, const Coords16 &c, __mmask16 active, __m512i *t00,
                            __m512i *t10, __m512i *t01, __m512i *t11) {
    const __m512i xs = c.xs, ys = c.ys;
    const int ymin = std::min(c.ya, c.yb);
    bool rowsFit = _mm512_mask_cmple_epu32_mask(active,
                                                _mm512_sub_epi32(ys, _mm512_set1_epi32(ymin)),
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
        rowsFit = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(xs, base),
                                               _mm512_set1_epi32(30)) == active;
        if (rowsFit) {
            x -= shift;
        } else if (shift > 0) {
            // Then one across the seam, from 16 texels before it.
            base = _mm512_set1_epi32(xmin - x + tx.width - 16);
            seam = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(xs, base),
                                                _mm512_set1_epi32(30)) == active;
            rowsFit = seam;
            if (!seam) {
                // Else one from the group's first texel, its part past the row's end wrapped.
                base = _mm512_set1_epi32(xmin);
                rowsFit = _mm512_mask_cmple_epu32_mask(active, _mm512_sub_epi32(xs, base),
                                                       _mm512_set1_epi32(30)) == active;
                const int cut = tx.width - x;
                a = __mmask32((1u << cut) - 1u);
                b = ~a;
            }
        }
    }
    if (rowsFit) {
        const __m512i left = _mm512_and_si512(_mm512_sub_epi32(xs, base), tx.indexMask);
        const __m512i right =
            _mm512_and_si512(_mm512_add_epi32(left, _mm512_set1_epi32(1)), tx.indexMask);
        auto row = [&tx](int y) { return tx.texels + (size_t(uint32_t(y) & tx.hm) << tx.shift); };
        const Window w0(row(ymin), x, tx.width, a, b, seam),
            w1(row(ymin + 1), x, tx.width, a, b, seam);
        *t00 = w0.Pick(left);
        *t10 = w0.Pick(right);
        *t01 = w1.Pick(left);
        *t11 = w1.Pick(right);
        const __mmask16 down =
            _mm512_mask_cmpeq_epi32_mask(active, ys, _mm512_set1_epi32(ymin + 1));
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
        const __m512i r1 = _mm512_sll_epi32(
            _mm512_and_si512(_mm512_add_epi32(ys, _mm512_set1_epi32(1)), tx.hmv), tx.shiftv);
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
        // of pixels 4i, 4i + 1 (low half) or 4i + 2, 4i + 3 (high half); alpha of each 16-bit
        // pixel.
        pickLo = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1));
        pickHi = _mm512_broadcast_i32x4(
            _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
        pickAlpha = _mm512_broadcast_i32x4(
            _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
        // Words 1, 3, 5, 7 of a block of the first register, then the same of the second.
        alignas(64) static const int16_t highWordOrder[32] = {
            1,  3,  5,  7,  33, 35, 37, 39, 9,  11, 13, 15, 41, 43, 45, 47,
            17, 19, 21, 23, 49, 51, 53, 55, 25, 27, 29, 31, 57, 59, 61, 63};
        highWords = _mm512_load_si512(highWordOrder);
        lane = _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f,
                              11.0f, 12.0f, 13.0f, 14.0f, 15.0f);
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
        _mm512_storeu_ps(steps.z[g],
                         _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(float(16 * g)), k.lane), step));
    steps.zBuilt = std::max(steps.zBuilt, groups);
}

// What FastSpan does with FastGroups, for the whole span: sixteen pixels a group, the last group
// masked.
// 16-bit channels: the low half of a register holds pixels 4i and 4i + 1 of each 128-bit block,
// the high half 4i + 2 and 4i + 3, as the byte unpacks leave them.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
TEX16_INLINE uint64_t Row16(const FastSpanState &fs, const Span16Consts &k, TexSteps &steps,
                            const TexRow &row) {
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
    __m512i blockSteps = _mm512_sllv_epi32(
        step, _mm512_setr_epi32(32, 32, 32, 32, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    blockSteps = _mm512_mask_add_epi32(blockSteps, 0xF000, blockSteps, _mm512_slli_epi32(step, 2));
    __m512i cA = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_broadcast_i32x4(row.colour), _mm512_set1_epi32(0x8000)),
        blockSteps);
    __m512i cB = _mm512_add_epi32(cA, step), cC = _mm512_add_epi32(cB, step),
            cD = _mm512_add_epi32(cC, step);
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
                Z = _mm512_add_ps(
                    zBase,
                    g < STEP_GROUPS
                        ? _mm512_loadu_ps(steps.z[g])
                        : _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(float(k0)), k.lane), zStepV));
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
            pass = _mm512_mask_cmp_ps_mask(active, Z, _mm512_maskz_loadu_ps(active, dp + k0),
                                           _CMP_LE_OQ);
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
            const __m512i axLo = _mm512_shuffle_epi8(FU, k.pickLo),
                          axHi = _mm512_shuffle_epi8(FU, k.pickHi);
            const __m512i ayLo = _mm512_shuffle_epi8(FV, k.pickLo),
                          ayHi = _mm512_shuffle_epi8(FV, k.pickHi);
            const __m512i topLo =
                Lerp32(_mm512_unpacklo_epi8(t00, zero), _mm512_unpacklo_epi8(t10, zero), axLo);
            const __m512i topHi =
                Lerp32(_mm512_unpackhi_epi8(t00, zero), _mm512_unpackhi_epi8(t10, zero), axHi);
            const __m512i botLo =
                Lerp32(_mm512_unpacklo_epi8(t01, zero), _mm512_unpacklo_epi8(t11, zero), axLo);
            const __m512i botHi =
                Lerp32(_mm512_unpackhi_epi8(t01, zero), _mm512_unpackhi_epi8(t11, zero), axHi);
            tLo = Lerp32(topLo, botLo, ayLo);
            tHi = Lerp32(topHi, botHi, ayHi);
        } else {
            const __m512i index =
                _mm512_add_epi32(_mm512_sll_epi32(_mm512_and_si512(FV, tx.hmv), tx.shiftv),
                                 _mm512_and_si512(FU, tx.wmv));
            const __m512i t = _mm512_or_si512(
                _mm512_mask_i32gather_epi32(zero, active, index, tx.texels, 4), tx.fill);
            tLo = _mm512_unpacklo_epi8(t, zero);
            tHi = _mm512_unpackhi_epi8(t, zero);
        }
        // The high halves of the 16.16 channels, as a shift and a signed pack would give them.
        const __m512i dLo = _mm512_permutex2var_epi16(cA0, k.highWords, cB0);
        const __m512i dHi = _mm512_permutex2var_epi16(cC0, k.highWords, cD0);
        __m512i oLo = Div255x32(_mm512_mullo_epi16(tLo, dLo)),
                oHi = Div255x32(_mm512_mullo_epi16(tHi, dHi));
        if (!alphaModulate) {
            const __mmask32 alphaLanes = 0x88888888u;
            oLo = _mm512_mask_mov_epi16(oLo, alphaLanes, tLo);
            oHi = _mm512_mask_mov_epi16(oHi, alphaLanes, tHi);
        }
        if (Alpha) {
            const __m512i dst = _mm512_or_si512(_mm512_maskz_loadu_epi32(active, px), k.opaque);
            const __m512i eLo = _mm512_shuffle_epi8(oLo, k.pickAlpha),
                          eHi = _mm512_shuffle_epi8(oHi, k.pickAlpha);
            oLo = Div255x32(_mm512_add_epi16(_mm512_mullo_epi16(oLo, eLo),
                                             _mm512_mullo_epi16(_mm512_unpacklo_epi8(dst, zero),
                                                                _mm512_sub_epi16(k.w255, eLo))));
            oHi = Div255x32(_mm512_add_epi16(_mm512_mullo_epi16(oHi, eHi),
                                             _mm512_mullo_epi16(_mm512_unpackhi_epi8(dst, zero),
                                                                _mm512_sub_epi16(k.w255, eHi))));
        }
        _mm512_mask_storeu_epi32(px, pass,
                                 _mm512_or_si512(_mm512_packus_epi16(oLo, oHi), k.opaque));
        if (depthWrite)
            _mm512_mask_storeu_ps(dp + k0, pass, Z);
        skipped += m - _mm_popcnt_u32(pass);
    }
    return uint64_t(n - skipped);
}

// Spans in turn: what they share is set up once.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
__attribute__((target(TEX16_TARGET))) uint64_t Span16(const FastSpanState &fs, TexSteps &steps,
                                                      const TexRow *rows, int count) {
    const Span16Consts k(fs, steps);
    uint64_t written = 0;
    for (int r = 0; r < count; ++r)
        written += Row16<Bil, Persp, DepthLE, Alpha>(fs, k, steps, rows[r]);
    return written;
}

// Textured spans eight pixels a group with AVX2, for CPUs without AVX-512: the same arithmetic
// as Span16 in registers half as wide.

#define TEX8_TARGET "avx2,popcnt"
#define TEX8_INLINE __attribute__((target(TEX8_TARGET), always_inline)) inline

TEX8_INLINE __m256i Div255x16(__m256i x) {
    return _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(127)), _mm256_set1_epi16(-32639)),
        7);
}
TEX8_INLINE __m256i Lerp16(__m256i a, __m256i b, __m256i f) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), f)),
        8);
}
// True when every lane of d, unsigned, is at most limit.
TEX8_INLINE bool AllAtMost(__m256i d, int limit) {
    const __m256i l = _mm256_set1_epi32(limit);
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(d, l), l)) == -1;
}
TEX8_INLINE int FirstLane(__m256i v) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(v)); }
TEX8_INLINE int LastLane(__m256i v) { return _mm_extract_epi32(_mm256_extracti128_si256(v, 1), 3); }
TEX8_INLINE __m256i FirstEverywhere(__m256i v) {
    return _mm256_broadcastd_epi32(_mm256_castsi256_si128(v));
}

// What every group of a span reads about the texture, in registers.
struct Texture8 {
    const uint32_t *texels;
    int width, shift;
    uint32_t wm, hm;
    __m256i wmv, hmv, fill, rowMask; // rowMask: the lanes of a row narrower than eight texels
    __m256i fillAlpha;               // the fill as 16-bit channels: alpha 255 or nothing
};

// Sixteen texels of one texture row (eight when narrow): texel t is lo[t] below 8, hi[t - 8]
// from 8. The loads touch only the row.
struct Window8 {
    __m256i lo, hi;
    bool narrow;
    TEX8_INLINE Window8(const Texture8 &tx, const uint32_t *row, int x, bool narrowWindow,
                        bool seam) {
        narrow = narrowWindow;
        hi = lo = _mm256_setzero_si256();
        if (seam) {
            lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + tx.width - 8));
            hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
        } else if (tx.width < 8) {
            lo = _mm256_maskload_epi32(reinterpret_cast<const int *>(row), tx.rowMask);
        } else {
            lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x));
            if (!narrow)
                hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x + 8));
        }
    }
    TEX8_INLINE __m256i Pick(__m256i index) const {
        const __m256i a = _mm256_permutevar8x32_epi32(lo, index);
        if (narrow)
            return a;
        const __m256i b = _mm256_permutevar8x32_epi32(hi, index);
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b),
                             _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
    }
};

// The four bilinear texels of each pixel of a group, whose corners are columns xs and rows ys,
// wrapped, without the alpha fill. When they lie within sixteen texels of one row (or the row's
// last eight and first eight) and three neighbouring rows, the rows are loaded and the texels
// picked by permutes; otherwise they are gathered.
TEX8_INLINE void Bilinear8(const Texture8 &tx, __m256i xs, __m256i ys, __m256i *t00, __m256i *t10,
                           __m256i *t01, __m256i *t11) {
    const __m256i one = _mm256_set1_epi32(1);
    // The first pixel's row first (v along the span mostly grows), then the last pixel's. The
    // checks take the first lane broadcast within the register, without a trip through a
    // general register.
    int ymin = FirstLane(ys);
    __m256i dy = _mm256_sub_epi32(ys, FirstEverywhere(ys));
    bool fits = AllAtMost(dy, 1);
    if (!fits) {
        ymin = std::min(ymin, LastLane(ys));
        dy = _mm256_sub_epi32(ys, _mm256_set1_epi32(ymin));
        fits = AllAtMost(dy, 1);
    }
    int x = 0;
    bool narrow = tx.width <= 8, seam = false;
    __m256i left, right;
    if (!fits || tx.width <= 16) {
        left = _mm256_and_si256(xs, tx.wmv);
        right = _mm256_and_si256(_mm256_add_epi32(xs, one), tx.wmv);
    } else {
        // A window inside the row from the first pixel's texel (u along the span mostly grows),
        // else from the lower of the first and the last pixel's, moved back from the row's end
        // as far as it must: eight texels where they hold the group's, else sixteen. Then one
        // across the seam.
        int xmin = FirstLane(xs), back = 0;
        auto inside = [&](int from, __m256i everywhere)
            __attribute__((target(TEX8_TARGET), always_inline)) {
            xmin = from;
            x = xmin & int(tx.wm);
            back = std::max(0, x - (tx.width - 16));
            left = _mm256_sub_epi32(xs, everywhere);
            if (back > 0)
                left = _mm256_add_epi32(left, _mm256_set1_epi32(back));
            narrow = AllAtMost(left, 6);
            return narrow || AllAtMost(left, 14);
        };
        if (!inside(xmin, FirstEverywhere(xs))) {
            const int low = std::min(xmin, LastLane(xs));
            fits = inside(low, _mm256_set1_epi32(low));
        }
        if (fits) {
            x -= back;
        } else if (back > 0) {
            left = _mm256_sub_epi32(xs, _mm256_set1_epi32(xmin - x + tx.width - 8));
            fits = seam = AllAtMost(left, 14);
        }
        right = _mm256_add_epi32(left, one);
    }
    if (fits) {
        auto row = [&tx](int y) { return tx.texels + (size_t(uint32_t(y) & tx.hm) << tx.shift); };
        const Window8 w0(tx, row(ymin), x, narrow, seam), w1(tx, row(ymin + 1), x, narrow, seam);
        *t00 = w0.Pick(left);
        *t10 = w0.Pick(right);
        *t01 = w1.Pick(left);
        *t11 = w1.Pick(right);
        const __m256i down = _mm256_cmpeq_epi32(dy, one);
        if (!_mm256_testz_si256(down, down)) {
            const Window8 w2(tx, row(ymin + 2), x, narrow, seam);
            *t00 = _mm256_blendv_epi8(*t00, *t01, down);
            *t10 = _mm256_blendv_epi8(*t10, *t11, down);
            *t01 = _mm256_blendv_epi8(*t01, w2.Pick(left), down);
            *t11 = _mm256_blendv_epi8(*t11, w2.Pick(right), down);
        }
    } else {
        const __m128i shift = _mm_cvtsi32_si128(tx.shift);
        const __m256i r0 = _mm256_sll_epi32(_mm256_and_si256(ys, tx.hmv), shift);
        const __m256i r1 =
            _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(ys, one), tx.hmv), shift);
        const int *const base = reinterpret_cast<const int *>(tx.texels);
        const __m256i x0 = _mm256_and_si256(xs, tx.wmv),
                      x1 = _mm256_and_si256(_mm256_add_epi32(xs, one), tx.wmv);
        *t00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, x0), 4);
        *t10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, x1), 4);
        *t01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, x0), 4);
        *t11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, x1), 4);
    }
}

// What every span of a call reads: constants and the texture, in registers.
struct Span8Consts {
    __m256i zero, opaque, w255, pickLo, pickHi, pickAlpha, laneIndex;
    __m256 lane, one, f256, f128, texelMax, texelMin, sdu, sdv, sdq;
    Texture8 tx;
    TEX8_INLINE explicit Span8Consts(const FastSpanState &fs, const TexSteps &steps) {
        zero = _mm256_setzero_si256();
        opaque = _mm256_set1_epi32(int(0xFF000000u));
        w255 = _mm256_set1_epi16(255);
        // As Span16Consts: the weight in the low byte of pixels 4i, 4i + 1 (low half) or
        // 4i + 2, 4i + 3 (high half) to their four 16-bit channels; alpha of each pixel.
        const __m128i lo = _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
        const __m128i hi =
            _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
        const __m128i alpha = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
        pickLo = _mm256_setr_m128i(lo, lo);
        pickHi = _mm256_setr_m128i(hi, hi);
        pickAlpha = _mm256_setr_m128i(alpha, alpha);
        laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        one = _mm256_set1_ps(1.0f);
        f256 = _mm256_set1_ps(256.0f);
        f128 = _mm256_set1_ps(128.0f);
        texelMax = _mm256_set1_ps(4000000.0f);
        texelMin = _mm256_set1_ps(-4000000.0f);
        sdu = _mm256_set1_ps(steps.du);
        sdv = _mm256_set1_ps(steps.dv);
        sdq = _mm256_set1_ps(steps.dq);
        tx.texels = fs.texels;
        tx.width = int(fs.wm) + 1;
        tx.shift = fs.pitchShift;
        tx.wm = fs.wm;
        tx.hm = fs.hm;
        tx.wmv = _mm256_set1_epi32(int(fs.wm));
        tx.hmv = _mm256_set1_epi32(int(fs.hm));
        tx.fill = _mm256_set1_epi32(int(fs.alphaFill));
        tx.fillAlpha = _mm256_set1_epi64x(fs.alphaFill ? int64_t(255) << 48 : 0);
        tx.rowMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(tx.width), laneIndex);
    }
};

// BuildSteps and BuildDepthSteps eight lanes at a time: the same products.
TEX8_INLINE void BuildSteps8(const Span8Consts &k, TexSteps &steps, int groups) {
    for (int g = steps.built; g < groups; ++g)
        for (int h = 0; h < 16; h += 8) {
            const __m256 kk = _mm256_add_ps(_mm256_set1_ps(float(16 * g + h)), k.lane);
            _mm256_storeu_ps(steps.u[g] + h, _mm256_mul_ps(kk, k.sdu));
            _mm256_storeu_ps(steps.v[g] + h, _mm256_mul_ps(kk, k.sdv));
            _mm256_storeu_ps(steps.q[g] + h, _mm256_mul_ps(kk, k.sdq));
        }
    steps.built = std::max(steps.built, groups);
}
TEX8_INLINE void BuildDepthSteps8(const Span8Consts &k, TexSteps &steps, float zStep, int groups) {
    if (std::memcmp(&zStep, &steps.zKey, 4) != 0) {
        steps.zKey = zStep;
        steps.zBuilt = 0;
    }
    const __m256 step = _mm256_set1_ps(zStep);
    for (int g = steps.zBuilt; g < groups; ++g)
        for (int h = 0; h < 16; h += 8)
            _mm256_storeu_ps(
                steps.z[g] + h,
                _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(float(16 * g + h)), k.lane), step));
    steps.zBuilt = std::max(steps.zBuilt, groups);
}

// Pixels the step tables hold.
constexpr int STEP_PIXELS = 16 * STEP_GROUPS;

// One span of at least eight pixels, eight a group. The last group ends on the span's last
// pixel, with the pixels already done left out, so nothing past the span is read or written.
// 16-bit channels: the low half of each 128-bit block holds pixels 4i and 4i + 1, the high half
// 4i + 2 and 4i + 3, as the byte unpacks leave them.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
TEX8_INLINE uint64_t Row8(const FastSpanState &fs, const Span8Consts &k, TexSteps &steps,
                          const TexRow &row) {
    const int n = row.n;
    float *const dp = row.dp;
    const __m256i zero = k.zero;
    const Texture8 &tx = k.tx;
    const __m256 su = _mm256_set1_ps(row.u), sv = _mm256_set1_ps(row.v), sq = _mm256_set1_ps(row.q);
    const int groups = std::min((n + 15) >> 4, STEP_GROUPS);
    BuildSteps8(k, steps, groups);
    // Colour channels of pixels 0 and 4 (a), 1 and 5 (b), 2 and 6 (c), 3 and 7 (d) of the group
    // at k0, with the rounding half: start + k x step in wrapping 32-bit arithmetic.
    const __m256i step = _mm256_setr_m128i(row.colourStep, row.colourStep);
    const __m256i step8 = _mm256_slli_epi32(step, 3);
    __m256i cA, cB, cC, cD;
    auto colourAt = [&](int k0) __attribute__((target(TEX8_TARGET), always_inline)) {
        const __m128i first = _mm_add_epi32(_mm_add_epi32(row.colour, _mm_set1_epi32(0x8000)),
                                            _mm_mullo_epi32(row.colourStep, _mm_set1_epi32(k0)));
        cA = _mm256_setr_m128i(first, _mm_add_epi32(first, _mm_slli_epi32(row.colourStep, 2)));
        cB = _mm256_add_epi32(cA, step);
        cC = _mm256_add_epi32(cB, step);
        cD = _mm256_add_epi32(cC, step);
    };
    colourAt(0);
    const bool needZ = DepthLE || fs.depthWrite;
    float zStep = 0.0f;
    const bool exactZ = needZ && StepsOf(row.z, steps.dz, n, &zStep, &fs.depthMemo);
    if (exactZ)
        BuildDepthSteps8(k, steps, zStep, groups);
    const __m256 zBase = _mm256_set1_ps(row.z), zStepV = _mm256_set1_ps(zStep);
    float zRun = row.z;
    const bool alphaModulate = fs.alphaModulate, depthWrite = fs.depthWrite;
    const float *const tableU = steps.u[0], *const tableV = steps.v[0], *const tableQ = steps.q[0];
    const float *const tableZ = steps.z[0];
    // The group's texture coordinates in fixed point (texels x 256 less a half texel when
    // bilinear), worked out a group ahead so that the texel loads need not wait for them.
    struct Coords8 {
        __m256i fu, fv;
    };
    auto coords = [&](int k0) __attribute__((target(TEX8_TARGET), always_inline)) {
        __m256 KU, KV, KQ = _mm256_setzero_ps();
        if (k0 + 8 <= STEP_PIXELS) {
            KU = _mm256_loadu_ps(tableU + k0);
            KV = _mm256_loadu_ps(tableV + k0);
            if (Persp)
                KQ = _mm256_loadu_ps(tableQ + k0);
        } else {
            const __m256 kk = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k0)), k.lane);
            KU = _mm256_mul_ps(kk, k.sdu);
            KV = _mm256_mul_ps(kk, k.sdv);
            if (Persp)
                KQ = _mm256_mul_ps(kk, k.sdq);
        }
        __m256 U = _mm256_add_ps(su, KU);
        __m256 V = _mm256_add_ps(sv, KV);
        if (Persp) {
            const __m256 W = _mm256_div_ps(k.one, _mm256_add_ps(sq, KQ));
            U = _mm256_mul_ps(U, W);
            V = _mm256_mul_ps(V, W);
        }
        U = _mm256_max_ps(_mm256_min_ps(U, k.texelMax), k.texelMin);
        V = _mm256_max_ps(_mm256_min_ps(V, k.texelMax), k.texelMin);
        if (Bil) {
            U = _mm256_sub_ps(_mm256_mul_ps(U, k.f256), k.f128);
            V = _mm256_sub_ps(_mm256_mul_ps(V, k.f256), k.f128);
        }
        constexpr int floor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
        return Coords8{_mm256_cvttps_epi32(_mm256_round_ps(U, floor)),
                       _mm256_cvttps_epi32(_mm256_round_ps(V, floor))};
    };
    // Groups start at 0, 8, 16, ...; the last one at n - 8.
    auto after = [n](int k0) { return k0 + 16 <= n ? k0 + 8 : (k0 + 8 < n ? n - 8 : n); };
    Coords8 next = coords(0);
    int skipped = 0;
    for (int k0 = 0, done = 0; k0 < n; done = k0 + 8, k0 = after(k0)) {
        uint8_t *const px = row.px + size_t(k0) * 4;
        const Coords8 c = next;
        const int k1 = after(k0);
        if (k1 < n)
            next = coords(k1);
        // Lanes below first were done by the group before.
        const int first = done - k0;
        if (first > 0)
            colourAt(k0);
        __m256 Z = _mm256_setzero_ps();
        if (needZ) {
            if (exactZ) {
                Z = _mm256_add_ps(
                    zBase,
                    k0 + 8 <= STEP_PIXELS
                        ? _mm256_loadu_ps(tableZ + k0)
                        : _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(float(k0)), k.lane), zStepV));
            } else {
                alignas(32) float zs[8] = {};
                for (int j = first; j < 8; ++j) {
                    zs[j] = zRun;
                    zRun += steps.dz;
                }
                Z = _mm256_load_ps(zs);
            }
        }
        const __m256i cA0 = cA, cB0 = cB, cC0 = cC, cD0 = cD;
        cA = _mm256_add_epi32(cA, step8);
        cB = _mm256_add_epi32(cB, step8);
        cC = _mm256_add_epi32(cC, step8);
        cD = _mm256_add_epi32(cD, step8);
        const __m256 active =
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(k.laneIndex, _mm256_set1_epi32(first - 1)));
        __m256 pass = active, D = Z;
        const bool loadDepth = DepthLE || (depthWrite && first > 0);
        if (loadDepth)
            D = _mm256_loadu_ps(dp + k0);
        if (DepthLE)
            pass = _mm256_and_ps(active, _mm256_cmp_ps(Z, D, _CMP_LE_OQ));
        const int passBits = _mm256_movemask_ps(pass);
        skipped += 8 - first - _mm_popcnt_u32(uint32_t(passBits));
        if (passBits == 0)
            continue;
        __m256i tLo, tHi;
        if (Bil) {
            __m256i t00, t10, t01, t11;
            Bilinear8(tx, _mm256_srai_epi32(c.fu, 8), _mm256_srai_epi32(c.fv, 8), &t00, &t10, &t01,
                      &t11);
            const __m256i axLo = _mm256_shuffle_epi8(c.fu, k.pickLo),
                          axHi = _mm256_shuffle_epi8(c.fu, k.pickHi);
            const __m256i ayLo = _mm256_shuffle_epi8(c.fv, k.pickLo),
                          ayHi = _mm256_shuffle_epi8(c.fv, k.pickHi);
            const __m256i topLo =
                Lerp16(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t10, zero), axLo);
            const __m256i topHi =
                Lerp16(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t10, zero), axHi);
            const __m256i botLo =
                Lerp16(_mm256_unpacklo_epi8(t01, zero), _mm256_unpacklo_epi8(t11, zero), axLo);
            const __m256i botHi =
                Lerp16(_mm256_unpackhi_epi8(t01, zero), _mm256_unpackhi_epi8(t11, zero), axHi);
            // Filled alphas are 255 at every corner, so their blend is 255 too.
            tLo = _mm256_or_si256(Lerp16(topLo, botLo, ayLo), tx.fillAlpha);
            tHi = _mm256_or_si256(Lerp16(topHi, botHi, ayHi), tx.fillAlpha);
        } else {
            const __m128i shift = _mm_cvtsi32_si128(tx.shift);
            const __m256i index =
                _mm256_add_epi32(_mm256_sll_epi32(_mm256_and_si256(c.fv, tx.hmv), shift),
                                 _mm256_and_si256(c.fu, tx.wmv));
            const __m256i t = _mm256_or_si256(
                _mm256_i32gather_epi32(reinterpret_cast<const int *>(tx.texels), index, 4),
                tx.fill);
            tLo = _mm256_unpacklo_epi8(t, zero);
            tHi = _mm256_unpackhi_epi8(t, zero);
        }
        // The high halves of the 16.16 channels; the signed pack cannot saturate them.
        const __m256i dLo =
            _mm256_packs_epi32(_mm256_srai_epi32(cA0, 16), _mm256_srai_epi32(cB0, 16));
        const __m256i dHi =
            _mm256_packs_epi32(_mm256_srai_epi32(cC0, 16), _mm256_srai_epi32(cD0, 16));
        __m256i oLo = Div255x16(_mm256_mullo_epi16(tLo, dLo)),
                oHi = Div255x16(_mm256_mullo_epi16(tHi, dHi));
        if (!alphaModulate) {
            oLo = _mm256_blend_epi16(oLo, tLo, 0x88);
            oHi = _mm256_blend_epi16(oHi, tHi, 0x88);
        }
        __m256i *const p = reinterpret_cast<__m256i *>(px);
        __m256i below = zero;
        if (Alpha || passBits != 0xFF)
            below = _mm256_loadu_si256(p);
        if (Alpha) {
            const __m256i dst = _mm256_or_si256(below, k.opaque);
            const __m256i eLo = _mm256_shuffle_epi8(oLo, k.pickAlpha),
                          eHi = _mm256_shuffle_epi8(oHi, k.pickAlpha);
            oLo = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(oLo, eLo),
                                             _mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero),
                                                                _mm256_sub_epi16(k.w255, eLo))));
            oHi = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(oHi, eHi),
                                             _mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero),
                                                                _mm256_sub_epi16(k.w255, eHi))));
        }
        const __m256i result = _mm256_or_si256(_mm256_packus_epi16(oLo, oHi), k.opaque);
        if (passBits == 0xFF) {
            _mm256_storeu_si256(p, result);
            if (depthWrite)
                _mm256_storeu_ps(dp + k0, Z);
            continue;
        }
        // The pixels left out are written back as they were: the span is this thread's alone.
        _mm256_storeu_si256(p, _mm256_blendv_epi8(below, result, _mm256_castps_si256(pass)));
        if (depthWrite)
            _mm256_storeu_ps(dp + k0, _mm256_blendv_ps(D, Z, pass));
    }
    return uint64_t(n - skipped);
}

// Spans in turn: what they share is set up once.
template <bool Bil, bool Persp, bool DepthLE, bool Alpha>
__attribute__((target(TEX8_TARGET))) uint64_t Span8(const FastSpanState &fs, TexSteps &steps,
                                                    const TexRow *rows, int count) {
    const Span8Consts k(fs, steps);
    uint64_t written = 0;
    for (int r = 0; r < count; ++r)
        written += Row8<Bil, Persp, DepthLE, Alpha>(fs, k, steps, rows[r]);
    return written;
}

// The span of each groups kind: S<Bil, Persp, DepthLE, Alpha>::fn.
template <template <bool, bool, bool, bool> class S, bool Bil, bool Persp>
TexSpanFn SelectFor(uint8_t groups) {
    switch (groups) {
    case GROUPS_PLAIN:
        return S<Bil, Persp, false, false>::fn;
    case GROUPS_DEPTH:
        return S<Bil, Persp, true, false>::fn;
    case GROUPS_BLEND:
        return S<Bil, Persp, false, true>::fn;
    case GROUPS_DEPTH_BLEND:
        return S<Bil, Persp, true, true>::fn;
    default:
        return nullptr;
    }
}
template <template <bool, bool, bool, bool> class S>
TexSpanFn Select(bool bilinear, bool perspective, uint8_t groups) {
    if (bilinear)
        return perspective ? SelectFor<S, true, true>(groups) : SelectFor<S, true, false>(groups);
    return perspective ? SelectFor<S, false, true>(groups) : SelectFor<S, false, false>(groups);
}
template <bool Bil, bool Persp, bool DepthLE, bool Alpha> struct Span16Of {
    static constexpr TexSpanFn fn = Span16<Bil, Persp, DepthLE, Alpha>;
};
template <bool Bil, bool Persp, bool DepthLE, bool Alpha> struct Span8Of {
    static constexpr TexSpanFn fn = Span8<Bil, Persp, DepthLE, Alpha>;
};

} // namespace

TexSpanFn SelectTexSpan16(bool bilinear, bool perspective, uint8_t groups) {
    return Select<Span16Of>(bilinear, perspective, groups);
}
TexSpanFn SelectTexSpan8(bool bilinear, bool perspective, uint8_t groups) {
    return Select<Span8Of>(bilinear, perspective, groups);
}
#elif defined(__SSE2__)
TexSpanFn SelectTexSpan16(bool, bool, uint8_t) { return nullptr; }
TexSpanFn SelectTexSpan8(bool, bool, uint8_t) { return nullptr; }
#endif

} // namespace raster
