#pragma once
// The game's wrapper of one engine scene: the scene itself and the game's two render sets,
// which decide what the engine animates (bodies) and draws (meshes).

#include "base/text/set.h"
#include "engine/abi/abi.h"
#include "game/wrappers/entity_set.h"

#include <cstdint>

struct e3dNamedObject;
struct e3dScene;
struct e3dStats;
class e3dMesh;
class e3dCamera;
struct e3dForce;
class ge_NodeHandle;
class ge_MeshEdit;

class ge_World {
public:
    e3dScene *scene; // null after Clear
    e3dSet bodyRenderSet;
    e3dSet meshRenderSet;
    ge_EntitySet entities; // one handle per engine body the game knows; owns the handles
    // Differs for every world made in the process: what is kept per world goes by it, since a
    // new world may take a freed one's address.
    const uint64_t serial;

    // Creates (or finds) the engine scene of that name and makes it the engine's current one.
    explicit ge_World(const char *name);
    ge_World();
    ~ge_World();
    ge_World(const ge_World &) = delete;
    ge_World &operator=(const ge_World &) = delete;

    // Destroys the entity handles, empties the render sets and frees the engine scene with
    // all its objects.
    void Clear();
    static int32_t MakeCurrent(ge_World *world);
    // After the scene files are loaded: the settings' scene text, the default material, the
    // full viewport, then everything the scene holds goes into the render sets. 0 when the
    // engine refuses the default material.
    int32_t Prepare(int32_t unused = 0);
    int32_t PrepareSets();
    // A handle for every engine body whose name has none yet, then the render sets become
    // everything the scene holds. 1.
    int32_t AddNewBodies(int32_t unused = 0);
    // The scene's body of that name with its tables built, wrapped in a new handle that is
    // added to the entities. Null when there is no such body.
    ge_NodeHandle *LoadBody(const char *name);
    // A name without extension loads its companion files (.p3d and .anj must exist); with an
    // extension, that one file. skipFlags bit 0 leaves out .scn, bit 1 .par.
    int32_t LoadSceneFile(const char *name, int32_t skipFlags = 0);
    int32_t ParseText(const char *text, int32_t unused = 0);
    int32_t ResetParticles();
    // Per cent of the display.
    int32_t SetViewport(float x0, float y0, float x1, float y1);

    // Makes the entity's camera the engine's current camera: the scene camera of the entity's
    // name, else the last camera node of its body. Nothing for null or without a camera.
    void SelectCamera(ge_NodeHandle *handle, int32_t unused = 0);
    // The name of the mesh at pixel (x, y) and its position in out, or null.
    const char *PickAt(float x, float y, float out[3]);
    // The physics force of that name, or null after an error-log line.
    e3dForce *FindPhysicsForce(const char *name);
    // A clone of the source's body under the prefix (renamed when newName is given), added to
    // the entities. Null when the engine makes none.
    ge_NodeHandle *CloneBody(ge_NodeHandle *source, const char *prefix, const char *newName);
    // which 1: fn receives the scene's statistics after each pipeline run (null: none).
    void SetStatsHook(int32_t which, void (*fn)(e3dStats *stats));

    // Entity sets built from the entities (entity kind 0: any; excluded: handle flags that
    // keep an entity out). FillEntitySet returns the set; MakeEntitySet a new set the caller
    // owns, or null when nothing matched; GetEntitySet the first match (the set goes to
    // *setOut when given, else it is destroyed).
    ge_EntitySet *FillEntitySet(ge_EntitySet *set, int32_t mode, const char *pattern, int32_t kind,
                                int32_t excluded);
    ge_EntitySet *MakeEntitySet(int32_t mode, const char *pattern, const char *setName,
                                int32_t kind, int32_t excluded);
    ge_NodeHandle *GetEntitySet(const char *pattern, int32_t kind, int32_t excluded,
                                ge_EntitySet **setOut);

    // Render sets: what the engine animates and draws. 1, or 0 for null or a full set.
    int32_t AddSingle(ge_NodeHandle *handle, int32_t checkPresent);
    int32_t AddSingleMesh(const char *meshName);
    int32_t AddSingleByName(const char *name, int32_t checkPresent);
    int32_t RemSingle(ge_NodeHandle *handle);
    int32_t RemSingleByName(const char *name);
    int32_t AddSetToRender(ge_EntitySet *set);
    int32_t RemSetFromRender(ge_EntitySet *set);
    // Empties both render sets and switches every light of the scene off.
    void ClearRenderSet();

    // Meshes made and edited at run time (mesh_edit.cpp). Records are the caller's to delete.
    int32_t MeshInfo(const char *name, int32_t *vertices, int32_t *faces, int32_t *groups);
    ge_MeshEdit *CreateMesh(const char *name, int32_t vertices, int32_t faces, int32_t groups);
    ge_MeshEdit *GetMeshEdit(const char *name);
    ge_MeshEdit *MakeMesh(const char *source, const char *newName);
    void DeleteEntity(ge_NodeHandle *handle);
    void DeleteMeshEdit(ge_MeshEdit *edit);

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
    // Step 5 of the preparation: a handle per body not yet known.
    void WrapBodies();
    // The render sets become everything the scene holds, each entity flagged as drawn.
    void RenderEverything();
};

// The entity of the current camera, or null; the current camera's field of view (0 when none).
ge_NodeHandle *ge_CurrentCameraHandle();
float ge_CurrentCameraFov();
// The engine camera ge_World::SelectCamera chose last, or null.
e3dCamera *ge_CurrentCamera();

// The same as ge_World::ParseText on the current world, with the engine's log buffer: the
// text's "log" words append their lines to logBuffer, never past logSize bytes (with its
// terminating zero). 0 without a current world.
int32_t ge_ParseTextAndLog(const char *text, char *logBuffer, int32_t logSize);
