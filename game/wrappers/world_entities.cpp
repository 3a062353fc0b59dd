// The world's entities: handles for the scene's bodies, the camera choice, picking, cloning,
// the statistics hook, entity sets built by pattern and the two render sets.

#include "base/core/osi_log.h"
#include "engine/abi/ops.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/engine_records_local.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"
#include "game/wrappers/world_local.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

e3dWord Word(const void *p) { return e3dWord_FromPtr(p); }

// One choice serves the whole process, whichever world made it. The world is kept beside the
// camera so that ge_WorldForget can tell whether the choice belongs to the world being cleared.
// Nothing here owns the pointers.
struct CameraChoice {
    e3dCamera *camera;
    ge_NodeHandle *handle;
    ge_World *world;
};
CameraChoice currentCamera = {nullptr, nullptr, nullptr};

// CallStatsHook takes no arguments, so the scene whose statistics it passes on has to be kept
// here. There is one hook per process: setting it for a second world replaces the first.
struct StatsHook {
    void (*fn)(e3dStats *);
    e3dScene *scene;
};
StatsHook statsHook = {nullptr, nullptr};

// Sits in the scene's statsSlot and stays there when the hook gets a null function or is
// forgotten, hence both tests.
GE_ENGINE_RECORDS void CallStatsHook() {
    if (statsHook.fn && statsHook.scene)
        statsHook.fn(&statsHook.scene->stats);
}

// The first camera whose name matches without regard to case, comparing at most E3D_NAME_SIZE
// characters.
GE_ENGINE_RECORDS e3dCamera *SceneCamera(e3dScene *scene, const char *name) {
    for (e3dNamedObject *n = scene->cameras.head; n; n = n->next)
        if (!strncasecmp(n->name, name, E3D_NAME_SIZE))
            return ge_CameraOfHeader(n);
    return nullptr;
}

} // namespace

// Must run while world->scene still points to the scene: the hook is recognised by its scene, not
// by its world, so a pointer already set to null would leave the hook aimed at a freed scene.
void ge_WorldForget(ge_World *world) {
    if (currentCamera.world == world)
        currentCamera = {nullptr, nullptr, nullptr};
    if (world && statsHook.scene == world->scene)
        statsHook = {nullptr, nullptr};
}

ge_NodeHandle *ge_CurrentCameraHandle() { return currentCamera.handle; }

GE_ENGINE_RECORDS float ge_CurrentCameraFov() {
    return currentCamera.camera ? currentCamera.camera->FOV : 0.0f;
}

e3dCamera *ge_CurrentCamera() { return currentCamera.camera; }

GE_ENGINE_RECORDS void ge_World::WrapBodies() {
    for (e3dNamedObject *n = scene->bodies.head; n; n = n->next) {
        if (entities.Find(n->name))
            continue;
        // The handle belongs to the entities only once Append takes it; when Append refuses, it is
        // still ours and is deleted.
        ge_NodeHandle *h = new ge_NodeHandle(ge_BodyOfHeader(n), &entities);
        if (!entities.Append(h))
            delete h;
    }
}

int32_t ge_World::AddNewBodies(int32_t) {
    if (!scene)
        return 1;
    // Handles come first, because RenderEverything flags only the entities that already exist.
    WrapBodies();
    RenderEverything();
    return 1;
}

// Needs a scene and does not test for one; AddNewBodies does so before the call.
GE_ENGINE_RECORDS void ge_World::RenderEverything() {
    bodyRenderSet.Copy(scene->bodySet);
    meshRenderSet.Copy(scene->optimizedMeshes);
    // The entities know they are drawn, so hiding the world for a menu keeps them all.
    for (ge_EntitySet::Node *n = entities.head; n; n = n->next)
        if (n->handle->body && bodyRenderSet.Find(ge_ValueOfBody(n->handle->body)))
            n->handle->SetProperty(GE_HANDLE_RENDERED, 1);
}

