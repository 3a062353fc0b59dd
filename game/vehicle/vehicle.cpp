// The vehicle: driving input, the fixed step, placement and coordinates.

#include "game/vehicle/vehicle.h"

#include "base/core/osi_log.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>

using namespace car;

// Drives one car through a tick and its fixed steps. HandleInput turns keys into controls once per
// tick; Step then uses them to compute the parts' forces, hand them to the body and advance
// gearbox and spins. After the dynamics world has moved the body, PostStep reads it back, checks
// the state for non-finite values and tests the timing gate. The last finite pose is the shared
// safety net: PostStep and StandStill record it, and StopRunaway returns the car to it. Placing
// and stopping both end in StandStill.
ge_VehicleAfterStepHookT ge_VehicleAfterStepHook = nullptr;

void ge_VehicleStepClient::BeforeStep() { vehicle.Step(); }

void ge_VehicleStepClient::AfterStep() {
    vehicle.PostStep();
    // Runs after PostStep, so the hook sees the pose already read back and, if need be, already
    // restored.
    if (ge_VehicleAfterStepHook)
        ge_VehicleAfterStepHook(vehicle);
}

ge_Vehicle::ge_Vehicle() = default;

ge_Vehicle::~ge_Vehicle() {
    delete engine;
    delete body;
    delete steering;
    suspensions.DeleteAll();
    wheels.DeleteAll();
    differentials.DeleteAll();
    wings.DeleteAll();
    engine = nullptr;
    body = nullptr;
    steering = nullptr;
}

void ge_Vehicle::EnableBody(int32_t on) {
    if (!body || !body->odeBody)
        return;
    if (on)
        dBodyEnable(body->odeBody);
    else
        dBodyDisable(body->odeBody);
}

bool ge_Vehicle::AnyWheelInContact() const {
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        if (w->InContact())
            return true;
    return false;
}

void ge_Vehicle::HandleInput() {
    ge_Scene *scene = Scene();
    if (!scene || scene->currentVehicle != this)
        return;
    const int32_t gas = KeyDown("GAS") || KeyDown("GAS_OPT") ? 1000 : 0;
    const int32_t brakes = KeyDown("BRAKE") || KeyDown("BRAKE_OPT") ? 1000 : 0;
    const bool left = KeyDown("STEER_LEFT") || KeyDown("STEER_LEFT_OPT");
    const bool right = KeyDown("STEER_RIGHT") || KeyDown("STEER_RIGHT_OPT");
    // The ratio is applied per tick: at 50, full left from the centre takes 20 ticks. With both
    // keys held the changes cancel, except at the left limit, where the clamp comes between them:
    // -1000 stays -1000, then becomes -950.
    if (left) {
        steerInput -= steerSpeedRatio;
        if (steerInput < -1000)
            steerInput = -1000;
    }
    if (right) {
        steerInput += steerSpeedRatio;
        if (steerInput > 1000)
            steerInput = 1000;
    }
    // Without a steering key the input returns to 0. The snap keeps it from swinging around the
    // centre: with a ratio of 50, 120 goes to 70, then 20, then 0 instead of -30.
    if (!left && !right && steerInput != 0) {
        steerInput += steerInput > 0 ? -steerSpeedRatioRet : steerSpeedRatioRet;
        if (std::fabs(steerInput) < steerSpeedRatioRet)
            steerInput = 0;
    }
    // A negative ratio moves the input away from its limit or from the centre: it stays
    // within the steering's range all the same.
    steerInput = steerInput < -1000 ? -1000 : (steerInput > 1000 ? 1000 : steerInput);
    if (AnyWheelInContact()) {
        onGround = 1;
    } else if (onGround == 1) {
        // Taking off clears the spin once; the cleared flag keeps later airborne ticks from
        // stopping rotation the body gains in flight.
        onGround = 0;
        if (body && body->odeBody)
            dBodySetAngularVel(body->odeBody, 0, 0, 0);
    }
    if (KeyPressed("OPERATE"))
        PlaceAtNearestPit();
    const int32_t steer = SaturatedInt(steerInput);
    // In gear 0 with automatic shifting the pedals swap: holding BRAKE gives throttle 1000 and
    // brake 0, and GAS brakes.
    if (engine && engine->gear == 0 && (engine->flags & GE_ENGINE_AUTO_SHIFT))
        SetControls(steer, brakes, gas, 1000);
    else
        SetControls(steer, gas, brakes, 1000);
}

// The engine gets throttle and clutch at once, whereas the brake value is only stored. The values
// hold for all steps until the next call.
void ge_Vehicle::SetControls(int32_t steer, int32_t throttleValue, int32_t brakeValue,
                             int32_t clutch) {
    throttle = throttleValue;
    brake = brakeValue;
    if (steering)
        steering->SetInput(steer);
    if (engine)
        engine->SetThrottle(throttleValue, clutch);
}

