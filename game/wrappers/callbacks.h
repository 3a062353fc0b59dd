#pragma once
// The game's dispatchers in the engine's callback slots (body animation events, body-node
// updates, sensor-set events) and the aim of one node towards a target. The engine calls the
// dispatchers on the game thread inside its update; each translates the engine's arguments
// into the game handler's. Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "engine/abi/abi.h"
#include "game/wrappers/entity.h"

#include <cstdint>

class e3dBody;
class e3dController;

// A sensor set bound to an entity: {entity, user value, engine sensor set, game function}.
struct ge_SensorBinding {
    ge_NodeHandle *handle;
    e3dWord value;
    void *set; // the engine's sensor set
    ge_SensorFunction function;
    ge_SensorBinding *nextOfHandle; // earlier bindings of the same handle (it frees them)

    // Puts the new function and value into the binding and installs it in the set again.
    // The set.
    void *SetCallback(ge_SensorFunction fn, e3dWord newValue);
    // which 0: sets (on) or clears the set's activated flag; other values do nothing.
    void SetActive(int32_t which, int32_t on);
    // The set's contact point (the sensor position at the last contact).
    void GetPosition(float out[3]);
};

// Calls the binding's function for one sensor event: (handle, value, other handle or null,
// other value or 0, state). Nothing for a null binding or function.
void ge_SensorDispatch(ge_SensorBinding *binding, ge_SensorBinding *other, int32_t state);

// Sensor-set states.
enum ge_SensorState : int32_t {
    GE_SENSOR_IDLE = 0,
    GE_SENSOR_ENTERED = 1,
    GE_SENSOR_INSIDE = 2,
    GE_SENSOR_LEFT = 4,
};

// The aim settings of one node.
struct ge_CameraSettings {
    int32_t flags;  // bit 0: aim on
    int32_t status; // bit 0: the node was turned towards the target in the last update
    int32_t blendFinished;
    ge_NodeHandle *owner; // gives the forward direction (its first node's orientation)
    e3dVector target;     // its y is always 0
    e3dVector lastDirection;
    e3dMatrix lastOrientation;
    float fovx;                      // read, not used
    float fovy;                      // full horizontal aim range, degrees
    float blend;                     // running blend factor, -1 when none runs
    float blendspeed;                // the blend factor falls by this per update
    e3dVector eye;                   // read, not used
    e3dController *node;             // the node the settings are installed in
    ge_CameraSettings *nextOfHandle; // further settings the same handle owns

    ge_CameraSettings();
    // Aim rotation from direction B to direction A in the horizontal plane: 1 and out when
    // the angle lies strictly within fovy / 2, else 0 with out unchanged.
    int32_t ge_Camera_AimAt(const e3dVector &a, const e3dVector &b, const e3dVector &unused,
                            e3dMatrix &out);
};

constexpr int32_t GE_AIM_ON = 0x1;
constexpr int32_t GE_AIM_TURNED = 0x1;

// When the settings exist and the aim is on, the target becomes (x, 0, z). Returns 0.
int32_t ge_CameraSettings_SetTarget(ge_CameraSettings *settings, const float point[3],
                                    int32_t unused1 = 0, int32_t unused2 = 0);
// The status word (0 for null).
int32_t ge_CameraSettings_Flags(ge_CameraSettings *settings);
void ge_SetBits(int32_t *word, int32_t bits, int32_t on);

// The per-update aim, installed as a node's host callback.
void ge_Camera_PathCallback(e3dController *node, int32_t frame, int32_t frames);
// Takes the handle's dispatchers and aim settings out of the engine records that still
// exist and frees the settings (the handle's destructor).
void ge_ReleaseCallbacks(ge_NodeHandle *handle);
// The dispatchers the engine calls (installed by the handle's operations).
void ge_AnimDispatcher(e3dBody *body, int32_t frame, int32_t frames);
void ge_NodeDispatcher(e3dController *node, int32_t frame, int32_t frames);
