// A scene's life: construction, the free that empties it, removers, and the scene list's
// making and deleting of scenes.

#include "engine/scene/scene_life.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "engine/abi/physics_layout.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/physics_local.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/core/search_path.h"
#include "engine/language/parser.h"
#include "engine/objects/mesh.h"
#include "engine/objects/object_kinds.h"
#include "engine/objects/transform.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Once set, it stays set until e3dResetFreeAllScenes, so scenes made after the first
// e3dFreeAllScenes are emptied only by their own Free or by e3dDeleteScene.
bool allScenesFreed;

void EmptyStatsSlot() {}

// Releases, unlinks and frees every object of a list.
void DestroyAll(e3dObjectList *list) {
    // Takes the head afresh each turn rather than following next, because the node is destroyed
    // inside the loop. The unlink moves the head on and so ends the loop.
    while (e3dNamedObject *node = list->head) {
        e3dObject_Release(node);
        e3dObjectList_Unlink(list, node);
        e3dObject_Destroy(node);
    }
    e3dObjectList_Forget(list);
}

// A null, or a node that is not in this very list, is left alone: a light passed to RemoveCamera
// is neither unlinked nor destroyed.
void RemoveFrom(e3dObjectList *list, e3dNamedObject *node) {
    if (!node || !e3dObjectList_Contains(list, node))
        return;
    e3dObject_Release(node);
    e3dObjectList_Unlink(list, node);
    e3dObject_Destroy(node);
}

void PreparePhysics(e3dScene *scene) {
    scene->physicsEnv->FillSets(scene);
    scene->physicsEnv->CollectSets(scene);
}

std::int32_t PrepareScene(e3dScene *scene) { return scene->Prepare(); }

void SetClearColour(e3dScene *scene, std::int32_t r, std::int32_t g, std::int32_t b) {
    if (RI *ri = scene->ri[0])
        ri->SetState(e3dRI_STATE_CLEAR_COLOUR, 0, r, g, b);
}

} // namespace

// Plain assignments, so running it at start-up and again from the first constructor leaves the
// same hooks in place.
void e3dScene_Install() {
    e3dMeshForgetHooks = {e3dPhysics_ForgetObject, e3dController_ForgetMesh};
    e3dScenePreparePhysicsHook = PreparePhysics;
    e3dSceneWordHooks = {PrepareScene, SetClearColour};
}

e3dScene::e3dScene() : e3dNamedObject{} {
    // A scene made without the engine's start-up (a test, a tool) still gets them.
    static const bool installed = (e3dScene_Install(), true);
    (void)installed;
    meshes = cameras = lights = bodies = sensorSets = particles = e3dObjectList{};
    searchPaths = renderInterfaces = e3dObjectList{};
    // Must be null before InitStruct, which makes an environment only when it finds none.
    physicsEnv = nullptr;
    InitStruct(nullptr);
}

// Does not destroy the objects in the mesh, camera and other object lists; Free does that, so it
// has to run first, as in e3dDeleteScene. The environment deleted here is then the new one that
// InitStruct made at the end of Free.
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

// Runs from the constructor, again from e3dNewScene with the chosen interface, and at the end of
// Free. It overwrites the buffer pointers without freeing them, so a caller must have released
// them already. The object lists are not touched.
void e3dScene::InitStruct(RI *given) {
    e3dSelectTransformRoutines();
    kind = 0;
    // An assignment, not an or: it drops e3dSCENE_FREED, so a scene that was freed can be filled
    // and freed again.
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
    // Every reset makes this scene the current one, including the reset at the end of Free.
    e3dCurrentScene = this;
    RI *use = given ? given : e3dNullRI;
    ri[0] = use;
    currentRI = use;
}

