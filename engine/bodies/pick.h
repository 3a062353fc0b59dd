#pragma once
// Picking: the picking pass of a render and the mesh under a screen point. Game thread only.

#include "engine/abi/scene_layout.h"

#include <cstdint>

// The picking pass: every pickable mesh of the active mesh set that takes part gets its
// world-space transform in pass 2 (static meshes only while scene flag 0x8000 is set) and
// keeps the screen box this render gave it; every mesh walked goes back to pass 0.
void e3dScene_PickingPass(e3dScene *scene);

// The pickable mesh whose screen box from the last picking render holds (x, y) strictly,
// nearest first; for a flesh mesh the object of its body's root node. Its pivot goes to out
// (when given). Null when no mesh matches or scene is null.
e3dObject *e3dScene_PickAt(e3dScene *scene, float x, float y, float out[3]);

// Installs the picking pass in the render.
void e3dPick_Install();
