#pragma once
// Bodies, their nodes and their animation and sequence records. A body (e3dBody) is a named,
// animated hierarchy of nodes; each node (e3dController) binds one scene object (a mesh, a
// pivot the node owns, a camera, a camera's or light's target, a light) to one key set per
// animation of the body and writes the object's position and orientation when the body is
// animated. The game reads and writes many of these fields directly (body scale, position,
// orientation, flags, the animation records, callback slots and host words) and calls the
// node's CopyFrom through its table of operations, so the order of the fields and of the
// virtual operations below is part of the interface between the deliverables.
//
// The engine owns every record here; the game frees nothing. Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "base/text/list.h"
#include "base/text/set.h"
#include "engine/abi/object_layout.h"

#include <cstddef>
#include <cstdint>

class e3dTokenStream;
struct e3dScene;
class e3dBody;
class e3dController;

// Body flags (the header's flags word).
enum e3dBodyFlags : std::uint32_t {
    e3dBODY_LOOP = 0x1,                // an animation passing its last frame starts again
    e3dBODY_PAUSED = 0x2,              // Animate does nothing and returns 2
    e3dBODY_ENDED = 0x4,               // a non-looping animation passed its last frame
    e3dBODY_RELATIVE = 0x8,            // root position tracks read relative to the start frame
    e3dBODY_UNLOCKED = 0x10,           // the root's animated motion moves the body position
    e3dBODY_SEQUENCE_REQUEST = 0x20,   // a sequence was asked for this tick
    e3dBODY_ANIMATE_FIRST = 0x40,      // animated before the other bodies
    e3dBODY_PIVOT_ROOT = 0x80,         // the first node is a pivot
    e3dBODY_SHARES_ANIMATIONS = 0x100, // a clone: its animations and sequences are another's
    e3dBODY_PATH_MODE = 0x200,         // a path sequence runs
};

// Node flags (the node header's flags word).
enum e3dControllerFlags : std::uint32_t {
    e3dNODE_ADD_OFFSET = 0x1,      // position += position offset after an update
    e3dNODE_MUL_OFFSET = 0x2,      // orientation = orientation x orientation offset
    e3dNODE_SET_OFFSET = 0x4,      // position = position offset
    e3dNODE_SET_ORIENTATION = 0x8, // orientation = orientation offset
    e3dNODE_HOST_CALLBACK = 0x10,  // call the host callback after each update
    e3dNODE_ROOT = 0x20,           // made without a father; root positioning applies
};

// Sequence states (e3dBody::sequenceState) and path states (e3dBody::pathState).
enum e3dSequenceState : std::int32_t {
    e3dSEQ_NOT_STARTED = 0,
    e3dSEQ_START = 1,
    e3dSEQ_BLEND = 2,
    e3dSEQ_LOOP = 3,
    e3dSEQ_LEAVING = 5,
};
enum e3dPathState : std::int32_t {
    e3dPATH_NONE = 0,
    e3dPATH_FIRST = 1,
    e3dPATH_LOOP = 3,
    e3dPATH_END = 4,
    e3dPATH_ARRIVED = 5,
};

// fn(body, frame, frames): frame is the current frame truncated toward zero (0 for a start),
// frames the animation's frame count.
using e3dBodyCallback = void (*)(e3dBody *body, std::int32_t frame, std::int32_t frames);
// fn(node, frame, frames) after each update of a mesh or pivot node (node flag 0x10).
using e3dNodeCallback = void (*)(e3dController *node, std::int32_t frame, std::int32_t frames);

// The list shape of animation and sequence records (as e3dObjectList, typed): count, capacity
// of the index array, head, tail, index array.
template <class T> struct e3dRecordList {
    std::int32_t count;
    std::int32_t capacity;
    T *head;
    T *tail;
    T **index;
};

