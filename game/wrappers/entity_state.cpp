// The entity's flags, visibility and state, and the links between bodies.

#include "engine/abi/mesh_kinds_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/engine_records_local.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"

namespace {

// Property groups of bits 16 to 23.
enum PropertyGroup : int32_t {
    GROUP_PICKABLE = 1,
    GROUP_LIGHT_ON = 2,
    // For both sensor groups, on clears the mesh's bit and off sets it.
    GROUP_SENSOR_A = 3,
    GROUP_SENSOR_B = 4,
    GROUP_DEPTH_CUE = 5,
    GROUP_LINEAR_FOG = 6,
};

e3dWord Word(const void *p) { return e3dWord_FromPtr(p); }

void SetBits(uint32_t &word, uint32_t bits, bool on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}

// The mesh of a mesh node (pivots have no geometry), or null.
GE_ENGINE_RECORDS e3dMesh *MeshOfNode(e3dController *node) {
    return node && node->nodeKind == e3dTAG_MESH ? static_cast<e3dMesh *>(node->object) : nullptr;
}

// The mesh whose flags a bone mesh passes on: its flesh mesh when the engine gives one.
GE_ENGINE_RECORDS e3dMesh *FleshOrSelf(e3dMesh *mesh) {
    if (mesh && (mesh->flags & e3dMESH_BONE))
        if (e3dMesh *flesh = ge_FleshOfBone(mesh))
            return flesh;
    return mesh;
}

GE_ENGINE_RECORDS void MeshFlagsOp(e3dMesh *mesh, uint32_t bits, bool on) {
    if (mesh)
        ge_Do(on ? e3dDO_MESH_SET_FLAGS : e3dDO_MESH_CLEAR_FLAGS,
              Word(static_cast<e3dObject *>(mesh)), bits);
}

// Through the operation: the mesh, and for a bone mesh its flesh mesh too.
GE_ENGINE_RECORDS void MeshAndFleshOp(e3dMesh *mesh, uint32_t bits, bool on) {
    MeshFlagsOp(mesh, bits, on);
    if (mesh && (mesh->flags & e3dMESH_BONE))
        MeshFlagsOp(ge_FleshOfBone(mesh), bits, on);
}

// Reads back what MeshAndFleshOp writes: a bone mesh with a flesh mesh counts only when both have
// the bit. The mesh must not be null.
GE_ENGINE_RECORDS bool MeshAndFleshHave(e3dMesh *mesh, uint32_t bits) {
    if (!(mesh->flags & bits))
        return false;
    if (mesh->flags & e3dMESH_BONE)
        if (e3dMesh *flesh = ge_FleshOfBone(mesh))
            return (flesh->flags & bits) != 0;
    return true;
}

} // namespace

GE_ENGINE_RECORDS e3dMesh *ge_FleshOfBone(e3dMesh *mesh) {
    // The bone flag is what says that kindRecord is an e3dBone, so it is tested before the cast.
    if (!mesh || !(mesh->flags & e3dMESH_BONE) || !mesh->kindRecord)
        return nullptr;
    return static_cast<e3dBone *>(mesh->kindRecord)->fleshMesh;
}

// Numbers from 0 to 0xFFFF are masks on the handle's own flags and work on an empty handle too.
// Others address the engine's records and need a body: bits 16 to 23 choose a group applied to the
// nodes, bits 24 to 31 a change of the body or its first node, and one number may carry both.
// 0x20000 gives group 2 and top 0, so it switches the lights; 0x1000000 gives group 0 and top 1.
GE_ENGINE_RECORDS void ge_NodeHandle::SetProperty(int32_t property, int32_t on) {
    bool set = on != 0;
    if (property >= 0 && property < 0x10000) {
        if (set)
            flags |= property;
        else
            flags &= ~property;
        // The rendered bit is mirrored in the body's enabled word, so the two change together
        // here; with no body only the handle's flag changes.
        if ((property & GE_HANDLE_RENDERED) && body)
            body->enabled = set ? 1 : 0;
        return;
    }
    if (!body)
        return;
    int32_t group = (property >> 16) & 0xFF;
    if (group) {
        for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
            e3dController *node = ge_NodeOfHeader(n);
            switch (group) {
            case GROUP_PICKABLE:
                if (e3dMesh *m = MeshOfNode(node))
                    SetBits(m->flags, e3dMESH_PICKABLE, set);
                break;
            case GROUP_LIGHT_ON:
                if (e3dLight *l = ge_NodeLight(node))
                    SetBits(l->flags, e3dLIGHT_OFF, !set);
                break;
            case GROUP_SENSOR_A:
                if (e3dMesh *m = FleshOrSelf(MeshOfNode(node)))
                    SetBits(m->flags, e3dMESH_SENSOR_A, !set);
                break;
            case GROUP_SENSOR_B:
                if (e3dMesh *m = FleshOrSelf(MeshOfNode(node)))
                    SetBits(m->flags, e3dMESH_SENSOR_B, !set);
                break;
            case GROUP_DEPTH_CUE:
                if (e3dCamera *c = ge_NodeCamera(node))
                    SetBits(c->flags, e3dCAMERA_GEOMETRIC_DCUE, set);
                break;
            case GROUP_LINEAR_FOG:
                if (e3dCamera *c = ge_NodeCamera(node))
                    SetBits(c->flags, e3dCAMERA_LINEAR_FOG, set);
                break;
            default:
                break;
            }
        }
    }
    uint32_t top = static_cast<uint32_t>(property) >> 24;
    // On means locked here: it clears the bit that SetState sets for GE_STATE_UNLOCKED.
    if (top == 1)
        SetBits(body->flags, e3dBODY_UNLOCKED, !set);
    else if (top == 2 && firstNode) {
        SetBits(firstNode->flags, e3dNODE_SET_OFFSET, set);
        // Zeroed for on and off alike, so an offset written earlier does not survive a switch.
        firstNode->positionOffset = {0, 0, 0};
    }
}

