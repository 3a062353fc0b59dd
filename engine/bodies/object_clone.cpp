// The object copies of a body clone: meshes with their bone, flesh, sprite and sensor
// records, cameras and lights, each sharing the bulky data with its source.

#include "base/core/osi_log.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body_clone.h"
#include "engine/bodies/body_local.h"
#include "engine/bodies/clone_local.h"
#include "engine/core/object_list.h"
#include "engine/objects/camera.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/ri.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Copies single scene objects for a body clone and adds each copy to the scene's list for its
// kind. e3dBodyClone_Object checks the source, picks the copier by node kind and appends the
// result; the copiers themselves never append what they return. A mesh copy begins by aliasing the
// source's pointers, after which OwnArrays gives an ordinary mesh the arrays it must not share, or
// CloneBone ties a bone to its flesh. Bones find their flesh by name in the scene, so cloning a
// bone can first clone and append the flesh mesh.
e3dCloneHooksT e3dCloneHooks = {};

namespace {

// Every field from the flags up to the kind record.
void CopyMeshFields(e3dMesh *to, const e3dMesh *from) {
    to->flags = from->flags;
    to->materialFlags = from->materialFlags;
    to->nameCode = from->nameCode;
    to->state = from->state;
    std::memcpy(to->passFlags, from->passFlags, sizeof to->passFlags);
    to->pass = from->pass;
    to->transformed = from->transformed;
    std::memcpy(to->subPrefix, from->subPrefix, sizeof to->subPrefix);
    to->bodyNode = from->bodyNode;
    to->vertexCount = from->vertexCount;
    to->faceCount = from->faceCount;
    to->normalCount = from->normalCount;
    // Pointers are copied, not the arrays behind them. From here on both meshes use the same data,
    // except where OwnArrays later replaces a pointer.
    to->vertices = from->vertices;
    to->normals = from->normals;
    to->pickNormals = from->pickNormals;
    to->normalRecords = from->normalRecords;
    to->runLengths = from->runLengths;
    to->faces = from->faces;
    to->spare = from->spare;
    to->normalIndices = from->normalIndices;
    to->cornerUV = from->cornerUV;
    to->sortItems = from->sortItems;
    to->faceClip = from->faceClip;
    to->groupCount = from->groupCount;
    to->groups = from->groups;
    std::memcpy(to->passBuffers, from->passBuffers, sizeof to->passBuffers);
    to->currentBuffer = from->currentBuffer;
    to->lightColours = from->lightColours;
    to->baseColours = from->baseColours;
    to->mainMatrix = from->mainMatrix;
    to->position = from->position;
    to->scale = from->scale;
    to->pivot = from->pivot;
    to->extra = from->extra;
    to->boxCentre = from->boxCentre;
    to->centre = from->centre;
    to->radius = from->radius;
    to->radiusSquared = from->radiusSquared;
    std::memcpy(to->largestDepth, from->largestDepth, sizeof to->largestDepth);
    std::memcpy(to->smallestDepth, from->smallestDepth, sizeof to->smallestDepth);
    std::memcpy(to->middleDepth, from->middleDepth, sizeof to->middleDepth);
    to->viewMatrix = from->viewMatrix;
    to->viewTranslation = from->viewTranslation;
    to->normalMatrix = from->normalMatrix;
    to->screenMin = from->screenMin;
    to->screenMax = from->screenMax;
}

// The arrays a copy owns: transformed buffers and colours; a flesh copy also its positions,
// normals and flesh record. False without memory.
bool OwnArrays(e3dMesh *copy, const e3dMesh *source) {
    // Length of one pass's buffer, and also the number of positions a flesh copy duplicates.
    std::int64_t slots = e3dMesh_VertexSlots(source);
    // The aliases are dropped before the first allocation, so an early failure leaves the copy
    // without pointers to the source's buffers, and an array the source lacks stays null.
    copy->passBuffers[0] = copy->passBuffers[1] = copy->passBuffers[2] = copy->currentBuffer =
        nullptr;
    copy->lightColours = copy->baseColours = nullptr;
    if (source->passBuffers[0] && slots > 0) {
        // One zeroed block serves every pass: with 100 slots, pass 1 starts at element 100. Only
        // passBuffers[0] is the start of the allocation, so it alone may be freed. The transformed
        // vertices themselves are not copied.
        auto *block = static_cast<e3dTransformedVertex *>(
            std::calloc(std::size_t(slots) * E3D_MESH_PASSES, sizeof(e3dTransformedVertex)));
        if (!block)
            return false;
        for (int p = 0; p < E3D_MESH_PASSES; ++p)
            copy->passBuffers[p] = block + p * slots;
        // The pass number came from the source; one outside the array falls back to the first
        // buffer.
        copy->currentBuffer =
            copy->passBuffers[copy->pass >= 0 && copy->pass < E3D_MESH_PASSES ? copy->pass : 0];
    }
    // Normal and colour arrays hold E3D_BOX_VERTICES entries beyond normalCount. The sum is
    // widened first so that it cannot overflow an int.
    std::int64_t normals = std::int64_t(source->normalCount) + E3D_BOX_VERTICES;
    // A missing source array is no failure; only a copy that could not be made returns false.
    if (source->lightColours && !(copy->lightColours = e3dCopyArray(source->lightColours, normals)))
        return false;
    if (source->baseColours && !(copy->baseColours = e3dCopyArray(source->baseColours, normals)))
        return false;
    if (source->flags & e3dMESH_FLESH) {
        // These still alias the source, so they are cleared before anything can fail.
        copy->vertices = nullptr;
        copy->normals = nullptr;
        e3dFlesh *flesh = e3dFlesh_Attach(copy);
        if (!flesh)
            return false;
        if (source->vertices && !(copy->vertices = e3dCopyArray(source->vertices, slots)))
            return false;
        if (source->normals) {
            if (!(copy->normals = e3dCopyArray(source->normals, normals)))
                return false;
            // Attaching may already have set a normal copy, which is released before being
            // replaced. The new one comes from the source's flesh record if that has one, else
            // from its current normals.
            std::free(flesh->normalCopy);
            const e3dFlesh *from = e3dMesh_Flesh(source);
            flesh->normalCopy = from && from->normalCopy ? e3dCopyArray(from->normalCopy, normals)
                                                         : e3dCopyArray(source->normals, normals);
            if (!flesh->normalCopy)
                return false;
        }
    } else if (const e3dSprite *sprite = e3dMesh_Sprite(source)) {
        e3dSprite saved = *sprite;
        e3dSprite *record = e3dSprite_Attach(copy);
        if (!record)
            return false;
        *record = saved;
        // The whole record was just overwritten with the source's, including its link back to the
        // source mesh, so the link must be set again.
        record->mesh = copy;
    } else if (source->state & e3dMESHSTATE_SENSOR) {
        // A copy without a sensor record is no sensor.
        bool record = source->kindRecord != nullptr;
        // The hook is null until something sets it. Without a hook or a source record the copy
        // still succeeds, but loses its sensor bit; a hook that returns false fails the clone.
        if (record && e3dCloneHooks.cloneSensorRecord) {
            if (!e3dCloneHooks.cloneSensorRecord(const_cast<e3dMesh *>(source), copy))
                return false;
        } else {
            copy->state &= ~std::uint32_t(e3dMESHSTATE_SENSOR);
        }
    }
    return true;
}

// The bone copy's record, linked to the flesh copy (made here when the scene has none).
bool CloneBone(e3dScene *scene, e3dMesh *copy, const e3dMesh *source, const char *prefix) {
    const e3dBone *from = e3dMesh_Bone(source);
    copy->kindRecord = nullptr;
    e3dBone *bone = e3dBone_Attach(copy, "");
    if (!bone)
        return false;
    // A source bone without a record gives a copy with an empty, unlinked one, and that counts as
    // success.
    if (!from)
        return true;
    // The weights array is not duplicated; both bone records point to it.
    bone->weights = from->weights;
    bone->weightCount = from->weightCount;
    // Before linking the record's name is its flesh's.
    e3dMesh *sourceFlesh = from->fleshMesh ? from->fleshMesh
                                           : e3dMesh_Known(scene->FindMesh(from->name));
    e3dPrefixedName fleshName(sourceFlesh ? sourceFlesh->name : from->name, prefix);
    // Looking up the name first lets bones of one flesh share one copy: the first bone finds none,
    // makes and appends it, and the second finds that one. This works only if both are cloned with
    // the same prefix.
    if (!scene->FindMesh(fleshName.text) && sourceFlesh) {
        if (e3dMesh *fleshCopy = e3dMesh_Clone(scene, sourceFlesh, fleshName.text, prefix))
            e3dObjectList_Append(&scene->meshes, fleshCopy);
    }
    // Searched again, so that a flesh copy found earlier and one just appended take the same path.
    // A failed flesh clone ends in the error below.
    e3dMesh *flesh = e3dMesh_Known(scene->FindMesh(fleshName.text));
    e3dFlesh *record = e3dMesh_Flesh(flesh);
    if (!record) {
        osi_ErrorLog("IMPOSSIBILE! Can't find Flesh mesh %s cloning %s", fleshName.text,
                     source->name);
        return false;
    }
    e3dName_Set(bone->name, fleshName.text);
    bone->fleshMesh = flesh;
    // The bone joins the flesh's list only as the last step, so no failed clone leaves a discarded
    // bone in it.
    e3dObjectList_Append(&record->bones, bone);
    return true;
}

} // namespace