GE_ENGINE_RECORDS ge_NodeHandle *ge_World::LoadBody(const char *name) {
    if (!scene || !name)
        return nullptr;
    for (e3dNamedObject *n = scene->bodies.head; n; n = n->next) {
        if (strncasecmp(n->name, name, E3D_NAME_SIZE))
            continue;
        e3dBody *body = ge_BodyOfHeader(n);
        // The tables are built even when the entities already have a handle for this body. The
        // engine takes the address of the e3dObject base, which need not equal that of the whole
        // body; CloneBody converts its result back through the same base.
        ge_Do(e3dDO_BUILD_TABLES, Word(scene), 0, 0, Word(static_cast<e3dObject *>(body)));
        // A body whose name the entities know already keeps its handle.
        if (ge_NodeHandle *known = entities.Find(n->name))
            return known;
        ge_NodeHandle *h = new ge_NodeHandle(body, &entities);
        if (!entities.Append(h)) {
            delete h;
            return nullptr;
        }
        return h;
    }
    return nullptr;
}

GE_ENGINE_RECORDS void ge_World::SelectCamera(ge_NodeHandle *handle, int32_t) {
    if (!handle || !handle->body || !scene)
        return;
    e3dCamera *camera = SceneCamera(scene, handle->Name());
    if (!camera) {
        // The loop runs to the end, so with camera nodes A and B in that order, B is chosen.
        for (e3dNamedObject *n = handle->body->nodes.head; n; n = n->next)
            if (e3dCamera *c = ge_NodeCamera(ge_NodeOfHeader(n)))
                camera = c;
        if (!camera)
            return;
    }
    // The engine is told the camera by name, while the pointer is kept for ge_CurrentCameraFov and
    // ge_CurrentCamera.
    ge_Do(e3dDO_SET_CAMERA, Word(scene), 0, Word(camera->name));
    currentCamera = {camera, handle, this};
}

GE_ENGINE_RECORDS const char *ge_World::PickAt(float x, float y, float out[3]) {
    if (!scene)
        return nullptr;
    // The engine hands back the mesh; its name sits in the header after the table.
    e3dObject *mesh = e3dWord_Ptr<e3dObject>(ge_Do(e3dDO_PICK, Word(scene), 0, 0, Word(out),
                                                   e3dWord_FromFloat(x), e3dWord_FromFloat(y)));
    // The returned text lies inside the mesh itself, so it lasts no longer than the mesh.
    return mesh ? static_cast<e3dNamedObject *>(mesh)->name : nullptr;
}

e3dForce *ge_World::FindPhysicsForce(const char *name) {
    e3dPhysicsEnv *env = scene ? scene->physicsEnv : nullptr;
    // A missing scene, physics environment or name skips the search and ends in the same log line
    // as a name that is not found.
    e3dListNode *node =
        env && name ? env->forces.Find(reinterpret_cast<uintptr_t>(name), E3D_LIST_TEXT) : nullptr;
    if (!node || !node->extra) {
        osi_ErrorLog("Cant find Phisic Force %s", name ? name : "");
        return nullptr;
    }
    return reinterpret_cast<e3dForce *>(node->extra);
}

GE_ENGINE_RECORDS ge_NodeHandle *ge_World::CloneBody(ge_NodeHandle *source, const char *prefix,
                                                     const char *newName) {
    if (!scene || !source || !source->body || !ge_Engine.DoA)
        return nullptr;
    e3dWord made = ge_Engine.DoA(e3dDOA_CLONE_BODY, 0, 0, 0, 0, 0, 0, 0, 0, Word(scene),
                                 Word(static_cast<e3dObject *>(source->body)), 0, 0, 0,
                                 Word(prefix ? prefix : ""));
    if (!made)
        return nullptr;
    e3dBody *body = static_cast<e3dBody *>(e3dWord_Ptr<e3dObject>(made));
    ge_NodeHandle *h = new ge_NodeHandle(body, &entities);
    // The new name overwrites the one the engine made, cut to E3D_NAME_SIZE - 1 characters.
    if (newName)
        std::snprintf(body->name, E3D_NAME_SIZE, "%s", newName);
    // The entities own the handle even when its name is taken (it is then found by name
    // only through the handle returned here).
    if (entities.Find(h->Name()))
        osi_ErrorLog("Clone %s: an entity of that name exists", h->Name());
    // Appended only after the name test above, since the clone would otherwise find itself.
    if (!entities.Append(h)) {
        delete h;
        return nullptr;
    }
    return h;
}

