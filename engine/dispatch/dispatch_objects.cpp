// The object table and the operations that copy, remove and delete objects by kind tag.

#include "base/core/osi_log.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/object_rows.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch_local.h"
#include "engine/objects/light.h"
#include "engine/objects/object_kinds.h"
#include "engine/render/effects.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

e3dObjectTable table;
std::vector<e3dObjectTableRow> rows;

bool IsDataKind(std::uint32_t kind) {
    return kind == e3dTAG_MATERIAL || kind == e3dTAG_CAMERA || kind == e3dTAG_LIGHT ||
           kind == e3dTAG_MESH || kind == e3dTAG_BODY;
}

// Fills rows for every object of a list, indexes from 0; returns the first row.
e3dObjectTableRow *FillRows(const e3dObjectList &list, size_t &next, std::int32_t &count) {
    e3dObjectTableRow *first = rows.data() + next;
    count = 0;
    for (e3dNamedObject *n = list.head; n && next < rows.size(); n = n->next) {
        e3dObjectTableRow &row = rows[next++];
        row = e3dObjectTableRow{};
        row.kind = n->kind;
        row.index = count++;
        row.data = e3dObject_DataBlock(n, &row.size);
        row.subKind = e3dObject_SubKind(n);
        std::memcpy(row.name, n->name, sizeof row.name);
        row.name[E3D_NAME_MAX] = '\0';
        row.object = const_cast<void *>(e3dObject_AddressOf(n));
    }
    return first;
}

// The listed object at the address with the given kind tag, or null (logged).
e3dNamedObject *KnownObjectOfKind(const void *object, std::uint32_t kind, const char *op) {
    e3dNamedObject *node = e3dScene_FindObjectAnywhere(object);
    if (!node) {
        osi_ErrorLog("%s: no engine object at %p", op, object);
        return nullptr;
    }
    if (node->kind != kind) {
        osi_ErrorLog("%s: object %s has kind %08x, not %08x", op, node->name, node->kind, kind);
        return nullptr;
    }
    return node;
}

} // namespace

e3dWord e3dDO_ObjectTable(const e3dArgs &w) {
    e3dScene *scene = w.Word(1) ? e3dScene_Known(w.Ptr<void>(1)) : e3dCurrentScene;
    if (!scene)
        return 0;
    // Materials of the current render interface join the rows once interfaces exist.
    size_t n = size_t(scene->meshes.count) + size_t(scene->cameras.count) +
               size_t(scene->lights.count) + size_t(scene->bodies.count);
    if (rows.size() < n) {
        try {
            std::vector<e3dObjectTableRow> bigger(n);
            rows.swap(bigger);
        } catch (const std::bad_alloc &) {
            osi_ErrorLog("e3dDO_OBJECT_TABLE: no memory for %zu rows", n);
            return 0;
        }
    }
    size_t next = 0;
    table = e3dObjectTable{};
    table.meshes = FillRows(scene->meshes, next, table.meshCount);
    table.bodies = FillRows(scene->bodies, next, table.bodyCount);
    table.lights = FillRows(scene->lights, next, table.lightCount);
    table.cameras = FillRows(scene->cameras, next, table.cameraCount);
    table.materials = rows.data() + next;
    table.materialCount = 0;
    table.scene = scene;
    table.effects = &e3dEffectRegistry;
    table.versionText = e3dVersionText;
    return e3dWord_FromPtr(&table);
}

namespace {

// Operations 46 and 47: the object's data block copied out to or in from the caller's buffer.
e3dWord CopyObjectData(const e3dArgs &w, int objectArg, int bufferArg, bool out, const char *op) {
    std::uint32_t kind = w.UInt(2);
    void *buffer = w.Ptr<void>(bufferArg);
    if (!buffer || !IsDataKind(kind))
        return 1;
    e3dNamedObject *node = KnownObjectOfKind(w.Ptr<void>(objectArg), kind, op);
    std::uint32_t size = 0;
    if (void *data = node ? e3dObject_DataBlock(node, &size) : nullptr)
        std::memcpy(out ? buffer : data, out ? data : buffer, size);
    return 1;
}

} // namespace

e3dWord e3dDO_GetObjectData(const e3dArgs &w) {
    return CopyObjectData(w, 4, 1, true, "e3dDO_GET_OBJECT_DATA");
}

e3dWord e3dDO_SetObjectData(const e3dArgs &w) {
    return CopyObjectData(w, 1, 4, false, "e3dDO_SET_OBJECT_DATA");
}

e3dWord e3dDO_RemoveObject(const e3dArgs &w) {
    e3dScene *scene = e3dScene_Known(w.Ptr<void>(1));
    std::uint32_t kind = w.UInt(2);
    if (!scene)
        return 1;
    if (kind == e3dTAG_PIVOT) {
        // The body's node owns the pivot: it frees it and keeps the pose in its own storage.
        if (!e3dController_FreePivot(w.Ptr<void>(4)))
            osi_ErrorLog("e3dDO_REMOVE_OBJECT: %p is no pivot of a body", w.Ptr<void>(4));
        return 1;
    }
    if (kind != e3dTAG_MESH && kind != e3dTAG_LIGHT && kind != e3dTAG_CAMERA && kind != e3dTAG_BODY)
        return 1;
    e3dNamedObject *node = e3dObjectList_FindAddress(scene->ListOfKind(kind), w.Ptr<void>(4));
    if (!node) {
        osi_ErrorLog("e3dDO_REMOVE_OBJECT: %p is not in the scene's list of kind %08x",
                     w.Ptr<void>(4), kind);
        return 1;
    }
    switch (kind) {
    case e3dTAG_MESH:
        scene->RemoveMesh(e3dObject_FromHeader(node));
        break;
    case e3dTAG_CAMERA:
        scene->RemoveCamera(e3dObject_FromHeader(node));
        break;
    case e3dTAG_BODY:
        scene->RemoveBody(e3dObject_FromHeader(node));
        break;
    default:
        scene->RemoveLight(node);
        break;
    }
    return 1;
}

e3dWord e3dDO_DeleteObject(const e3dArgs &w) {
    std::uint32_t kind = w.UInt(2);
    void *object = w.Ptr<void>(4);
    if (!object)
        return 1;
    if (kind != e3dTAG_MESH && kind != e3dTAG_LIGHT && kind != e3dTAG_CAMERA && kind != e3dTAG_BODY)
        return 1;
    // Only a live object that is in no list may go: freeing a listed one would leave its
    // list pointing at freed memory. Lights are plain records, counted on their own.
    bool live = kind == e3dTAG_LIGHT ? e3dLight_IsLive(object) : e3dObject_IsLive(object);
    if (!live || e3dScene_FindObjectAnywhere(object)) {
        osi_ErrorLog("e3dDO_DELETE_OBJECT: %p is no free-standing engine object", object);
        return 1;
    }
    e3dNamedObject *o = kind == e3dTAG_LIGHT ? static_cast<e3dNamedObject *>(object)
                                             : e3dObject_Header(static_cast<e3dObject *>(object));
    if (o->kind != kind) {
        osi_ErrorLog("e3dDO_DELETE_OBJECT: object %s has kind %08x, not %08x", o->name, o->kind,
                     kind);
        return 1;
    }
    e3dObject_Destroy(o);
    return 1;
}
