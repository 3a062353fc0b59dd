// Body cloning and the object copies it makes.

#include "engine/bodies/body_clone.h"

#include "base/core/osi_log.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/body_local.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/sensor.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/parser.h"
#include "engine/objects/camera.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

e3dCloneHooksT e3dCloneHooks = {};

namespace {

// The prefix of the clone running, for the nodes' object copies (the nodes pass only the new
// name).
const char *g_clonePrefix = nullptr;

// The prefixed form of a name, in a buffer of its own.
struct PrefixedName {
    char text[E3D_NAME_SIZE];
    PrefixedName(const char *name, const char *prefix) {
        e3dName_Set(text, e3dSwapNamePrefix(name, prefix));
    }
};

template <class T> T *CopyArray(const T *source, std::int64_t count) {
    if (!source || count <= 0)
        return nullptr;
    T *out = static_cast<T *>(std::malloc(sizeof(T) * std::size_t(count)));
    if (out)
        std::memcpy(out, source, sizeof(T) * std::size_t(count));
    return out;
}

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
    std::int64_t slots = e3dMesh_VertexSlots(source);
    copy->passBuffers[0] = copy->passBuffers[1] = copy->passBuffers[2] = copy->currentBuffer = nullptr;
    copy->lightColours = copy->baseColours = nullptr;
    if (source->passBuffers[0] && slots > 0) {
        auto *block = static_cast<e3dTransformedVertex *>(
            std::calloc(std::size_t(slots) * E3D_MESH_PASSES, sizeof(e3dTransformedVertex)));
        if (!block)
            return false;
        for (int p = 0; p < E3D_MESH_PASSES; ++p)
            copy->passBuffers[p] = block + p * slots;
        copy->currentBuffer = copy->passBuffers[copy->pass >= 0 && copy->pass < E3D_MESH_PASSES ? copy->pass : 0];
    }
    std::int64_t normals = std::int64_t(source->normalCount) + E3D_BOX_VERTICES;
    if (source->lightColours && !(copy->lightColours = CopyArray(source->lightColours, normals)))
        return false;
    if (source->baseColours && !(copy->baseColours = CopyArray(source->baseColours, normals)))
        return false;
    if (source->flags & e3dMESH_FLESH) {
        copy->vertices = nullptr;
        copy->normals = nullptr;
        e3dFlesh *flesh = e3dFlesh_Attach(copy);
        if (!flesh)
            return false;
        if (source->vertices && !(copy->vertices = CopyArray(source->vertices, slots)))
            return false;
        if (source->normals) {
            if (!(copy->normals = CopyArray(source->normals, normals)))
                return false;
            std::free(flesh->normalCopy);
            const e3dFlesh *from = e3dMesh_Flesh(source);
            flesh->normalCopy = from && from->normalCopy ? CopyArray(from->normalCopy, normals)
                                                         : CopyArray(source->normals, normals);
            if (!flesh->normalCopy)
                return false;
        }
    } else if (const e3dSprite *sprite = e3dMesh_Sprite(source)) {
        e3dSprite saved = *sprite;
        e3dSprite *record = e3dSprite_Attach(copy);
        if (!record)
            return false;
        *record = saved;
        record->mesh = copy;
    } else if (source->state & e3dMESHSTATE_SENSOR) {
        // A copy without a sensor record is no sensor.
        bool record = source->kindRecord != nullptr;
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
    if (!from)
        return true;
    bone->weights = from->weights;
    bone->weightCount = from->weightCount;
    // Before linking the record's name is its flesh's.
    e3dMesh *sourceFlesh = from->fleshMesh ? from->fleshMesh : e3dMesh_Known(scene->FindMesh(from->name));
    PrefixedName fleshName(sourceFlesh ? sourceFlesh->name : from->name, prefix);
    if (!scene->FindMesh(fleshName.text) && sourceFlesh) {
        if (e3dMesh *fleshCopy = e3dMesh_Clone(scene, sourceFlesh, fleshName.text, prefix))
            e3dObjectList_Append(&scene->meshes, fleshCopy);
    }
    e3dMesh *flesh = e3dMesh_Known(scene->FindMesh(fleshName.text));
    e3dFlesh *record = e3dMesh_Flesh(flesh);
    if (!record) {
        osi_ErrorLog("IMPOSSIBILE! Can't find Flesh mesh %s cloning %s", fleshName.text, source->name);
        return false;
    }
    e3dName_Set(bone->name, fleshName.text);
    bone->fleshMesh = flesh;
    e3dObjectList_Append(&record->bones, bone);
    return true;
}

} // namespace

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
    copy->state |= e3dMESHSTATE_SHARED;
    copy->flags |= e3dMESH_PREPARED | e3dMESH_NORMALS_STALE;
    bool ok = (source->flags & e3dMESH_BONE) ? CloneBone(scene, copy, source, prefix)
                                             : OwnArrays(copy, source);
    if (!ok) {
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
        e3dObject *made = scene->currentRI ? scene->currentRI->NewCamera() : nullptr;
        copy = made ? static_cast<e3dCamera *>(made) : new (std::nothrow) e3dCamera;
        if (!copy)
            return nullptr;
        e3dName_Set(copy->name, newName);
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
    e3dCamera_CopyFields(&copy->view, &source->view);
    copy->excludedMeshes.Copy(source->excludedMeshes);
    copy->terms = source->terms;
    copy->flags |= e3dLIGHT_COPY;
    return copy;
}

