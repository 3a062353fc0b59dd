// The kind records of meshes: bones, flesh and sprites, made, found and freed here, whatever
// the mesh's flags say.

#include "engine/objects/mesh_kinds.h"

#include "engine/core/object_list.h"
#include "engine/objects/mesh.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

// The kind of every record made here, by address. A mesh's flags come from files and the
// game, and its kind record may be another part's (a sensor's), so the flags alone never
// decide how a record is read or freed. The render thread of process mode reads it too.
std::mutex g_recordsLock;
std::unordered_map<const void *, std::uint32_t> g_records;

std::uint32_t RecordKind(const void *record) {
    if (!record)
        return 0;
    std::lock_guard<std::mutex> hold(g_recordsLock);
    auto found = g_records.find(record);
    return found == g_records.end() ? 0 : found->second;
}

template <class T> T *RecordOf(const e3dMesh *mesh, std::uint32_t kind) {
    return mesh && (mesh->flags & kind) && RecordKind(mesh->kindRecord) == kind
               ? static_cast<T *>(mesh->kindRecord)
               : nullptr;
}

template <class T> T *NewRecord(e3dMesh *mesh, std::uint32_t flag) {
    if (!mesh)
        return nullptr;
    T *record = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!record)
        return nullptr;
    {
        std::lock_guard<std::mutex> hold(g_recordsLock);
        g_records[record] = flag;
    }
    e3dMesh_FreeKindRecord(mesh);
    mesh->flags &= ~std::uint32_t(e3dMESH_BONE | e3dMESH_FLESH | e3dMESH_SPRITE);
    mesh->flags |= flag;
    // The record it replaces may have been a sensor's; this one is not.
    mesh->state &= ~std::uint32_t(e3dMESHSTATE_SENSOR);
    mesh->kindRecord = record;
    return record;
}

} // namespace

e3dBone *e3dBone_Attach(e3dMesh *mesh, const char *fleshName) {
    e3dBone *bone = NewRecord<e3dBone>(mesh, e3dMESH_BONE);
    if (!bone)
        return nullptr;
    e3dName_Set(bone->name, fleshName);
    bone->boneMesh = mesh;
    return bone;
}

e3dFlesh *e3dFlesh_Attach(e3dMesh *mesh) {
    e3dFlesh *flesh = NewRecord<e3dFlesh>(mesh, e3dMESH_FLESH);
    if (!flesh)
        return nullptr;
    flesh->fleshMesh = mesh;
    if (mesh->normals && mesh->normalCount >= 0) {
        flesh->normalCopy = static_cast<e3dVector *>(
            std::calloc(std::size_t(mesh->normalCount) + E3D_BOX_VERTICES, sizeof(e3dVector)));
        if (!flesh->normalCopy) {
            e3dMesh_FreeKindRecord(mesh);
            mesh->flags &= ~std::uint32_t(e3dMESH_FLESH);
            return nullptr;
        }
    }
    return flesh;
}

e3dSprite *e3dSprite_Attach(e3dMesh *mesh) {
    e3dSprite *sprite = NewRecord<e3dSprite>(mesh, e3dMESH_SPRITE);
    if (!sprite)
        return nullptr;
    sprite->size[0] = sprite->size[1] = 100.0f;
    sprite->aspect[0] = sprite->aspect[1] = sprite->aspect[2] = 1.0f;
    return sprite;
}

std::uint32_t e3dMesh_KindRecordKind(const e3dMesh *mesh) {
    return mesh ? RecordKind(mesh->kindRecord) : 0;
}

e3dBone *e3dMesh_Bone(const e3dMesh *mesh) { return RecordOf<e3dBone>(mesh, e3dMESH_BONE); }

e3dFlesh *e3dMesh_Flesh(const e3dMesh *mesh) { return RecordOf<e3dFlesh>(mesh, e3dMESH_FLESH); }

e3dSprite *e3dMesh_Sprite(const e3dMesh *mesh) { return RecordOf<e3dSprite>(mesh, e3dMESH_SPRITE); }

void e3dMesh_FreeKindRecord(e3dMesh *mesh) {
    if (!mesh || !mesh->kindRecord)
        return;
    std::uint32_t kind = RecordKind(mesh->kindRecord);
    if (kind) {
        std::lock_guard<std::mutex> hold(g_recordsLock);
        g_records.erase(mesh->kindRecord);
    }
    if (kind == e3dMESH_BONE) {
        e3dBone *bone = static_cast<e3dBone *>(mesh->kindRecord);
        // Out of its flesh's list first, so the flesh never holds a freed bone.
        e3dMesh *fleshMesh = bone->fleshMesh;
        if (fleshMesh && e3dMesh_Known(fleshMesh) &&
            RecordKind(fleshMesh->kindRecord) == e3dMESH_FLESH)
            e3dObjectList_Unlink(&static_cast<e3dFlesh *>(fleshMesh->kindRecord)->bones, bone);
        bone->Release();
    } else if (kind == e3dMESH_FLESH) {
        e3dFlesh *flesh = static_cast<e3dFlesh *>(mesh->kindRecord);
        // Bones still linked forget their flesh.
        for (e3dNamedObject *n = flesh->bones.head; n;) {
            e3dNamedObject *next = n->next;
            static_cast<e3dBone *>(n)->fleshMesh = nullptr;
            n->prev = n->next = nullptr;
            n = next;
        }
        e3dObjectList_Forget(&flesh->bones);
        std::free(flesh->normalCopy);
    }
    std::free(mesh->kindRecord);
    mesh->kindRecord = nullptr;
}