// Returns null on failure. A given destination keeps its own name, and prefix matters only for
// bones.
e3dMesh *e3dMesh_Clone(e3dScene *scene, e3dMesh *source, const char *newName, const char *prefix,
                       e3dMesh *destination) {
    if (!scene || !source || !newName)
        return nullptr;
    e3dMesh *copy = destination ? destination : e3dMesh_Create(scene, newName);
    if (!copy)
        return nullptr;
    if (!destination)
        e3dName_Set(copy->name, newName);
    CopyMeshFields(copy, source);
    // The copy's own records start empty; the source's stay the source's.
    copy->kindRecord = nullptr;
    // These bits must be set after CopyMeshFields, which overwrites both words, and before
    // OwnArrays, which may clear the sensor bit.
    copy->state |= e3dMESHSTATE_SHARED;
    copy->flags |= e3dMESH_PREPARED | e3dMESH_NORMALS_STALE;
    // The two paths exclude each other: a bone copy keeps the aliased buffer pointers, as
    // OwnArrays does not run for it.
    bool ok = (source->flags & e3dMESH_BONE) ? CloneBone(scene, copy, source, prefix)
                                             : OwnArrays(copy, source);
    if (!ok) {
        // A destination belongs to the caller, so only its kind record is released and its copied
        // fields remain. A mesh created here is deleted.
        if (destination) {
            e3dMesh_FreeKindRecord(copy);
            return nullptr;
        }
        delete copy;
        return nullptr;
    }
    return copy;
}

