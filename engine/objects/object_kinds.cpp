// What the engine does to free an object of each kind. The kinds of the objects folder are
// known here; the plain records of later parts (particle systems, sensor sets) add their
// operations when their first record is made.

#include "engine/objects/object_kinds.h"

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/objects/light.h"

#include <atomic>
#include <set>
#include <string>
#include <utility>

namespace {

// The record kinds added so far, by slot: read without a lock, each written once.
std::atomic<const e3dRecordKind *> recordKinds[2];

int RecordSlot(std::uint32_t kind) {
    return kind == e3dTAG_PARTICLES ? 0 : (kind == e3dTAG_SENSOR_SET ? 1 : -1);
}

// The operations of the node's kind when the node is a live record of it, else null.
const e3dRecordKind *LiveRecordKind(const e3dNamedObject *node) {
    int slot = RecordSlot(node->kind);
    const e3dRecordKind *kind = slot < 0 ? nullptr
                                         : recordKinds[slot].load(std::memory_order_acquire);
    return kind && kind->isLive(node) ? kind : nullptr;
}

// Runs the object's own release operation when it is of class T.
template <class T> void ReleaseAs(e3dNamedObject *node, void (T::*release)()) {
    if (auto *object = dynamic_cast<T *>(e3dObject_FromHeader(node)))
        (object->*release)();
}

} // namespace

void e3dObject_AddRecordKind(std::uint32_t kind, const e3dRecordKind *operations) {
    int slot = RecordSlot(kind);
    if (slot >= 0)
        recordKinds[slot].store(operations, std::memory_order_release);
}

void e3dObject_WarnNoOperation(const char *what, std::uint32_t kind) {
    static std::set<std::pair<std::uint32_t, std::string>> seen;
    if (seen.emplace(kind, what).second)
        osi_WarningLog("e3dObject: no %s operation for kind %08x", what, kind);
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
        ReleaseAs(node, &e3dMaterial::Destroy);
        return;
    case e3dTAG_TEXTURE:
        // Pixmaps share the tag; only texture records have this release.
        ReleaseAs(node, &e3dTexture::Release);
        return;
    case e3dTAG_MESH:
        ReleaseAs(node, &e3dMesh::Release);
        return;
    case e3dTAG_LIGHT:
        // A light frees its user data and properties when it is destroyed.
        return;
    case e3dTAG_PARTICLES:
    case e3dTAG_SENSOR_SET:
        // A kind none of whose records was made yet has no live record to release.
        if (const e3dRecordKind *operations = LiveRecordKind(node))
            operations->release(node);
        return;
    default:
        e3dObject_WarnNoOperation("release", node->kind);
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
    if (const e3dRecordKind *operations = LiveRecordKind(node)) {
        operations->destroy(node);
        return;
    }
    e3dObject_WarnNoOperation("destroy", node->kind);
}
