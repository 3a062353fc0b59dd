#include "engine/objects/light.h"

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/property_list.h"
#include "engine/language/block_tokens.h"
#include "engine/objects/mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

e3dLightHooksT e3dLightHooks = {};

namespace {

constexpr float kPi = 3.14159265358979f;

std::uint32_t ReadU32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

float ReadF32(const std::uint8_t *p) {
    std::uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

e3dVector ReadVector(const std::uint8_t *p) { return {ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)}; }

constexpr std::size_t kFixedBytes = 60;

// Built on first use, so lights destroyed at exit find it.
std::unordered_set<const void *> &LiveLights() {
    static std::unordered_set<const void *> live;
    return live;
}

} // namespace

e3dLight::e3dLight()
    : colour{0, 0, 0}, multiplier(1), nearRange(0), farRange(0), hotSpot(0),
      fallOff(0), factorRanges{0, 1}, lightMap(nullptr), lightMapNumber(-1),
      exclusionCount(0), exclusionCodes{-1, -1, -1, -1}, properties(0), userData(nullptr), terms{} {
    std::memset(name, 0, sizeof name);
    kind = e3dTAG_LIGHT;
    prev = next = nullptr;
    flags = e3dLIGHT_STATUS_2000;
    LiveLights().insert(static_cast<e3dNamedObject *>(this));
}

bool e3dLight_IsLive(const void *address) { return address && LiveLights().count(address); }

e3dLight::~e3dLight() {
    LiveLights().erase(static_cast<e3dNamedObject *>(this));
    e3dUserRecord_Free(userData);
    e3dPropertyList_Free(&properties);
}

std::size_t e3dLight_ReadBinary(e3dLight *light, e3dScene *scene, const std::uint8_t *data,
                                std::size_t size) {
    if (!light || !data || size < kFixedBytes) {
        osi_ErrorLog("Light record cut short\n");
        return 0;
    }
    if (e3dLightHooks.makeShadowMapMaterial)
        e3dLightHooks.makeShadowMapMaterial(scene);
    std::uint32_t flags = ReadU32(data);
    light->flags = (flags & ~std::uint32_t(e3dLIGHT_SHADOW)) | e3dLIGHT_STATUS_2000;
    light->colour[0] = ReadF32(data + 4);
    light->colour[1] = ReadF32(data + 8);
    light->colour[2] = ReadF32(data + 12);
    light->view.Source = ReadVector(data + 16);
    light->view.Target = ReadVector(data + 28);
    light->multiplier = ReadF32(data + 40);
    light->nearRange = ReadF32(data + 44);
    light->farRange = ReadF32(data + 48);
    light->hotSpot = ReadF32(data + 52);
    light->fallOff = ReadF32(data + 56);
    std::size_t at = kFixedBytes;
    if (flags & e3dLIGHT_EXCLUDED_LIST) {
        if (size - at < 4) {
            osi_ErrorLog("Light %s: excluded-mesh list cut short\n", light->name);
            return 0;
        }
        std::uint32_t n = ReadU32(data + at);
        at += 4;
        if (n > (size - at) / E3D_NAME_SIZE) {
            osi_ErrorLog("Light %s: excluded-mesh list cut short\n", light->name);
            return 0;
        }
        light->excludedMeshes.Reset();
        light->excludedMeshes.Reserve(static_cast<std::int32_t>(n));
        light->excludedMeshes.Reset();
        for (std::uint32_t i = 0; i < n; i++, at += E3D_NAME_SIZE) {
            char meshName[E3D_NAME_SIZE + 1];
            std::memcpy(meshName, data + at, E3D_NAME_SIZE);
            meshName[E3D_NAME_SIZE] = 0;
            if (!scene || !meshName[0])
                continue;
            if (e3dObject *mesh = scene->FindMesh(meshName))
                light->excludedMeshes.Add(reinterpret_cast<std::uintptr_t>(mesh));
        }
    }
    for (;; at += 4) {
        if (size - at < 4) {
            osi_ErrorLog("Light %s: record without its end mark\n", light->name);
            return 0;
        }
        if (ReadU32(data + at) == e3dTAG_END)
            break;
    }
    at += 4;
    light->view.FOV = light->fallOff;
    if (e3dLightHooks.makeLightMapMaterial)
        e3dLightHooks.makeLightMapMaterial(scene, light);
    // The record itself was read whole: a light map that cannot be made only logs.
    if (e3dLightHooks.makeLightMapTexture &&
        !e3dLightHooks.makeLightMapTexture(scene, light, 32, 32))
        osi_ErrorLog("Error creating texture in material %s\n", light->name);
    return at;
}

