/*
 * Creates lights, fills them from binary records and adds their light to the colours a mesh keeps
 * for its normals. For lighting, e3dLight_RoutineFor picks one of four thin entry points from the
 * light's flags, and each runs LightMesh with a different pair of switches. LightMesh refreshes
 * the light's derived terms, moves the light into the mesh's own space, so that stored vertices
 * and normals serve as they are, and then works normal by normal. Material and texture work goes
 * through optional hooks.
 */
#include "engine/scene/light.h"

#include "engine/scene/material_local.h"
#include "engine/scene/property_link.h"
#include "base/matrix.h"
#include "base/osi_log.h"
#include "engine/abi/material.h"
#include "engine/abi/mesh.h"
#include "engine/abi/scene.h"
#include "engine/scene/mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <unordered_set>

e3dLightHooks e3dLight_Hooks = {};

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

// Flags 4, colour 12, source and target 24, five floats 20: the 60 bytes that precede the optional
// excluded-mesh list.
constexpr std::size_t kFixedBytes = 60;

// Built on first use, so lights destroyed at exit find it.
std::unordered_set<const void *> &LiveLights() {
    static std::unordered_set<const void *> live;
    return live;
}

} // namespace

e3dLight::e3dLight()
    : colour{0, 0, 0}, multiplier(1), nearRange(0), farRange(0), hotSpot(0), fallOff(0),
      factorRanges{0, 1}, lightMap(nullptr), lightMapNumber(-1), exclusionCount(0),
      exclusionCodes{-1, -1, -1, -1}, properties(0),
      userData(nullptr), terms{} {
    std::memset(name, 0, sizeof name);
    kind = e3dTAG_LIGHT;
    prev = next = nullptr;
    flags = e3dLIGHT_STATUS_2000;
    // The set holds the address of the e3dNamedObject part; the destructor erases that same
    // address, and a query has to pass it too.
    LiveLights().insert(static_cast<e3dNamedObject *>(this));
}

// Compares the address without reading through it, so it can be asked about a light already
// destroyed. A new light at the same address also answers true.
bool e3dLight_IsLive(const void *address) { return address && LiveLights().count(address); }

e3dLight::~e3dLight() {
    LiveLights().erase(static_cast<e3dNamedObject *>(this));
    e3dUserRecord_Free(userData);
    e3dPropertyList_Free(&properties);
}

// Returns the number of bytes used, end mark included, or 0 on failure. Fields are written as they
// are read, so a failure after the fixed part leaves the light partly updated. The record carries
// no name: messages use the one the light already holds.
std::size_t e3dLight_ReadBinary(e3dLight *light, e3dScene *scene, const std::uint8_t *data,
                                std::size_t size) {
    if (!light || !data || size < kFixedBytes) {
        osi_ErrorLog("Light record cut short\n");
        return 0;
    }
    if (e3dLight_Hooks.makeShadowMapMaterial)
        e3dLight_Hooks.makeShadowMapMaterial(scene);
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
        // Dividing the bytes left, rather than multiplying n, keeps a huge count from wrapping
        // past the check.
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
            // A name that matches no mesh is dropped silently, so the meshes have to be in the
            // scene before the light is read.
            if (e3dObject *mesh = scene->FindMesh(meshName))
                light->excludedMeshes.Add(reinterpret_cast<std::uintptr_t>(mesh));
        }
    }
    // Other words before the end mark are stepped over, four bytes at a time. With size 68 and at
    // 60, the words at 60 and 64 are tried, then nothing is left and the read fails.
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
    if (e3dLight_Hooks.makeLightMapMaterial)
        e3dLight_Hooks.makeLightMapMaterial(scene, light);
    // The record itself was read whole: a light map that cannot be made only logs.
    if (e3dLight_Hooks.makeLightMapTexture && !e3dLight_Hooks.makeLightMapTexture(scene, light, 32, 32))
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
    // The light stores full cone angles in degrees; the terms hold half angles in radians, so 60
    // becomes 30 degrees, about 0.524.
    t.hotHalf = light->hotSpot * kPi / 180.0f / 2.0f;
    t.fallHalf = light->fallOff * kPi / 180.0f / 2.0f;
    t.cosHot = std::cos(t.hotHalf);
    t.cosFall = std::cos(t.fallHalf);
    t.invCone = t.fallHalf > t.hotHalf ? 1.0f / (t.fallHalf - t.hotHalf) : 0;
}

bool e3dLight_Lights(const e3dLight *light) {
    return !(light->flags & (e3dLIGHT_OFF | e3dLIGHT_BLACK | e3dLIGHT_FAKE));
}

// A mesh is excluded by its address, as collected from the record's names, or by its name code.
// Capping the loop at the array size keeps a larger exclusionCount from reading past the codes.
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

// Coarse test for attenuated lights, with l in the mesh's space. Flesh and run-time meshes always
// pass; others need the light inside their bounding sphere or a box corner, kept in the last
// vertex slots, within far range.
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

