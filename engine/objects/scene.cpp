/*
 * Keeps the list of scenes and, in each scene, the lists of meshes, cameras, lights, bodies,
 * sensor sets and particles, with lookup, removal and teardown. e3dNewScene constructs a scene,
 * initialises it again with its RI and links it into e3dSceneList. Free destroys the contents and
 * ends in InitStruct, so the scene can be used again; e3dDeleteScene unlinks it, frees it and then
 * deletes it. The current scene and current camera are globals that several of these calls change
 * as a side effect.
 */
#include "engine/core/scene.h"
#include "engine/render/transform.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "engine/abi/physics.h"
#include "engine/core/object_list.h"
#include "engine/core/search_path.h"
#include "engine/render/ri.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

e3dObjectList e3dSceneList;
e3dScene *e3dCurrentScene;
// Follows the last camera lookup by name or index, in whichever scene it was made, and becomes
// null when that lookup fails.
e3dObject *e3dCurrentCamera;
e3dObjectList e3dFontList;
RI *e3dDefaultRI;
RI *e3dNullRI;

namespace {

bool allScenesFreed;

// InitStruct points statsSlot here, so the slot can be called before a real routine is set.
void EmptyStatsSlot() {}

// Indexes into lastFound, one entry per object list.
enum Kind { MESHES, CAMERAS, LIGHTS, BODIES, SENSOR_SETS, PARTICLES };

// Releases, unlinks and frees every object of a list.
void DestroyAll(e3dObjectList *list) {
    // Takes the head afresh on each turn, since the node is gone after Destroy. Unlink has to come
    // before Destroy because the links are in the node itself.
    while (e3dNamedObject *node = list->head) {
        e3dObject_Release(node);
        e3dObjectList_Unlink(list, node);
        e3dObject_Destroy(node);
    }
    e3dObjectList_Forget(list);
}

// A node that is not in this list is ignored, so passing an object of another scene frees nothing.
void RemoveFrom(e3dObjectList *list, e3dNamedObject *node) {
    if (!node || !e3dObjectList_Contains(list, node))
        return;
    e3dObject_Release(node);
    e3dObjectList_Unlink(list, node);
    e3dObject_Destroy(node);
}

e3dObject *AsObject(e3dNamedObject *node) { return node ? e3dObject_FromHeader(node) : nullptr; }

} // namespace

// The lists and physicsEnv are set before InitStruct, which does not touch the lists and creates
// an environment only when physicsEnv is null.
e3dScene::e3dScene() : e3dNamedObject{} {
    meshes = cameras = lights = bodies = sensorSets = particles = e3dObjectList{};
    searchPaths = renderInterfaces = e3dObjectList{};
    physicsEnv = nullptr;
    InitStruct(nullptr);
}

void e3dScene::RebuildMeshSets() {
    optimizedMeshes.Reset();
    renderMeshes.Reset();
    bool reserved = optimizedMeshes.Reserve(meshes.count) && renderMeshes.Reserve(meshes.count);
    if (!reserved) {
        osi_ErrorLog("scene %s: no memory for the mesh sets", name);
        return;
    }
    optimizedMeshes.Reset();
    renderMeshes.Reset();
    // Two walks put the optimized meshes first: for a list A, B, C, D with B and D optimized, the
    // adding order is B, D, A, C. renderMeshes is filled in plain list order.
    for (bool optimized : {true, false})
        for (e3dNamedObject *n = meshes.head; n; n = n->next)
            if (((n->flags & e3dMESH_OPTIMIZED) != 0) == optimized)
                optimizedMeshes.Add(e3dObject_ValueOfNode(n, e3dTAG_MESH));
    for (e3dNamedObject *n = meshes.head; n; n = n->next)
        renderMeshes.Add(e3dObject_ValueOfNode(n, e3dTAG_MESH));
    if (!optimizedMeshCopy.Copy(optimizedMeshes))
        osi_ErrorLog("scene %s: no memory for the mesh set copy", name);
}

