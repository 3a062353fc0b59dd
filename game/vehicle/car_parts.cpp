// Suspension, steering, differential and wing.

#include "game/vehicle/car_parts.h"

#include "base/core/osi_log.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"

#include <cmath>

using namespace car;

// ---- ge_Suspension ----

int32_t ge_Suspension::Read(ge_Vehicle *owner, const ge_BlockSource &source, const char *blockName,
                            int32_t isNew) {
    vehicle = owner;
    // Only an empty name is filled, so reading another block into a named suspension keeps its
    // name.
    if (!name[0])
        ge_CopyName(name, blockName);
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("Location:"))
            r.ReadFloats(&location.x, 3);
        else if (r.Is("RollCenter:"))
            r.ReadFloats(&rollCenter.x, 3);
        else if (r.Is("RestLenght:"))
            r.ReadFloat(&restLength);
        else if (r.Is("MinLenght:"))
            r.ReadFloat(&minLength);
        else if (r.Is("MaxLenght:"))
            r.ReadFloat(&maxLength);
        else if (r.Is("k:"))
            r.ReadFloat(&k);
        // A negative damper feeds the travel; the wheel's implicit travel step divides by
        // 1 + bumpRate / mass x step, which it can take to zero.
        else if (r.Is("bumpRate:"))
            r.ReadFloat(&bumpRate, 0, float(GE_BLOCK_NUMBER_LIMIT));
        else if (r.Is("reboundRate:"))
            r.ReadFloat(&reboundRate, 0, float(GE_BLOCK_NUMBER_LIMIT));
    }
    if (r.RefusedNumber("Vehicle", owner ? owner->name : "", "Suspension", name))
        return 0;
    // The block gives the roll centre relative to the location. The sum waits until the loop is
    // over because the two keys may come in either order.
    rollCenter = rollCenter + location;
    length = restLength;
    for (float v : {location.x, location.y, location.z, restLength, minLength, maxLength, k,
                    bumpRate, reboundRate})
        if (!Finite(v))
            return osi_ErrorLog("Vehicle %s: Suspension %s has a value that is not a number",
                                owner ? owner->name : "", name),
                   0;
    if (minLength > maxLength)
        return osi_ErrorLog("Vehicle %s: Suspension %s: MinLenght: above MaxLenght:",
                            owner ? owner->name : "", name),
               0;
    // A rest length outside the travel is a preloaded spring: the travel clamp keeps the
    // length within MinLenght: to MaxLenght:, and the spring pushes body and wheel apart (or
    // pulls them together) with at least k x the distance from rest to the travel, on the
    // ground or not; the tyre formula takes that force for the wheel's load. It is held within
    // the largest force a block's number gives: the sweep's RestLenght: of 1e5 (4e9 N on the
    // sample) made tyre forces that took the dynamics world apart.
    const double beyond = restLength > maxLength   ? double(restLength) - maxLength
                          : restLength < minLength ? double(minLength) - restLength
                                                   : 0.0;
    // With RestLenght: 0.5, MaxLenght: 0.4 and k: 20000 the spring is preloaded by 0.1 x 20000 =
    // 2000 N, well within the limit. The absolute value makes the test hold for a negative k: as
    // well.
    const double preload = beyond * std::fabs(double(k));
    if (preload > GE_BLOCK_NUMBER_LIMIT)
        return osi_ErrorLog("Vehicle %s: Suspension %s: RestLenght: %g outside MinLenght: %g to "
                            "MaxLenght: %g preloads the spring of k: %g with %g N, beyond %g N",
                            owner ? owner->name : "", name, double(restLength), double(minLength),
                            double(maxLength), double(k), preload, GE_BLOCK_NUMBER_LIMIT),
               0;
    // The list is joined last, so a new suspension that fails a check above does not get into the
    // vehicle.
    if (isNew && owner)
        owner->suspensions.Append(this);
    return 1;
}

void ge_Suspension::Reset() {
    // The rest length may lie outside the travel; the next MoveBy brings it within the limits.
    length = restLength;
    travelVelocity = {0, 0, 0};
    bodyForce = wheelForce = {0, 0, 0};
    springForce = damperForce = antirollForce = 0;
}

// Drops only the forces to be handed out; length and travel velocity stay for the next
// ComputeForce.
void ge_Suspension::ClearForce() { bodyForce = wheelForce = {0, 0, 0}; }

