#pragma once
// ge_Vehicle, a car of the racing model: a named record of the scene's vehicle list that owns
// its parts (one car body, one engine with gearbox, one steering, and lists of wheels,
// suspensions, wings and differentials), refers to its 3D model, its engine and skid sounds and
// the track it drives on. Read from the scene files' "Vehicle" blocks. Only the scene's current
// vehicle is driven by the keyboard and stepped: once per tick HandleInput, then fixed 5 ms
// steps through its step client (Step, the dynamics step, PostStep, the visuals hook) until
// the simulated clock has caught up with real time. Vehicle coordinates: x to the side, y up,
// z forward (the car drives towards +z). Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "game/core/named_list.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/quaternion.h"

#include <cstdint>

class ge_Scene;
class ge_NodeHandle;
struct ge_AnimInfo;
class ge_Track;
class ge_Sound;
class ge_Wheel;
class ge_Suspension;
class ge_Wing;
class ge_Steering;
class ge_Engine;
class ge_Differential;
class ge_CarBody;
class ge_Vehicle;
struct ge_VehicleCameraView;
struct ge_BlockSource;

constexpr int GE_VEHICLE_DESC_MAX = 128; // "Desc:" with its terminating zero

// The fixed-step client of one vehicle for ge_PhysicsWorld::RunTick: BeforeStep runs Step;
// AfterStep runs PostStep, then ge_VehicleAfterStepHook (the model, sounds and cameras).
class ge_VehicleStepClient : public ge_StepClient {
public:
    explicit ge_VehicleStepClient(ge_Vehicle &vehicle) : vehicle(vehicle) {}
    void BeforeStep() override;
    void AfterStep() override;

    ge_Vehicle &vehicle;
};

// Called by every vehicle step client after PostStep (null: nothing): the car in the game sets
// it to place the 3D model and update the sounds and cameras. Optional: null until the game
// hands out its first step client (ge_GameParts::StepClient). A test seam:
// tests/game/vehicle/driving_test.cpp clears it, and puts its own to watch the wheels.
using ge_VehicleAfterStepHookT = void (*)(ge_Vehicle &vehicle);
extern ge_VehicleAfterStepHookT ge_VehicleAfterStepHook;

// For tests that count the game thread's passes from 0 again: the next placement looks the
// pass's sky up anew (the cache knows a pass by its number and world, and a new world may
// stand where the last one was). Game thread only.
void ge_Vehicle_ForgetPassSky();

class ge_Vehicle : public ge_NamedRecord {
public:
    // Pointers null, lists empty, the defaults below.
    ge_Vehicle();
    // Deletes the engine, the body, the steering and every suspension, wheel, differential and
    // wing. Destroy vehicles before the physics world that holds their bodies.
    ~ge_Vehicle() override;

    // Reads a "Vehicle" block of scene from source; the name is taken when the record has
    // none. With isNew the vehicle appends itself to the scene's vehicle list once the block
    // succeeded. Returns 1; 0 after an error line (the record keeps what was read before).
    int32_t Read(ge_Scene &scene, const ge_BlockSource &source, const char *name, int32_t isNew);

    // The body enabled (1) or disabled (0) in the dynamics world; nothing without a body.
    void EnableBody(int32_t on);
    // The car in the game (bodies with the game-thread parts): the track and the looping
    // sounds; stopping them; the driving display.
    void StartOnTrack(ge_Track *track);
    void StopSounds();
    void DrawHud();
    // The keyboard driving of one tick; nothing unless this is the scene's current vehicle.
    void HandleInput();
    // Per-mille controls: steer to the steering, throttle and clutch to the engine.
    void SetControls(int32_t steer, int32_t throttle, int32_t brake, int32_t clutch);
    // One 5 ms step before the dynamics step (forces, torques, contacts, gearbox, spins) and
    // the read-back after it (pose, timing gate). When the read-back finds a part of the car's
    // state that is not finite (NotFinite), the car is stopped where it last was finite, its
    // parts reset as by PlaceAt, with one error line for the car's lifetime and the same line
    // as the game's message to the player each time.
    void Step();
    void PostStep();
    // What of the car's state (body, engine, wheels, suspensions, differentials) is not
    // finite, as a phrase for a message ("a wheel's spin or slip"); null when all of it is.
    const char *NotFinite() const;
    // The car in the game: the 3D model, sky and wheels after each step, then the sounds.
    void UpdateVisuals();
    void UpdateSounds();
    // position: the place P (the front of the car) and the aim point A; the car stands still
    // on +z towards A, its body lifted 0.5 above P.
    void PlaceAt(const float position[6]);
    // Mode 0: grid position i, mode 1: pit position i of the scene's current track; nothing
    // when there is no such position.
    void PlaceAtStart(int32_t mode, int32_t i);
    // The body's speed; 0 without a body.
    float GetSpeed() const;
    // Through the body's pose (the identity pose without a body).
    void LocalToWorldPoint(const e3dVector &in, e3dVector &out) const;
    void LocalToWorldVector(const e3dVector &in, e3dVector &out) const;
    void WorldToLocalVector(const e3dVector &in, e3dVector &out) const;
    void WorldToLocalPoint(const e3dVector &in, e3dVector &out) const;
    // Engine, body and wheel masses.
    float TotalMass() const;
    // The car in the game: the 3D model at (x, y, z), y first raised by the model's y scale
    // times its animation table's height when lift is set.
    void SetModelPosition(float x, float y, float z, int32_t lift);
    // True when at least one wheel touches the ground at this step.
    bool AnyWheelInContact() const;