void e3dLight_PrepareTerms(e3dLight *light) {
    e3dLightTerms &t = light->terms;
    float nearR = light->nearRange, farR = light->farRange;
    // Without a far range the light reaches everywhere; without a span (near not below far)
    // it does not fade with distance.
    t.farSquared = farR > 0 ? farR * farR : std::numeric_limits<float>::infinity();
    t.ranged = farR > nearR && farR > 0;
    t.nearRange = t.ranged ? nearR : 0;
    t.nearSquared = t.ranged ? nearR * nearR : 0;
    t.invSpan = t.ranged ? 1.0f / (farR - nearR) : 0;
    t.hotHalf = light->hotSpot * kPi / 180.0f / 2.0f;
    t.fallHalf = light->fallOff * kPi / 180.0f / 2.0f;
    t.cosHot = std::cos(t.hotHalf);
    t.cosFall = std::cos(t.fallHalf);
    t.invCone = t.fallHalf > t.hotHalf ? 1.0f / (t.fallHalf - t.hotHalf) : 0;
}

bool e3dLight_Lights(const e3dLight *light) {
    return !(light->flags & (e3dLIGHT_OFF | e3dLIGHT_BLACK | e3dLIGHT_FAKE));
}

bool e3dLight_Excludes(const e3dLight *light, const e3dMesh *mesh) {
    if (light->excludedMeshes.Find(reinterpret_cast<std::uintptr_t>(mesh)))
        return true;
    for (std::int32_t i = 0; i < light->exclusionCount && i < E3D_LIGHT_EXCLUSIONS; i++)
        if (light->exclusionCodes[i] == static_cast<std::int32_t>(mesh->nameCode))
            return true;
    return false;
}

namespace {

struct Lighting {
    bool attenuated, spot;
};

bool Reaches(const e3dLight *light, const e3dMesh *mesh, const e3dVector &l) {
    if ((mesh->flags & e3dMESH_FLESH) || (mesh->state & e3dMESHSTATE_MADE_AT_RUN_TIME))
        return true;
    if (l.Distance(mesh->centre) * l.Distance(mesh->centre) < mesh->radiusSquared)
        return true;
    if (!mesh->vertices)
        return false;
    std::int32_t first = e3dMesh_VertexSlots(mesh) - E3D_BOX_VERTICES;
    for (int k = 0; k < E3D_BOX_VERTICES; k++) {
        double d = mesh->vertices[first + k].Distance(l);
        if (d * d < light->terms.farSquared)
            return true;
    }
    return false;
}

// fmin(1, x) without the library call: NaN gives 1.
inline double AtMostOne(double x) { return x < 1.0 ? x : 1.0; }

// What one light gives one vertex: v from the vertex to the light, n its normal, both in the
// mesh's space. False when it gets nothing, else its factor.
bool Factor(const e3dVector &v, const e3dVector &n, const e3dLightTerms &t, Lighting how,
            const e3dVector &dir, double *factor) {
    double d2 = v.Dot(v);
    if (!(d2 < t.farSquared))
        return false;
    // A vertex facing away (or on edge) gets nothing on every path below: known before the
    // root and the division.
    double facing = n.Dot(v);
    if (!(facing > 0))
        return false;
    double len = d2 > 0 ? std::sqrt(d2) : 1.0;
    double cosine = facing / len;
    double f;
    if (how.attenuated && t.ranged && d2 > t.nearSquared) {
        if (!(cosine > 0))
            return false;
        f = cosine * (1.0 - (len - t.nearRange) * t.invSpan);
    } else {
        f = cosine;
    }
    if (how.spot) {
        double cs = -v.Dot(dir) / len;
        double s;
        if (cs >= t.cosHot) {
            s = 1;
        } else if (cs >= t.cosFall) {
            s = 1.0 - (std::acos(cs < -1 ? -1 : cs > 1 ? 1 : cs) - t.hotHalf) * t.invCone;
            if (!(s > 0))
                return false;
        } else {
            return false;
        }
        f *= s;
    }
    if (!(f > 0))
        return false;
    *factor = f;
    return true;
}

// The constants of one light on one mesh.
struct MeshLight {
    e3dLightTerms terms;
    Lighting how;
    e3dVector l, dir; // the light's position and direction in the mesh's space
    float k[3];       // colour x multiplier
    std::uint32_t passMask;
};

// One lit vertex: its colour channels masked for the pass, then the light added.
void LightVertex(const MeshLight &m, const e3dVector &position, const e3dVector &normal,
                 e3dColour4 &c) {
    for (float *ch : {&c.r, &c.g, &c.b}) {
        std::uint32_t bits;
        std::memcpy(&bits, ch, sizeof bits);
        bits &= m.passMask;
        std::memcpy(ch, &bits, sizeof bits);
    }
    e3dVector v;
    m.l.Sub(v, position);
    double f;
    if (!Factor(v, normal, m.terms, m.how, m.dir, &f))
        return;
    c.r = static_cast<float>(AtMostOne(c.r + f * m.k[0]));
    c.g = static_cast<float>(AtMostOne(c.g + f * m.k[1]));
    c.b = static_cast<float>(AtMostOne(c.b + f * m.k[2]));
}

#if defined(__x86_64__) || defined(__i386__)
#define LIGHT_LANES 1

// Three packed e3dVectors at p as x, y and z of four lanes.
__attribute__((target("avx2"), always_inline)) inline void
LoadVectors(const e3dVector *p, __m128 *x, __m128 *y, __m128 *z) {
    const float *f = &p->x;
    const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3
    *x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    *y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                        _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 0)), _MM_SHUFFLE(2, 1, 2, 0));
    *z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                        _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
}