// A passMask of 0 starts the colours afresh, and all ones adds to what earlier lights left. A
// result of 0 means no colour was touched, not even by the mask, so the old values are still
// there; 1 does not promise that any vertex was lit.
std::int32_t LightMesh(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                       const e3dMatrix *normalMatrix, Lighting how) {
    if (!light || !mesh)
        return 0;
    e3dLight_PrepareTerms(light);
    const e3dLightTerms &t = light->terms;
    e3dVector l;
    light->view.Source.Sub(l, mesh->position);
    l.MulMatrixT(mesh->mainMatrix);
    e3dVector dir{0, 0, 1};
    if (how.spot) {
        e3dVector target;
        light->view.Target.Sub(target, mesh->position);
        target.MulMatrixT(mesh->mainMatrix);
        target.SubAssign(l);
        target.Normalize(dir);
    }
    if (how.attenuated && !Reaches(light, mesh, l))
        return 0;
    const float k[3] = {light->colour[0] * light->multiplier, light->colour[1] * light->multiplier,
                        light->colour[2] * light->multiplier};
    if (!mesh->normals || !mesh->lightColours || !mesh->normalRecords || !mesh->vertices)
        return 1;
    std::int32_t slots = e3dMesh_VertexSlots(mesh);
    // The first light of a pass turns the normals of environment-mapped vertices.
    e3dVector *turned = passMask == 0 && normalMatrix ? mesh->ViewNormals() : nullptr;
    // With separate normals, runLengths[p] says how many consecutive normals belong to vertex p.
    // Lengths 2, 0, 3 give normals 0 and 1 to vertex 0 and normals 2 to 4 to vertex 2.
    bool runs = (mesh->flags & e3dMESH_SEPARATE_NORMALS) && mesh->runLengths;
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
            mesh->normals[i].Transform(turned[i], *normalMatrix);
        if (!(mesh->normalRecords[i].renderFlags & 0x1))
            continue;
        e3dColour4 &c = mesh->lightColours[i];
        // Masking the raw bits gives 0.0 or leaves the value alone without a branch. It has to
        // precede the skips below, or unlit vertices would keep the colours of the previous pass.
        for (float *ch : {&c.r, &c.g, &c.b}) {
            std::uint32_t bits;
            std::memcpy(&bits, ch, sizeof bits);
            bits &= passMask;
            std::memcpy(ch, &bits, sizeof bits);
        }
        e3dVector v;
        l.Sub(v, mesh->vertices[position]);
        double d2 = v.Dot(v);
        // Holds for unattenuated lights too: a positive farRange cuts them off sharply. The
        // negated comparison also drops NaN.
        if (!(d2 < t.farSquared))
            continue;
        // A vertex facing away (or on edge) gets nothing on every path below: known before the
        // root and the division.
        double facing = mesh->normals[i].Dot(v);
        if (!(facing > 0))
            continue;
        double len = d2 > 0 ? std::sqrt(d2) : 1.0;
        double cosine = facing / len;
        double f;
        if (how.attenuated && t.ranged && d2 > t.nearSquared) {
            if (!(cosine > 0))
                continue;
            // Near 10 and far 30 give invSpan 0.05, so at distance 20 the factor is 1 - 10 * 0.05
            // = 0.5.
            f = cosine * (1.0 - (len - t.nearRange) * t.invSpan);
        } else {
            f = cosine;
        }
        if (how.spot) {
            // v runs from the vertex to the light and dir from the light to its target, hence the
            // minus sign.
            double cs = -v.Dot(dir) / len;
            double s;
            if (cs >= t.cosHot) {
                s = 1;
            } else if (cs >= t.cosFall) {
                // Fades linearly in the angle, not in its cosine: with half angles of 20 and 30
                // degrees, a vertex 25 degrees off the axis gets 0.5. The clamp keeps rounding
                // from taking acos outside its domain.
                s = 1.0 - (std::acos(cs < -1 ? -1 : cs > 1 ? 1 : cs) - t.hotHalf) * t.invCone;
                if (!(s > 0))
                    continue;
            } else {
                continue;
            }
            f *= s;
        }
        if (!(f > 0))
            continue;
        c.r = static_cast<float>(AtMostOne(c.r + f * k[0]));
        c.g = static_cast<float>(AtMostOne(c.g + f * k[1]));
        c.b = static_cast<float>(AtMostOne(c.b + f * k[2]));
    }
    return 1;
}

} // namespace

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

// Looks only at the spot and attenuation bits. None of the routines asks e3dLight_Lights or
// e3dLight_Excludes, so those checks are left to the caller.
e3dLightRoutine e3dLight_RoutineFor(const e3dLight *light) {
    bool spot = light->flags & e3dLIGHT_SPOT, att = light->flags & e3dLIGHT_ATTENUATION;
    if (spot)
        return att ? e3dLight_LightSpotAttenuated : e3dLight_LightSpot;
    return att ? e3dLight_LightOmniAttenuated : e3dLight_LightOmni;
}
