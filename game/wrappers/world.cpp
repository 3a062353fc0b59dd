/*
 * Wraps one engine scene: creates it, loads files and script text into it, finds and blends
 * meshes, runs its render passes and takes it down again. Nearly all work is an engine operation
 * sent through ge_Do with the scene pointer as a word. That pointer is the central state: it is
 * null when creation failed or after Clear, and many methods then do nothing or return 0. Files
 * are loaded first, then Prepare wraps the bodies, and Render follows each frame. The current
 * world is shared through ge_Display.
 */
#include "game/wrappers/world.h"

#include "base/core/osi_log.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "game/core/engine_settings.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/engine_records_local.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world_local.h"
#include "platform/os/os.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// 251 characters, 4 for the extension and 1 for the terminator make 256.
constexpr int MAX_BASE_NAME = 251; // room for a four-character extension in 256 bytes

e3dWord Word(const void *p) { return e3dWord_FromPtr(p); }

// Extension of a name (with its dot), or null when its last part has none.
const char *ExtensionOf(const char *name) {
    const char *dot = std::strrchr(name, '.');
    // A dot before the last separator belongs to a folder: "dir.v2/level" has no extension, while
    // "dir/level.mat" gives ".mat".
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
        return nullptr;
    return dot;
}

// The list must end with null. Case is ignored, so ".P3D" matches ".p3d".
bool IsOneOf(const char *ext, const char *const *list) {
    for (; *list; list++)
        if (!strcasecmp(ext, *list))
            return true;
    return false;
}

// Compares at most E3D_NAME_SIZE characters without regard to case, so longer names that agree
// that far count as equal. The first match in list order wins.
e3dNamedObject *FindInList(const e3dObjectList &list, const char *name) {
    if (!name)
        return nullptr;
    for (e3dNamedObject *object = list.head; object; object = object->next)
        if (!strncasecmp(object->name, name, E3D_NAME_SIZE))
            return object;
    return nullptr;
}

// The game has no type information of the engine's classes; their layout is the interface.
__attribute__((no_sanitize("vptr"))) e3dMesh *MeshOf(e3dNamedObject *header) {
    return header ? static_cast<e3dMesh *>(static_cast<e3dObject *>(header)) : nullptr;
}

// Incremented before use, so serials start at 1 and a later world never repeats an earlier one's,
// even at the same address.
std::atomic<uint64_t> worldsMade{0};

} // namespace

ge_World::ge_World(const char *name) : scene(nullptr), entities("entities"), serial(++worldsMade) {
    Create(name && *name ? name : "scene");
}

ge_World::ge_World() : scene(nullptr), entities("entities"), serial(++worldsMade) {
    Create("scene");
}

// Without the engine's Create entry the scene stays null, and the constructor reports nothing.
void ge_World::Create(const char *name) {
    if (ge_Engine.Create)
        scene = e3dWord_Ptr<e3dScene>(ge_Engine.Create(0, Word(name), 0));
}

ge_World::~ge_World() {
    Clear();
    if (ge_Display.currentWorld == this)
        ge_Display.currentWorld = nullptr;
}

// The order matters. Surfaces point at the scene's materials and pixmaps, so they go first; the
// list is global, so those of other worlds go too, even when this scene is null. A second call,
// such as the destructor's after an explicit Clear, stops at the null scene.
void ge_World::Clear() {
    ge_FreeSurfaceList();
    if (!scene)
        return;
    ge_WorldForget(this);
    // The handles are copied out because clearing the set drops its nodes, and they are deleted
    // only once the set no longer refers to them.
    std::vector<ge_NodeHandle *> handles;
    for (ge_EntitySet::Node *n = entities.head; n; n = n->next)
        handles.push_back(n->handle);
    entities.Clear();
    for (ge_NodeHandle *h : handles)
        delete h;
    bodyRenderSet.Clear();
    meshRenderSet.Clear();
    // The scene must not keep pointing at sets that are emptied or about to go.
    scene->activeBodySet = nullptr;
    scene->activeMeshSet = nullptr;
    ge_Do(e3dDO_FREE_SCENE, Word(scene));
    scene = nullptr;
}

