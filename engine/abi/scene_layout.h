#pragma once
// The engine scene record and the small records that cross with it: statistics, the frame
// callbacks of an update and the object table. The game writes the active sets, the
// statistics slot and the flags of a scene directly and reads its statistics, so the order
// of the fields is part of the interface; the operations are the engine's own.

#include "base/text/list.h"
#include "base/text/set.h"
#include "engine/abi/abi.h"
#include "engine/abi/object_layout.h"

#include <cstddef>
#include <cstdint>

class RI;
class e3dTokenStream;
struct e3dSearchPath;
struct e3dPhysicsEnv;

// Scene flags.
enum e3dSceneFlags : std::uint32_t {
    e3dSCENE_PREPARED = 0x1,
    e3dSCENE_FACE_SORTED = 0x2,
    e3dSCENE_NEW_MESH_FLAG_1000 = 0x4,
    e3dSCENE_BONES_LINKED = 0x8,
    e3dSCENE_OVERRIDE = 0x10,
    e3dSCENE_FREED = 0x20,
    e3dSCENE_PREFILTER = 0x40,
    e3dSCENE_BEST_QUALITY = 0x80,
    e3dSCENE_VIEWPORT_SET = 0x100,
    e3dSCENE_NO_SHADING = 0x400,
    e3dSCENE_ANTIALIASING = 0x1000,
    e3dSCENE_RI_UPDATE = 0x2000,
    e3dSCENE_PICKING = 0x4000,
    e3dSCENE_UPDATE_PICKABLE = 0x8000,
    e3dSCENE_PICK_BY_BBOX = 0x10000,
    e3dSCENE_INITIALISED = 0x20000,
    e3dSCENE_SHOW_SENSORS = 0x100000,
    e3dSCENE_WIREFRAME = 0x200000,
    e3dSCENE_SHOW_MESSAGES = 0x400000,
};

// Statistics: objects, vertices, triangles and normals as totals (counted by Prepare),
// processed and visible (both cleared at each render and filled by the render interface),
// then five work counters (animation, transform, rendering, physics, user).
struct e3dStats {
    std::int32_t totalObjects, totalVertices, totalTriangles, totalNormals;
    std::int32_t processedObjects, processedVertices, processedTriangles, processedNormals;
    std::int32_t visibleObjects, visibleVertices, visibleTriangles, visibleNormals;
    double animation, transform, rendering, physics, user;
};
static_assert(sizeof(e3dStats) == 12 * 4 + 5 * 8, "twelve counts and five counters");
static_assert(offsetof(e3dStats, animation) == 12 * 4, "the counters follow the counts");

// The four (function, data) pairs an update calls, in this order. A null function is
// skipped; each function gets its own data word.
struct e3dFrameCallbacks {
    e3dWordCallback tickBegin;
    e3dWord tickBeginData;
    e3dWordCallback stepBegin;
    e3dWord stepBeginData;
    e3dWordCallback tickEnd;
    e3dWord tickEndData;
    e3dWordCallback stepEnd;
    e3dWord stepEndData;
};
static_assert(sizeof(e3dFrameCallbacks) == 8 * sizeof(e3dWord), "eight words");

// One row of the object table: kind tag, index within its kind, size of the object's data
// block, sub-kind (for materials the address of the texture's name), name, the object and
// its data block (the record from its flags word to its end).
struct e3dObjectTableRow {
    std::uint32_t kind;
    std::int32_t index;
    std::uint32_t size;
    std::uintptr_t subKind;
    char name[E3D_NAME_SIZE];
    void *object;
    void *data;
};

// The object table of operation e3dDO_OBJECT_TABLE: rows of meshes, bodies, materials,
// lights and cameras, the scene, the texture-effect registry and the version text. Valid
// until the next call of that operation.
struct e3dObjectTable {
    std::int32_t meshCount;
    e3dObjectTableRow *meshes;
    std::int32_t bodyCount;
    e3dObjectTableRow *bodies;
    std::int32_t materialCount;
    e3dObjectTableRow *materials;
    std::int32_t lightCount;
    e3dObjectTableRow *lights;
    std::int32_t cameraCount;
    e3dObjectTableRow *cameras;
    struct e3dScene *scene;
    e3dObjectList *effects;
    const char *versionText;
};

// A word the scene-language parser does not know, with the stream it came from; the
// function may read further tokens from the stream.
using e3dScriptWordFn = void (*)(struct e3dScene *scene, e3dTokenStream *stream, const char *word);

