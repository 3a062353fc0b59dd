// The vertex transform, one vertex at a time and in groups of 4, 8 or 16 (chosen at run time).

#include "platform/device3d/device3d_xform.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
// GCC takes the undefined upper parts some AVX-512 intrinsics start from for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace device3d {
namespace {

void TransformOne(const VertexTransform &t, const std::uint8_t *src, std::uint8_t *dst) {
    const float *m = t.m;
    float p[3];
    std::memcpy(p, src, 12);
    float xc = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    float yc = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    float zc = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    float wc = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    // A point at the eye keeps a tiny w of its side, so nothing becomes infinite; the
    // rasteriser clips what lies in front of the near plane.
    if (std::fabs(wc) < 1e-6f)
        wc = std::signbit(wc) ? -1e-6f : 1e-6f;
    float rhw = 1.0f / wc;
    float out[4] = {t.x0 + (1.0f + xc * rhw) * t.halfW, t.y0 + (1.0f - yc * rhw) * t.halfH,
                    t.minZ + zc * rhw * t.zRange, rhw};
    std::memcpy(dst, out, 16);
}

// Does whole groups of vertices at once; returns how many it did.
using GroupsFn = std::uint32_t (*)(const VertexTransform &t, const std::uint8_t *src,
                                   std::size_t srcStride, std::uint8_t *dst, std::size_t dstStride,
                                   std::uint32_t count);

void TransformScalar(const VertexTransform &t, const std::uint8_t *src, std::size_t srcStride,
                     std::uint8_t *dst, std::size_t dstStride, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        TransformOne(t, src + i * srcStride, dst + i * dstStride);
}

#if defined(__x86_64__) || defined(__i386__)
#define DEVICE3D_VERTEX_LANES 1

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef std::int32_t I16 __attribute__((vector_size(64)));

// Every lane of `v` set to `f` (filled in place: a vector returned by value would cross the
// default target's calling convention).
template <typename V, int N> __attribute__((always_inline)) inline void Fill(V &v, float f) {
    for (int j = 0; j < N; j++)
        v[j] = f;
}

// The transform's terms in every lane.
template <typename V, int N> struct Terms {
    V m[16], one, tiny, x0, y0, halfW, halfH, minZ, zRange, negZero;
    __attribute__((always_inline)) explicit Terms(const VertexTransform &t) {
        for (int k = 0; k < 16; k++)
            Fill<V, N>(m[k], t.m[k]);
        Fill<V, N>(one, 1.0f);
        Fill<V, N>(tiny, 1e-6f);
        Fill<V, N>(x0, t.x0);
        Fill<V, N>(y0, t.y0);
        Fill<V, N>(halfW, t.halfW);
        Fill<V, N>(halfH, t.halfH);
        Fill<V, N>(minZ, t.minZ);
        Fill<V, N>(zRange, t.zRange);
        Fill<V, N>(negZero, -0.0f);
    }
};

// TransformOne's arithmetic on N vertices at once: positions in x, y and z (one vertex a lane)
// to screen x, y, z and 1/w in the same registers.
template <typename V, typename I, int N>
__attribute__((always_inline)) inline void Arith(const Terms<V, N> &k, V &x, V &y, V &z, V &w) {
    const V *m = k.m;
    V xc = x * m[0] + y * m[4] + z * m[8] + m[12];
    V yc = x * m[1] + y * m[5] + z * m[9] + m[13];
    V zc = x * m[2] + y * m[6] + z * m[10] + m[14];
    I wc = (I)(x * m[3] + y * m[7] + z * m[11] + m[15]);
    const I sign = (I)k.negZero;
    I small = (V)(wc & ~sign) < k.tiny;
    wc = (wc & ~small) | (((wc & sign) | (I)k.tiny) & small);
    V rhw = k.one / (V)wc;
    x = k.x0 + (k.one + xc * rhw) * k.halfW;
    y = k.y0 + (k.one - yc * rhw) * k.halfH;
    z = k.minZ + zc * rhw * k.zRange;
    w = rhw;
}

// The groups below load 16 bytes a vertex (the position and 4 bytes after it), so each stops
// while at least one vertex follows its last one: those 4 bytes lie before that vertex's end.
// The rest (1 to a group's worth) is left to the caller.

// Four rows to four columns within each 128-bit lane.
#define DEVICE3D_TRANSPOSE(P, a, b, c, d)                                                          \
    do {                                                                                           \
        auto t0 = P##_unpacklo_ps(a, b), t1 = P##_unpacklo_ps(c, d);                               \
        auto t2 = P##_unpackhi_ps(a, b), t3 = P##_unpackhi_ps(c, d);                               \
        a = P##_shuffle_ps(t0, t1, 0x44);                                                          \
        b = P##_shuffle_ps(t0, t1, 0xEE);                                                          \
        c = P##_shuffle_ps(t2, t3, 0x44);                                                          \
        d = P##_shuffle_ps(t2, t3, 0xEE);                                                          \
    } while (0)

std::uint32_t Groups4(const VertexTransform &t, const std::uint8_t *src, std::size_t srcStride,
                      std::uint8_t *dst, std::size_t dstStride, std::uint32_t count) {
    const Terms<F4, 4> k(t);
    std::uint32_t i = 0;
    for (; i + 4 < count; i += 4) {
        const std::uint8_t *s = src + i * srcStride;
        __m128 r[4];
        for (int j = 0; j < 4; j++)
            r[j] = _mm_loadu_ps(reinterpret_cast<const float *>(s + j * srcStride));
        DEVICE3D_TRANSPOSE(_mm, r[0], r[1], r[2], r[3]);
        Arith<F4, I4, 4>(k, r[0], r[1], r[2], r[3]);
        DEVICE3D_TRANSPOSE(_mm, r[0], r[1], r[2], r[3]);
        std::uint8_t *d = dst + i * dstStride;
        for (int j = 0; j < 4; j++)
            _mm_storeu_ps(reinterpret_cast<float *>(d + j * dstStride), r[j]);
    }
    return i;
}

// Register j holds vertices j and j + 4 (one a 128-bit lane).
__attribute__((target("avx2"))) std::uint32_t Groups8(const VertexTransform &t,
                                                      const std::uint8_t *src,
                                                      std::size_t srcStride, std::uint8_t *dst,
                                                      std::size_t dstStride, std::uint32_t count) {
    const Terms<F8, 8> k(t);
    std::uint32_t i = 0;
    for (; i + 8 < count; i += 8) {
        const std::uint8_t *s = src + i * srcStride;
        __m256 r[4];
        for (int j = 0; j < 4; j++) {
            __m128 lo = _mm_loadu_ps(reinterpret_cast<const float *>(s + j * srcStride));
            __m128 hi = _mm_loadu_ps(reinterpret_cast<const float *>(s + (j + 4) * srcStride));
            r[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
        }
        DEVICE3D_TRANSPOSE(_mm256, r[0], r[1], r[2], r[3]);
        Arith<F8, I8, 8>(k, r[0], r[1], r[2], r[3]);
        DEVICE3D_TRANSPOSE(_mm256, r[0], r[1], r[2], r[3]);
        std::uint8_t *d = dst + i * dstStride;
        for (int j = 0; j < 4; j++) {
            _mm_storeu_ps(reinterpret_cast<float *>(d + j * dstStride),
                          _mm256_castps256_ps128(r[j]));
            _mm_storeu_ps(reinterpret_cast<float *>(d + (j + 4) * dstStride),
                          _mm256_extractf128_ps(r[j], 1));
        }
    }
    return i;
}

// Register j holds vertices j, j + 4, j + 8 and j + 12 (one a 128-bit lane).
__attribute__((target("avx512f"))) std::uint32_t
Groups16(const VertexTransform &t, const std::uint8_t *src, std::size_t srcStride,
         std::uint8_t *dst, std::size_t dstStride, std::uint32_t count) {
    const Terms<F16, 16> k(t);
    std::uint32_t i = 0;
    for (; i + 16 < count; i += 16) {
        const std::uint8_t *s = src + i * srcStride;
        __m512 r[4];
        for (int j = 0; j < 4; j++) {
            __m512 v = _mm512_zextps128_ps512(
                _mm_loadu_ps(reinterpret_cast<const float *>(s + j * srcStride)));
            v = _mm512_insertf32x4(
                v, _mm_loadu_ps(reinterpret_cast<const float *>(s + (j + 4) * srcStride)), 1);
            v = _mm512_insertf32x4(
                v, _mm_loadu_ps(reinterpret_cast<const float *>(s + (j + 8) * srcStride)), 2);
            r[j] = _mm512_insertf32x4(
                v, _mm_loadu_ps(reinterpret_cast<const float *>(s + (j + 12) * srcStride)), 3);
        }
        DEVICE3D_TRANSPOSE(_mm512, r[0], r[1], r[2], r[3]);
        Arith<F16, I16, 16>(k, r[0], r[1], r[2], r[3]);
        DEVICE3D_TRANSPOSE(_mm512, r[0], r[1], r[2], r[3]);
        std::uint8_t *d = dst + i * dstStride;
        for (int j = 0; j < 4; j++) {
            _mm_storeu_ps(reinterpret_cast<float *>(d + j * dstStride),
                          _mm512_castps512_ps128(r[j]));
            _mm_storeu_ps(reinterpret_cast<float *>(d + (j + 4) * dstStride),
                          _mm512_extractf32x4_ps(r[j], 1));
            _mm_storeu_ps(reinterpret_cast<float *>(d + (j + 8) * dstStride),
                          _mm512_extractf32x4_ps(r[j], 2));
            _mm_storeu_ps(reinterpret_cast<float *>(d + (j + 12) * dstStride),
                          _mm512_extractf32x4_ps(r[j], 3));
        }
    }
    return i;
}

#undef DEVICE3D_TRANSPOSE

bool CpuHas(int lanes) {
    __builtin_cpu_init();
    switch (lanes) {
    case 1:
    case 4:
        return true;
    case 8:
        return __builtin_cpu_supports("avx2");
    case 16:
        return __builtin_cpu_supports("avx512f");
    default:
        return false;
    }
}

// Eight at a time measured faster than sixteen here.
int Widest() { return CpuHas(8) ? 8 : 4; }

GroupsFn GroupsFor(int lanes) {
    return lanes == 16 ? Groups16 : lanes == 8 ? Groups8 : lanes == 4 ? Groups4 : nullptr;
}
#else
bool CpuHas(int lanes) { return lanes == 1; }
int Widest() { return 1; }
GroupsFn GroupsFor(int) { return nullptr; }
#endif

std::atomic<int> useLanes{Widest()};

} // namespace

void TransformVertices(const VertexTransform &t, const std::uint8_t *src, std::size_t srcStride,
                       std::uint8_t *dst, std::size_t dstStride, std::uint32_t count) {
    const int lanes = useLanes.load(std::memory_order_relaxed);
    GroupsFn groups = GroupsFor(lanes);
    if (!groups) {
        TransformScalar(t, src, srcStride, dst, dstStride, count);
        return;
    }
    const std::uint32_t done = groups(t, src, srcStride, dst, dstStride, count);
    const std::uint32_t left = count - done; // at most one group's worth
    if (left == 0)
        return;
    // The last ones as one more group, from a padded copy (one spare vertex after it).
    alignas(64) std::uint8_t in[17 * 16] = {}, out[17 * 16];
    for (std::uint32_t k = 0; k < left; k++)
        std::memcpy(in + 16 * k, src + (done + k) * srcStride, 12);
    groups(t, in, 16, out, 16, std::uint32_t(lanes) + 1);
    for (std::uint32_t k = 0; k < left; k++)
        std::memcpy(dst + (done + k) * dstStride, out + 16 * k, 16);
}

bool UseVertexLanes(int lanes) {
    if (lanes == 0)
        lanes = Widest();
    if (!CpuHas(lanes))
        return false;
    useLanes.store(lanes, std::memory_order_relaxed);
    return true;
}

} // namespace device3d
