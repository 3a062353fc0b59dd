// The engine, clutch and gearbox.

#include "game/vehicle/engine.h"

#include "base/core/osi_log.h"
#include "game/state/scene.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"

#include <cmath>

using namespace car;

// Turns throttle and engine speed into torque and passes it through the gear, the final drive and
// the clutch to the drive line. UpdateTorque sets the torque that DriveTorque then multiplies;
// UpdateGearbox later takes the engine speed back from the first differential, for the next
// torque. A gear change is shared state: StartShift opens the clutch and notes the time,
// UpdateGearbox finishes the change over later steps, and SetThrottle leaves the clutch alone
// meanwhile.
ge_Engine::ge_Engine(ge_Vehicle *owner) : vehicle(owner) {}

int32_t ge_Engine::Read(ge_Vehicle *owner, const ge_BlockSource &source, const char *, int32_t) {
    vehicle = owner;
    const char *car = owner ? owner->name : "";
    ge_BlockReader r(source);
    int32_t ok = 1;
    while (ok && r.Next()) {
        if (r.Is("Position:")) {
            r.ReadFloats(position, 3);
        } else if (r.Is("Size:")) {
            r.ReadFloat(&size);
        } else if (r.Is("Mass:")) {
            r.ReadFloat(&mass);
        } else if (r.Is("MaxRPM:")) {
            r.ReadFloat(&maxRpm);
        } else if (r.Is("IdleRPM:")) {
            r.ReadFloat(&idleRpm);
        } else if (r.Is("TorqueReaction:")) {
            r.ReadFloat(&torqueReaction, -kTorqueReactionMax, kTorqueReactionMax);
        } else if (r.Is("MaxTorque:")) {
            r.ReadFloat(&maxTorque, 0, kTorqueMax);
        } else if (r.Is("CurveTorque:")) {
            char word[GE_NAME_MAX];
            if (!r.ReadWord(word, sizeof word)) {
                ok = osi_ErrorLog("Errore nel parsing Curve %s", r.Token());
                break;
            }
            // The curve is looked up at once, so it must already be in the scene's list when the
            // engine block is read.
            ge_Scene *scene = Scene();
            torqueCurve = scene ? scene->curves.Find(word) : nullptr;
            if (!torqueCurve)
                ok = osi_ErrorLog("Non esiste la curve %s", word);
        } else if (r.Is("InertiaEngine:")) {
            r.ReadFloat(&inertiaEngine, 0, kEngineInertiaMax);
        } else if (r.Is("InertiaFinalDrive:")) {
            r.ReadFloat(&inertiaFinalDrive, 0, kEngineInertiaMax);
        } else if (r.Is("Friction:")) {
            r.ReadFloat(&friction);
        } else if (r.Is("BrakingCoeff:")) {
            // Negative engine braking would drive the engine faster the faster it turns.
            r.ReadFloat(&brakingCoeff, 0, float(GE_BLOCK_NUMBER_LIMIT));
        } else if (r.Is("ShiftAuto:")) {
            int32_t on = 0;
            r.ReadInt(&on);
            if (on)
                flags |= GE_ENGINE_AUTO_SHIFT;
        } else if (r.Is("ShiftUpRPM:")) {
            r.ReadFloat(&shiftUpRpm);
        } else if (r.Is("ShiftDownRPM:")) {
            r.ReadFloat(&shiftDownRpm);
        } else if (r.Is("timeToDeclutch:")) {
            r.ReadInt(&timeToDeclutch);
        } else if (r.Is("timeToClutch:")) {
            r.ReadInt(&timeToClutch);
        } else if (r.Is("GearBox")) {
            int32_t n = 0;
            r.ReadInt(&n);
            // Checked before the loop because gearRatio and gearInertia are fixed arrays of
            // GE_GEARS_MAX entries. After the count come the final drive and then one ratio and
            // inertia pair for each gear.
            if (n < 1 || n > GE_GEARS_MAX) {
                ok = osi_ErrorLog("Vehicle %s: Engine GearBox has %d gears (1 to %d)", car, n,
                                  GE_GEARS_MAX);
                break;
            }
            gearCount = n;
            r.ReadFloat(&finalDrive);
            for (int32_t g = 0; g < n; ++g) {
                r.ReadFloat(&gearRatio[g]);
                r.ReadFloat(&gearInertia[g], 0, kEngineInertiaMax);
            }
        }
    }
    if (ok && r.RefusedNumber("Vehicle", car, "Engine"))
        ok = 0;
    // The curve is a share of MaxTorque: its largest share must keep the torque within the
    // bound MaxTorque: has by itself.
    float share = 0;
    // Checking the points is enough, as interpolation between two points never goes beyond the
    // larger of them. The absolute value makes negative shares count too: points 0.4 and -1.2 with
    // a maxTorque of 300 give 360.
    for (int32_t i = 0; ok && torqueCurve && i < torqueCurve->count; ++i)
        share = std::fmax(share, std::fabs(torqueCurve->points[i].y));
    if (ok && double(share) * maxTorque > kTorqueMax)
        ok = osi_ErrorLog("Vehicle %s: Engine MaxTorque: %g times the Points: of CurveTorque: %s "
                          "(up to %g of it) is a torque beyond %g N m",
                          car, double(maxTorque), torqueCurve->name, double(share),
                          double(kTorqueMax));
    // Runs after a failed read as well, so gear is a valid index for whatever gearCount now holds.
    Reset();
    return ok;
}

