#pragma once
// ge_NodeHandle, the game's handle of one engine body ("entity"): name, kind, three-float
// properties by index, orientation and scale, animations and their state, visibility and
// other flags of the body's meshes, lights and cameras, links between bodies, and the
// callbacks the handle installs in the engine's records (callbacks.cpp). Most operations
// read or write the engine's records directly; the rest call the engine's operations.
// The handle never frees the body. Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "engine/abi/abi.h"

#include <cstdint>

class e3dBody;
class e3dController;
struct e3dAnimation;
class ge_EntitySet;
class ge_World;
class ge_NodeHandle;
struct ge_SensorBinding;
struct ge_CameraSettings;

// Entity kinds, from the first node's kind tag.
enum ge_EntityKind : int32_t {
    GE_KIND_NONE = 0,
    GE_KIND_CAMERA = 1,
    GE_KIND_LIGHT = 2,
    GE_KIND_MESH = 3, // mesh or pivot
    GE_KIND_TARGET = 4,
};

// Handle flags (bits below 0x10000 not listed are the game's own).
enum ge_HandleFlags : int32_t {
    GE_HANDLE_RENDERED = 0x20, // the body is in the world's render sets
    GE_HANDLE_FLESH = 0x40,    // a mesh entity whose mesh is a flesh mesh
    GE_HANDLE_PIVOT = 0x80,    // the first node is a pivot
    GE_HANDLE_OWNS_TABLE = 0x200,
};

// State masks of SetState and TestState.
enum ge_EntityState : int32_t {
    GE_STATE_IN_VIEW = 0x1, // TestState only
    GE_STATE_HIDDEN = 0x2,
    GE_STATE_FAKE = 0x4,
    GE_STATE_RELATIVE = 0x8,
    GE_STATE_UNLOCKED = 0x10,
};

// Play flags of TestPlayFlag and SetPlayFlag.
enum ge_PlayFlag : int32_t { GE_PLAY_ENDED = 1, GE_PLAY_LOOP = 4, GE_PLAY_PAUSED = 8 };

// Results of PlayState.
enum ge_PlayState : int32_t {
    GE_PLAYSTATE_ENDED = 1,
    GE_PLAYSTATE_PLAYING = 2,
    GE_PLAYSTATE_LOOP = 4
};

// Indices of GetVector and SetVector (meaning by kind, see the .cpp).
enum ge_VectorIndex : int32_t {
    GE_VEC_POSITION = 0, // camera Source, light position, body position
    GE_VEC_TARGET = 1,
    GE_VEC_COLOUR = 2,
    GE_VEC_FALLOFF = 3,
    GE_VEC_HOTSPOT = 4,
    GE_VEC_RANGES = 5,
    GE_VEC_LIGHTMAP_DIFFUSE = 6,
    GE_VEC_FOV = 7,
    GE_VEC_BOX_CENTRE = 8,
    GE_VEC_FOG_COLOUR = 9,
    GE_VEC_ROLL = 11,
    GE_VEC_ASPECT = 12, // a camera's vertical projection scale against its horizontal one
};

// One record of an animation table (GetAnimTable).
struct ge_AnimInfo {
    e3dAnimation *animation;
    int32_t number;
    int32_t frames;
    float travelDistance;
    e3dVector travelDirection;
    e3dVector startPosition;
    e3dVector startForward; // the start orientation applied to (0, 0, -1)
    e3dMatrix startOrientation;
};

// Game handlers. Animation: (handle, data, frame, frames). Node: (data, father orientation
// and position or null, the node's orientation and position, frame, frames); the pointers
// are the engine's own storage, so the handler may change the pose. Sensor: (handle, value,
// other handle or null, other value or 0, the set's state).
using ge_AnimHandler = void (*)(ge_NodeHandle *handle, e3dWord data, int32_t frame, int32_t frames);
using ge_NodeHandler = void (*)(e3dWord data, e3dMatrix *fatherOrientation,
                                e3dVector *fatherPosition, e3dMatrix *orientation,
                                e3dVector *position, int32_t frame, int32_t frames);
using ge_SensorFunction = void (*)(ge_NodeHandle *handle, e3dWord value, ge_NodeHandle *other,
                                   e3dWord otherValue, int32_t state);

class ge_NodeHandle {
public:
    e3dBody *body;                   // null for an empty handle
    e3dController *firstNode;        // the root of the body's node list
    int32_t kind;                    // ge_EntityKind
    int32_t flags;                   // ge_HandleFlags and the game's own bits
    e3dWord animData;                // passed to the animation handlers
    ge_AnimInfo *animTable;          // built by GetAnimTable, or null
    int32_t animTableSize;           // records the owned table has room for
    ge_SensorBinding *sensorBinding; // the last binding made for the body
    ge_AnimHandler startHandler, progressHandler, endHandler;
    int32_t cameraFlags;
    ge_CameraSettings *cameraSettings; // freed with the handle
    ge_EntitySet *owner;