// The double-precision dot product in e3dVector::Dot's order.
__attribute__((target("avx2"), always_inline)) inline __m256d
Dot(__m256d ax, __m256d ay, __m256d az, __m256d bx, __m256d by, __m256d bz) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)),
                         _mm256_mul_pd(az, bz));
}

// min(1, channel + f x k) rounded to a float, as LightVertex does it.
__attribute__((target("avx2"), always_inline)) inline __m128 Lit(__m128 channel, __m256d f,
                                                                 float k) {
    const __m256d sum =
        _mm256_add_pd(_mm256_cvtps_pd(channel), _mm256_mul_pd(f, _mm256_set1_pd(k)));
    return _mm256_cvtpd_ps(_mm256_min_pd(sum, _mm256_set1_pd(1.0)));
}

// LightVertex of lights[0], then lights[1] and so on, on vertices [begin, end) of a mesh whose
// normals are its vertices', four at a time: the same operations in the same order, so the
// same bits. Not for spot lights (the arc cosine). With need, groups of four without a
// needed vertex are left as they are. Returns the first vertex not done (begin plus a
// multiple of four); the rest are left to LightVertex.
__attribute__((target("avx2"))) std::int32_t LightLanes(const MeshLight *const *lights,
                                                        int lightCount, e3dMesh *mesh,
                                                        std::int32_t begin, std::int32_t end,
                                                        const std::uint8_t *need) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    std::int32_t i = begin;
    for (; i + 4 <= end; i += 4) {
        const e3dNormalRecord *r = mesh->normalRecords + i;
        const int litLanes = (r[0].renderFlags & 1) | (r[1].renderFlags & 1) << 1 |
                             (r[2].renderFlags & 1) << 2 | (r[3].renderFlags & 1) << 3;
        if (!litLanes || (need && !(need[i] | need[i + 1] | need[i + 2] | need[i + 3])))
            continue;
        __m128 px, py, pz, nx, ny, nz;
        LoadVectors(mesh->vertices + i, &px, &py, &pz);
        LoadVectors(mesh->normals + i, &nx, &ny, &nz);
        const __m256d nxd = _mm256_cvtps_pd(nx), nyd = _mm256_cvtps_pd(ny),
                      nzd = _mm256_cvtps_pd(nz);
        // The four colours as channels; lit lanes masked for each light's pass, then those the
        // light reaches get it; the alpha and the unlit lanes stay.
        float *colours = &mesh->lightColours[i].r;
        __m128 cr = _mm_loadu_ps(colours), cg = _mm_loadu_ps(colours + 4);
        __m128 cb = _mm_loadu_ps(colours + 8), ca = _mm_loadu_ps(colours + 12);
        _MM_TRANSPOSE4_PS(cr, cg, cb, ca);
        const __m128 unlit = _mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(~litLanes), laneBits), laneBits));
        for (int k = 0; k < lightCount; ++k) {
            const MeshLight &m = *lights[k];
            const e3dLightTerms &t = m.terms;
            // l - p in floats: one rounding of the exact difference, as the double one rounded.
            const __m256d vx = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(m.l.x), px));
            const __m256d vy = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(m.l.y), py));
            const __m256d vz = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(m.l.z), pz));
            const __m256d d2 = Dot(vx, vy, vz, vx, vy, vz);
            const __m256d facing = Dot(nxd, nyd, nzd, vx, vy, vz);
            __m256d gets =
                _mm256_and_pd(_mm256_cmp_pd(d2, _mm256_set1_pd(t.farSquared), _CMP_LT_OQ),
                              _mm256_cmp_pd(facing, zero, _CMP_GT_OQ));
            int lanes = litLanes & _mm256_movemask_pd(gets);
            __m256d f = zero;
            if (lanes) {
                const __m256d len =
                    _mm256_blendv_pd(one, _mm256_sqrt_pd(d2), _mm256_cmp_pd(d2, zero, _CMP_GT_OQ));
                const __m256d cosine = _mm256_div_pd(facing, len);
                f = cosine;
                if (m.how.attenuated && t.ranged) {
                    const __m256d fading =
                        _mm256_cmp_pd(d2, _mm256_set1_pd(t.nearSquared), _CMP_GT_OQ);
                    gets = _mm256_andnot_pd(
                        _mm256_andnot_pd(_mm256_cmp_pd(cosine, zero, _CMP_GT_OQ), fading), gets);
                    const __m256d faded = _mm256_mul_pd(
                        cosine,
                        _mm256_sub_pd(one,
                                      _mm256_mul_pd(_mm256_sub_pd(len, _mm256_set1_pd(t.nearRange)),
                                                    _mm256_set1_pd(t.invSpan))));
                    f = _mm256_blendv_pd(cosine, faded, fading);
                }
                gets = _mm256_and_pd(gets, _mm256_cmp_pd(f, zero, _CMP_GT_OQ));
                lanes &= _mm256_movemask_pd(gets);
            }
            const __m128 mask = _mm_or_ps(unlit, _mm_castsi128_ps(_mm_set1_epi32(int(m.passMask))));
            cr = _mm_and_ps(cr, mask);
            cg = _mm_and_ps(cg, mask);
            cb = _mm_and_ps(cb, mask);
            if (lanes) {
                const __m128 getsMask = _mm_castsi128_ps(
                    _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(lanes), laneBits), laneBits));
                cr = _mm_blendv_ps(cr, Lit(cr, f, m.k[0]), getsMask);
                cg = _mm_blendv_ps(cg, Lit(cg, f, m.k[1]), getsMask);
                cb = _mm_blendv_ps(cb, Lit(cb, f, m.k[2]), getsMask);
            }
        }
        _MM_TRANSPOSE4_PS(cr, cg, cb, ca);
        _mm_storeu_ps(colours, cr);
        _mm_storeu_ps(colours + 4, cg);
        _mm_storeu_ps(colours + 8, cb);
        _mm_storeu_ps(colours + 12, ca);
    }
    return i;
}

