#pragma once
// How the wrappers reach the engine's records: the list headers and set values hand
// out headers and objects, and the game has no type information of the engine's classes
// (their layout and slot order are the interface between the two), so the sanitizer's
// dynamic-type check cannot work on them. Functions that touch these records carry
// GE_ENGINE_RECORDS.

#include "engine/abi/abi.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

#define GE_ENGINE_RECORDS __attribute__((no_sanitize("vptr")))

// Body, node, mesh and camera records behind a list header (null for null).
GE_ENGINE_RECORDS inline e3dBody *ge_BodyOfHeader(e3dNamedObject *header) {
    return header ? static_cast<e3dBody *>(static_cast<e3dObject *>(header)) : nullptr;
}
GE_ENGINE_RECORDS inline e3dController *ge_NodeOfHeader(e3dNamedObject *header) {
    return header ? static_cast<e3dController *>(static_cast<e3dObject *>(header)) : nullptr;
}
GE_ENGINE_RECORDS inline e3dMesh *ge_MeshOfHeader(e3dNamedObject *header) {
    return header ? static_cast<e3dMesh *>(static_cast<e3dObject *>(header)) : nullptr;
}
GE_ENGINE_RECORDS inline e3dCamera *ge_CameraOfHeader(e3dNamedObject *header) {
    return header ? static_cast<e3dCamera *>(static_cast<e3dObject *>(header)) : nullptr;
}
// A set value of kind body or mesh is the object itself.
GE_ENGINE_RECORDS inline e3dBody *ge_BodyOfValue(std::uintptr_t value) {
    return reinterpret_cast<e3dBody *>(value);
}
GE_ENGINE_RECORDS inline std::uintptr_t ge_ValueOfBody(e3dBody *body) {
    return reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(body));
}
GE_ENGINE_RECORDS inline std::uintptr_t ge_ValueOfMesh(e3dMesh *mesh) {
    return reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(mesh));
}

// The objects a node controls, by its kind (null when the node is of another kind).
GE_ENGINE_RECORDS inline e3dMesh *ge_NodeMesh(e3dController *node) {
    if (!node || (node->nodeKind != e3dTAG_MESH && node->nodeKind != e3dTAG_PIVOT))
        return nullptr;
    return static_cast<e3dMesh *>(node->object);
}
GE_ENGINE_RECORDS inline e3dCamera *ge_NodeCamera(e3dController *node) {
    return node && node->nodeKind == e3dTAG_CAMERA ? static_cast<e3dCamera *>(node->object)
                                                   : nullptr;
}
GE_ENGINE_RECORDS inline e3dLight *ge_NodeLight(e3dController *node) {
    return node && node->nodeKind == e3dTAG_LIGHT ? static_cast<e3dLight *>(node->object) : nullptr;
}

// The flesh mesh of a bone mesh (from its bone record), or null.
e3dMesh *ge_FleshOfBone(e3dMesh *mesh);