// With a single gear, index 1 would be out of range, so gear 0 is taken. Throttle and clutch are
// not touched; as shifting is now false, the next SetThrottle sets both.
void ge_Engine::Reset() {
    gear = gearCount > 1 ? 1 : 0;
    omega = 0;
    shiftStart = 0;
    shifting = false;
}

void ge_Engine::SetGear(int32_t g) {
    if (g >= 0 && g < gearCount)
        gear = g;
}

void ge_Engine::SetThrottle(int32_t t, int32_t c) {
    float v = t * 0.001f;
    throttle = v < 0 ? 0 : (v > 1 ? 1 : v);
    // StartShift has opened the clutch; taking the input here would close it in the middle of the
    // change.
    if (!shifting) {
        v = c * 0.001f;
        clutch = v < 0 ? 0 : (v > 1 ? 1 : v);
    }
}

// The curve gives a share of maxTorque: 0.8 at this rpm with a maxTorque of 300 is 240. Without a
// curve the result is a flat 100, whatever maxTorque is.
float ge_Engine::TorqueAtRpm(float rpm) const {
    return torqueCurve ? torqueCurve->Evaluate(rpm) * maxTorque : 100.0f;
}

// The last factor is 1/60, so the coefficient applies to revolutions per second: 2 at 3000 rpm
// gives -100.
float ge_Engine::BrakingTorque(float rpm) const { return -brakingCoeff * rpm * 0.016666668f; }

void ge_Engine::UpdateTorque() {
    const float rpm = Rpm();
    const float b = BrakingTorque(rpm);
    // The throttle blends from pure engine braking at 0 to the full curve torque at 1. With b =
    // -20 and a curve torque of 200, half throttle gives -20 + 220 * 0.5 = 90.
    torque = b + (TorqueAtRpm(rpm) - b) * throttle;
}

float ge_Engine::DriveTorqueUnchecked() const {
    return gearRatio[gear] * torque * finalDrive * clutch;
}

float ge_Engine::DriveTorque() const { return clutch < 1e-5f ? 0.0f : DriveTorqueUnchecked(); }

// Inertia seen through a gear ratio grows with its square. With gear ratio 3 and final drive 4, r
// is 12, so 0.25 of engine and gear inertia counts as 36 with the clutch closed. With it open,
// only the final drive's share is left.
float ge_Engine::DriveInertia() const {
    const float r = gearRatio[gear] * finalDrive;
    return finalDrive * finalDrive * inertiaFinalDrive +
           (gearInertia[gear] + inertiaEngine) * r * r * clutch;
}