namespace {

// CopyFields: the new body, unlinked, sharing the source's animations and sequences.
e3dBody *CopyFields(e3dScene *scene, e3dBody *source, const char *newName) {
    e3dBody *body = e3dScene_NewBody(scene, newName);
    if (!body)
        return nullptr;
    e3dObjectList_Unlink(&scene->bodies, body);
    body->flags = source->flags | e3dBODY_SHARES_ANIMATIONS;
    // The records are shared; the lookup tables (the lists' index arrays) are the clone's own,
    // since each body frees its own.
    body->animations = source->animations;
    body->animations.index = CopyArray(source->animations.index, source->animations.capacity);
    body->animations.capacity = body->animations.index ? source->animations.capacity : 0;
    body->animationTable = source->animationTable ? body->animations.index : nullptr;
    body->sequences = source->sequences;
    body->sequences.index = CopyArray(source->sequences.index, source->sequences.capacity);
    body->sequences.capacity = body->sequences.index ? source->sequences.capacity : 0;
    body->sequenceTable = source->sequenceTable ? body->sequences.index : nullptr;
    body->position = source->position;
    body->lastRootPosition = source->lastRootPosition;
    body->rootStartPosition = source->rootStartPosition;
    body->orientation = source->orientation;
    return body;
}

// New nodes under the prefix. 1, or 0 after the fatal-error path.
std::int32_t CloneHierarchy(e3dScene *scene, e3dBody *source, const char *prefix, e3dBody *body) {
    for (e3dNamedObject *n = source->nodes.head; n; n = n->next) {
        e3dController *from = static_cast<e3dController *>(e3dObject_FromHeader(n));
        bool pivot = from->nodeKind == e3dTAG_PIVOT;
        e3dVector point{0, 0, 0}, offset{0, 0, 0};
        if (pivot) {
            if (const e3dMesh *object = static_cast<const e3dMesh *>(from->object)) {
                point = object->pivot;
                object->position.Sub(offset, point);
            }
        }
        PrefixedName nodeName(from->name, prefix);
        PrefixedName fatherName(from->father ? from->father->name : "NULL", prefix);
        e3dController *node = body->LinkObject(scene, pivot, point, offset, nodeName.text,
                                               from->father ? fatherName.text : "NULL");
        if (!node) {
            osi_FatalError("Error Cloning body %s hierarchy, object %s from %s ", source->name,
                           nodeName.text, from->name);
            return 0;
        }
        node->flags = from->flags;
        node->positionOffset = from->positionOffset;
        node->orientationOffset = from->orientationOffset;
        from->CopyKeysTo(node);
        // A bone copy's flesh copy is animated by the new body.
        if (e3dBone *bone = e3dMesh_Bone(e3dMesh_Known(node->object)))
            if (e3dFlesh *flesh = e3dMesh_Flesh(bone->fleshMesh))
                if (!flesh->body || flesh->body == source)
                    flesh->body = body;
    }
    return 1;
}

void FreeBody(e3dBody *body) { delete body; }

} // namespace

