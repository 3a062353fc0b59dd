// Body cloning: the new body sharing the source's records, its nodes under the prefix, its
// sensor sets, the clone operation and the CloneBody word. The nodes' object copies are in
// object_clone.cpp.

#include "engine/bodies/body_clone.h"

#include "base/core/osi_log.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/clone_local.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/sensor.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/parser.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/update.h"

#include <cstdio>

namespace {

// CopyFields: the new body, unlinked, sharing the source's animations and sequences.
e3dBody *CopyFields(e3dScene *scene, e3dBody *source, const char *newName) {
    e3dBody *body = e3dScene_NewBody(scene, newName);
    if (!body)
        return nullptr;
    // NewBody has already put the body in the scene's list. It is taken out so that a half-built
    // clone cannot be reached from there; e3dBody_Clone appends it again once the rest is copied.
    e3dObjectList_Unlink(&scene->bodies, body);
    body->flags = source->flags | e3dBODY_SHARES_ANIMATIONS;
    // The records are shared; the lookup tables (the lists' index arrays) are the clone's own,
    // since each body frees its own.
    body->animations = source->animations;
    // The struct copy above also took over the source's index pointer, so it is replaced here
    // before both bodies can hold the same block. A failed copy leaves a null index, and the
    // capacity then becomes 0 so that the two agree.
    body->animations.index = e3dCopyArray(source->animations.index, source->animations.capacity);
    body->animations.capacity = body->animations.index ? source->animations.capacity : 0;
    // The table is the clone's own index block under a second name, not a further allocation. It
    // stays null when the source had none.
    body->animationTable = source->animationTable ? body->animations.index : nullptr;
    body->sequences = source->sequences;
    body->sequences.index = e3dCopyArray(source->sequences.index, source->sequences.capacity);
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
            // A pivot is placed at point plus offset (e3dController_NewPivot), so the offset is
            // position minus pivot: a position of 10 and a pivot of 4 give 6, and 4 + 6 restores
            // 10. Without an object both stay zero.
            if (const e3dMesh *object = static_cast<const e3dMesh *>(from->object)) {
                point = object->pivot;
                object->position.Sub(offset, point);
            }
        }
        e3dPrefixedName nodeName(from->name, prefix);
        // A root has no father to take a name from, so "NULL" fills in while this buffer is built.
        // The call below then passes the plain "NULL", not its prefixed form.
        e3dPrefixedName fatherName(from->father ? from->father->name : "NULL", prefix);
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
    // Objects are copied for all nodes before any new node is made, because CloneHierarchy links
    // each node by its prefixed name. Pivots are left out since their object is made together with
    // the node.
    for (e3dNamedObject *n = source->nodes.head; n; n = n->next) {
        e3dController *node = static_cast<e3dController *>(e3dObject_FromHeader(n));
        // The result is ignored on purpose of the name rule: 0 also comes back when an object with
        // the prefixed name already exists, and that does not stop the clone.
        if (node->nodeKind != e3dTAG_PIVOT)
            node->CloneObject(scene, prefix);
    }
    scene->RebuildMeshSets();
    if (!CloneHierarchy(scene, source, prefix, body)) {
        FreeBody(body);
        return nullptr;
    }
    body->sensorSets.Reset();
    if (source->sensorSets.count > 0) {
        // A missing hook is only logged, so control falls through and the clone still counts as
        // complete. A hook that fails returns the body unlinked, with *complete still false.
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
    // A complete clone is already in the list, and a second append would link the same body twice.
    if (body && !complete) {
        e3dObjectList_Append(&scene->bodies, body);
        scene->RebuildBodySet();
    }
    return body;
}

namespace {

// The source's sensor sets, copied one by one into the clone's set.
bool CloneSensorSets(e3dScene *scene, e3dBody *source, e3dBody *clone, const char *prefix) {
    clone->sensorSets.Reserve(source->sensorSets.count);
    clone->sensorSets.Reset();
    for (e3dSetNode *n = source->sensorSets.head; n; n = n->next) {
        // A set that is no longer live is passed over and does not count as a failure.
        if (!e3dSensorSet_IsLive(reinterpret_cast<const void *>(n->value)))
            continue;
        const auto *from = reinterpret_cast<const SensorSet *>(n->value);
        const char *missing = nullptr;
        SensorSet *copy = e3dSensorSet_Copy(scene, from, clone, prefix, &missing);
        if (!copy) {
            // A null missing after a failed copy means memory ran out; otherwise it names what was
            // not found. Either way the sets copied earlier stay in the clone.
            if (!missing) {
                osi_ErrorLog("e3d: clone %s: no memory for the sensor set %s", clone->name,
                             from->name);
                return false;
            }
            char wanted[E3D_NAME_SIZE * 3];
            std::snprintf(wanted, sizeof wanted, "%s", missing);
            const char *sensor = "";
            // The message names the first sensor of the source set whose prefixed mesh is not in
            // the scene, or an empty name when each one is found.
            for (e3dSetNode *m = from->sensors.head; m; m = m->next) {
                const char *name = e3dObject_NameOfValue(m->value, e3dTAG_MESH);
                if (name && !scene->FindMesh(e3dPrefixedName(name, prefix).text)) {
                    sensor = name;
                    break;
                }
            }
            osi_ShowMessage("Errore Cloning %s : Sensor %s non trovato per %s", clone->name, wanted,
                            sensor);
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
    // Only empty hooks are filled, so a replacement set earlier survives this call. The parser
    // hook below is overwritten each time.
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
    // With the prefix "bb_" a body called "aa_hero" gives "bb_hero". A result longer than the
    // buffer is cut, and the next call overwrites it.
    std::snprintf(buffer, sizeof buffer, "%s%s", prefix ? prefix : "",
                  e3dNameAfterUnderscore(bodyName));
    return buffer;
}

e3dWord e3dBody_CloneOperation(const e3dWord *a) {
    e3dScene *scene = e3dScene_Known(e3dWord_Ptr<void>(a[9]));
    e3dObject *object = e3dWord_Ptr<e3dObject>(a[10]);
    // The liveness test comes before the dynamic_cast, which reads the object's type and is
    // undefined on freed memory.
    e3dBody *source = scene && e3dObject_IsLive(object) ? dynamic_cast<e3dBody *>(object) : nullptr;
    if (!source || !e3dObjectList_Contains(&scene->bodies, source)) {
        osi_ErrorLog("e3d: clone: no such body in the scene");
        return 0;
    }
    const char *prefix = e3dWord_Ptr<const char>(a[14]);
    char name[E3D_NAME_SIZE];
    // The name is copied out of the static buffer before cloning starts, so later calls cannot
    // change it.
    e3dName_Set(name, e3dBody_CloneName(source->name, e3dWord_Ptr<const char>(a[13]), prefix));
    if (!name[0])
        return 0;
    // The cast to e3dObject makes the word hold the same base address that a[10] is read as.
    return e3dWord_FromPtr(
        static_cast<e3dObject *>(e3dBody_CloneIntoScene(scene, source, name, prefix)));
}
