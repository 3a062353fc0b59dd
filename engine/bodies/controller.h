#pragma once
// The engine side of body nodes: key sets (one per animation of the body), the four node
// classes and their factories. Game thread only.

#include "engine/abi/body_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/bodies/key_track.h"

#include <cstdint>

// A morph key of a mesh key set: at frame, the node's mesh starts blending towards mesh.
struct e3dMorphKey {
    float frame;
    std::uint32_t words[2]; // kept as read
    char meshName[E3D_NAME_SIZE];
    e3dObject *mesh; // found in the scene at the first start, or null
};

// The tracks of one animation of one node. A node kind uses the tracks it reads; the others
// stay empty. Toggle frames and morph keys are shared with copies as the tracks are.
struct e3dKeySet : e3dNamedObject {
    e3dVectorTrack position;
    e3dVectorTrack scale;      // mesh and pivot
    e3dRotationTrack rotation; // mesh and pivot
    e3dVectorTrack colour;     // light
    e3dFloatTrack floats[3];   // camera: field of view, roll; spot light: roll, hot spot, fall-off
    // Visibility toggles (mesh and pivot).
    std::int32_t visible; // 1 visible
    std::int32_t toggleCount;
    std::int32_t *toggles;
    std::int32_t toggleCursor;
    // Morph state (mesh and pivot).
    std::int32_t morphCursor; // -1 past the last key
    std::int32_t morphCount;
    float morphClock;
    float previousMorphFrame;
    e3dObject *sourceMesh;
    e3dMorphKey *morphKeys;
    bool morphResolved;
    bool sharedArrays; // toggles and morph keys belong to another key set
};

// Where a mesh or light keeps the fields a node writes: the record's own fields; a null
// pointer means the node keeps the value in its own storage (an object that is no mesh
// record, or a mesh that was freed).
struct e3dMeshBinding {
    e3dVector *position;
    e3dMatrix *orientation;
    e3dVector *scale;
    std::uint32_t *flags; // mesh flags (e3dMESH_HIDDEN)
    std::uint32_t *state; // mesh state word (bit 0x40 set at a start)
};
struct e3dLightBinding {
    e3dVector *position;
    e3dVector *target;
    float *colour; // three floats
    std::uint32_t *flags;
    float *roll, *hotSpot, *fallOff;
};

// The morph block marker of mesh key data.
constexpr std::uint32_t E3D_MORPH_BLOCK = 0x1D700;

// Called as a mesh is freed: every mesh node of every body that binds it keeps its last pose
// in its own storage and lets go of it; morph keys naming it are cleared, and the bodies drop
// it from their mesh sets.
void e3dController_ForgetMesh(const void *mesh);

// Node factories. The node's body, father and name are set by e3dBody::LinkObject.
// Mesh node; its morph keys find their meshes in scene (null: nowhere).
e3dController *e3dController_NewMeshNode(e3dObject *mesh, const char *subName, e3dBody *body,
                                         e3dScene *scene);
// Camera node, or target node for the sub-name "target".
e3dController *e3dController_NewObject(e3dObject *camera, const char *subName, e3dBody *body);
// Light node, or light target node for "target".
e3dController *e3dController_NewLightNode(e3dNamedObject *light, const char *subName,
                                          e3dBody *body);
// The object-table sub-kind of a body whose first node is node: spot or plain light, bone,
// flesh or plain mesh, camera or light target, else the node kind.
std::uint32_t e3dController_SubKind(e3dController *node);

// A pivot named name at pivot point + offset.
e3dController *e3dController_NewPivot(e3dBody *body, const char *name, const e3dVector &pivotPoint,
                                      const e3dVector &offset);

// Frees a pivot object through the node that owns it; the node then writes its own pose.
// False (nothing freed) when no live node of a body owns that pivot.
bool e3dController_FreePivot(const void *pivot);

// The key set number of a node (entry 0 past the end), or null for a node without key sets.
e3dKeySet *e3dController_KeySet(e3dController *node, std::int32_t number);
// Frees the node's key sets after the first keep (a load that broke off takes back what it
// added) and rebuilds the node's table when it has one.
void e3dController_DropKeySets(e3dController *node, std::int32_t keep);