// The order matters: each loop finishes one kind of part before the next begins, so wheels compute
// with every suspension force ready, and differentials after every wheel. Without a steering part
// the steered wheels are set straight.
void ge_Vehicle::Step() {
    // 1.
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        if (w->flags & GE_WHEEL_STEERING)
            w->SetSteerAngle(steering ? steering->WheelAngle(w->lock) : 0.0f);
    // 2.
    if (body)
        body->StorePreviousOrientation();
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        w->PreStep();
    for (ge_Suspension *s = suspensions.First(); s; s = NextOf(s))
        s->ClearForce();
    // 3.
    if (engine)
        engine->UpdateTorque();
    // 4, 5, 6, 7.
    for (ge_Wing *g = wings.First(); g; g = NextOf(g))
        g->ComputeForce();
    for (ge_Suspension *s = suspensions.First(); s; s = NextOf(s))
        s->ComputeForce();
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        w->ComputeForces();
    for (ge_Differential *d = differentials.First(); d; d = NextOf(d))
        d->Compute();
    // 8, 9, 10, 11.
    if (body)
        body->ApplyDrag();
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        w->ToBody();
    for (ge_Wing *g = wings.First(); g; g = NextOf(g))
        g->ApplyForce();
    // Comes after drag, wheels and wings have made their contributions for this step.
    if (body) {
        body->ApplyForces();
        body->ApplyTorques();
    }
    // 12, 13.
    LocalToWorldPoint(timingPoint, timingBefore);
    // The timing point was taken just above, before the world moves the body; PostStep takes its
    // counterpart, giving TestGate the two ends of this step's path.
    if (body)
        body->CollideTrack();
    // 14, 15, 16.
    if (engine)
        engine->UpdateGearbox();
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        w->IntegrateSpin();
    for (ge_Differential *d = differentials.First(); d; d = NextOf(d))
        d->UpdateMeanSpin();
}

void ge_Vehicle::PostStep() {
    // The checks below read the body's own fields, so these must first be refreshed from the
    // dynamics world.
    if (body)
        body->SyncFromOde();
    if (const char *what = NotFinite()) {
        StopRunaway(what);
    } else if (body) {
        finitePosition = body->position;
        finiteOrientation = body->orientation;
    }
    LocalToWorldPoint(timingPoint, timingAfter);
    TestGate();
}