GE_ENGINE_RECORDS void ge_World::SetStatsHook(int32_t which, void (*fn)(e3dStats *)) {
    if (which != 1 || !scene)
        return;
    statsHook = {fn, scene};
    scene->statsSlot = CallStatsHook;
}

// ---- entity sets ----

ge_EntitySet *ge_World::FillEntitySet(ge_EntitySet *set, int32_t mode, const char *pattern,
                                      int32_t kind, int32_t excluded) {
    // The world's own entities are refused: clearing them would destroy the handles, and the
    // iteration below walks them.
    if (!set || set == &entities)
        return set;
    set->Clear();
    if (pattern) {
        if (std::strlen(pattern) >= sizeof set->pattern)
            osi_ErrorLog("Entity pattern cut to %d characters: %.40s...",
                         int(sizeof set->pattern) - 1, pattern);
        std::snprintf(set->pattern, sizeof set->pattern, "%s", pattern);
    }
    set->fillMode = mode;
    // Matching uses the set's own copy, so an overlong pattern selects by its cut form. The
    // iteration's position is kept in entities, not here, so nothing inside the loop may start
    // another iteration on them.
    entities.BeginIteration(mode, pattern ? set->pattern : nullptr);
    while (ge_NodeHandle *h = entities.Next()) {
        if (kind && h->kind != kind)
            continue;
        // One shared bit is enough: excluded 6 keeps out a handle with flags 2, but not one with
        // flags 8.
        if (excluded && (h->flags & excluded))
            continue;
        set->Add(h);
    }
    return set;
}

ge_EntitySet *ge_World::MakeEntitySet(int32_t mode, const char *pattern, const char *setName,
                                      int32_t kind, int32_t excluded) {
    ge_EntitySet *set = new ge_EntitySet(setName);
    FillEntitySet(set, mode, pattern, kind, excluded);
    if (set->memberCount == 0) {
        delete set;
        return nullptr;
    }
    return set;
}

ge_NodeHandle *ge_World::GetEntitySet(const char *pattern, int32_t kind, int32_t excluded,
                                      ge_EntitySet **setOut) {
    ge_EntitySet *set = MakeEntitySet(GE_SET_PATTERN, pattern, "GetEntity_Set", kind, excluded);
    // Taken before the set may be deleted; the handle itself belongs to the world's entities and
    // outlives the set.
    ge_NodeHandle *first = set ? set->First() : nullptr;
    if (setOut)
        *setOut = set;
    else
        delete set;
    return first;
}

// ---- render sets ----

GE_ENGINE_RECORDS int32_t ge_World::AddSingle(ge_NodeHandle *handle, int32_t checkPresent) {
    if (!handle || !handle->body)
        return 0;
    uintptr_t value = ge_ValueOfBody(handle->body);
    // A body already in the set returns here without its nodes being walked again, so its meshes
    // and lights stay as they are.
    if (checkPresent && bodyRenderSet.Find(value)) {
        handle->SetProperty(GE_HANDLE_RENDERED, 1);
        return 1;
    }
    if (!bodyRenderSet.Add(value))
        return 0;
    handle->SetProperty(GE_HANDLE_RENDERED, 1);
    bool failed = false;
    // Drawing a body takes more than its own entry: a node's mesh goes into the mesh set, a bone's
    // mesh brings its flesh mesh along, and light nodes are switched on, which undoes the
    // e3dLIGHT_OFF set by ClearRenderSet.
    for (e3dNamedObject *n = handle->body->nodes.head; n; n = n->next) {
        e3dController *node = ge_NodeOfHeader(n);
        if (node->nodeKind == e3dTAG_MESH) {
            e3dMesh *mesh = static_cast<e3dMesh *>(node->object);
            if (mesh && !meshRenderSet.Add(ge_ValueOfMesh(mesh)))
                failed = true;
            if (mesh && (mesh->flags & e3dMESH_BONE))
                if (e3dMesh *flesh = ge_FleshOfBone(mesh))
                    if (!meshRenderSet.Add(ge_ValueOfMesh(flesh)))
                        failed = true;
        } else if (e3dLight *light = ge_NodeLight(node)) {
            light->flags &= ~uint32_t(e3dLIGHT_OFF);
        }
        // A full mesh set ends the walk; the body and the meshes added before stay in the sets.
        if (failed)
            break;
    }
    if (failed) {
        osi_ErrorLog("\n\nERROR NELLA ADDSINGLE\n\n");
        return 0;
    }
    return 1;
}