    // Over the body (null: an empty handle). Sets the body's enabled word to 0.
    ge_NodeHandle(e3dBody *body, ge_EntitySet *owner);
    // Frees the owned animation table and the camera settings; the body is not touched.
    ~ge_NodeHandle();
    ge_NodeHandle(const ge_NodeHandle &) = delete;
    ge_NodeHandle &operator=(const ge_NodeHandle &) = delete;

    // Removes the body's objects and the body from the world's engine scene; the caller then
    // destroys the handle.
    void RemoveFromEngine(ge_World *world);
    // The body's 32-byte name field (callers may write it); "" for an empty handle.
    char *Name();

    // Three-float properties of the first node's object by index; `out` keeps what the kind
    // does not give (missing components of a shorter value become 0).
    void GetVector(float out[3], int32_t index);
    void SetVector(float x, float y, float z, int32_t index);
    void SetVectorV(const float v[3], int32_t index);
    void SetScaledPosition(const float v[3]);
    // Index 10 on a sprite entity: its rectangle (left, top, right, bottom); else nothing.
    void SetMeshAnimParams(int32_t index, float a, float b, float c, float d);

    // Mode 0: orientation x rotation of angle d (radians) about (a, b, c); 1: that rotation;
    // 2: orientation x rotation from the angles a (pitch), b (heading), c (roll); 3: that.
    void Rotate(int32_t mode, float a, float b, float c, float d);
    void RotateV(int32_t mode, const float v[3], float d);
    // Modes 1 and 3: orientation = m; 0 and 2: orientation x m.
    void SetOrientation(int32_t mode, const e3dMatrix &m);
    void GetOrientation(e3dMatrix &out);
    // The body orientation applied to (0, 0, -1).
    void GetForward(float out[3]);
    void SetChildOrientation(const char *name, int32_t mode, const e3dMatrix &m);
    void GetChildPivot(const char *name, float out[3]);

    void SetScale(float x, float y, float z, int32_t unused = 0);
    void SetScaleV(const float v[3], int32_t unused = 0);
    void GetScale(float out[3]);

    // Animations (the game calls them sequences) and the engine's sequences.
    void PlaySequence(int32_t number, int32_t loop);
    void PlaySequenceByName(const char *name, int32_t loop);
    int32_t FindSequence(const char *name);          // -1 when absent
    int32_t FindSecondarySequence(const char *name); // -1 when absent
    int32_t SequenceCount();
    int32_t CurrentSequenceNumber();
    int32_t GetSequence(int32_t *frame);
    int32_t PlayState(); // ge_PlayState
    int32_t TestPlayFlag(int32_t flag);
    void SetPlayFlag(int32_t flag, int32_t on);
    int32_t SetSequenceTime(int32_t number, float *value);
    int32_t RunPathSequence(int32_t sequence, float (*points)[3], int32_t count);
    int32_t Animate(int32_t steps);
    // The animation table: table null uses the handle's own (made when there is none);
    // names (null-terminated) chooses animations by name; count 0 means all or one per
    // name; stride is the record size (0: sizeof ge_AnimInfo). Null when a name is missing.
    ge_AnimInfo *GetAnimTable(ge_AnimInfo *table, const char *const *names, int32_t count,
                              int32_t stride);

    // Properties and states (entity_state.cpp).
    void SetProperty(int32_t property, int32_t on);
    int32_t TestProperty(int32_t property);
    int32_t SetState(int32_t mask, int32_t on);
    int32_t TestState(int32_t mask);
    int32_t SetChildMeshFlags(const char *name, int32_t mask, int32_t on);
    int32_t SharesMeshWith(ge_NodeHandle *other);

    // Links between bodies.
    int32_t LinkEntity(ge_NodeHandle *other, const char *nodeName);
    int32_t Unlink();
    int32_t LinkSubObject(ge_NodeHandle *other, const char *otherNode, const char *thisNode);
    int32_t LinkChildObjects(ge_NodeHandle *other, const char *otherNode, const char *thisNode);
    void *ChildData(const char *name);
    // The node of that name (case ignored), or null.
    e3dController *FindNode(const char *name);

    // Callbacks (callbacks.cpp).
    void SetAnimCallback(int32_t which, ge_AnimHandler handler, e3dWord data);
    e3dController *SetChildCallback(const char *nodeName, ge_NodeHandler handler, e3dWord data);
    void ClearChildCallbacks();
    ge_SensorBinding *FindSensor(const char *name);
    ge_SensorBinding *SetSensorCallback(const char *name, ge_SensorFunction fn, e3dWord value);
    void DumpSensors();
    // The aim settings of node `name` (made when it has none), or 0 after an error-log line.
    ge_CameraSettings *ge_Camera_ReadSettings(int32_t flags, const char *name, const char *text,
                                              int32_t unused = 0);
};

// The entity's position (GetVector's position request) into out; false for a null or empty
// handle, or a kind that keeps no position.
bool ge_NodeHandle_Position(ge_NodeHandle *entity, e3dVector *out);