void e3dScene::RebuildBodySet() { e3dObjectList_FillSet(&bodySet, &bodies, e3dTAG_BODY); }

// Does not destroy the objects in the lists or the blocks in ownedRecords; Free does that and must
// run first, as in e3dDeleteScene. The environment deleted here is then the one Free's InitStruct
// made.
e3dScene::~e3dScene() {
    delete physicsEnv;
    physicsEnv = nullptr;
    for (e3dList *list : {&propertyLinks, &backPixmaps, &frontPixmaps, &ownedRecords})
        list->Clear(true);
    e3dSearchPath_FreeAll(this);
    e3dObjectList_Forget(&renderInterfaces);
    std::free(faceSortBuffer);
    std::free(deferredBuffer);
}

// Overwrites the buffer pointers without freeing them, so a caller must have freed them already.
// The object lists and the name stay as they are. A null given falls back to e3dNullRI, not
// e3dDefaultRI.
void e3dScene::InitStruct(RI *given) {
    e3dSelectTransformRoutines();
    kind = 0;
    // A plain assignment, which also drops e3dSCENE_FREED and so lets Free run again later.
    flags = e3dSCENE_INITIALISED;
    pass = 0;
    currentPath = nullptr;
    activeMeshSet = nullptr;
    activeBodySet = nullptr;
    stats = e3dStats{};
    statsSlot = EmptyStatsSlot;
    frameRate = 0.0f;
    for (RI *&r : ri)
        r = nullptr;
    defaultMeshFlags = defaultBodyFlags = defaultMaterialFlags = 0;
    materialForceMask = defaultSensorSetFlags = 0;
    materialRenderMask = -1;
    defaultCameraFlags = defaultLightFlags = defaultParticleFlags = 0;
    bodyUserTag = 0;
    namePrefix[0] = subPrefix[0] = '\0';
    fractionAccumulator = 0.0f;
    faceSortCount = faceSortCapacity = deferredCount = 0;
    faceSortBuffer = sortedBuffer = deferredBuffer = nullptr;
    materialName = nullptr;
    materialIndex = -1;
    // A fresh scene keeps the environment it was made with; a free deleted the old one.
    if (!physicsEnv)
        physicsEnv = new (std::nothrow) e3dPhysicsEnv;
    for (int i = 0; i < 4; ++i)
        masterColour[i] = fadeFrom[i] = fadeTo[i] = 1.0f;
    fadeFactor = fadeStep = 0.0f;
    for (e3dNamedObject *&f : lastFound)
        f = nullptr;
    e3dCurrentScene = this;
    RI *use = given ? given : e3dNullRI;
    ri[0] = use;
    currentRI = use;
}

// e3dSCENE_FREED is set only while the teardown runs, since InitStruct clears it at the end; it
// makes a nested call return at once.
void e3dScene::Free() {
    if (flags & e3dSCENE_FREED)
        return;
    flags |= e3dSCENE_FREED;
    // Runs while the RI slots and the objects are still in place; both are gone further down.
    e3dScene_FreeRIResources(this);
    e3dObjectList_Forget(&renderInterfaces);
    DestroyAll(&meshes);
    DestroyAll(&cameras);
    DestroyAll(&lights);
    DestroyAll(&particles);
    DestroyAll(&bodies);
    DestroyAll(&sensorSets);
    // The blocks must be freed before Clear drops the nodes that hold their addresses.
    for (e3dListNode *n = ownedRecords.head; n; n = n->next)
        free(reinterpret_cast<void *>(n->value));
    propertyLinks.Clear(true);
    ownedRecords.Clear(true);
    // The sets were filled from the meshes and bodies just destroyed, so their entries must go
    // too.
    for (e3dSet *set : {&optimizedMeshes, &optimizedMeshCopy, &renderMeshes, &bodySet})
        set->Clear();
    backPixmaps.Clear(true);
    frontPixmaps.Clear(true);
    e3dSearchPath_FreeAll(this);
    delete physicsEnv;
    physicsEnv = nullptr;
    std::free(faceSortBuffer);
    std::free(deferredBuffer);
    // The current camera may belong to another scene, so it is cleared only when no listed scene
    // holds it. The search compares addresses and does not read the camera, which may already be
    // destroyed.
    if (e3dCurrentCamera && !e3dScene_FindObjectAnywhere(e3dCurrentCamera))
        e3dCurrentCamera = nullptr;
    // The RI in slot 0 survives the reset; the other slots become null.
    InitStruct(ri[0]);
}