    ge_NodeHandle *entity = nullptr;  // the engine world's
    ge_AnimInfo *animTable = nullptr; // the entity's
    ge_Track *track = nullptr;        // the scene's
    e3dVector modelOffset = {0, 0, 0};
    float steerSpeedRatio = 50.0f;
    float steerSpeedRatioRet = 50.0f;
    float steerInput = 0; // -1000 (left) .. 1000
    char desc[GE_VEHICLE_DESC_MAX] = {};
    int32_t onGround = 0;
    float spotCamera[3] = {0, 0, 5};
    float externalCamera[6] = {0, 1, 0, 0, 1, 3}; // camera position, then its aim point
    int32_t index = 0;                            // row in the lap-timing tables
    ge_NamedList<ge_Wheel> wheels;
    ge_NamedList<ge_Suspension> suspensions;
    ge_NamedList<ge_Wing> wings;
    ge_Steering *steering = nullptr;
    class ge_Engine *engine = nullptr; // "class": the engine binding's table shares the name
    ge_NamedList<ge_Differential> differentials;
    ge_CarBody *body = nullptr;
    ge_Sound *engineSample = nullptr; // the sound layer's
    ge_Sound *skidSample = nullptr;
    float minFreq = 3000.0f;
    float baseFreq = 22000.0f;
    float maxFreq = 30000.0f;
    float chHighFreq = 25000.0f;
    float chLowFreq = 17000.0f;
    float engineSampleRpm = 9000.0f;
    e3dVector centerOfGravity = {0, 0, 0};
    int32_t throttle = 0; // per mille
    int32_t brake = 0;    // per mille
    e3dVector timingPoint = {0, 0, 0};
    e3dVector timingBefore = {0, 0, 0};
    e3dVector timingAfter = {0, 0, 0};
    ge_VehicleStepClient stepClient{*this};
    // The car in the game: the model's position when the pass began (the game thread reads it).
    e3dVector entityStart = {0, 0, 0};

private:
    // The track side of a step and of the keys: the timing gate after the step; the nearest
    // pit position of the current track ("OPERATE").
    void TestGate();
    void PlaceAtNearestPit();
    // The body still at that pose (also in the dynamics world), the suspensions, wheels and
    // engine reset: the end of PlaceAt.
    void StandStill(const e3dVector &position, const ge_Quat &orientation);
    // PostStep's stop of a car whose state is not finite (what: NotFinite's phrase).
    void StopRunaway(const char *what);

    // The body's pose after the last step (or placing) that left the car finite.
    e3dVector finitePosition = {0, 0, 0};
    ge_Quat finiteOrientation = {0, 0, -1, 0};
    bool runawayLogged = false;
};

// The orientation of a model looking from eye to target with up as its up: the rows of out are
// (r.x, u.x, f.x), (r.y, u.y, f.y), (r.z, u.z, f.z). 0, with out unchanged, when the direction
// or the up vector degenerates; else 1.
int32_t ge_LookAtFrame(e3dMatrix &out, const e3dVector &eye, const e3dVector &target,
                       const e3dVector &up);

// Fills view (the cameras' record of game/world/camera_place.h) from the vehicle's car model, body
// and camera settings; false when the vehicle has no entity.
bool ge_Vehicle_CameraView(ge_Vehicle &vehicle, ge_VehicleCameraView *view);