void e3dScene::Free() {
    // The flag holds only while the free is running, since InitStruct clears it at the end. It
    // stops a nested call, not a later one.
    if (flags & e3dSCENE_FREED)
        return;
    flags |= e3dSCENE_FREED;
    e3dScene_FreeRIResources(this);
    e3dObjectList_Forget(&renderInterfaces);
    DestroyAll(&meshes);
    DestroyAll(&cameras);
    DestroyAll(&lights);
    DestroyAll(&particles);
    DestroyAll(&bodies);
    DestroyAll(&sensorSets);
    // The list values are addresses of heap blocks. The blocks go first, while the list that leads
    // to them is still filled.
    for (e3dListNode *n = ownedRecords.head; n; n = n->next)
        free(reinterpret_cast<void *>(n->value));
    propertyLinks.Clear(true);
    ownedRecords.Clear(true);
    for (e3dSet *set : {&optimizedMeshes, &optimizedMeshCopy, &renderMeshes, &bodySet})
        set->Clear();
    backPixmaps.Clear(true);
    frontPixmaps.Clear(true);
    e3dSearchPath_FreeAll(this);
    delete physicsEnv;
    // Without the null, InitStruct below would keep the deleted environment instead of making a
    // new one.
    physicsEnv = nullptr;
    std::free(faceSortBuffer);
    std::free(deferredBuffer);
    // Asked after the lists are emptied, so a current camera that belonged to this scene is
    // cleared while one held by another scene can stay.
    if (e3dCurrentCamera && !e3dScene_FindObjectAnywhere(e3dCurrentCamera))
        e3dCurrentCamera = nullptr;
    // The argument is read before InitStruct nulls the array, so the scene keeps its first
    // interface and loses the others.
    InitStruct(ri[0]);
}

void e3dScene::RemoveMesh(e3dObject *mesh) { RemoveFrom(&meshes, mesh); }
void e3dScene::RemoveCamera(e3dObject *camera) {
    // Tested while the camera is still listed. If it is in another scene, both this and the
    // removal do nothing.
    if (camera && camera == e3dCurrentCamera && e3dObjectList_Contains(&cameras, camera))
        e3dCurrentCamera = nullptr;
    RemoveFrom(&cameras, camera);
}
void e3dScene::RemoveLight(e3dNamedObject *light) { RemoveFrom(&lights, light); }
void e3dScene::RemoveBody(e3dObject *body) { RemoveFrom(&bodies, body); }
void e3dScene::RemoveSensorSet(e3dNamedObject *s) { RemoveFrom(&sensorSets, s); }
void e3dScene::RemoveParticles(e3dNamedObject *p) { RemoveFrom(&particles, p); }

// ---- the scene list ----

e3dScene *e3dNewScene(const char *name, RI *given) {
    if (!name)
        return nullptr;
    // An existing scene keeps its contents and its interface; the given one is ignored.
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
    // Second reset, now with the real interface; the environment made by the constructor is kept.
    // The name and the viewport flag are set afterwards, because this call would wipe the flag.
    scene->InitStruct(use);
    e3dName_Set(scene->name, name);
    e3dObjectList_Append(&e3dSceneList, scene);
    scene->flags |= e3dSCENE_VIEWPORT_SET;
    e3dCurrentScene = scene;
    return scene;
}

void e3dFreeAllScenes() {
    if (allScenesFreed)
        return;
    allScenesFreed = true;
    // Only the contents go; the scenes themselves stay in the list, each reset and ready for use.
    for (e3dNamedObject *n = e3dSceneList.head; n; n = n->next)
        static_cast<e3dScene *>(n)->Free();
}

void e3dResetFreeAllScenes() { allScenesFreed = false; }

void e3dDeleteScene(e3dScene *scene) {
    if (!e3dScene_Known(scene))
        return;
    e3dObjectList_Unlink(&e3dSceneList, scene);
    scene->Free();
    // Has to follow Free, whose closing InitStruct makes the dying scene current again.
    if (e3dCurrentScene == scene)
        e3dCurrentScene = nullptr;
    delete scene;
}

void e3dDeleteAllScenes() {
    // Relies on e3dDeleteScene unlinking the head it is given; otherwise the loop would not end.
    while (e3dSceneList.head)
        e3dDeleteScene(static_cast<e3dScene *>(e3dSceneList.head));
}