RI *e3dScene::GetRI(std::int32_t n) const {
    if (n == -2)
        return currentRI;
    return (n >= 0 && n < E3D_RI_SLOTS) ? ri[n] : nullptr;
}

// Slot -2 stands for currentRI and leaves e3dSCENE_PREPARED alone. Other values of n clear that
// flag, and currentRI does not follow a change of slot.
void e3dScene::SetRI(std::int32_t n, RI *r) {
    if (n == -2) {
        currentRI = r;
        return;
    }
    flags &= ~std::uint32_t(e3dSCENE_PREPARED);
    if (n >= 0 && n < E3D_RI_SLOTS)
        ri[n] = r;
}

e3dObjectList *e3dScene::ListOfKind(std::uint32_t tag) {
    switch (tag) {
    case e3dTAG_MESH:
        return &meshes;
    case e3dTAG_CAMERA:
        return &cameras;
    case e3dTAG_LIGHT:
        return &lights;
    case e3dTAG_BODY:
        return &bodies;
    case e3dTAG_SENSOR_SET:
        return &sensorSets;
    case e3dTAG_PARTICLES:
        return &particles;
    default:
        return nullptr;
    }
}

// The Find methods record their result in lastFound, null on a miss; the At methods below leave
// lastFound alone.
e3dObject *e3dScene::FindMesh(const char *name) {
    return AsObject(lastFound[MESHES] = e3dObjectList_Find(&meshes, name));
}
e3dObject *e3dScene::FindCamera(const char *name) {
    e3dObject *camera = AsObject(lastFound[CAMERAS] = e3dObjectList_Find(&cameras, name));
    e3dCurrentCamera = camera;
    return camera;
}
e3dNamedObject *e3dScene::FindLight(const char *name) {
    return lastFound[LIGHTS] = e3dObjectList_Find(&lights, name);
}
e3dObject *e3dScene::FindBody(const char *name) {
    return AsObject(lastFound[BODIES] = e3dObjectList_Find(&bodies, name));
}
e3dNamedObject *e3dScene::FindSensorSet(const char *name) {
    return lastFound[SENSOR_SETS] = e3dObjectList_Find(&sensorSets, name);
}
e3dNamedObject *e3dScene::FindParticles(const char *name) {
    return lastFound[PARTICLES] = e3dObjectList_Find(&particles, name);
}

e3dObject *e3dScene::MeshAt(std::int32_t n) { return AsObject(e3dObjectList_At(&meshes, n)); }
e3dObject *e3dScene::CameraAt(std::int32_t n) {
    e3dObject *camera = AsObject(e3dObjectList_At(&cameras, n));
    e3dCurrentCamera = camera;
    return camera;
}
e3dNamedObject *e3dScene::LightAt(std::int32_t n) { return e3dObjectList_At(&lights, n); }
e3dObject *e3dScene::BodyAt(std::int32_t n) { return AsObject(e3dObjectList_At(&bodies, n)); }
e3dNamedObject *e3dScene::SensorSetAt(std::int32_t n) {
    return e3dObjectList_At(&sensorSets, n);
}
e3dNamedObject *e3dScene::ParticlesAt(std::int32_t n) {
    return e3dObjectList_At(&particles, n);
}