e3dCamera *e3dCamera_Clone(e3dScene *scene, e3dCamera *source, const char *newName,
                           e3dCamera *destination) {
    if (!scene || !source || !newName)
        return nullptr;
    e3dCamera *copy = destination;
    if (!copy) {
        // The current renderer may supply its own camera type; a plain camera is used when there
        // is no renderer or it returns null.
        e3dObject *made = scene->currentRI ? scene->currentRI->NewCamera() : nullptr;
        copy = made ? static_cast<e3dCamera *>(made) : new (std::nothrow) e3dCamera;
        if (!copy)
            return nullptr;
        e3dName_Set(copy->name, newName);
        // Name and kind are set only on a new camera; a given destination keeps its own.
        copy->kind = e3dTAG_CAMERA;
    }
    e3dCamera_CopyFields(copy, source);
    copy->flags |= e3dCAMERA_COPY;
    return copy;
}

e3dLight *e3dLight_Clone(e3dScene *scene, e3dLight *source, const char *newName,
                         e3dLight *destination) {
    if (!scene || !source || !newName)
        return nullptr;
    e3dLight *copy = destination ? destination : new (std::nothrow) e3dLight;
    if (!copy)
        return nullptr;
    if (!destination)
        e3dName_Set(copy->name, newName);
    // This replaces all the flags, so the copy mark is added at the end.
    copy->flags = source->flags;
    std::memcpy(copy->colour, source->colour, sizeof copy->colour);
    copy->multiplier = source->multiplier;
    copy->nearRange = source->nearRange;
    copy->farRange = source->farRange;
    copy->hotSpot = source->hotSpot;
    copy->fallOff = source->fallOff;
    std::memcpy(copy->factorRanges, source->factorRanges, sizeof copy->factorRanges);
    copy->lightMap = source->lightMap;
    copy->lightMapNumber = source->lightMapNumber;
    copy->exclusionCount = source->exclusionCount;
    std::memcpy(copy->exclusionCodes, source->exclusionCodes, sizeof copy->exclusionCodes);
    // A light holds a camera as its view, copied by the same helper that camera clones use.
    e3dCamera_CopyFields(&copy->view, &source->view);
    copy->excludedMeshes.Copy(source->excludedMeshes);
    copy->terms = source->terms;
    copy->flags |= e3dLIGHT_COPY;
    return copy;
}

std::int32_t e3dBodyClone_Object(e3dScene *scene, std::uint32_t nodeKind, void *object,
                                 const char *newName, const char *prefix) {
    if (!prefix)
        prefix = "";
    switch (nodeKind) {
    case e3dTAG_MESH: {
        e3dMesh *copy = e3dMesh_Clone(scene, e3dMesh_Known(object), newName, prefix);
        if (!copy)
            return 0;
        // When a bone's clone had to make its flesh, that flesh is already in the list, ahead of
        // the bone.
        e3dObjectList_Append(&scene->meshes, copy);
        return 1;
    }
    case e3dTAG_CAMERA: {
        e3dObject *camera = static_cast<e3dObject *>(object);
        // The live check comes first because dynamic_cast reads the object itself, which a stale
        // pointer would not allow.
        e3dCamera *source = e3dObject_IsLive(camera) ? dynamic_cast<e3dCamera *>(camera) : nullptr;
        e3dCamera *copy = source ? e3dCamera_Clone(scene, source, newName) : nullptr;
        if (!copy)
            return 0;
        e3dObjectList_Append(&scene->cameras, copy);
        return 1;
    }
    case e3dTAG_LIGHT: {
        e3dNamedObject *header = static_cast<e3dNamedObject *>(object);
        // The pointer is looked up among the scene's lights before it is used as one; membership
        // is what justifies the downcast below.
        if (!header || !e3dObjectList_Contains(&scene->lights, header))
            return 0;
        e3dLight *copy = e3dLight_Clone(scene, static_cast<e3dLight *>(header), newName);
        if (!copy)
            return 0;
        e3dObjectList_Append(&scene->lights, copy);
        return 1;
    }
    default:
        return 0;
    }
}