// Answers for the handle's own flags, the lights and the two camera groups; other numbers give 0.
// One node with the property is enough for 1, whereas the hidden and fake tests of TestState want
// it on every mesh and light.
GE_ENGINE_RECORDS int32_t ge_NodeHandle::TestProperty(int32_t property) {
    if (property >= 0 && property < 0x10000)
        return (flags & property) ? 1 : 0;
    if (!body)
        return 0;
    int32_t group = (property >> 16) & 0xFF;
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
        e3dController *node = ge_NodeOfHeader(n);
        if (group == GROUP_DEPTH_CUE || group == GROUP_LINEAR_FOG) {
            uint32_t bit = group == GROUP_DEPTH_CUE ? e3dCAMERA_GEOMETRIC_DCUE
                                                    : e3dCAMERA_LINEAR_FOG;
            if (e3dCamera *c = ge_NodeCamera(node))
                if (c->flags & bit)
                    return 1;
        } else if (group == GROUP_LIGHT_ON) {
            if (e3dLight *l = ge_NodeLight(node))
                if (!(l->flags & e3dLIGHT_OFF))
                    return 1;
        }
    }
    return 0;
}

// Hidden and fake go to the body's meshes and lights, relative and unlocked to the body's flags;
// GE_STATE_IN_VIEW has no effect here. Hiding sets e3dLIGHT_OFF, the bit that the light group of
// SetProperty clears, so a later SetProperty(0x20000, 1) turns a hidden entity's lights on again
// while its meshes stay hidden.
GE_ENGINE_RECORDS int32_t ge_NodeHandle::SetState(int32_t mask, int32_t on) {
    if (!body)
        return 1;
    bool set = on != 0;
    struct Visibility {
        int32_t mask;
        uint32_t meshBit, lightBit;
    };
    static const Visibility kinds[] = {{GE_STATE_HIDDEN, e3dMESH_HIDDEN, e3dLIGHT_OFF},
                                       {GE_STATE_FAKE, e3dMESH_FAKE, e3dLIGHT_FAKE}};
    for (const Visibility &v : kinds) {
        if (!(mask & v.mask))
            continue;
        for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
            e3dController *node = ge_NodeOfHeader(n);
            if (e3dMesh *m = MeshOfNode(node))
                MeshAndFleshOp(m, v.meshBit, set);
            else if (e3dLight *l = ge_NodeLight(node))
                SetBits(l->flags, v.lightBit, set);
        }
    }
    if (mask & GE_STATE_RELATIVE)
        SetBits(body->flags, e3dBODY_RELATIVE, set);
    if (mask & GE_STATE_UNLOCKED)
        SetBits(body->flags, e3dBODY_UNLOCKED, set);
    return 1;
}