// One animation of a body: a stretch of frames for which every node has a key set. The travel
// fields are the root node's measure of the animation.
struct e3dAnimation {
    char name[E3D_NAME_SIZE];
    std::uint32_t zero;
    e3dAnimation *prev; // links of the body's animation list (they point at the names)
    e3dAnimation *next;
    std::int32_t number; // position in the body's animation list, from 0
    std::int32_t frames; // end frame - start frame + 1
    float travelDistance;
    e3dVector travelDirection; // unit direction of the root's total travel, or zero
    e3dVector startPosition;   // the root's first position key times the scale
    e3dMatrix startOrientation;
    std::int32_t startFrame;
    std::int32_t endFrame;
};
static_assert(offsetof(e3dAnimation, name) == 0, "the name comes first");
static_assert(offsetof(e3dAnimation, zero) == E3D_NAME_SIZE, "a zero word follows the name");
static_assert(offsetof(e3dAnimation, prev) < offsetof(e3dAnimation, next) &&
                  offsetof(e3dAnimation, next) < offsetof(e3dAnimation, number) &&
                  offsetof(e3dAnimation, number) < offsetof(e3dAnimation, frames) &&
                  offsetof(e3dAnimation, frames) < offsetof(e3dAnimation, travelDistance) &&
                  offsetof(e3dAnimation, travelDistance) <
                      offsetof(e3dAnimation, travelDirection) &&
                  offsetof(e3dAnimation, travelDirection) < offsetof(e3dAnimation, startPosition) &&
                  offsetof(e3dAnimation, startPosition) <
                      offsetof(e3dAnimation, startOrientation) &&
                  offsetof(e3dAnimation, startOrientation) < offsetof(e3dAnimation, startFrame),
              "animation fields in their shared order");

// An entry of a sequence's lists.
struct e3dSeqEntry {
    std::uint32_t zero0;
    e3dAnimation *animation;
    std::uint32_t zero1;
    e3dSeqEntry *prev;
    e3dSeqEntry *next;
};

// A list of sequence entries: count, head, tail.
struct e3dSeqList {
    std::int32_t count;
    e3dSeqEntry *head;
    e3dSeqEntry *tail;
};

// A blend table entry: the animation it belongs to, the animation to play next, the loop
// entry to continue with after that and the exit entry in step with that loop entry.
struct e3dBlendEntry {
    e3dAnimation *animation;
    e3dAnimation *next;
    e3dSeqEntry *loop;
    e3dSeqEntry *exit;
};

// A sequence: start animations, a loop with a parallel list of exits, and end animations of
// path sequences.
struct e3dSequence {
    char name[E3D_NAME_SIZE];
    std::uint32_t zero;
    e3dSequence *prev;
    e3dSequence *next;
    e3dSeqList start;
    e3dSeqList stop; // read and kept; playback does not use it
    e3dSeqList loop;
    e3dSeqList exit;           // entry i is the way out of loop entry i
    e3dSeqList end;            // end animations of paths, by increasing travel distance
    e3dBlendEntry *blendTable; // blendCount entries by animation number, or null
    float *distanceCounter;    // null when absent or not positive
    float pathProgress;
    float pathLength;
    std::int32_t blendCount; // entries of the blend table
};
static_assert(offsetof(e3dSequence, zero) == E3D_NAME_SIZE, "a zero word follows the name");
static_assert(offsetof(e3dSequence, blendTable) < offsetof(e3dSequence, distanceCounter) &&
                  offsetof(e3dSequence, distanceCounter) < offsetof(e3dSequence, pathProgress) &&
                  offsetof(e3dSequence, pathProgress) < offsetof(e3dSequence, pathLength),
              "sequence fields in order");

// Centre and squared radius of the sphere around a body's active sensors.
struct e3dSensorSphere {
    e3dVector centre;
    double size;
};