GE_ENGINE_RECORDS int32_t ge_World::AddSingleMesh(const char *meshName) {
    e3dMesh *mesh = FindMesh(meshName);
    // A name without a mesh counts as done; 0 is left for a full set.
    if (!mesh)
        return 1;
    if (meshRenderSet.Add(ge_ValueOfMesh(mesh)))
        return 1;
    osi_ErrorLog("\n\nERROR NELLA ADDSINGLE\n\n");
    return 0;
}

int32_t ge_World::AddSingleByName(const char *name, int32_t checkPresent) {
    return AddSingle(entities.Find(name), checkPresent);
}

GE_ENGINE_RECORDS int32_t ge_World::RemSingle(ge_NodeHandle *handle) {
    if (!handle)
        return 0;
    // A body that is not drawn is already as asked, so this counts as success.
    if (!handle->body || !bodyRenderSet.Find(ge_ValueOfBody(handle->body)))
        return 1;
    handle->SetProperty(GE_HANDLE_RENDERED, 0);
    // The removal is a rebuild: the body set is copied, both sets are emptied and the other bodies
    // are added again. This way a mesh or light that a remaining body also uses comes back. Of
    // bodies A, B and C, removing B leaves A and C. The copy must precede ClearRenderSet, which
    // empties the original.
    e3dSet kept;
    kept.Copy(bodyRenderSet);
    ClearRenderSet();
    for (e3dSetNode *n = kept.head; n; n = n->next) {
        e3dBody *body = ge_BodyOfValue(n->value);
        if (body == handle->body)
            continue;
        // ClearRenderSet took the drawn flag from the entities; AddSingle gives it back to those
        // that stay.
        AddSingle(entities.Find(body->name), 1);
    }
    return 1;
}

int32_t ge_World::RemSingleByName(const char *name) { return RemSingle(entities.Find(name)); }

int32_t ge_World::AddSetToRender(ge_EntitySet *set) {
    if (!set)
        return 0;
    for (ge_EntitySet::Node *n = set->head; n; n = n->next)
        AddSingle(n->handle, 1);
    return 1;
}

int32_t ge_World::RemSetFromRender(ge_EntitySet *set) {
    if (!set)
        return 0;
    for (ge_EntitySet::Node *n = set->head; n;) {
        // RemSingle rebuilds the render sets, never this set.
        ge_EntitySet::Node *next = n->next;
        RemSingle(n->handle);
        n = next;
    }
    return 1;
}

GE_ENGINE_RECORDS void ge_World::ClearRenderSet() {
    bodyRenderSet.Reset();
    meshRenderSet.Reset();
    // The flags are cleared before the scene test, so entities lose theirs even in a world without
    // a scene.
    for (ge_EntitySet::Node *n = entities.head; n; n = n->next)
        n->handle->SetProperty(GE_HANDLE_RENDERED, 0);
    if (!scene)
        return;
    // All lights go off together; AddSingle switches those of the bodies it adds on again.
    for (e3dNamedObject *n = scene->lights.head; n; n = n->next)
        static_cast<e3dLight *>(n)->flags |= e3dLIGHT_OFF;
}
