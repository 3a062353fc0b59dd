#pragma once
// The game's wrapper of one engine scene: the scene itself and the game's two render sets,
// which decide what the engine animates (bodies) and draws (meshes).

#include "base/set.h"

#include <cstdint>

struct e3dNamedObject;
struct e3dScene;
class e3dMesh;

class ge_World {
public:
    e3dScene *scene; // null after Clear
    e3dSet bodyRenderSet;
    e3dSet meshRenderSet;

    // Creates (or finds) the engine scene of that name and makes it the engine's current one.
    explicit ge_World(const char *name);
    ge_World();
    ~ge_World();
    ge_World(const ge_World &) = delete;
    ge_World &operator=(const ge_World &) = delete;

    // Frees the engine scene with all its objects and empties the render sets.
    void Clear();
    static int32_t MakeCurrent(ge_World *world);
    // After the scene files are loaded: the settings' scene text, the default material, the
    // full viewport, then everything the scene holds goes into the render sets. 0 when the
    // engine refuses the default material.
    int32_t Prepare(int32_t unused = 0);
    int32_t PrepareSets();
    // A name without extension loads its companion files (.p3d and .anj must exist); with an
    // extension, that one file. skipFlags bit 0 leaves out .scn, bit 1 .par.
    int32_t LoadSceneFile(const char *name, int32_t skipFlags = 0);
    int32_t ParseText(const char *text, int32_t unused = 0);
    int32_t ResetParticles();
    // Per cent of the display.
    int32_t SetViewport(float x0, float y0, float x1, float y1);

    // The scene's mesh or particle emitter of that name (without regard to case), or null.
    e3dMesh *FindMesh(const char *name);
    e3dNamedObject *FindParticleSystem(const char *name);
    // Blends the two sources into the target by factor; 1 when the engine did.
    static int32_t BlendMeshes(e3dMesh *target, e3dMesh *first, e3dMesh *second, float factor);
    // The same by names; 0 when one of the meshes is missing.
    int32_t BlendMeshesByName(const char *target, const char *first, const char *second,
                              float factor);

    // The frame's scene operations.
    static void Render(ge_World *world);
    static void RunPipeline(ge_World *world);
    static void DrawBackPixmaps(ge_World *world);
    static void DrawFrontPixmaps(ge_World *world);
    static void StepPhysics(ge_World *world);
    static void RebuildSets(e3dScene *scene);

    // Points the scene's active sets at the game's two render sets.
    void WriteRenderSets();

private:
    void Create(const char *name);
    void ClearPrefix();
};

// The same as ge_World::ParseText on the current world, with the engine's log buffer.
int32_t ge_ParseTextAndLog(const char *text, char *logBuffer);