// A node of a body, the controller of one object. The engine's node classes (mesh and pivot,
// camera, target, light) override the operations; the base gives the defaults.
class e3dController : public e3dObject {
public:
    // ---- the table of operations, in its shared order ----
    // Fills the key-set table from the key-set list. 1, or 0 when memory runs out.
    virtual std::int32_t BuildTable();
    // Measures animation `number` into the animation record (mesh and pivot nodes). 0 for
    // other kinds and for a number with no key set, else 1. scale null: (1, 1, 1).
    virtual std::int32_t Measure(std::int32_t number, e3dAnimation *animation,
                                 const e3dVector *scale);
    // A new zeroed key set of the node's kind (engine-owned), or null.
    virtual e3dNamedObject *NewKeySet();
    // Rewinds the tracks of key set `number`. 1, or 0 when the node has no such key set.
    virtual std::int32_t Start(std::int32_t number, std::int32_t unused);
    // Evaluates key set `number` (entry 0 when number is past the key sets) at the step and
    // writes the object's pose.
    virtual void Update(std::int32_t number, std::int32_t frame, std::int32_t frames, float step);
    // Reads the binary key data of one animation at data (size bytes) into the key set.
    // The address after the data, or null (and a log line) when it is bad.
    virtual const std::uint8_t *ReadKeys(e3dNamedObject *keySet, std::int32_t frames,
                                         const std::uint8_t *data, std::size_t size,
                                         std::int32_t relative, std::int32_t startFrame,
                                         std::int32_t endFrame);
    // Frees every key set and the table (a pivot node also its pivot object).
    virtual void FreeKeys();
    // Gives other a key set per key set of this node sharing this node's key arrays.
    virtual void CopyKeysTo(e3dController *other);
    // Copies the controlled object into the scene under the prefix. 1, or 0.
    virtual std::int32_t CloneObject(e3dScene *scene, const char *prefix);
    // Takes over the other node's object, position and orientation pointers and object name.
    virtual void CopyFrom(e3dController *other);

    // ---- fields, in their shared order ----
    std::uint32_t nodeKind; // kind tag of the node (e3dTAG_MESH, PIVOT, CAMERA, TARGET, LIGHT)
    e3dObjectList keySets;  // one per animation of the body, in animation order
    e3dVector *position;    // where updates write the position
    e3dMatrix *orientation; // where updates write the orientation; null for camera, target, light
    e3dVector positionOffset;
    e3dMatrix orientationOffset; // identity at creation
    float frameFraction;         // update steps shorter than one frame, accumulated
    std::uintptr_t hostBlock[4]; // the game's words (handler, data, -, aim settings)
    e3dNodeCallback hostCallback;
    e3dNamedObject **keySetTable; // index table of keySets, by BuildTable
    void *object;                 // the controlled object (a pivot node's own e3dMesh)
    const char *objectName;
    e3dController *father;
    e3dBody *body;
    void *ownObject; // the controlled object as the node's operations use it

    // Engine-side storage for the pose of a node whose object keeps no pose of its own here
    // (pivots, and meshes and lights until their records carry one), and the scale of a mesh
    // or pivot node.
    e3dVector ownPosition;
    e3dMatrix ownOrientation;
    e3dVector ownScale;

    e3dController();
    ~e3dController() override;
    e3dController(const e3dController &) = delete;
    e3dController &operator=(const e3dController &) = delete;
};

// A named, animated hierarchy of nodes (kind tag e3dTAG_BODY).
class e3dBody : public e3dObject {
public:
    // A new animation record named by the first 32 bytes of name (null: empty), every other
    // field zero; malloc'd and owned by the body once appended. Null when memory runs out.
    virtual e3dAnimation *NewAnimation(const char *name);