int32_t ge_World::MakeCurrent(ge_World *world) {
    ge_Display.currentWorld = world;
    return 1;
}

// To be called after loading, since only bodies already in the scene get wrapped. A failure of the
// default material stops before the wrapping and returns 0; the result of the settings script is
// ignored.
int32_t ge_World::Prepare(int32_t) {
    if (!scene)
        return 0;
    ParseText(ge_EngineSettings ? ge_EngineSettings->script : " ");
    if (!ge_Do(e3dDO_DEFAULT_MATERIAL, Word(scene)))
        return 0;
    SetViewport(0, 0, 100, 100);
    osi_ErrorLog("\n*************************************************************");
    osi_ErrorLog("Entities: %d\n", scene->bodies.count);
    WrapBodies();
    osi_ErrorLog("\n*************************************************************\n");
    RenderEverything();
    return 1;
}

int32_t ge_World::PrepareSets() {
    ge_Do(e3dDO_BUILD_RENDER_SET, Word(scene));
    return 1;
}

// Run after each script file, so a name prefix it left in the scene does not carry over to the
// next one.
void ge_World::ClearPrefix() {
    if (scene)
        scene->namePrefix[0] = '\0';
}

namespace {

// One file loaded by the engine. A file it refuses gets the game's own error line, which the
// fault handler states beside the fatal box that follows: it names the file and the engine's
// reason, when it noted one.
int32_t EngineLoad(e3dWord scene, int32_t operation, const char *file) {
    // The mark must precede the load: the reason read below is then a line logged by this file and
    // not by an earlier one.
    os::ErrorLines_Mark();
    if (ge_Do(operation, scene, 0, Word(file)))
        return 1;
    char reason[OSI_TEXT_MAX];
    if (os::ErrorLines_FirstSinceMark(reason, sizeof reason))
        osi_ErrorLog("Error loading scene file %s: %s", file, reason);
    else
        osi_ErrorLog("Error loading scene file %s", file);
    return 0;
}

} // namespace

int32_t ge_World::LoadSceneFile(const char *name, int32_t skipFlags) {
    if (!scene || !name)
        return 0;
    static const char *const binaries[] = {".p3d", ".anj", nullptr};
    static const char *const scripts[] = {".mat", ".scr", ".spr", ".seq", ".col", ".lit",
                                          ".scn", ".pil", ".shd", ".par", nullptr};
    if (const char *ext = ExtensionOf(name)) {
        if (IsOneOf(ext, binaries))
            return EngineLoad(Word(scene), e3dDO_LOAD_BINARY, name);
        if (IsOneOf(ext, scripts)) {
            if (!EngineLoad(Word(scene), e3dDO_LOAD_SCRIPT, name))
                return 0;
            ClearPrefix();
            return 1;
        }
        // Scene-object files (".rp", ".rpo") and unknown kinds load nothing.
        return 1;
    }
    if (std::strlen(name) > MAX_BASE_NAME) {
        osi_ErrorLog("Scene file name too long: %s", name);
        return 0;
    }
    char file[MAX_BASE_NAME + 8];
    for (const char *const *ext = binaries; *ext; ext++) {
        std::snprintf(file, sizeof file, "%s%s", name, *ext);
        if (!EngineLoad(Word(scene), e3dDO_LOAD_BINARY, file))
            return 0;
    }
    struct Companion {
        const char *ext;
        int32_t skipBit;
    };
    // Loaded in table order. A skipFlags of 1 leaves out .scn, 2 leaves out .par and 3 both;
    // entries with bit 0 can never be skipped, since any value & 0 is 0.
    static const Companion companions[] = {{".mat", 0}, {".spr", 0}, {".seq", 0}, {".col", 0},
                                           {".scn", 1}, {".shd", 0}, {".lit", 0}, {".par", 2}};
    for (const Companion &c : companions) {
        if (skipFlags & c.skipBit)
            continue;
        std::snprintf(file, sizeof file, "%s%s", name, c.ext);
        // Calls the engine directly, not through EngineLoad, because companions are optional: a
        // missing one logs no error line here and does not fail the load.
        ge_Do(e3dDO_LOAD_SCRIPT, Word(scene), 0, Word(file));
        ClearPrefix();
    }
    return 1;
}

