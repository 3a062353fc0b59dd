#pragma once
// The renderer's limits that scene files set ("ClipFront", "SpecialClipFront", "MaxTextureWidth"
// and "MaxTextureHeight" of the scene language).

#include <cstdint>

extern float e3dNearClip;               // near clip distance of the vertex transform; 0.0001
extern float e3dDeviceNearPlane;        // near plane of the device's camera set-up; 10.0
extern std::int32_t e3dMaxTextureWidth; // 0: no limit
extern std::int32_t e3dMaxTextureHeight;