void ge_Suspension::ComputeForce() {
    // Negative when compressed: at rest length 0.30, length 0.25 and k 20000 this is -1000, which
    // pushes the body up by 1000 and the wheel down by 1000.
    springForce = (length - restLength) * k;
    const float v = travelVelocity.y;
    // Upward travel shortens the suspension, so v >= 0 is compression and uses bumpRate, while
    // extension uses reboundRate. The minus sign makes the damper oppose the motion.
    damperForce = -(v >= 0 ? bumpRate : reboundRate) * v;
    float f = springForce + damperForce;
    if (antirollPartner) {
        // Only the difference in length counts, so two sides compressed equally get no antiroll
        // force. At a rate of 5000, being 0.02 shorter than the partner adds -100, which pushes
        // this side of the body up.
        antirollForce = (length - antirollPartner->length) * antirollRate;
        f += antirollForce;
    }
    bodyForce = {0, -f, 0};
    wheelForce = {0, f, 0};
}

int32_t ge_Suspension::MoveBy(e3dVector &d, const e3dVector &v) {
    // A positive d.y shortens the suspension. When a limit is passed, d.y comes back as the signed
    // overshoot: from length 0.30 with a minimum of 0.25, d.y = 0.10 gives 0.20, so length becomes
    // 0.25, d.y becomes -0.05 and the result is 0. A move within the travel leaves d alone and
    // returns 1.
    length -= d.y;
    if (length < minLength) {
        d.y = length - minLength;
        length = minLength;
        // At a stop the suspension no longer travels, so the next ComputeForce must find no speed
        // for its damper.
        travelVelocity = {0, 0, 0};
        return 0;
    }
    if (length > maxLength) {
        d.y = length - maxLength;
        length = maxLength;
        travelVelocity = {0, 0, 0};
        return 0;
    }
    travelVelocity = v;
    return 1;
}

// ---- ge_Steering ----

int32_t ge_Steering::Read(ge_Vehicle *owner, const ge_BlockSource &source) {
    vehicle = owner;
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("Position:")) {
            r.ReadFloats(&position.x, 3);
        } else if (r.Is("Radius:")) {
            // Set before the read because ReadFloat leaves its target untouched when it gets no
            // usable number. Lock: and XA: are handled the same way.
            radius = 0.2f;
            r.ReadFloat(&radius);
        } else if (r.Is("XA:")) {
            xa = 20.0f;
            r.ReadFloat(&xa);
        } else if (r.Is("Lock:")) {
            lock = 2.0f * kDegToRad;
            ReadDegrees(r, &lock);
        }
    }
    if (r.RefusedNumber("Vehicle", owner ? owner->name : "", "Steering"))
        return 0;
    return 1;
}

void ge_Steering::SetInput(int32_t value) {
    // The input is in thousandths of full lock: 1500 is held to 1000 and gives the whole lock,
    // while -250 gives a quarter of it to the other side. WheelAngle relies on this range.
    input = value < -1000 ? -1000 : (value > 1000 ? 1000 : value);
    angle = input * lock * 0.001f;
}

// Full input gives half of wheelLock: with a wheelLock of 0.8, input 1000 gives 0.4 and input -500
// gives -0.2.
float ge_Steering::WheelAngle(float wheelLock) const {
    // angle x wheelLock / (2 lock) without the division, so a lock of 0 turns the wheels too.
    return input * 0.001f * wheelLock * 0.5f;
}

// ---- ge_Differential ----