e3dBody *e3dBody_Clone(e3dScene *scene, e3dBody *source, const char *newName, const char *prefix,
                       bool *complete) {
    if (complete)
        *complete = false;
    if (!scene || !source || !newName)
        return nullptr;
    if (!prefix)
        prefix = "";
    e3dBody *body = CopyFields(scene, source, newName);
    if (!body)
        return nullptr;
    const char *outer = g_clonePrefix;
    g_clonePrefix = prefix;
    for (e3dNamedObject *n = source->nodes.head; n; n = n->next) {
        e3dController *node = static_cast<e3dController *>(e3dObject_FromHeader(n));
        if (node->nodeKind != e3dTAG_PIVOT)
            node->CloneObject(scene, prefix);
    }
    g_clonePrefix = outer;
    scene->RebuildMeshSets();
    if (!CloneHierarchy(scene, source, prefix, body)) {
        FreeBody(body);
        return nullptr;
    }
    body->sensorSets.Reset();
    if (source->sensorSets.count > 0) {
        if (!e3dCloneHooks.cloneSensorSets) {
            osi_ErrorLog("e3d: clone %s: the sensor sets of %s are not copied", body->name,
                         source->name);
        } else if (!e3dCloneHooks.cloneSensorSets(scene, source, body, prefix)) {
            return body;
        }
    }
    e3dObjectList_Append(&scene->bodies, body);
    scene->RebuildBodySet();
    if (e3dSceneHooks.setsChanged)
        e3dSceneHooks.setsChanged(scene);
    if (complete)
        *complete = true;
    return body;
}

e3dBody *e3dBody_CloneIntoScene(e3dScene *scene, e3dBody *source, const char *newName,
                                const char *prefix) {
    bool complete = false;
    e3dBody *body = e3dBody_Clone(scene, source, newName, prefix, &complete);
    if (body && !complete) {
        e3dObjectList_Append(&scene->bodies, body);
        scene->RebuildBodySet();
    }
    return body;
}

