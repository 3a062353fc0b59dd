// What the engine does to free an object of each kind. Each kind's own operations plug in
// here as its records are built into the engine.

#include "engine/core/object_list.h"

#include "base/core/osi_log.h"
#include "engine/abi/body.h"
#include "engine/abi/camera.h"
#include "engine/abi/material.h"
#include "engine/abi/mesh.h"
#include "engine/abi/physics.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/sensor.h"
#include "engine/core/light.h"

#include <set>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// Built on first use, so static engine objects that register here are destroyed before it.
std::unordered_set<const void *> &LiveObjects() {
    static std::unordered_set<const void *> live;
    return live;
}

// One warning per kind and operation, so a frame loop does not flood the log.
void WarnOnce(const char *what, std::uint32_t kind) {
    static std::set<std::pair<std::uint32_t, std::string>> seen;
    if (seen.emplace(kind, what).second)
        osi_WarningLog("e3dObject: no %s operation for kind %08x", what, kind);
}

} // namespace

e3dObject::e3dObject() : e3dNamedObject{} { LiveObjects().insert(this); }

e3dObject::e3dObject(const e3dObject &other) : e3dNamedObject(other) {
    prev = next = nullptr;
    LiveObjects().insert(this);
}

e3dObject::~e3dObject() { LiveObjects().erase(this); }

bool e3dObject_IsLive(const void *address) {
    return address && LiveObjects().count(address) != 0;
}

void e3dObject_Release(e3dNamedObject *node) {
    if (!node)
        return;
    switch (node->kind) {
    case e3dTAG_CAMERA:
    case e3dTAG_BODY:
        // A camera or body has no release step: its destructor does the work.
        return;
    case e3dTAG_MATERIAL:
        if (auto *m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node)))
            m->Destroy();
        return;
    case e3dTAG_TEXTURE:
        // Pixmaps share the tag; only texture records have this release.
        if (auto *t = dynamic_cast<e3dTexture *>(e3dObject_FromHeader(node)))
            t->Release();
        return;
    case e3dTAG_MESH:
        if (auto *mesh = dynamic_cast<e3dMesh *>(e3dObject_FromHeader(node)))
            mesh->Release();
        return;
    case e3dTAG_LIGHT:
        // A light frees its user data and properties when it is destroyed.
        return;
    case e3dTAG_PARTICLES:
        if (e3dParticleSystem_IsLive(node))
            static_cast<e3dParticleSystem *>(node)->Free();
        return;
    case e3dTAG_SENSOR_SET:
        if (e3dSensorSet_IsLive(node))
            static_cast<SensorSet *>(node)->Release();
        return;
    default:
        WarnOnce("release", node->kind);
        return;
    }
}

void e3dObject_Destroy(e3dNamedObject *node) {
    if (!node)
        return;
    if (e3dObject_KindHasOperations(node->kind)) {
        // The object's destructor frees its member lists and sets.
        delete e3dObject_FromHeader(node);
        return;
    }
    if (node->kind == e3dTAG_LIGHT && e3dLight_IsLive(node)) {
        delete static_cast<e3dLight *>(node);
        return;
    }
    if (node->kind == e3dTAG_PARTICLES && e3dParticleSystem_IsLive(node)) {
        delete static_cast<e3dParticleSystem *>(node);
        return;
    }
    if (node->kind == e3dTAG_SENSOR_SET && e3dSensorSet_IsLive(node)) {
        e3dSensorSet_Free(static_cast<SensorSet *>(node));
        return;
    }
    WarnOnce("destroy", node->kind);
}

void *e3dObject_DataBlock(e3dNamedObject *node, std::uint32_t *size) {
    if (size)
        *size = 0;
    if (!node)
        return nullptr;
    e3dCamera *camera = node->kind == e3dTAG_CAMERA
                            ? dynamic_cast<e3dCamera *>(e3dObject_FromHeader(node))
                            : nullptr;
    if (camera) {
        // Flags to the fog colour: the attachment list and the user text stay the engine's.
        if (size)
            *size = std::uint32_t(reinterpret_cast<char *>(&camera->attachments) -
                                  reinterpret_cast<char *>(&camera->flags));
        return &camera->flags;
    }
    if (node->kind == e3dTAG_MATERIAL) {
        if (auto *m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node))) {
            // Flags to the particle parameters: the renderer data, maps, sub-materials and
            // properties stay the engine's, so a written block cannot plant addresses.
            if (size)
                *size = std::uint32_t(reinterpret_cast<char *>(&m->rendererData) -
                                      reinterpret_cast<char *>(&m->flags));
            return &m->flags;
        }
    }
    if (node->kind == e3dTAG_MESH) {
        if (auto *mesh = dynamic_cast<e3dMesh *>(e3dObject_FromHeader(node))) {
            // Flags to the sub-prefix: the arrays after it stay the engine's.
            if (size)
                *size = std::uint32_t(reinterpret_cast<char *>(&mesh->bodyNode) -
                                      reinterpret_cast<char *>(&mesh->flags));
            return &mesh->flags;
        }
    }
    if (node->kind == e3dTAG_BODY) {
        if (auto *body = dynamic_cast<e3dBody *>(e3dObject_FromHeader(node))) {
            // Flags to the frame: the node, animation and sequence lists after it stay the
            // engine's.
            if (size)
                *size = std::uint32_t(reinterpret_cast<char *>(&body->nodes) -
                                      reinterpret_cast<char *>(&body->flags));
            return &body->flags;
        }
    }
    if (node->kind == e3dTAG_LIGHT && e3dLight_IsLive(node)) {
        // Flags to the factor ranges: the material, sets and lists after them stay the engine's.
        auto *light = static_cast<e3dLight *>(node);
        if (size)
            *size = std::uint32_t(reinterpret_cast<char *>(&light->lightMap) -
                                  reinterpret_cast<char *>(&light->flags));
        return &light->flags;
    }
    WarnOnce("data block", node->kind);
    return nullptr;
}

std::uintptr_t e3dObject_SubKind(e3dNamedObject *node) {
    if (!node)
        return 0;
    switch (node->kind) {
    case e3dTAG_MATERIAL: {
        // The address of the name of the material's texture.
        auto *m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node));
        return m && m->texture ? reinterpret_cast<std::uintptr_t>(m->texture->name) : 0;
    }
    case e3dTAG_MESH: {
        auto *mesh = dynamic_cast<e3dMesh *>(e3dObject_FromHeader(node));
        if (!mesh)
            return e3dTAG_MESH;
        // When several apply, the later one wins.
        std::uintptr_t sub = e3dTAG_MESH;
        if (mesh->flags & e3dMESH_FLESH)
            sub = e3dTAG_MESH_SUB2;
        if (mesh->flags & e3dMESH_BONE)
            sub = e3dTAG_MESH_SUB1;
        if (mesh->flags & e3dMESH_SPRITE)
            sub = e3dTAG_MESH_SUB3;
        if (mesh->state & e3dMESHSTATE_SENSOR)
            sub = e3dTAG_MESH_SENSOR;
        return sub;
    }
    case e3dTAG_BODY: {
        // From the first node; a body without nodes has none.
        auto *body = dynamic_cast<e3dBody *>(e3dObject_FromHeader(node));
        auto *first = body ? dynamic_cast<e3dController *>(e3dObject_FromHeader(body->nodes.head))
                           : nullptr;
        if (!first)
            return 0;
        return e3dController_SubKind(first);
    }
    default:
        // Lights and cameras set none.
        return 0;
    }
}
