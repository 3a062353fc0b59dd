#pragma once
// e3dLight (kind tag e3dTAG_LIGHT), an omni or spot light: colour and multiplier, distance
// ranges, the hot spot and fall-off cone, a view from the light's position toward its
// target, a light-map material and the meshes and name prefixes it does not light. Plain
// header (no table of operations). The game reads and writes the colour, ranges, hot spot and
// fall-off, so the order of the fields is part of the interface between the deliverables.

#include "base/core/vector.h"
#include "base/text/list.h"
#include "base/text/set.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

class e3dMaterial;

enum e3dLightFlags : std::uint32_t {
    e3dLIGHT_SPOT = 0x1,
    e3dLIGHT_OFF = 0x2,
    e3dLIGHT_SHADOW = 0x8,
    e3dLIGHT_ATTENUATION = 0x10,
    e3dLIGHT_BLACK = 0x20,
    e3dLIGHT_STATUS_40 = 0x40,
    e3dLIGHT_DYNAMIC = 0x80,
    e3dLIGHT_EXCLUDED_LIST = 0x100,
    e3dLIGHT_FAKE = 0x1000,
    e3dLIGHT_STATUS_2000 = 0x2000,
    e3dLIGHT_COPY = 0x4000, // made by cloning a body
};

constexpr int E3D_LIGHT_EXCLUSIONS = 3;

// Constants of the vertex-lighting routines, made by PrepareTerms.
struct e3dLightTerms {
    bool ranged; // near range not 0 and below the far range
    float nearRange, nearSquared, farSquared, invSpan;
    float hotHalf, fallHalf; // radians
    float cosHot, cosFall, invCone;
};

struct e3dLight : e3dNamedObject {
    float colour[3];
    float multiplier;
    float nearRange, farRange;
    float hotSpot, fallOff; // full cone angles in degrees
    float factorRanges[2];
    e3dMaterial *lightMap;
    std::int32_t lightMapNumber;
    std::int32_t exclusionCount;
    std::int32_t exclusionCodes[E3D_LIGHT_EXCLUSIONS + 1];
    // The light's camera: Source is the light position, Target its target, Roll and FOV the
    // light's (FOV follows the fall-off).
    e3dCamera view;
    e3dSet excludedMeshes;
    e3dList properties;
    void *userData;
    e3dLightTerms terms;

    e3dLight();
    ~e3dLight();
    e3dLight(const e3dLight &) = delete;
    e3dLight &operator=(const e3dLight &) = delete;
};