// One question is answered per call, the first of in view, hidden, fake, relative and unlocked
// that the mask holds: 0x6 tests hidden and leaves fake out.
GE_ENGINE_RECORDS int32_t ge_NodeHandle::TestState(int32_t mask) {
    if (!body)
        return 0;
    if (mask & GE_STATE_IN_VIEW) {
        e3dCamera *camera = ge_CurrentCamera();
        ge_World *world = ge_Display.currentWorld;
        bool inView = false;
        for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
            e3dMesh *m = MeshOfNode(ge_NodeOfHeader(n));
            if (!m)
                continue;
            // The answer is read from passFlags[0], so the mesh is put on pass 0 before the
            // transform. The test therefore changes the mesh's record; with no current camera it
            // transforms nothing and reads the flags as they stand.
            m->pass = 0;
            if (camera)
                ge_Do(e3dDO_MESH_TRANSFORM, Word(static_cast<e3dObject *>(m)), 0,
                      Word(static_cast<e3dObject *>(camera)), Word(world ? world->scene : nullptr));
            if (!(m->passFlags[0] & e3dMESHPASS_CULLED))
                inView = true;
        }
        return inView ? 1 : 0;
    }
    if (mask & (GE_STATE_HIDDEN | GE_STATE_FAKE)) {
        bool hidden = mask & GE_STATE_HIDDEN;
        uint32_t meshBit = hidden ? e3dMESH_HIDDEN : e3dMESH_FAKE;
        uint32_t lightBit = hidden ? e3dLIGHT_OFF : e3dLIGHT_FAKE;
        for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
            e3dController *node = ge_NodeOfHeader(n);
            if (e3dMesh *m = MeshOfNode(node)) {
                if (!MeshAndFleshHave(m, meshBit))
                    return 0;
            } else if (e3dLight *l = ge_NodeLight(node)) {
                if (!(l->flags & lightBit))
                    return 0;
            }
        }
        // No mesh or light lacked the bit; a body of pivots alone also ends here and gives 1.
        return 1;
    }
    if (mask & GE_STATE_RELATIVE)
        return (body->flags & e3dBODY_RELATIVE) ? 1 : 0;
    if (mask & GE_STATE_UNLOCKED)
        return (body->flags & e3dBODY_UNLOCKED) ? 1 : 0;
    return 0;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::SetChildMeshFlags(const char *name, int32_t mask,
                                                           int32_t on) {
    e3dController *node = FindNode(name);
    if (!node)
        return 0;
    e3dMesh *m = MeshOfNode(node);
    if (!m)
        return 1;
    // A bone passes the flags to its flesh mesh alone, whereas SetState marks both. A node without
    // a mesh has already given 1, so 0 means that the name was not found.
    e3dMesh *target = FleshOrSelf(m);
    bool set = on != 0;
    if (mask & 0x2)
        MeshFlagsOp(target, e3dMESH_HIDDEN, set);
    if (mask & 0x100)
        MeshFlagsOp(target, e3dMESH_DRAW_ANYWAY, set);
    if (mask & 0x4)
        MeshFlagsOp(target, e3dMESH_FAKE, set);
    return 1;
}

// Works one way: this entity's first node must hold the flesh mesh that a bone of the other entity
// names. The null test on the flesh mesh keeps a bone without one from matching a first node
// without an object.
GE_ENGINE_RECORDS int32_t ge_NodeHandle::SharesMeshWith(ge_NodeHandle *other) {
    if (!other || !other->body || !firstNode)
        return 0;
    for (e3dNamedObject *n = other->body->nodes.head; n; n = n->next) {
        e3dMesh *m = MeshOfNode(ge_NodeOfHeader(n));
        if (m && (m->flags & e3dMESH_BONE) && ge_FleshOfBone(m) &&
            static_cast<void *>(ge_FleshOfBone(m)) == firstNode->object)
            return 1;
    }
    return 0;
}

// The other entity becomes the child: its first node gets this entity's node as father, and its
// body gets e3dBODY_ANIMATE_FIRST. Unlink is therefore called on the child's handle, not on this
// one.
GE_ENGINE_RECORDS int32_t ge_NodeHandle::LinkEntity(ge_NodeHandle *other, const char *nodeName) {
    if (!other || !other->firstNode || !other->body)
        return 0;
    e3dController *node = FindNode(nodeName);
    if (!node)
        return 0;
    other->firstNode->father = node;
    other->body->flags |= e3dBODY_ANIMATE_FIRST;
    return 1;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::Unlink() {
    if (firstNode)
        firstNode->father = nullptr;
    if (body)
        body->flags &= ~uint32_t(e3dBODY_ANIMATE_FIRST);
    return 1;
}

// Changes the father of that one node and no body flag. Unlink on the other handle undoes it only
// when the node is its first.
GE_ENGINE_RECORDS int32_t ge_NodeHandle::LinkSubObject(ge_NodeHandle *other, const char *otherNode,
                                                       const char *thisNode) {
    if (!other)
        return 0;
    e3dController *child = other->FindNode(otherNode);
    e3dController *father = FindNode(thisNode);
    if (!child || !father)
        return 0;
    child->father = father;
    return 1;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::LinkChildObjects(ge_NodeHandle *other,
                                                          const char *otherNode,
                                                          const char *thisNode) {
    if (!other)
        return 0;
    e3dController *source = other->FindNode(otherNode);
    e3dController *node = FindNode(thisNode);
    if (!source || !node)
        return 0;
    // The copy runs from the other entity's node into this one's; the method sets no father
    // itself.
    node->CopyFrom(source);
    return 1;
}

// Null stands for a missing node as well as for a node without an object. The pointer is untyped,
// so the caller has to know the node's kind before casting.
GE_ENGINE_RECORDS void *ge_NodeHandle::ChildData(const char *name) {
    e3dController *node = FindNode(name);
    return node ? node->object : nullptr;
}
