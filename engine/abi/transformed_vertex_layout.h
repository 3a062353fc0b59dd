#pragma once
// One transformed vertex as the vertex routines write it and the renderer and the game read
// it: clip flags, then x, y and 1 / z in screen space (or x, y, z in view space).

#include <cstdint>

// Clip flags of a transformed vertex.
enum e3dClipFlags : std::uint32_t {
    e3dCLIP_LEFT = 0x1,
    e3dCLIP_RIGHT = 0x2,
    e3dCLIP_TOP = 0x4,
    e3dCLIP_BOTTOM = 0x8,
    e3dCLIP_NEAR = 0x10,    // in front of the near clip distance: x, y, z kept in view space
    e3dCLIP_FAR_CUE = 0x20, // beyond the camera's far range under depth cueing
};

struct e3dTransformedVertex {
    std::uint32_t clip;
    float x, y, w;
};

static_assert(sizeof(e3dTransformedVertex) == 16, "sixteen bytes per transformed vertex");