std::int32_t e3dBodyClone_Object(e3dScene *scene, std::uint32_t nodeKind, void *object,
                                 const char *newName) {
    const char *prefix = g_clonePrefix ? g_clonePrefix : "";
    switch (nodeKind) {
    case e3dTAG_MESH: {
        e3dMesh *copy = e3dMesh_Clone(scene, e3dMesh_Known(object), newName, prefix);
        if (!copy)
            return 0;
        e3dObjectList_Append(&scene->meshes, copy);
        return 1;
    }
    case e3dTAG_CAMERA: {
        e3dObject *camera = static_cast<e3dObject *>(object);
        e3dCamera *source = e3dObject_IsLive(camera) ? dynamic_cast<e3dCamera *>(camera) : nullptr;
        e3dCamera *copy = source ? e3dCamera_Clone(scene, source, newName) : nullptr;
        if (!copy)
            return 0;
        e3dObjectList_Append(&scene->cameras, copy);
        return 1;
    }
    case e3dTAG_LIGHT: {
        e3dNamedObject *header = static_cast<e3dNamedObject *>(object);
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

namespace {

// The source's sensor sets, copied one by one into the clone's set.
bool CloneSensorSets(e3dScene *scene, e3dBody *source, e3dBody *clone, const char *prefix) {
    clone->sensorSets.Reserve(source->sensorSets.count);
    clone->sensorSets.Reset();
    for (e3dSetNode *n = source->sensorSets.head; n; n = n->next) {
        if (!e3dSensorSet_IsLive(reinterpret_cast<const void *>(n->value)))
            continue;
        const auto *from = reinterpret_cast<const SensorSet *>(n->value);
        const char *missing = nullptr;
        SensorSet *copy = e3dSensorSet_Copy(scene, from, clone, prefix, &missing);
        if (!copy) {
            if (!missing) {
                osi_ErrorLog("e3d: clone %s: no memory for the sensor set %s", clone->name, from->name);
                return false;
            }
            char wanted[E3D_NAME_SIZE * 3];
            std::snprintf(wanted, sizeof wanted, "%s", missing);
            const char *sensor = "";
            for (e3dSetNode *m = from->sensors.head; m; m = m->next) {
                const char *name = e3dObject_NameOfValue(m->value, e3dTAG_MESH);
                if (name && !scene->FindMesh(PrefixedName(name, prefix).text)) {
                    sensor = name;
                    break;
                }
            }
            osi_ShowMessage("Errore Cloning %s : Sensor %s non trovato per %s", clone->name, wanted, sensor);
            return false;
        }
        clone->sensorSets.Add(reinterpret_cast<std::uintptr_t>(copy));
    }
    return true;
}

bool CloneSensorRecord(e3dMesh *source, e3dMesh *copy) {
    e3dSensor *record = e3dSensor_Copy(e3dSensor_Of(source), copy);
    if (!record)
        return false;
    copy->kindRecord = record;
    return true;
}

} // namespace

void e3dBodyClone_Install() {
    if (!e3dCloneHooks.cloneSensorSets)
        e3dCloneHooks.cloneSensorSets = CloneSensorSets;
    if (!e3dCloneHooks.cloneSensorRecord)
        e3dCloneHooks.cloneSensorRecord = CloneSensorRecord;
    e3dParserHooks.cloneBody = [](e3dScene *scene, const char *source, const char *newName,
                                  const char *prefix) {
        e3dBody *body = dynamic_cast<e3dBody *>(scene->FindBody(source));
        if (body)
            e3dBody_CloneIntoScene(scene, body, newName, prefix);
    };
}

const char *e3dBody_CloneName(const char *bodyName, const char *newName, const char *prefix) {
    static char buffer[E3D_NAME_SIZE];
    if (newName) {
        std::snprintf(buffer, sizeof buffer, "%s", newName);
        return buffer;
    }
    if (!bodyName)
        return nullptr;
    std::snprintf(buffer, sizeof buffer, "%s%s", prefix ? prefix : "",
                  e3dNameAfterUnderscore(bodyName));
    return buffer;
}

e3dWord e3dBody_CloneOperation(const e3dWord *a) {
    e3dScene *scene = e3dScene_Known(e3dWord_Ptr<void>(a[9]));
    e3dObject *object = e3dWord_Ptr<e3dObject>(a[10]);
    e3dBody *source = scene && e3dObject_IsLive(object) ? dynamic_cast<e3dBody *>(object) : nullptr;
    if (!source || !e3dObjectList_Contains(&scene->bodies, source)) {
        osi_ErrorLog("e3d: clone: no such body in the scene");
        return 0;
    }
    const char *prefix = e3dWord_Ptr<const char>(a[14]);
    char name[E3D_NAME_SIZE];
    e3dName_Set(name, e3dBody_CloneName(source->name, e3dWord_Ptr<const char>(a[13]), prefix));
    if (!name[0])
        return 0;
    return e3dWord_FromPtr(static_cast<e3dObject *>(e3dBody_CloneIntoScene(scene, source, name, prefix)));
}