bool CpuHasLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool CpuHasLanes() { return false; }
#endif

std::atomic<bool> useLanes{CpuHasLanes()};

// One light's vertex work on one mesh. The mesh's arrays are read when it is done.
struct Job {
    MeshLight m;
    e3dMesh *mesh;
    bool turns; // the first light of a pass turns the environment-mapped normals
    e3dMatrix normalMatrix;
};

// Separate normals: vertex positions by run lengths.
bool Runs(const e3dMesh *mesh) {
    return (mesh->flags & e3dMESH_SEPARATE_NORMALS) && mesh->runLengths;
}

bool Lanes(const Job &job) {
    return !Runs(job.mesh) && !job.m.how.spot && useLanes.load(std::memory_order_relaxed);
}

bool Lightable(const e3dMesh *mesh) {
    return mesh->normals && mesh->lightColours && mesh->normalRecords && mesh->vertices;
}

e3dVector *Turned(const Job &job) { return job.turns ? job.mesh->ViewNormals() : nullptr; }

// Normal i is vertex i's: the vertices [0, count) a lanes job works on.
std::int32_t LaneCount(const e3dMesh *mesh) {
    std::int32_t slots = e3dMesh_VertexSlots(mesh);
    return mesh->normalCount < slots ? mesh->normalCount : slots;
}

// Vertices [begin, end) of a mesh whose normal i is vertex i's, one at a time (with need,
// only the needed ones).
void LightEach(const Job &job, std::int32_t begin, std::int32_t end, const std::uint8_t *need) {
    e3dMesh *mesh = job.mesh;
    for (std::int32_t i = begin; i < end; i++)
        if ((mesh->normalRecords[i].renderFlags & 0x1) && (!need || need[i]))
            LightVertex(job.m, mesh->vertices[i], mesh->normals[i], mesh->lightColours[i]);
}