int32_t ge_World::ParseText(const char *text, int32_t) {
    if (!scene || !text)
        return 0;
    return ge_Do(e3dDO_PARSE_TEXT, Word(scene), 0, Word(text)) ? 1 : 0;
}

int32_t ge_World::ResetParticles() { return ParseText("ResetParticles"); }

int32_t ge_World::SetViewport(float x0, float y0, float x1, float y1) {
    const float percent[4] = {x0, y0, x1, y1};
    return e3dWord_Int(ge_Do(e3dDO_SET_VIEWPORT, Word(scene), 0, Word(percent)));
}

e3dMesh *ge_World::FindMesh(const char *name) {
    return scene ? MeshOf(FindInList(scene->meshes, name)) : nullptr;
}

e3dNamedObject *ge_World::FindParticleSystem(const char *name) {
    return scene ? FindInList(scene->particles, name) : nullptr;
}

// The engine takes the second mesh before the first, so the arguments are swapped here on purpose.
// The pointers are not checked; BlendMeshesByName does that for names.
int32_t ge_World::BlendMeshes(e3dMesh *target, e3dMesh *first, e3dMesh *second, float factor) {
    return ge_Do(e3dDO_BLEND_MESH, Word(target), 0, Word(second), Word(first),
                 e3dWord_FromFloat(factor))
               ? 1
               : 0;
}

int32_t ge_World::BlendMeshesByName(const char *target, const char *first, const char *second,
                                    float factor) {
    e3dMesh *t = FindMesh(target), *a = FindMesh(first), *b = FindMesh(second);
    if (!t || !a || !b)
        return 0;
    return BlendMeshes(t, a, b, factor);
}

// The scene gets pointers to members of this object, which is why Clear resets them before the
// sets go. Render writes them again before each frame.
void ge_World::WriteRenderSets() {
    if (!scene)
        return;
    scene->activeBodySet = &bodyRenderSet;
    scene->activeMeshSet = &meshRenderSet;
}

void ge_World::Render(ge_World *world) {
    if (!world || !world->scene)
        return;
    world->WriteRenderSets();
    ge_Do(e3dDO_RENDER, Word(world->scene));
}

void ge_World::RunPipeline(ge_World *world) {
    if (world && world->scene)
        ge_Do(e3dDO_PIPELINE, Word(world->scene));
}

void ge_World::DrawBackPixmaps(ge_World *world) {
    if (world && world->scene)
        ge_Do(e3dDO_BACK_PIXMAPS, Word(world->scene));
}

void ge_World::DrawFrontPixmaps(ge_World *world) {
    if (world && world->scene)
        ge_Do(e3dDO_FRONT_PIXMAPS, Word(world->scene));
}

void ge_World::StepPhysics(ge_World *world) {
    if (world && world->scene)
        ge_Do(e3dDO_PHYSICS_STEP, Word(world->scene), 0xFFFF);
}

void ge_World::RebuildSets(e3dScene *scene) {
    if (scene)
        ge_Do(e3dDO_REBUILD_SETS, Word(scene));
}

// Works on the current world and returns the engine's own result, unlike ParseText, which reduces
// it to 0 or 1.
int32_t ge_ParseTextAndLog(const char *text, char *logBuffer, int32_t logSize) {
    ge_World *world = ge_Display.currentWorld;
    if (!world || !world->scene)
        return 0;
    return e3dWord_Int(ge_Do(e3dDO_PARSE_TEXT, Word(world->scene), 0, Word(text), Word(logBuffer),
                             e3dWord_FromInt(logSize)));
}