// Unlike DriveInertia, this counts the gear's inertia whatever the clutch does, and adds the
// powered wheels unscaled. The clutch weighs only the engine's own part.
float ge_Engine::TotalInertia() const {
    const float r = gearRatio[gear] * finalDrive;
    float total = r * r * gearInertia[gear] + finalDrive * finalDrive * inertiaFinalDrive;
    if (vehicle)
        for (ge_Wheel *w = vehicle->wheels.First(); w; w = NextOf(w))
            if (w->flags & GE_WHEEL_POWERED)
                total += w->inertia;
    return total + clutch * inertiaEngine * r * r;
}

// Drive torque stops at once because the clutch goes to 0 here, but gear keeps its old value until
// UpdateGearbox puts targetGear in.
void ge_Engine::StartShift(int32_t to) {
    targetGear = to;
    shiftStart = g_physicsWorld ? g_physicsWorld->Now() : 0;
    shifting = true;
    clutch = 0;
}

void ge_Engine::UpdateGearbox() {
    const int32_t now = g_physicsWorld ? g_physicsWorld->Now() : 0;
    const float ratio = gearRatio[gear] * finalDrive;
    if (ge_Differential *d = vehicle ? vehicle->differentials.First() : nullptr) {
        // Any clutch above 0 ties the engine rigidly to the wheels, without slip: a mean spin of
        // 50 rad/s at ratio 12 gives 600 rad/s. Declutched, the speed is integrated from the
        // shaft's acceleration. This comes before the shift rules, which read the new speed
        // through Rpm().
        if (clutch > 0)
            omega = d->meanWheelSpin * ratio;
        else
            omega += d->shaftAccel * ratio * StepSeconds();
        // The engine never turns backwards, also while declutched: the reverse gear going in
        // while the car still rolls forward would otherwise spin it below zero.
        if (omega < 0)
            omega = 0;
    }
    // Shifting up is tried first, and not from a gear with a negative ratio. Gears from 2 up drop
    // on low rpm alone, but going from 1 to 0 also needs the brake key, and from 0 to 1 the gas
    // key, so a slowing car does not leave gear 1 by itself.
    if (!shifting && (flags & GE_ENGINE_AUTO_SHIFT)) {
        const float rpm = Rpm();
        if (gear < gearCount - 1 && rpm > shiftUpRpm && gearRatio[gear] >= 0)
            StartShift(gear + 1);
        else if (rpm < shiftDownRpm &&
                 (gear >= 2 || (gear == 1 && (KeyDown("BRAKE") || KeyDown("BRAKE_OPT")))))
            StartShift(gear - 1);
        else if (gear == 0 && rpm < shiftDownRpm && (KeyDown("GAS") || KeyDown("GAS_OPT")))
            StartShift(1);
    }
    // A change started just above continues here in the same call.
    if (!shifting)
        return;
    if (targetGear < 0 || targetGear >= gearCount) {
        // A gearbox read again with fewer gears: the change can never finish.
        targetGear = gear;
    }
    // In 64 bits: a time of two billion milliseconds is a change that never ends, not a wrap.
    const int64_t declutched = int64_t(shiftStart) + timeToDeclutch;
    // With a start at 10000 ms and both times 500, the gear goes in from 10500 and the clutch
    // closes from 11000, in one step rather than gradually.
    if (gear != targetGear) {
        if (now >= declutched)
            SetGear(targetGear);
    }
    if (gear == targetGear && now >= declutched + timeToClutch) {
        clutch = 1.0f;
        shiftStart = 0;
        shifting = false;
    }
}

// The gas key picks the direction: held, the gear key shifts up, otherwise down. A press during a
// running change is ignored, not queued, and nothing happens at either end of the gearbox.
void ge_Engine::ManualShift() {
    if (shifting || !KeyPressed("CHANGEGEAR"))
        return;
    if (!KeyDown("GAS") && !KeyDown("GAS_OPT")) {
        if (gear > 0)
            StartShift(gear - 1);
    } else if (gear < gearCount - 1) {
        StartShift(gear + 1);
    }
}