// Returns the first failure in checking order, body first, which need not be where the bad value
// arose. The phrases are string literals, so the caller frees nothing.
const char *ge_Vehicle::NotFinite() const {
    if (body) {
        const ge_Quat &q = body->orientation;
        if (!Finite(body->position) || !Finite(q.w) || !Finite(q.x) || !Finite(q.y) || !Finite(q.z))
            return "the body's pose";
        if (!Finite(body->velocity) || !Finite(body->angularVelocity))
            return "the body's motion";
    }
    if (engine && (!Finite(engine->omega) || !Finite(engine->torque) || !Finite(engine->clutch)))
        return "the engine's speed or torque";
    for (const ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        if (!Finite(w->spinRate) || !Finite(w->spinAngle) || !Finite(w->slipRatio) ||
            !Finite(w->slipAngle) || !Finite(w->relaxedSlip))
            return "a wheel's spin or slip";
        else if (!Finite(w->hubLocal) || !Finite(w->travelVelocity) || !Finite(w->tyreForce))
            return "a wheel's travel or force";
    for (const ge_Suspension *s = suspensions.First(); s; s = NextOf(s))
        if (!Finite(s->length) || !Finite(s->travelVelocity.y))
            return "a suspension's length";
    for (const ge_Differential *d = differentials.First(); d; d = NextOf(d))
        if (!Finite(d->shaftAccel) || !Finite(d->meanWheelSpin) || !Finite(d->wheelAccel[0]) ||
            !Finite(d->wheelAccel[1]))
            return "a differential's spin";
    return nullptr;
}

void ge_Vehicle::StopRunaway(const char *what) {
    char line[200];
    snprintf(line, sizeof line,
             "Vehicle %s: %s stopped being finite; the car is stopped where it last was", name,
             what);
    if (!runawayLogged)
        osi_ErrorLog("%s", line);
    runawayLogged = true;
    // On screen too, for as long as the car keeps being stopped: else it just stands there.
    if (ge_Game *game = ge_GameIfBuilt())
        game->ShowMessage(line);
    StandStill(finitePosition, finiteOrientation);
    // What placing leaves alone: the differentials' locks and the engine's torque.
    for (ge_Differential *d = differentials.First(); d; d = NextOf(d)) {
        // NotFinite checks most of these values and the engine torque, so a bad one left here
        // would stop the car again after the next step.
        d->lockState = 0;
        d->shaftAccel = d->halfDiffAccel = d->meanWheelSpin = 0;
        d->wheelAccel[0] = d->wheelAccel[1] = 0;
    }
    if (engine)
        engine->torque = 0;
}

// P and A must differ in x or z, as the side axis w is built from those alone; it stays level, so
// the car pitches with the slope but never rolls. With P at the origin, A = (0, 0, 10) and a body
// 4 long, w is +x, u is +y and the body lands at (0, 0.5, -2).
void ge_Vehicle::PlaceAt(const float p[6]) {
    const e3dVector at = {p[0], p[1], p[2]};
    e3dVector d = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    e3dVector w = {d.z, 0, -d.x};
    e3dVector u = Cross(d, w);
    w = Normalised(w);
    u = Normalised(u);
    d = Normalised(d);
    ge_Quat orientation = finiteOrientation;
    e3dVector position = finitePosition;
    if (body) {
        e3dMatrix m;
        // The columns are side, up and forward, so the matrix turns vehicle axes into world axes.
        for (int r = 0; r < 3; ++r) {
            m.m[3 * r] = (&w.x)[r];
            m.m[3 * r + 1] = (&u.x)[r];
            m.m[3 * r + 2] = (&d.x)[r];
        }
        orientation = ge_QuatFromMatrix(m);
        position = at - d * (body->size.z * 0.5f);
        position.y += 0.5f;
    }
    StandStill(position, orientation);
}

// Orientation, matrix, previous orientation and the dynamics body must change together, or the
// next step would start from two different poses. Recording the pose as finite makes a later
// runaway return here rather than to the spot before placing.
void ge_Vehicle::StandStill(const e3dVector &position, const ge_Quat &orientation) {
    if (body) {
        body->orientation = orientation;
        body->rotation = ge_QuatToMatrix(orientation);
        body->previousOrientation = orientation;
        body->position = position;
        if (body->odeBody) {
            const dQuaternion q = {orientation.w, orientation.x, orientation.y, orientation.z};
            dBodySetQuaternion(body->odeBody, q);
            dBodySetPosition(body->odeBody, position.x, position.y, position.z);
        }
        body->localVelocity = {0, 0, 0};
        body->ResetMotion();
        finitePosition = position;
        finiteOrientation = orientation;
    }
    // Keeps the next HandleInput from taking the placement for a take-off.
    onGround = 0;
    for (ge_Suspension *s = suspensions.First(); s; s = NextOf(s))
        s->Reset();
    for (ge_Wheel *wh = wheels.First(); wh; wh = NextOf(wh))
        wh->Reset();
    if (engine)
        engine->Reset();
}

float ge_Vehicle::GetSpeed() const {
    if (!body)
        return 0;
    const float l2 = Dot(body->velocity, body->velocity);
    return l2 == 0 ? 0.0f : std::sqrt(l2);
}

void ge_Vehicle::LocalToWorldPoint(const e3dVector &in, e3dVector &out) const {
    out = body ? body->LocalToWorldPoint(in) : in;
}

void ge_Vehicle::LocalToWorldVector(const e3dVector &in, e3dVector &out) const {
    out = body ? body->LocalToWorldVector(in) : in;
}

void ge_Vehicle::WorldToLocalVector(const e3dVector &in, e3dVector &out) const {
    out = body ? body->WorldToLocalVector(in) : in;
}

void ge_Vehicle::WorldToLocalPoint(const e3dVector &in, e3dVector &out) const {
    out = body ? body->WorldToLocalPoint(in) : in;
}

// Suspensions, wings and differentials add nothing to the sum.
float ge_Vehicle::TotalMass() const {
    float m = (engine ? engine->mass : 0) + (body ? body->ownMass : 0);
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        m += w->mass;
    return m;
}

int32_t ge_LookAtFrame(e3dMatrix &out, const e3dVector &eye, const e3dVector &target,
                       const e3dVector &up) {
    e3dVector f = target - eye;
    float l = Length(f);
    // Written as a negated comparison so that a NaN length is refused too, as in the second test
    // below.
    if (!(l > 1e-6f))
        return 0;
    f = f * (1.0f / l);
    // Removes the part of up that lies along f. If nothing is left, world y and then world z stand
    // in: looking straight down with up = y, both y attempts give 0 and z gives u = (0, 0, 1), r =
    // (1, 0, 0).
    e3dVector u = up - f * Dot(up, f);
    if (Length(u) < 1e-6f)
        u = e3dVector{0, 1, 0} - f * f.y;
    if (Length(u) < 1e-6f)
        u = e3dVector{0, 0, 1} - f * f.z;
    l = Length(u);
    if (!(l >= 1e-6f))
        return 0;
    u = u * (1.0f / l);
    // Needs no normalising, since u and f are perpendicular unit vectors.
    const e3dVector r = Cross(u, f);
    out.m[0] = r.x, out.m[1] = u.x, out.m[2] = f.x;
    out.m[3] = r.y, out.m[4] = u.y, out.m[5] = f.y;
    out.m[6] = r.z, out.m[7] = u.z, out.m[8] = f.z;
    return 1;
}