// The turns of the environment-mapped normals a job makes.
void Turn(const Job &job, std::int32_t count) {
    e3dVector *turned = Turned(job);
    for (std::int32_t j = 0; turned && j < count; j++)
        if (job.mesh->normalRecords[j].renderFlags & e3dMATMODE_ENVIRONMENT)
            job.mesh->normals[j].Transform(turned[j], job.normalMatrix);
}

// Lights in a row on one mesh, four vertices at a time with every light on each group of
// four, the vertices left over one at a time, light after light. Game thread only.
std::vector<const MeshLight *> laneLights;
void RunLanes(const Job *const *jobs, int count, const std::uint8_t *need) {
    e3dMesh *mesh = jobs[0]->mesh;
    const std::int32_t vertices = LaneCount(mesh);
    for (int k = 0; k < count; k++)
        Turn(*jobs[k], vertices);
    std::int32_t done = 0;
#if defined(LIGHT_LANES)
    laneLights.clear();
    for (int k = 0; k < count; k++)
        laneLights.push_back(&jobs[k]->m);
    done = LightLanes(laneLights.data(), count, mesh, 0, vertices, need);
#endif
    for (int k = 0; k < count; k++)
        LightEach(*jobs[k], done, vertices, need);
}

// A job one vertex at a time, in the order of the normals.
void RunEach(const Job &job) {
    e3dMesh *mesh = job.mesh;
    e3dVector *turned = Turned(job);
    const bool runs = Runs(mesh);
    std::int32_t slots = e3dMesh_VertexSlots(mesh);
    std::int32_t position = 0, left = runs ? mesh->runLengths[0] : 1;
    for (std::int32_t i = 0; i < mesh->normalCount; i++) {
        if (runs) {
            while (left == 0 && position + 1 < slots)
                left = mesh->runLengths[++position];
            left--;
        } else {
            position = i;
        }
        if (position >= slots)
            break;
        if (turned && (mesh->normalRecords[i].renderFlags & e3dMATMODE_ENVIRONMENT))
            mesh->normals[i].Transform(turned[i], job.normalMatrix);
        if (mesh->normalRecords[i].renderFlags & 0x1)
            LightVertex(job.m, mesh->vertices[position], mesh->normals[i], mesh->lightColours[i]);
    }
}

// Jobs on the same colours, in the order they were queued: each vertex gets its lights in
// turn, and lights in a row on one mesh take the four-at-a-time path together (with need,
// only on the vertices needed, where the four-at-a-time path can).
void RunGroup(const Job *const *group, std::size_t count, const std::uint8_t *need) {
    for (std::size_t k = 0; k < count;) {
        std::size_t end = k + 1;
        if (!Lightable(group[k]->mesh)) {
            k = end;
            continue;
        }
        const bool lanes = Lanes(*group[k]);
        while (lanes && end < count && group[end]->mesh == group[k]->mesh && Lanes(*group[end]))
            end++;
        if (lanes)
            RunLanes(group + k, int(end - k), need);
        else
            RunEach(*group[k]);
        k = end;
    }
}

// The jobs queued while a batch is open, then waiting to be done: by their colours (as they
// were when the batch closed), in the order queued. Game thread only.
struct Batch {
    bool open = false;
    std::vector<Job> jobs;
    struct Entry {
        const e3dColour4 *colours;
        std::size_t job;
        bool operator<(const Entry &o) const {
            return colours != o.colours ? colours < o.colours : job < o.job;
        }
    };
    std::vector<Entry> order; // empty once every job is done
    std::vector<const Job *> group;
    std::size_t done = 0; // entries done
    bool Idle() const { return !open && order.empty(); }

    // Does the jobs of entries [first, ...) with the colours of entry first; need (of mesh's
    // vertices) only when they are all mesh's.
    void RunFrom(std::size_t first, const e3dMesh *mesh = nullptr,
                 const std::uint8_t *need = nullptr) {
        group.clear();
        std::size_t end = first;
        for (; end < order.size() && order[end].colours == order[first].colours; end++) {
            if (order[end].job != SIZE_MAX) {
                group.push_back(&jobs[order[end].job]);
                if (group.back()->mesh != mesh)
                    need = nullptr;
            }
            order[end].job = SIZE_MAX;
        }
        done += end - first;
        RunGroup(group.data(), group.size(), need);
    }
    // The first entry of the waiting work on the mesh's colours, or order.size().
    std::size_t Find(const e3dMesh *mesh) const {
        auto at = std::lower_bound(order.begin(), order.end(), Entry{mesh->lightColours, 0});
        if (at != order.end() && at->colours == mesh->lightColours && at->job != SIZE_MAX)
            return std::size_t(at - order.begin());
        return order.size();
    }
    void Clear() {
        jobs.clear();
        order.clear();
        done = 0;
    }
};
// Never destroyed: meshes destroyed at exit still settle.
Batch &batch = *new Batch;