    std::int32_t currentAnimationNumber;
    std::int32_t enabled; // 1 at construction; the game writes it
    std::int32_t userTag;
    float frame;         // current frame of the current animation
    e3dObjectList nodes; // e3dController headers, fathers before children; head = root
    e3dRecordList<e3dAnimation> animations;
    e3dAnimation **animationTable; // lookup by number, null until BuildTables
    e3dAnimation *currentAnimation;
    e3dRecordList<e3dSequence> sequences;
    e3dSequence **sequenceTable;
    e3dSequence *currentSequence;
    e3dVector pathEndPoint;
    e3dVector pathStep;
    const e3dVector *pathPoints; // the caller's points of the running path
    std::int32_t sequenceState;  // e3dSequenceState
    std::int32_t pathState;      // e3dPathState
    std::int32_t pathLoopCount;
    float pathRest;
    float pathRate;
    e3dSeqEntry *sequenceCursor;
    e3dSeqEntry *exitCursor;
    e3dSeqEntry *pathLoopCursor;
    e3dSeqEntry *pathEndEntry;
    e3dAnimation *pathFirstAnimation;
    e3dBlendEntry *blendEntry;
    e3dVector scale; // 1, 1, 1 at construction
    e3dVector position;
    e3dVector lastRootPosition;
    e3dVector rootStartPosition;
    e3dMatrix orientation; // identity at construction
    e3dSet sensorSets;     // the body's sensor sets (kind e3dTAG_SENSOR_SET)
    e3dVector boundsMin, boundsMax, boundsCentre;
    float boundsRadius, boundsRadiusSquared;
    std::int32_t distanceSlotCount;
    float distanceSlots[4];      // 1e37 at construction
    float distanceSlotValues[4]; // 0 at construction
    e3dSet meshes;               // the body's meshes, for the bounds
    e3dVector workMax, workMin;
    e3dBodyCallback startCallback;
    e3dBodyCallback progressCallback;
    e3dBodyCallback endCallback;
    e3dSensorSphere *sensorSphere; // allocated at construction, freed with the body
    float lastEvaluatedFrame;
    e3dList properties; // animatable properties, built on first use
    void *hostContext;  // the body's user record; the game writes its own handle here

    // Engine-only: the record read by "userdata:", freed with the body (the game may have
    // replaced hostContext with its own handle).
    void *ownUserData;

    // Engine-only: the head node's own pose while the body has no animation, and the pose the
    // last placement gave it, so each update places the root from its own pose again.
    struct StillPose {
        const e3dController *node;
        bool placed;
        e3dVector position, placedPosition;
        e3dMatrix orientation, placedOrientation;
    } stillPose;

    e3dBody();
    ~e3dBody() override; // e3dBody::Destroy
    e3dBody(const e3dBody &) = delete;
    e3dBody &operator=(const e3dBody &) = delete;

    // ---- building (engine/bodies/body.cpp) ----
    // Makes a node and appends it: a pivot (pivot point, offset) when pivot is set, else the
    // scene object named by the node name's part before '.'. The node, or null after an
    // error line.
    e3dController *LinkObject(e3dScene *scene, bool pivot, const e3dVector &pivotPoint,
                              const e3dVector &pivotOffset, const char *nodeName,
                              const char *fatherName);
    // The body block after "Body" and the name. 1, or 0 on a failed object or sequence.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // The node records of a binary body chunk (size bytes at data). The address after the
    // end mark, or null (and a log line) when the records are bad or cut short.
    const std::uint8_t *ReadBinary(e3dScene *scene, const std::uint8_t *data, std::size_t size);
    void SetFlags(std::uint32_t mask, bool on) { on ? flags |= mask : flags &= ~mask; }
    // Box, centre and radius of the body's meshes (mode 1 keeps the distance slots). 1, or 0
    // when no mesh counts.
    std::int32_t ComputeBounds(std::int32_t mode);
    // Centre and squared radius around the active sensors into out (null: the body's record).
    void SensorSphere(e3dScene *scene, e3dSensorSphere *out);
    // 1 when a mesh node controls a mesh that is drawn.
    std::int32_t HasActiveMesh() const;
    // The node of that name (case ignored), or null.
    e3dController *FindNode(const char *name) const;

