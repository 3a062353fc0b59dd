#pragma once
// ge_Wheel, one wheel of a car. It is no body of the dynamics world: it hangs on one suspension,
// finds the ground with a short ray down against the track, turns the tyre's deflection into a
// load, measures its slips (the slip ratio through a relaxation length), asks its Pacejka block
// for the tyre forces and hands them to the car body; it integrates its own spin and its travel
// on the suspension. Game thread only.

#include "base/core/vector.h"
#include "game/core/named_list.h"
#include "game/vehicle/pacejka.h"
#include "game/vehicle/triangle_tree.h"

#include <cstdint>

class ge_Vehicle;
class ge_Suspension;
class ge_Differential;
class ge_Curve;
class ge_NodeHandle;
struct ge_BlockSource;

enum : uint32_t {
    GE_WHEEL_STEERING = 0x1, // flags: follows the steering
    GE_WHEEL_POWERED = 0x2,
};
enum : uint32_t {
    GE_WHEEL_CONTACT = 0x1, // state: touches the ground at this step
    GE_WHEEL_STATE_2 = 0x2, // set at construction, never changed
    GE_WHEEL_STATE_4 = 0x4, // never set
};

class ge_Wheel : public ge_NamedRecord {
public:
    explicit ge_Wheel(ge_Vehicle *vehicle);

    // Reads a "Wheel" block, then the optimal slip's tangent, the box, the Ackermann sign from
    // the position's side and Reset; appended with isNew. 0 after an error line: the name errors
    // of its keywords, no "SuspensionLink:", a "Radius:", "Mass:" or "Inertia:" that is not
    // positive and finite, an optimal slip that is not positive and finite.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source, const char *name,
                 int32_t isNew);
    // Hub at its rest place, motion and slips zero.
    void Reset();
    // Vehicle step 1 (steering wheels): the steering turn within the lock, toe and Ackermann.
    void SetSteerAngle(float a);
    // Vehicle steps 2, 6, 9 and 15.
    void PreStep();
    void ComputeForces();
    void ToBody();
    void IntegrateSpin();
    // The skid amount, 0 to 2 (the sound update).
    float ComputeSkid();
    e3dVector TurnBySteer(const e3dVector &v) const;
    e3dVector TurnBackBySteer(const e3dVector &v) const;
    bool InContact() const { return (state & GE_WHEEL_CONTACT) != 0; }
    bool State2() const { return (state & GE_WHEEL_STATE_2) != 0; }
    bool State4() const { return (state & GE_WHEEL_STATE_4) != 0; }

    ge_Vehicle *vehicle = nullptr;
    ge_Suspension *suspension = nullptr;
    ge_Differential *differential = nullptr;
    int32_t diffSide = 0;
    float mass = 20.0f;
    float inertia = 2.0f;
    float radius = 0.25f;
    float width = 0.2f;
    float rollingCoeff = 0;
    float toe = 0;           // radians
    float lock = 0.6981317f; // radians
    float ackerman = 1.0f;
    float skidLongStart = 0, skidLongMax = 0, skidLongStartNeg = 0, skidLongMaxNeg = 0;
    float skidLatStart = 0, skidLatMax = 0;
    float tireRate = 140000.0f;
    float maxBraking = 2000.0f;
    float brakingFactor = 1.0f;
    e3dVector position = {0, 0, 0}; // offset from the suspension's location
    uint32_t flags = 0;             // GE_WHEEL_STEERING, GE_WHEEL_POWERED
    ge_Pacejka pacejka;
    float optimalSlipRatio = 0.1f;
    float optimalSlipAngle = 0.1f; // radians
    float tanOptimalSlipAngle = 0;
    uint32_t state = GE_WHEEL_STATE_2;
    float slipAngle = 0; // radians
    float slipRatio = 0;
    float tanSlipAngle = 0;
    float prevLongSpeed = 0;
    float rollDirection = 1.0f;
    float relaxedSlip = 0;
    float relaxLengthLong = 1.0f;
    float combinedSlip = 0;
    float effectiveRadius = 0.25f;
    float aligningMoment = 0;
    ge_WheelContact contact; // the ground under the wheel at this step
    float resistTorque = 0;
    float rollingTorque = 0;
    float tyreTorque = 0;
    float brakeForce = 0;
    e3dVector tyreForce = {0, 0, 0}; // wheel frame: lateral, load, longitudinal
    e3dVector forceOnBody = {0, 0, 0};
    e3dVector weight = {0, 0, 0};
    e3dVector hubVelocity = {0, 0, 0};
    e3dVector hubVelocityWheel = {0, 0, 0};
    e3dVector bottomWorld = {0, 0, 0};
    e3dVector slipVelocity = {0, 0, 0};
    e3dVector rimVelocity = {0, 0, 0};
    float slipSpeed = 0;
    e3dVector hubLocal = {0, 0, 0}; // wheel centre, vehicle coordinates
    e3dVector travelVelocity = {0, 0, 0};
    float verticalAccel = 0;
    float spinAngle = 0; // radians, 0..2 pi
    float steerAngle = 0;
    float spinRate = 0; // rad/s
    float spinAccel = 0;
    float frictionFactor = 1.0f;
    float skid = 0;
    e3dVector totalForce = {0, 0, 0};
    ge_NodeHandle *entity = nullptr;
    // Read and kept, used by nothing.
    e3dVector boxMin = {0, 0, 0}, boxMax = {0, 0, 0};
    float roadFriction = 1.0f;
    float relaxLengthLat = 1.0f;
    float dampingSpeed = 0, dampingCoeffLat = 0, dampingCoeffLong = 0;
    float slip2fcVelocityFactor = 0;
    ge_Curve *crvSlipTraction = nullptr, *crvSlipBraking = nullptr, *crvLatForce = nullptr,
             *crvSlip2FC = nullptr;
    float planeDistance = 0, planeAngle = 0;

private:
    float FirstLoad() const;
};
