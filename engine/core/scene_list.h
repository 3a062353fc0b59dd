#pragma once
// The engine's scene list, the current scene and camera, the scene lookups and the name
// helpers. Engine only; the record itself is in engine/abi/scene_layout.h, the scene's making and
// freeing in engine/scene/scene_life.h.

#include "engine/abi/scene_layout.h"

// The list of every scene, in creation order.
extern e3dObjectList e3dSceneList;
// The scene last created, found or initialised; null before the first.
extern e3dScene *e3dCurrentScene;
// The camera the render operations use; set by the camera finders. Null when none.
extern e3dObject *e3dCurrentCamera;

// The scene of that name, or null; a null name gives the current scene.
e3dScene *e3dFindScene(const char *name);
// The scene of the list at that address, or null for any other address (never read).
e3dScene *e3dScene_Known(const void *address);
// The part of the name after its first '_', or the whole name when it has none.
const char *e3dNameAfterUnderscore(const char *name);
// The part before the first '_' in a static buffer, or null when there is no '_'.
const char *e3dNameBeforeUnderscore(const char *name);
// prefix + e3dNameAfterUnderscore(name), in a static buffer.
const char *e3dSwapNamePrefix(const char *name, const char *prefix);
// The first four characters as bytes 0..3 (little-endian), 0 from the first '_' or the end.
std::uint32_t e3dNameCode(const char *name);

// Finds an engine object with a header in any scene's object lists; null when unknown. Used
// to check addresses the game hands in before touching them.
e3dNamedObject *e3dScene_FindObjectAnywhere(const void *object);