    // ---- animations (engine/bodies/anim.cpp) ----
    // The animation chunk at data (size bytes, after its tag). The address after its end
    // mark, or null (and a log line).
    const std::uint8_t *ReadAnimation(e3dScene *scene, const std::uint8_t *data, std::size_t size);
    // Lookup tables, node tables, then the pose at frame 0 of animation 0. 1, or 0.
    std::int32_t BuildTables();
    std::int32_t PlayAnimation(const char *name, float startStep);
    std::int32_t PlayAnimationNumber(std::int32_t number, float startStep);
    std::int32_t StartAnimation(e3dAnimation *animation, float startStep, bool keepSequence);
    void PositionRoot(e3dController *node);
    // One step: 2 paused, 1 the animation goes on, 0 it ended or there is none.
    std::int32_t Animate(float step, bool wholeTick);
    void ScaleAnimations(const e3dVector &scale);
    e3dAnimation *AnimationAt(std::int32_t number) const;
    e3dAnimation *FindAnimation(const char *name) const;

    // ---- sequences (engine/bodies/sequence.cpp) ----
    // The sequence block after "seq" and its name. 1, or 0 when it fails.
    std::int32_t ReadSequence(e3dSequence *sequence, e3dTokenStream *stream);
    e3dSequence *NewSequence(const char *name);
    e3dSequence *FindSequence(const char *name) const;
    e3dSequence *SequenceAt(std::int32_t number) const;
    // Asks for the sequence for this tick. 1 when taken, 0 when refused.
    std::int32_t PlaySequence(const char *name, float *distanceCounter);
    std::int32_t PlaySequenceNumber(std::int32_t number, float *distanceCounter);
    // Starts or continues a path through count points. 1 while it runs, 0 when it has
    // arrived or was stopped.
    std::int32_t RunPathSequence(std::int32_t number, const e3dVector *points, std::int32_t count);
    // One sequence step (inside Animate).
    void SequenceStep(float step, bool wholeTick);
};

// The records with a table of operations are not standard layout; their fields still keep
// their declared order, which is what these checks hold.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(e3dBody, currentAnimationNumber) > offsetof(e3dBody, flags),
              "body fields follow the header");
static_assert(offsetof(e3dBody, frame) < offsetof(e3dBody, nodes) &&
                  offsetof(e3dBody, nodes) < offsetof(e3dBody, animations) &&
                  offsetof(e3dBody, currentAnimation) < offsetof(e3dBody, sequences) &&
                  offsetof(e3dBody, blendEntry) < offsetof(e3dBody, scale) &&
                  offsetof(e3dBody, scale) < offsetof(e3dBody, position) &&
                  offsetof(e3dBody, position) < offsetof(e3dBody, orientation) &&
                  offsetof(e3dBody, orientation) < offsetof(e3dBody, sensorSets) &&
                  offsetof(e3dBody, meshes) < offsetof(e3dBody, startCallback) &&
                  offsetof(e3dBody, startCallback) < offsetof(e3dBody, progressCallback) &&
                  offsetof(e3dBody, progressCallback) < offsetof(e3dBody, endCallback) &&
                  offsetof(e3dBody, endCallback) < offsetof(e3dBody, sensorSphere) &&
                  offsetof(e3dBody, properties) < offsetof(e3dBody, hostContext),
              "body fields in their shared order");
static_assert(offsetof(e3dController, nodeKind) > offsetof(e3dController, flags) &&
                  offsetof(e3dController, keySets) < offsetof(e3dController, position) &&
                  offsetof(e3dController, position) < offsetof(e3dController, orientation) &&
                  offsetof(e3dController, orientationOffset) <
                      offsetof(e3dController, frameFraction) &&
                  offsetof(e3dController, hostBlock) < offsetof(e3dController, hostCallback) &&
                  offsetof(e3dController, hostCallback) < offsetof(e3dController, keySetTable) &&
                  offsetof(e3dController, object) < offsetof(e3dController, father) &&
                  offsetof(e3dController, body) < offsetof(e3dController, ownObject),
              "node fields in their shared order");
#pragma GCC diagnostic pop
static_assert(sizeof(e3dController::hostBlock) == 4 * sizeof(std::uintptr_t), "four words");
