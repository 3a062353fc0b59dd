// The scene list and the current scene and camera; a scene's interfaces, objects by kind,
// name prefix and the sets rebuilt from its lists; the name helpers.

#include "engine/core/scene_list.h"

#include "base/core/osi_log.h"
#include "engine/core/object_list.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

e3dObjectList e3dSceneList;
e3dScene *e3dCurrentScene;
e3dObject *e3dCurrentCamera;

namespace {

// Indexes into a scene's lastFound array, one for each kind of object.
enum Kind { MESHES, CAMERAS, LIGHTS, BODIES, SENSOR_SETS, PARTICLES };

// Turns a list node into the object it heads; a failed lookup stays null.
e3dObject *AsObject(e3dNamedObject *node) { return node ? e3dObject_FromHeader(node) : nullptr; }

} // namespace

// Both sets hold every mesh, in different orders: renderMeshes follows the list, while
// optimizedMeshes puts the meshes flagged e3dMESH_OPTIMIZED first and the others after them. A
// list A, B, C, D with B and D flagged gives B, D, A, C. Call it again after the mesh list or
// those flags change, as the sets do not follow by themselves.
void e3dScene::RebuildMeshSets() {
    optimizedMeshes.Reset();
    renderMeshes.Reset();
    // Room for both sets is reserved before anything is added, so a shortage of memory ends the
    // rebuild here and not with one set half filled.
    bool reserved = optimizedMeshes.Reserve(meshes.count) && renderMeshes.Reserve(meshes.count);
    if (!reserved) {
        osi_ErrorLog("scene %s: no memory for the mesh sets", name);
        return;
    }
    optimizedMeshes.Reset();
    renderMeshes.Reset();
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

// Slot -2 stands for the current interface; other numbers outside the array give null.
RI *e3dScene::GetRI(std::int32_t n) const {
    if (n == -2)
        return currentRI;
    return (n >= 0 && n < E3D_RI_SLOTS) ? ri[n] : nullptr;
}

void e3dScene::SetRI(std::int32_t n, RI *r) {
    if (n == -2) {
        currentRI = r;
        return;
    }
    // Changing a slot means the scene must be prepared again; GetCurrentPath tests this flag. The
    // flag is cleared even when n is out of range, but setting the current one with -2 returns
    // earlier and keeps it.
    flags &= ~std::uint32_t(e3dSCENE_PREPARED);
    if (n >= 0 && n < E3D_RI_SLOTS)
        ri[n] = r;
}

// The result points into the scene itself, so it is valid only as long as the scene is. Callers
// must expect null for an unknown tag.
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

// The finders record the header node in lastFound, and a failed search records null over the
// previous result. Meshes, cameras and bodies are returned as objects, the other kinds as their
// headers.
e3dObject *e3dScene::FindMesh(const char *name) {
    return AsObject(lastFound[MESHES] = e3dObjectList_Find(&meshes, name));
}
e3dObject *e3dScene::FindCamera(const char *name) {
    e3dObject *camera = AsObject(lastFound[CAMERAS] = e3dObjectList_Find(&cameras, name));
    // Assigned even when nothing was found, so a failed search leaves no current camera.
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
// Makes the camera current as FindCamera does, null included, but leaves lastFound alone.
e3dObject *e3dScene::CameraAt(std::int32_t n) {
    e3dObject *camera = AsObject(e3dObjectList_At(&cameras, n));
    e3dCurrentCamera = camera;
    return camera;
}
e3dNamedObject *e3dScene::LightAt(std::int32_t n) { return e3dObjectList_At(&lights, n); }
e3dObject *e3dScene::BodyAt(std::int32_t n) { return AsObject(e3dObjectList_At(&bodies, n)); }
e3dNamedObject *e3dScene::SensorSetAt(std::int32_t n) { return e3dObjectList_At(&sensorSets, n); }
e3dNamedObject *e3dScene::ParticlesAt(std::int32_t n) { return e3dObjectList_At(&particles, n); }

// Returns either name itself or a static buffer that the next call overwrites, so copy the result
// to keep it. With the prefix "ab_", "cube" becomes "ab_cube", while "ab_cube" comes back as it
// is.
const char *e3dScene::PrefixedName(const char *name) const {
    static char buffer[E3D_PREFIX_SIZE + E3D_NAME_SIZE];
    if (!name)
        return nullptr;
    if (!namePrefix[0] || e3dName_HasPrefix(name, namePrefix))
        return name;
    snprintf(buffer, sizeof buffer, "%s%s", namePrefix, name);
    return buffer;
}

// The result points into name and lives only as long as it does. One prefix is removed: with
// "ab_", "ab_ab_cube" gives "ab_cube".
const char *e3dScene::StripPrefix(const char *name) const {
    if (name && namePrefix[0] && e3dName_HasPrefix(name, namePrefix))
        return name + strlen(namePrefix);
    return name;
}

// Null clears the prefix, and a prefix too long for the field is cut to fit.
void e3dScene::SetPrefix(const char *prefix) {
    snprintf(namePrefix, sizeof namePrefix, "%s", prefix ? prefix : "");
}

// ---- the scene list ----

e3dScene *e3dFindScene(const char *name) {
    if (!name)
        return e3dCurrentScene;
    return static_cast<e3dScene *>(e3dObjectList_Find(&e3dSceneList, name));
}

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

e3dNamedObject *e3dScene_FindObjectAnywhere(const void *object) {
    if (!object)
        return nullptr;
    for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next) {
        e3dScene *scene = static_cast<e3dScene *>(s);
        e3dObjectList *lists[] = {&scene->meshes, &scene->cameras,    &scene->lights,
                                  &scene->bodies, &scene->sensorSets, &scene->particles};
        for (e3dObjectList *list : lists)
            for (e3dNamedObject *n = list->head; n; n = n->next) {
                // Kinds with operations are known to callers by the address of their e3dObject,
                // the others by that of their header, so each is compared in its own form. The
                // header is what is returned in both cases.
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
    // A name that starts with '_' gives an empty string, not null; a part too long for the buffer
    // is cut.
    size_t n = size_t(u - name);
    if (n >= sizeof buffer)
        n = sizeof buffer - 1;
    memcpy(buffer, name, n);
    buffer[n] = '\0';
    return buffer;
}

// The first '_' goes with the old prefix, so the new one must bring its own: "old_box" with "new_"
// gives "new_box". A null name gives the prefix alone.
const char *e3dSwapNamePrefix(const char *name, const char *prefix) {
    static char buffer[E3D_PREFIX_SIZE + E3D_NAME_SIZE * 2];
    snprintf(buffer, sizeof buffer, "%s%s", prefix ? prefix : "",
             name ? e3dNameAfterUnderscore(name) : "");
    return buffer;
}

std::uint32_t e3dNameCode(const char *name) {
    std::uint32_t code = 0;
    if (!name)
        return 0;
    for (int i = 0; i < 4 && name[i] && name[i] != '_'; ++i)
        code |= std::uint32_t(static_cast<unsigned char>(name[i])) << (8 * i);
    return code;
}