void e3dScene::RemoveMesh(e3dObject *mesh) { RemoveFrom(&meshes, mesh); }
// The current camera is cleared before the object is destroyed, and only if it is in this scene's
// list, because RemoveFrom would leave a camera of another scene alive.
void e3dScene::RemoveCamera(e3dObject *camera) {
    if (camera && camera == e3dCurrentCamera && e3dObjectList_Contains(&cameras, camera))
        e3dCurrentCamera = nullptr;
    RemoveFrom(&cameras, camera);
}
void e3dScene::RemoveLight(e3dNamedObject *light) { RemoveFrom(&lights, light); }
void e3dScene::RemoveBody(e3dObject *body) { RemoveFrom(&bodies, body); }
void e3dScene::RemoveSensorSet(e3dNamedObject *s) { RemoveFrom(&sensorSets, s); }
void e3dScene::RemoveParticles(e3dNamedObject *p) { RemoveFrom(&particles, p); }

// With prefix "lev1_", "door" becomes "lev1_door", while "lev1_door" comes back as the caller's
// own pointer. The static buffer is shared by all scenes, so copy the result before the next call.
const char *e3dScene::PrefixedName(const char *name) const {
    static char buffer[E3D_PREFIX_SIZE + E3D_NAME_SIZE];
    if (!name)
        return nullptr;
    if (!namePrefix[0] || e3dName_HasPrefix(name, namePrefix))
        return name;
    snprintf(buffer, sizeof buffer, "%s%s", namePrefix, name);
    return buffer;
}

// Returns a pointer into the caller's string, not a copy.
const char *e3dScene::StripPrefix(const char *name) const {
    if (name && namePrefix[0] && e3dName_HasPrefix(name, namePrefix))
        return name + strlen(namePrefix);
    return name;
}

void e3dScene::SetPrefix(const char *prefix) {
    snprintf(namePrefix, sizeof namePrefix, "%s", prefix ? prefix : "");
}

// ---- the scene list ----

e3dScene *e3dNewScene(const char *name, RI *given) {
    if (!name)
        return nullptr;
    // A scene that already has this name is made current and returned as it is; given is not
    // applied to it.
    if (e3dScene *found = e3dFindScene(name)) {
        e3dCurrentScene = found;
        return found;
    }
    omm_SetTag("scene: New e3dScene");
    RI *use = given ? given : (e3dDefaultRI ? e3dDefaultRI : e3dNullRI);
    e3dScene *scene = new (std::nothrow) e3dScene();
    omm_SetTag(nullptr);
    if (!scene) {
        osi_ErrorLog("e3dNewScene: no memory for scene %s", name);
        return nullptr;
    }
    // The constructor has already run InitStruct with a null RI; this second run sets the chosen
    // one and keeps the physics environment. It resets flags, so e3dSCENE_VIEWPORT_SET has to be
    // added afterwards.
    scene->InitStruct(use);
    e3dName_Set(scene->name, name);
    e3dObjectList_Append(&e3dSceneList, scene);
    scene->flags |= e3dSCENE_VIEWPORT_SET;
    e3dCurrentScene = scene;
    return scene;
}

// A null name means the current scene, which may itself be null.
e3dScene *e3dFindScene(const char *name) {
    if (!name)
        return e3dCurrentScene;
    return static_cast<e3dScene *>(e3dObjectList_Find(&e3dSceneList, name));
}

// Compares addresses without reading through the given one, so a pointer to a deleted scene can be
// asked about.
e3dScene *e3dScene_Known(const void *address) {
    if (!address)
        return nullptr;
    for (e3dNamedObject *n = e3dSceneList.head; n; n = n->next) {
        e3dScene *scene = static_cast<e3dScene *>(n);
        if (static_cast<const void *>(scene) == address)
            return scene;
    }
    return nullptr;
}

