#pragma once
// The small parts of a car: ge_Suspension (spring and damper between the body and one wheel,
// with an optional antiroll partner), ge_Steering (the steering angle from the input),
// ge_Differential (the engine's torque split between two wheels, with wheel locks) and ge_Wing
// (downforce and drag growing with the square of the forward speed). Game thread only.

#include "base/core/vector.h"
#include "game/core/named_list.h"

#include <cstdint>

class ge_Vehicle;
class ge_Engine;
class ge_Wheel;
struct ge_BlockSource;

class ge_Suspension : public ge_NamedRecord {
public:
    explicit ge_Suspension(ge_Vehicle *vehicle) : vehicle(vehicle) {}

    // Reads a "Suspension" block; the roll centre is given relative to the location. Appended
    // to the vehicle's list with isNew. 0 after an error line when the lengths are not finite
    // or minLength > maxLength.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source, const char *name,
                 int32_t isNew);
    void Reset();
    void ClearForce();
    // Vehicle step 5.
    void ComputeForce();
    // The wheel moved up by d.y: the length follows within its limits. 0 at a limit, with d.y
    // the correction that puts the wheel there and the travel velocity stopped; else 1.
    int32_t MoveBy(e3dVector &d, const e3dVector &velocity);

    ge_Vehicle *vehicle = nullptr;
    e3dVector location = {0, 0, 0};
    e3dVector rollCenter = {0, 0, 0};
    float restLength = 0.5f;
    float minLength = 0.1f;
    float maxLength = 1.0f;
    float k = 7500.0f;
    float bumpRate = 2000.0f;
    float reboundRate = 2200.0f;
    ge_Suspension *antirollPartner = nullptr;
    float antirollRate = 0;
    float length = 0;
    e3dVector travelVelocity = {0, 0, 0};
    e3dVector bodyForce = {0, 0, 0};
    e3dVector wheelForce = {0, 0, 0};
    float springForce = 0;
    float damperForce = 0;
    float antirollForce = 0;
};

class ge_Steering {
public:
    explicit ge_Steering(ge_Vehicle *vehicle) : vehicle(vehicle) {}

    // Reads a "Steering" block ("Lock:" in degrees). Returns 1.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source);
    // Input limited to -1000..1000; angle = input x lock / 1000.
    void SetInput(int32_t input);
    // The turn of a wheel with the given lock: input / 1000 x half that lock (the steering's own
    // lock cancels out; a lock of 0 gives the same without dividing).
    float WheelAngle(float wheelLock) const;

    ge_Vehicle *vehicle = nullptr;
    float lock = 5.0f; // radians once read
    e3dVector position = {0, 0, 0};
    float radius = 0.2f;
    float xa = 0;
    float angle = 0; // radians
    int32_t input = 0;
};

enum : int32_t { GE_DIFF_OPEN = 0, GE_DIFF_VISCOUS = 1, GE_DIFF_CLUTCH = 2 };

class ge_Differential : public ge_NamedRecord {
public:
    explicit ge_Differential(ge_Vehicle *vehicle) : vehicle(vehicle) {}

    // Reads a "Differential" block; "WheelsLink:" links two wheels of the vehicle (sides 0 and
    // 1). Appended with isNew; the vehicle reader then gives it the engine. 0 after an error
    // line: a missing or unknown wheel name.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source, const char *name,
                 int32_t isNew);
    void Reset();
    void LockWheel(int32_t side) { lockState |= 1 << (side & 1); }
    // Vehicle step 7 and step 16; nothing unless the engine and both wheels are set.
    void Compute();
    void UpdateMeanSpin();

    int32_t type = GE_DIFF_OPEN;
    float lockingCoeff = 0;
    float powerAngle = 0;
    float coastAngle = 0;
    int32_t clutches = 0;
    float clutchFactor = 0;
    float driveTorque = 0;
    float tyreTorque[2] = {};
    float resistTorque[2] = {};
    float inertiaEngine = 0;
    float inertiaWheel[2] = {};
    float spinDifference = 0;
    int32_t lockState = 0; // bit 0: wheel 0 locked, bit 1: wheel 1
    float shaftAccel = 0;
    float halfDiffAccel = 0;
    float wheelAccel[2] = {};
    float meanWheelSpin = 0;
    ge_Vehicle *vehicle = nullptr;
    class ge_Engine *engine = nullptr; // "class": the engine binding's table shares the name
    ge_Wheel *wheel[2] = {};
};

class ge_Wing : public ge_NamedRecord {
public:
    explicit ge_Wing(ge_Vehicle *vehicle) : vehicle(vehicle) {}

    // Reads a "Wing" block (angles in degrees); with isNew the factors are made from the
    // scene's air density and the wing is appended. Returns 1.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source, const char *name,
                 int32_t isNew);
    // Vehicle step 4 and step 10.
    void ComputeForce();
    void ApplyForce();

    float width = 0;
    float depth = 0;
    float downCoeff = 0;
    float dragCoeff = 0;
    e3dVector appCenter = {0, 0, 0};
    float appAngle = 0;
    float appAngleOffset = 0;
    float downFactor = 0;
    float dragFactor = 0;
    e3dVector velocity = {0, 0, 0};
    e3dVector force = {0, 0, 0};
    ge_Vehicle *vehicle = nullptr;
};