// Called after each pipeline run; a scene starts with a function that does nothing.
using e3dStatsSlot = void (*)();

// The mesh flag that puts a mesh first in the optimized set.
constexpr std::uint32_t e3dMESH_OPTIMIZED = 0x200000;

// Prefixes hold at most 15 characters.
constexpr int E3D_PREFIX_SIZE = 16;
constexpr int E3D_RI_SLOTS = 3;

// An engine scene: named object lists, the sets the update and the renderer walk, the render
// interfaces that draw it, name prefixes, the physics environment, the master colour with
// its fade, and statistics. The engine owns it; scenes live in the engine's scene list.
struct e3dScene : e3dNamedObject {
    std::int32_t pass; // pass of the render or pipeline call under way
    e3dObjectList meshes;
    e3dObjectList cameras;
    e3dObjectList lights;
    e3dObjectList bodies;
    e3dObjectList sensorSets;
    e3dObjectList particles;
    e3dSearchPath *currentPath;
    e3dObjectList searchPaths; // its index array is the path array
    e3dObjectList renderInterfaces;
    e3dSet optimizedMeshes;   // meshes with mesh flag 0x200000 first, then the others
    e3dSet optimizedMeshCopy; // copy of the optimized set
    e3dSet renderMeshes;      // every mesh, or the rebuilt render set
    e3dSet bodySet;           // every body
    e3dSet *activeMeshSet;    // written by the game before each update and render
    e3dSet *activeBodySet;
    e3dStats stats;
    e3dStatsSlot statsSlot;
    float frameRate;
    RI *currentRI;
    RI *ri[E3D_RI_SLOTS]; // 0 main, 1 shadow targets, 2 third
    std::uint32_t defaultMeshFlags;
    std::uint32_t defaultBodyFlags;
    std::uint32_t defaultMaterialFlags; // 16 bits used
    std::uint32_t materialForceMask;
    std::uint32_t defaultSensorSetFlags;
    std::int32_t materialRenderMask;
    std::uint32_t defaultCameraFlags;
    std::uint32_t defaultLightFlags;
    std::uint32_t defaultParticleFlags;
    std::int32_t bodyUserTag;
    char namePrefix[E3D_PREFIX_SIZE];
    char subPrefix[E3D_PREFIX_SIZE];
    float fractionAccumulator;
    std::int32_t faceSortCount;
    std::int32_t faceSortCapacity;
    std::int32_t deferredCount;
    void *faceSortBuffer;
    void *sortedBuffer;
    void *deferredBuffer;
    char *materialName;
    std::int32_t materialIndex;
    e3dPhysicsEnv *physicsEnv;
    float masterColour[4];
    float fadeFrom[4];
    float fadeTo[4];
    float fadeFactor;
    float fadeStep;
    e3dList propertyLinks; // evaluated after each animation step
    e3dList backPixmaps;   // drawn behind the scene
    e3dList frontPixmaps;  // drawn in front of the scene
    e3dList ownedRecords;  // malloc'd records the scene frees when it is freed

    // The engine's operations on scenes; the game calls none of them. Construction, the free
    // and the removers are in engine/scene/scene_life.cpp, the finders, prefix and sets in
    // engine/core/scene_list.cpp.
    e3dScene();
    ~e3dScene();
    e3dScene(const e3dScene &) = delete;
    e3dScene &operator=(const e3dScene &) = delete;

    // Field values of a fresh scene, given the interface (null: the engine's null interface).
    void InitStruct(RI *ri);
    // Frees everything the scene holds and initialises it again; nothing while flag
    // e3dSCENE_FREED is set.
    void Free();

    // Interface n (0..2), or the current one for -2; null otherwise.
    RI *GetRI(std::int32_t n) const;
    void SetRI(std::int32_t n, RI *ri);

    // Objects by kind. Finders take a name (case ignored; null: the first object) and
    // remember what they found; positional accessors take n modulo the count (negative n
    // counts from the end); removers release, unlink and free. Objects with a table of
    // operations come back as e3dObject, plain records as their header.
    e3dObject *FindMesh(const char *name);
    e3dObject *FindCamera(const char *name);
    e3dNamedObject *FindLight(const char *name);
    e3dObject *FindBody(const char *name);
    e3dNamedObject *FindSensorSet(const char *name);
    e3dNamedObject *FindParticles(const char *name);
    e3dObject *MeshAt(std::int32_t n);
    e3dObject *CameraAt(std::int32_t n);
    e3dNamedObject *LightAt(std::int32_t n);
    e3dObject *BodyAt(std::int32_t n);
    e3dNamedObject *SensorSetAt(std::int32_t n);
    e3dNamedObject *ParticlesAt(std::int32_t n);
    void RemoveMesh(e3dObject *mesh);
    void RemoveCamera(e3dObject *camera);
    void RemoveLight(e3dNamedObject *light);
    void RemoveBody(e3dObject *body);
    void RemoveSensorSet(e3dNamedObject *sensorSet);
    void RemoveParticles(e3dNamedObject *particles);