// Works once until e3dResetFreeAllScenes is called. The scenes stay in the list, emptied and
// initialised again.
void e3dFreeAllScenes() {
    if (allScenesFreed)
        return;
    allScenesFreed = true;
    for (e3dNamedObject *n = e3dSceneList.head; n; n = n->next)
        static_cast<e3dScene *>(n)->Free();
}

void e3dResetFreeAllScenes() { allScenesFreed = false; }

// Free ends in InitStruct, which makes this scene current, so e3dCurrentScene must be cleared
// after Free and not before.
void e3dDeleteScene(e3dScene *scene) {
    if (!e3dScene_Known(scene))
        return;
    e3dObjectList_Unlink(&e3dSceneList, scene);
    scene->Free();
    if (e3dCurrentScene == scene)
        e3dCurrentScene = nullptr;
    delete scene;
}

void e3dDeleteAllScenes() {
    // e3dDeleteScene unlinks the head, so the loop moves on without reading a deleted node.
    while (e3dSceneList.head)
        e3dDeleteScene(static_cast<e3dScene *>(e3dSceneList.head));
}

e3dNamedObject *e3dFindFont(const char *name) { return e3dObjectList_Find(&e3dFontList, name); }

void e3dAddFont(e3dNamedObject *font) { e3dObjectList_Append(&e3dFontList, font); }

e3dNamedObject *e3dScene_FindObjectAnywhere(const void *object) {
    if (!object)
        return nullptr;
    for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next) {
        e3dScene *scene = static_cast<e3dScene *>(s);
        e3dObjectList *lists[] = {&scene->meshes, &scene->cameras,    &scene->lights,
                                  &scene->bodies, &scene->sensorSets, &scene->particles};
        for (e3dObjectList *list : lists)
            for (e3dNamedObject *n = list->head; n; n = n->next) {
                // The object address of a kind with operations is obtained from its list header
                // and may differ from it, so that address is compared; for other kinds it is the
                // node itself. The result is the list node in both cases.
                const void *address = e3dObject_KindHasOperations(n->kind)
                                          ? static_cast<const void *>(e3dObject_FromHeader(n))
                                          : static_cast<const void *>(n);
                if (address == object)
                    return n;
            }
    }
    return nullptr;
}

// ---- names ----

const char *e3dNameAfterUnderscore(const char *name) {
    // Cuts at the first underscore: "a_b_c" gives "b_c". Without one the whole name is returned,
    // whereas e3dNameBeforeUnderscore returns null.
    if (!name)
        return nullptr;
    const char *u = strchr(name, '_');
    return u ? u + 1 : name;
}

const char *e3dNameBeforeUnderscore(const char *name) {
    static char buffer[E3D_NAME_SIZE];
    if (!name)
        return nullptr;
    const char *u = strchr(name, '_');
    if (!u)
        return nullptr;
    size_t n = size_t(u - name);
    // A longer part is cut to fit the static buffer, which the next call overwrites.
    if (n >= sizeof buffer)
        n = sizeof buffer - 1;
    memcpy(buffer, name, n);
    buffer[n] = '\0';
    return buffer;
}

// "lev1_door" with prefix "lev2_" gives "lev2_door"; a name without an underscore gets the prefix
// put in front of it.
const char *e3dSwapNamePrefix(const char *name, const char *prefix) {
    static char buffer[E3D_PREFIX_SIZE + E3D_NAME_SIZE * 2];
    snprintf(buffer, sizeof buffer, "%s%s", prefix ? prefix : "",
             name ? e3dNameAfterUnderscore(name) : "");
    return buffer;
}

// Packs up to four characters before the first underscore, the first in the lowest byte: "ab_c"
// gives 0x6261. "door1" and "door2" share a code, since the fifth character is not read.
std::uint32_t e3dNameCode(const char *name) {
    std::uint32_t code = 0;
    if (!name)
        return 0;
    for (int i = 0; i < 4 && name[i] && name[i] != '_'; ++i)
        code |= std::uint32_t(static_cast<unsigned char>(name[i])) << (8 * i);
    return code;
}
