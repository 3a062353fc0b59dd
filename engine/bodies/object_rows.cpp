// The object table's view of an object: its data block and its sub-kind, by kind.

#include "engine/bodies/object_rows.h"

#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/bodies/controller.h"
#include "engine/objects/light.h"
#include "engine/objects/object_kinds.h"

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
    e3dObject_WarnNoOperation("data block", node->kind);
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
