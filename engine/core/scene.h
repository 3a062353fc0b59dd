#pragma once
// The engine's scene list, the current scene and camera, the font list and the name helpers.
// Engine only; the record itself is in engine/abi/scene.h.

#include "engine/abi/scene.h"

// The list of every scene, in creation order.
extern e3dObjectList e3dSceneList;
// The scene last created, found or initialised; null before the first.
extern e3dScene *e3dCurrentScene;
// The camera the render operations use; set by the camera finders. Null when none.
extern e3dObject *e3dCurrentCamera;
// The global font list.
extern e3dObjectList e3dFontList;
// The interface given to scenes created without one (set by device selection), and the
// interface that draws nothing, given when there is no default either. Null until the render
// interfaces are built into the engine.
extern RI *e3dDefaultRI;
extern RI *e3dNullRI;

// The scene of that name (case ignored) made current, or a new one appended to the list with
// flag e3dSCENE_VIEWPORT_SET and made current. Null name: null. ri null: the default one.
e3dScene *e3dNewScene(const char *name, RI *ri);
// The scene of that name, or null; a null name gives the current scene.
e3dScene *e3dFindScene(const char *name);
// The scene of the list at that address, or null for any other address (never read).
e3dScene *e3dScene_Known(const void *address);
// Frees the contents of every scene once per process; later calls do nothing.
void e3dFreeAllScenes();
// For tests: the next e3dFreeAllScenes frees again, as in a new process.
void e3dResetFreeAllScenes();
// Unlinks the scene, frees its contents and its record. Unknown scenes are left alone.
void e3dDeleteScene(e3dScene *scene);
// Deletes every scene of the list; run when the library unloads.
void e3dDeleteAllScenes();

// The font of that name in the global font list (null name: the first), or null.
e3dNamedObject *e3dFindFont(const char *name);
void e3dAddFont(e3dNamedObject *font);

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