    // The optimized set (meshes with flag e3dMESH_OPTIMIZED first), its copy and the render
    // set (every mesh in list order); the body set (every body in list order).
    void RebuildMeshSets();
    void RebuildBodySet();
    void SetActiveMeshSet(e3dSet *set) { activeMeshSet = set; }
    void SetActiveBodySet(e3dSet *set) { activeBodySet = set; }

    // The list that holds objects of a kind tag (meshes, pivots excepted), or null.
    e3dObjectList *ListOfKind(std::uint32_t kind);

    // The name with the scene's prefix put before it, unless it already begins with it
    // (case ignored). Static buffer: the next call overwrites it.
    const char *PrefixedName(const char *name) const;
    // The part after the prefix when the name begins with it, else the name.
    const char *StripPrefix(const char *name) const;
    // Sets the name prefix (cut to 15 characters); null or "" clears it.
    void SetPrefix(const char *prefix);

    // Last objects found by kind.
    e3dNamedObject *lastFound[6];

    // ---- update, render passes and prepare (engine/render/update*.cpp, prepare.cpp) ----

    // Advances time (in ticks) in sub-steps of at most one tick with the four callbacks
    // (null: none). 1, or 0 when an unprepared scene fails to prepare.
    std::int32_t Update(float time, const e3dFrameCallbacks *callbacks);
    // Animates the active body set (bodies flagged to go first, then the others) and
    // evaluates the property links.
    void AnimateBodies(float step, bool wholeTick);
    // Transforms and lights the visible meshes for the camera (null: the first camera).
    // 1, or 0 when preparing or the interface fails.
    std::int32_t Render(e3dObject *camera, std::int32_t pass);
    // The interface's rendering pipeline (null: interface 0). Its result, or 0 when the
    // scene fails to prepare.
    std::int32_t RunPipeline(RI *ri, std::int32_t pass);
    void DrawBackPixmaps();
    void DrawFrontPixmaps();
    // Refills the render mesh set for interface n (the current one for n < 0) and makes it
    // the active mesh set. 1, or 0 when the interface does not exist.
    std::int32_t BuildRenderSet(std::int32_t n);
    // The viewport from a target size and a rectangle, in pixels.
    void SetViewport(float width, float height, float x0, float y0, float x1, float y1);
    // Builds per-device data and the work sets once. 1, or 0 on failure (logged).
    std::int32_t Prepare();
    std::int32_t PrepareData();

    // ---- scene language and search paths (engine/language/parser*.cpp,
    // engine/core/search_path.cpp) ----

    // Parses a file (inMemory 0, through the current pack) or text (inMemory 1). Unknown
    // words go to the callback, then to the physics environment. 1, or 0 on failure.
    std::int32_t ParseScript(const char *source, std::int32_t inMemory, e3dScriptWordFn callback);
    // Formats at most 1023 characters and parses them as text without a callback.
    std::int32_t ParseFormatted(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Adds a directory to the search paths and makes it the working directory. Null for a
    // null directory.
    e3dSearchPath *AddPath(const char *directory);
    // Builds the path array. 1, or 0 when memory runs out.
    std::int32_t GetPathArray();
    // Copies the directory of path node index (negative: the current one) into destination
    // (256 bytes, or null) and returns the index used.
    std::int32_t GetCurrentPath(char *destination, std::int32_t index);

    // ---- binary scene files (engine/readers/binary_scene.cpp) ----

    // Opens a .p3d or .anj file (through the current pack, unpacked when packed), its folder
    // added to the search paths, and loads it. With expected not 0 the first word must equal
    // it and is skipped. 1, or 0 when it does not open or a chunk is broken (logged).
    std::int32_t ReadBinaryFile(const char *fileName, std::uint32_t expected);
    // Loads the chunks of size bytes at data (magic first). The position after the file's end
    // word, or null for a bad magic or a broken chunk; what loaded before stays. fileName
    // (may be null) only names the file in log lines.
    const std::uint8_t *LoadBinary(const std::uint8_t *data, std::size_t size,
                                   const char *fileName);
};