int32_t ge_Differential::Read(ge_Vehicle *owner, const ge_BlockSource &source,
                              const char *blockName, int32_t isNew) {
    vehicle = owner;
    if (!name[0])
        ge_CopyName(name, blockName);
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("Type:")) {
            r.ReadInt(&type);
        } else if (r.Is("LockingCoeff:")) {
            // A negative coupling drives the two wheels apart.
            r.ReadFloat(&lockingCoeff, 0, float(GE_BLOCK_NUMBER_LIMIT));
        } else if (r.Is("PowerAngle:")) {
            ReadDegrees(r, &powerAngle);
        } else if (r.Is("CoastAngle:")) {
            ReadDegrees(r, &coastAngle);
        } else if (r.Is("Clutches:")) {
            r.ReadInt(&clutches);
        } else if (r.Is("ClutchFactor:")) {
            r.ReadFloat(&clutchFactor);
        } else if (r.Is("WheelsLink:")) {
            for (int side = 0; side < 2; ++side) {
                char word[GE_NAME_MAX];
                if (!r.ReadWord(word, sizeof word))
                    return osi_ErrorLog("Errore nel parsing Curve %s", r.Token()), 0;
                // Wheels are found by name in the owner's list, so they must have been read before
                // the differential that links them.
                ge_Wheel *w = owner ? owner->wheels.Find(word) : nullptr;
                if (!w)
                    return osi_ErrorLog("Non esiste la ruota %s", word), 0;
                wheel[side] = w;
                // The link goes both ways: the wheel learns its differential and which of the two
                // sides it is on.
                w->differential = this;
                w->diffSide = side;
            }
        }
    }
    if (r.RefusedNumber("Vehicle", owner ? owner->name : "", "Differential", name))
        return 0;
    if (isNew && owner)
        owner->differentials.Append(this);
    return 1;
}

void ge_Differential::Reset() {
    driveTorque = 0;
    tyreTorque[0] = tyreTorque[1] = resistTorque[0] = resistTorque[1] = 0;
    inertiaEngine = inertiaWheel[0] = inertiaWheel[1] = 0;
    spinDifference = 0;
    lockState = 0;
    shaftAccel = halfDiffAccel = 0;
    wheelAccel[0] = wheelAccel[1] = 0;
    meanWheelSpin = 0;
    // The links are dropped too, so Compute and UpdateMeanSpin do nothing until the engine and
    // both wheels are set again.
    engine = nullptr;
    wheel[0] = wheel[1] = nullptr;
}

void ge_Differential::Compute() {
    if (!engine || !wheel[0] || !wheel[1])
        return;
    const float te = engine->DriveTorque();
    const float ie = engine->DriveInertia();
    driveTorque = te;
    inertiaEngine = ie;
    // Inputs are copied first, so the rest of the step works on one set of values.
    for (int s = 0; s < 2; ++s) {
        inertiaWheel[s] = wheel[s]->inertia;
        tyreTorque[s] = wheel[s]->tyreTorque;
        resistTorque[s] = wheel[s]->resistTorque;
    }
    const float i0 = inertiaWheel[0], i1 = inertiaWheel[1];
    const float t0 = tyreTorque[0], t1 = tyreTorque[1];
    const float r0 = resistTorque[0], r1 = resistTorque[1];
    float l = 0;
    if (type == GE_DIFF_VISCOUS) {
        // Only the viscous type couples the wheels. Without held wheels l works against the
        // difference: spins of 10 and 12 with a coefficient of 5 give l = -10, which slows wheel 1
        // and speeds up wheel 0.
        spinDifference = wheel[1]->spinRate - wheel[0]->spinRate;
        l = -spinDifference * lockingCoeff;
    }
    float a0 = 0, a1 = 0;
    // Bit 0 means wheel 0 is held still and bit 1 means wheel 1 is. This method only releases
    // wheels, and a release counts from the next call, as the torques of this one are already
    // worked out for the held state.
    switch (lockState & 3) {
    case 0:
        a0 = t0 + r0;
        a1 = t1 + r1;
        break;
    case 1:
        a1 = t1 + r1;
        a0 = (a1 * ie - 2 * i1 * te - (2 * i1 + ie) * l) / (4 * i1 + ie);
        // a0 - t0 is the torque needed to keep wheel 0 still. Once it exceeds the resisting torque
        // the wheel can no longer be held.
        if (std::fabs(r0) < std::fabs(a0 - t0))
            lockState = 0;
        break;
    case 2:
        a0 = t0 + r0;
        a1 = ((2 * i0 + ie) * l + a0 * ie - 2 * i0 * te) / (4 * i0 + ie);
        if (std::fabs(r1) < std::fabs(a1 - t1))
            lockState = 0;
        break;
    default:
        // Both wheels held: each side takes half of the drive torque, so the sums below come to
        // zero and nothing accelerates.
        a0 = a1 = -0.5f * te;
        l = 0;
        // For te = 100 and t0 = 10 the need is |-50 - 10| = 60, so a resistance of 30 lets wheel 0
        // go and leaves 2, wheel 1 held. The second test flips bit 1, so 3 becomes 1 when only
        // wheel 1 lets go, and 2 becomes 0 when both do.
        if (std::fabs(r0) < std::fabs(a0 - t0))
            lockState = 2;
        if (std::fabs(r1) < std::fabs(a0 - t1))
            lockState ^= 2;
        break;
    }
    const float wheels = i0 + i1;
    // The motion is split into a common part and half the difference. With i0 = i1 = 1, ie = 2, te
    // = 8, a0 = -2, a1 = 0 and l = 0, the half difference is 1 and the shaft 6 / 4 = 1.5, so wheel
    // 1 gets 2.5 and wheel 0 gets 0.5. The tests for zero inertia avoid a division by zero.
    halfDiffAccel = wheels > 0 ? (a1 - a0 + l) / wheels : 0;
    const float all = i0 + i1 + ie;
    shaftAccel = all > 0 ? (a0 + a1 + te) / all : 0;
    wheelAccel[1] = shaftAccel + halfDiffAccel;
    wheelAccel[0] = shaftAccel - halfDiffAccel;
    // The torque that speeds up the engine's inertia, scaled by torqueReaction, turns the body
    // about its own z axis.
    if (engine->torqueReaction > 0 && vehicle && vehicle->body)
        vehicle->body->AddLocalTorque({0, 0, shaftAccel * engine->torqueReaction * ie});
}

