#pragma once
// The dispatcher's camera operations: the projection y of operation 19, the screen and
// rotation of the camera operation 31 selects, and the keyboard cameras of 61 and 62.
// Game thread.

#include "engine/abi/abi.h"
#include "engine/objects/camera.h"

#include <cstdint>

class e3dCamera;
class e3dObject;

// Operation 19: the camera's projection y as float bits; 0.0 (logged) for an address that is
// no live camera.
e3dWord e3dCamera_AspectOf(void *camera);
// Operation 31's camera step: the screen becomes width x height (field of view kept) and the
// rotation follows Source, Target and Roll. Null camera: nothing.
void e3dCamera_Select(e3dObject *camera, float width, float height);
// Operations 61 (orbit false: the flying camera) and 62 (orbit true: the orbiting one): moves
// its static camera by the keys of operation 7's buffer; with on set, the current camera is
// copied into it first (all but its class, list links and owned members) and it becomes the
// current camera, with a screen of width x height. 1.
e3dWord e3dCamera_Fly(bool orbit, std::int32_t on, float width, float height);
// The two static keyboard cameras.
e3dCamera *e3dFlyCamera1();
e3dCamera *e3dFlyCamera2();
