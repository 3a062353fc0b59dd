#pragma once
// Body cloning: a second, independently animated copy of a body in the same scene, with new
// nodes and new meshes, cameras, lights and sensor sets named by a prefix, sharing the bulky
// data (geometry, bone weights, animation and sequence records, key arrays) with the source.
// Game thread only.

#include "engine/abi/abi.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/mesh_layout.h"

#include <cstdint>

struct e3dScene;

// How cloning copies sensor sets and sensor records; e3dBodyClone_Install sets the engine's
// own where a hook is null. A null hook: nothing of that kind is copied (a source with sensor
// sets logs that). A test seam: tests/engine/bodies/body_clone_test.cpp empties it to clone
// without sensor copies.
struct e3dCloneHooksT {
    // Copies each sensor set of source into clone's sensor-set set under the prefix (not into
    // the scene's list). True when every set was copied; false after the message box that
    // names the missing sensor (the set being built is freed).
    bool (*cloneSensorSets)(e3dScene *scene, e3dBody *source, e3dBody *clone, const char *prefix);
    // Gives copy a copy of source's sensor record (no world position, refresh time 0). False
    // without memory.
    bool (*cloneSensorRecord)(e3dMesh *source, e3dMesh *copy);
};
extern e3dCloneHooksT e3dCloneHooks;

// The whole clone of source under newName with prefix. Null for a null scene, source or
// name, or when the hierarchy could not be built (the new body is then freed). When every
// sensor set was copied the clone is appended to the scene's body list and the sets are
// rebuilt, and *complete (when given) becomes true; otherwise the clone is in no list and the
// caller owns it.
e3dBody *e3dBody_Clone(e3dScene *scene, e3dBody *source, const char *newName, const char *prefix,
                       bool *complete = nullptr);
// e3dBody_Clone that also appends an incomplete clone to the scene's body list and rebuilds
// the body set, so the scene always owns the result. Null as e3dBody_Clone.
e3dBody *e3dBody_CloneIntoScene(e3dScene *scene, e3dBody *source, const char *newName,
                                const char *prefix);

// A copy of source named newName (destination null: a new unlinked mesh), sharing source's
// geometry. Null without memory, or for a bone whose flesh cannot be found or copied (after
// "IMPOSSIBILE! Can't find Flesh mesh %s cloning %s"); a copy made here is freed then.
e3dMesh *e3dMesh_Clone(e3dScene *scene, e3dMesh *source, const char *newName, const char *prefix,
                       e3dMesh *destination = nullptr);
// Copies of a camera and a light (destination null: a new unlinked one). Null without memory.
e3dCamera *e3dCamera_Clone(e3dScene *scene, e3dCamera *source, const char *newName,
                           e3dCamera *destination = nullptr);
e3dLight *e3dLight_Clone(e3dScene *scene, e3dLight *source, const char *newName,
                         e3dLight *destination = nullptr);

// The name a clone gets: newName, or prefix + the body name's part after its first '_'.
// Static buffer; null when there is neither a new name nor a body name.
const char *e3dBody_CloneName(const char *bodyName, const char *newName, const char *prefix);

// Operation e3dDOA_CLONE_BODY with a9 the scene, a10 the body, a13 the new name or null (then
// the prefix a14 followed by the body's name after its first '_'), a14 the prefix: the clone,
// owned by the scene, or 0 for an unknown scene or body or a failed clone.
e3dWord e3dBody_CloneOperation(const e3dWord *a);

// Installs the sensor copies (where a hook is null) and the CloneBody word.
void e3dBodyClone_Install();