std::int32_t LightMesh(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                       const e3dMatrix *normalMatrix, Lighting how) {
    if (!light || !mesh)
        return 0;
    e3dLight_PrepareTerms(light);
    Job job{{light->terms, how, {}, {0, 0, 1}, {}, passMask}, mesh, false, {}};
    MeshLight &m = job.m;
    light->view.Source.Sub(m.l, mesh->position);
    m.l.MulMatrixT(mesh->mainMatrix);
    if (how.spot) {
        e3dVector target;
        light->view.Target.Sub(target, mesh->position);
        target.MulMatrixT(mesh->mainMatrix);
        target.SubAssign(m.l);
        target.Normalize(m.dir);
    }
    if (how.attenuated && !Reaches(light, mesh, m.l))
        return 0;
    for (int c = 0; c < 3; c++)
        m.k[c] = light->colour[c] * light->multiplier;
    if (!Lightable(mesh))
        return 1;
    // The first light of a pass turns the normals of environment-mapped vertices.
    if (passMask == 0 && normalMatrix) {
        job.turns = true;
        job.normalMatrix = *normalMatrix;
    }
    if (batch.open) {
        batch.jobs.push_back(job);
    } else {
        const Job *one = &job;
        RunGroup(&one, 1, nullptr);
    }
    return 1;
}

} // namespace

void e3dLight_BeginBatch() {
    e3dLight_SettleAll();
    batch.open = true;
}

void e3dLight_CloseBatch() {
    if (!batch.open)
        return;
    batch.open = false;
    for (std::size_t i = 0; i < batch.jobs.size(); i++)
        batch.order.push_back({batch.jobs[i].mesh->lightColours, i});
    std::sort(batch.order.begin(), batch.order.end());
}

bool e3dLight_Waiting(const e3dMesh *mesh) {
    return !batch.Idle() && mesh && !batch.open && batch.Find(mesh) < batch.order.size();
}

void e3dLight_Settle(const e3dMesh *mesh, const std::uint8_t *need) {
    if (batch.Idle() || !mesh || batch.open)
        return;
    const std::size_t at = batch.Find(mesh);
    if (at < batch.order.size())
        batch.RunFrom(at, mesh, need);
    if (batch.done == batch.order.size())
        batch.Clear();
}

void e3dLight_SettleAll() {
    if (batch.Idle())
        return;
    if (batch.open)
        e3dLight_CloseBatch();
    for (std::size_t k = 0; k < batch.order.size(); k++)
        if (batch.order[k].job != SIZE_MAX)
            batch.RunFrom(k);
    batch.Clear();
}

void e3dLight_EndBatch() { e3dLight_SettleAll(); }

std::int32_t e3dLight_LightOmniAttenuated(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                          const e3dMatrix *normalMatrix) {
    return LightMesh(light, mesh, passMask, normalMatrix, {true, false});
}

std::int32_t e3dLight_LightOmni(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                const e3dMatrix *normalMatrix) {
    return LightMesh(light, mesh, passMask, normalMatrix, {false, false});
}

std::int32_t e3dLight_LightSpotAttenuated(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                          const e3dMatrix *normalMatrix) {
    return LightMesh(light, mesh, passMask, normalMatrix, {true, true});
}

std::int32_t e3dLight_LightSpot(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                const e3dMatrix *normalMatrix) {
    return LightMesh(light, mesh, passMask, normalMatrix, {false, true});
}

bool e3dLight_UseLanes(bool on) {
    useLanes.store(on && CpuHasLanes(), std::memory_order_relaxed);
    return useLanes.load(std::memory_order_relaxed) == on;
}

e3dLightRoutine e3dLight_RoutineFor(const e3dLight *light) {
    bool spot = light->flags & e3dLIGHT_SPOT, att = light->flags & e3dLIGHT_ATTENUATION;
    if (spot)
        return att ? e3dLight_LightSpotAttenuated : e3dLight_LightSpot;
    return att ? e3dLight_LightOmniAttenuated : e3dLight_LightOmni;
}
