#pragma once
// Making and freeing scenes: a scene's construction, its free and its removers are the
// scene's own (engine/abi/scene_layout.h); these keep the engine's scene list. Game thread only.

#include "engine/abi/scene_layout.h"

// The scene of that name (case ignored) made current, or a new one appended to the list with
// flag e3dSCENE_VIEWPORT_SET and made current. Null name: null. ri null: the default one.
e3dScene *e3dNewScene(const char *name, RI *ri);
// Frees the contents of every scene once per process; later calls do nothing.
void e3dFreeAllScenes();
// For tests: the next e3dFreeAllScenes frees again, as in a new process.
void e3dResetFreeAllScenes();
// Unlinks the scene, frees its contents and its record. Unknown scenes are left alone.
void e3dDeleteScene(e3dScene *scene);
// Deletes every scene of the list; run when the library unloads.
void e3dDeleteAllScenes();

// Installs what the parts below reach a scene's later parts through: what a mesh's destruction
// tells the physics environments and the body nodes, Prepare's physics step, and the scene
// language's PrepareScene and background_color: words. Start-up, and the first scene made.
void e3dScene_Install();