void ge_Differential::UpdateMeanSpin() {
    if (!engine || !wheel[0] || !wheel[1])
        return;
    meanWheelSpin = (wheel[0]->spinRate + wheel[1]->spinRate) * 0.5f;
}

// ---- ge_Wing ----

int32_t ge_Wing::Read(ge_Vehicle *owner, const ge_BlockSource &source, const char *blockName,
                      int32_t isNew) {
    vehicle = owner;
    if (!name[0])
        ge_CopyName(name, blockName);
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("Width:")) {
            r.ReadFloat(&width, 0, kWingSizeMax);
        } else if (r.Is("Depth:")) {
            r.ReadFloat(&depth, 0, kWingSizeMax);
        } else if (r.Is("DragCoeff:")) {
            // Either sign: the drag is the product with the angle (below).
            r.ReadFloat(&dragCoeff, -kAeroCoeffMax, kAeroCoeffMax);
        } else if (r.Is("DownCoeff:")) {
            r.ReadFloat(&downCoeff);
        } else if (r.Is("AppCenter:")) {
            r.ReadFloats(&appCenter.x, 3, -kPlaceMax, kPlaceMax);
        } else if (r.Is("AppAngle:")) {
            ReadDegrees(r, &appAngle);
        } else if (r.Is("AppAngleOffset:")) {
            ReadDegrees(r, &appAngleOffset);
        }
    }
    if (r.RefusedNumber("Vehicle", owner ? owner->name : "", "Wing", name))
        return 0;
    if (isNew) {
        // The offset is folded in only for a new wing, so reading the block again does not add it
        // a second time.
        appAngle += appAngleOffset;
        const float rho = AirDensity();
        // All that does not change with speed is multiplied once here. Width 1.5, depth 0.4,
        // coefficient 2 and angle 0.1 give -0.12 x rho, and at a speed of 30 ComputeForce makes it
        // 900 x -0.12 x rho = -108 x rho.
        downFactor = -rho * downCoeff * depth * width * appAngle;
        dragFactor = -rho * dragCoeff * depth * width * appAngle;
        if (owner)
            owner->wings.Append(this);
    }
    return 1;
}

void ge_Wing::ComputeForce() {
    // Without a body the speed counts as zero, so the force is zero and ApplyForce has nothing to
    // apply.
    velocity = vehicle && vehicle->body ? vehicle->body->localVelocity : e3dVector{0, 0, 0};
    const float vz2 = velocity.z * velocity.z;
    force = {0, vz2 * downFactor, vz2 * dragFactor};
}

void ge_Wing::ApplyForce() {
    // Uses the force left by the last ComputeForce, which must therefore run first in the step.
    if ((force.x != 0 || force.y != 0 || force.z != 0) && vehicle && vehicle->body)
        vehicle->body->AddLocalForceAtPoint(force, appCenter);
}
