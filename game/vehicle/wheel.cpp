// The wheel: ground ray, load, slips, tyre forces, spin and travel.

#include "game/vehicle/wheel.h"

#include "base/core/osi_log.h"
#include "game/state/scene.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"

#include <cmath>

using namespace car;

namespace {

// Simulates one wheel: it reads the wheel's parameters, then for each step finds the ground, works
// out slip and tyre forces, and advances spin and suspension travel. PreStep casts the ray and
// leaves the contact, slips and tyre model results in members. ComputeForces turns these into
// forces and torques, ToBody derives the accelerations and the force in the body's frame, and
// IntegrateSpin applies them, so the four must run in that order. ComputeSkid reads the slips that
// PreStep left. Tyre forces stay in the wheel's steered frame until ToBody turns them.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

} // namespace

ge_Wheel::ge_Wheel(ge_Vehicle *owner) : vehicle(owner) {}

// Returns 1 on success and 0 after a failure. A new wheel joins the owner's list as the very last
// act, so a wheel that fails a check is not added. Suspensions, curves and other wheels named in
// the block must already be loaded, since they are looked up at once.
int32_t ge_Wheel::Read(ge_Vehicle *owner, const ge_BlockSource &source, const char *blockName,
                       int32_t isNew) {
    vehicle = owner;
    if (!name[0])
        ge_CopyName(name, blockName);
    const char *car = owner ? owner->name : "";
    ge_Scene *scene = Scene();
    ge_BlockReader r(source);
    char word[GE_NAME_MAX];
    // The scene's curve of the next word into *out; false after its error line.
    auto curve = [&](ge_Curve **out) {
        if (!r.ReadWord(word, sizeof word))
            return osi_ErrorLog("Errore nel parsing Curve %s", r.Token()), false;
        *out = scene ? scene->curves.Find(word) : nullptr;
        if (!*out)
            return osi_ErrorLog("Non esiste la curve %s", word), false;
        return true;
    };
    struct Field {
        const char *word;
        float *value;
        float min = -float(GE_BLOCK_NUMBER_LIMIT), max = float(GE_BLOCK_NUMBER_LIMIT);
    };
    const Field floats[] = {
        {"Mass:", &mass},
        {"Inertia:", &inertia},
        {"Radius:", &radius},
        {"Width:", &width},
        {"TireRate:", &tireRate},
        {"SkidLongStart:", &skidLongStart},
        {"SkidLongMax:", &skidLongMax},
        {"SkidLongStartNeg:", &skidLongStartNeg},
        {"SkidLongMaxNeg:", &skidLongMaxNeg},
        {"SkidLatStart:", &skidLatStart},
        {"SkidLatMax:", &skidLatMax},
        {"MaxBraking:", &maxBraking, 0, kBrakingMax},
        // A negative factor or rolling coefficient turns the brake or the rolling resistance
        // into a torque that spins the wheel up.
        {"BrakingFactor:", &brakingFactor, 0, float(GE_BLOCK_NUMBER_LIMIT)},
    };
    const Field laterFloats[] = {
        {"Ackerman:", &ackerman},
        {"RoadFriction:", &roadFriction},
        {"RollingCoeff:", &rollingCoeff, 0, float(GE_BLOCK_NUMBER_LIMIT)},
        {"TMRelaxationLengthLat:", &relaxLengthLat},
        {"TMRelaxationLengthLong:", &relaxLengthLong},
        {"TMDampingSpeed:", &dampingSpeed},
        {"TMDampingCoeffLat:", &dampingCoeffLat},
        {"TMDampingCoeffLong:", &dampingCoeffLong},
    };
    // True means the keyword matched, not that the number was good; a refused number is dealt with
    // by the RefusedNumber check after the loop. The calls sit in the else-if conditions below,
    // which is why those branches have empty bodies.
    auto readField = [&](const Field *table, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (r.Is(table[i].word)) {
                r.ReadFloat(table[i].value, table[i].min, table[i].max);
                return true;
            }
        return false;
    };
    while (r.Next()) {
        if (r.Is("entity:")) {
            if (!r.ReadWord(word, sizeof word))
                return 0;
            entity = FindEntity(word);
            if (!entity)
                return osi_ErrorLog("Can't find Entity %s", word), 0;
        } else if (r.Is("CloneEntityFrom:")) {
            if (!CloneEntity(r, name))
                return 0;
        } else if (r.Is("Position:")) {
            r.ReadFloats(&position.x, 3);
        } else if (readField(floats, sizeof floats / sizeof floats[0])) {
        } else if (r.Is("Lock:") || r.Is("Toe:")) {
            ReadDegrees(r, r.Is("Lock:") ? &lock : &toe);
        } else if (r.Is("Steering:") || r.Is("Powered:")) {
            const bool steer = r.Is("Steering:");
            // This starting value stands if ReadInt stores nothing: on for Steering:, off for
            // Powered:. A zero merely skips setting the flag; it does not clear one set earlier.
            int32_t on = steer ? 1 : 0;
            r.ReadInt(&on);
            if (on)
                flags |= steer ? GE_WHEEL_STEERING : GE_WHEEL_POWERED;
        } else if (readField(laterFloats, sizeof laterFloats / sizeof laterFloats[0])) {
        } else if (r.Is("GetPacejkaFromWheel:")) {
            if (!r.ReadWord(word, sizeof word))
                return osi_ErrorLog("Errore nel parsing Pacejka: %s", r.Token()), 0;
            ge_Wheel *from = owner ? owner->wheels.Find(word) : nullptr;
            if (!from)
                return osi_ErrorLog("Non esiste la ruota %s", word), 0;
            // Copies the whole tyre model, so a Pacejka block later in this wheel's text changes
            // this wheel alone.
            pacejka = from->pacejka;
        } else if (r.Is("Pacejka")) {
            if (!pacejka.Read(ge_BlockSource::Stream(*r.Stream()), car, name))
                return 0;
        } else if (r.Is("PacejkaOptimalSlipRatio:")) {
            r.ReadFloat(&optimalSlipRatio);
        } else if (r.Is("PacejkaOptimalSlipAngle:")) {
            r.ReadFloat(&optimalSlipAngle);
        } else if (r.Is("Slip2fcVelocityFactor:")) {
            r.ReadFloat(&slip2fcVelocityFactor);
        } else if (r.Is("crvSlipTraction:")) {
            if (!curve(&crvSlipTraction))
                return 0;
        } else if (r.Is("crvSlipBraking:")) {
            if (!curve(&crvSlipBraking))
                return 0;
        } else if (r.Is("crvLatForce:")) {
            if (!curve(&crvLatForce))
                return 0;
        } else if (r.Is("crvSlip2FC:")) {
            if (!curve(&crvSlip2FC))
                return 0;
        } else if (r.Is("SuspensionLink:")) {
            if (!r.ReadWord(word, sizeof word))
                return osi_ErrorLog("Errore nel parsing Curve %s", r.Token()), 0;
            suspension = owner ? owner->suspensions.Find(word) : nullptr;
            if (!suspension)
                return osi_ErrorLog("Non esiste la sospensione %s", word), 0;
        }
    }
    if (r.RefusedNumber("Vehicle", car, "Wheel", name))
        return 0;
    if (!suspension)
        return osi_ErrorLog("Vehicle %s: Wheel %s has no SuspensionLink:", car, name), 0;
    // The values every step divides by: the mass the wheel's forces (its travel), the inertia
    // its torques (its spin), the radius the brake torque, the relaxation length the slip
    // speed, the optimal slips the slips (whose quotients are squared). The angle's tangent
    // must be finite.
    const struct {
        const char *key;
        float value, below;
    } divisors[] = {
        {"Mass:", mass, INFINITY},
        {"Inertia:", inertia, INFINITY},
        {"Radius:", radius, INFINITY},
        {"PacejkaOptimalSlipRatio:", optimalSlipRatio, INFINITY},
        {"PacejkaOptimalSlipAngle:", optimalSlipAngle, kPi / 2},
        {"TMRelaxationLengthLong:", relaxLengthLong, INFINITY},
    };
    // The comparisons are negated so that NaN, which fails every comparison, is refused too. An
    // infinite value fails the upper bound.
    for (const auto &d : divisors)
        if (!(d.value >= kDivisorMin) || !(d.value < d.below))
            return osi_ErrorLog("Vehicle %s: Wheel %s %s %g must be above 0%s; the step divides "
                                "by it, so at least %g",
                                car, name, d.key, double(d.value),
                                d.below < INFINITY ? " and below 90 degrees (1.5708)" : "",
                                double(kDivisorMin)),
                   0;
    if (!Finite(tireRate) || !Finite(position))
        return osi_ErrorLog("Vehicle %s: Wheel %s has a value that is not a number", car, name), 0;
    tanOptimalSlipAngle = std::tan(optimalSlipAngle);
    boxMin = {-width, -radius, -radius};
    boxMax = {width, radius, radius};
    // The sign of ackerman marks the side the wheel is on; SetSteerAngle uses it to tell which
    // steering direction gets the factor.
    if (position.x < 0)
        ackerman = -ackerman;
    const e3dVector at = suspension->location + position;
    // Polar form of the wheel's place in the body's horizontal plane, with the angle measured from
    // the z axis towards x.
    planeDistance = std::sqrt(at.x * at.x + at.z * at.z);
    planeAngle = std::atan2(at.x, at.z);
    // Must follow the suspension and position reads, as Reset derives the hub's rest height from
    // them.
    Reset();
    if (isNew && owner)
        owner->wheels.Append(this);
    return 1;
}

// Clears the running state but leaves the parameters alone. The hub goes to its rest height, the
// same height that IntegrateSpin computes as rest.
void ge_Wheel::Reset() {
    if (suspension) {
        hubLocal = suspension->location + position;
        hubLocal.y -= suspension->restLength;
    }
    travelVelocity = {0, 0, 0};
    verticalAccel = 0;
    spinAngle = steerAngle = spinRate = spinAccel = 0;
    slipAngle = slipRatio = tanSlipAngle = prevLongSpeed = relaxedSlip = 0;
    combinedSlip = 0;
    rollDirection = 1.0f;
    hubVelocity = hubVelocityWheel = slipVelocity = rimVelocity = {0, 0, 0};
    tyreForce = forceOnBody = totalForce = {0, 0, 0};
    tyreTorque = resistTorque = rollingTorque = brakeForce = 0;
    skid = 0;
    state &= ~GE_WHEEL_CONTACT;
}

void ge_Wheel::SetSteerAngle(float a) {
    a = a < -lock ? -lock : (a > lock ? lock : a);
    steerAngle = a + toe;
    if ((ackerman > 0 && a > 0) || (ackerman < 0 && a < 0))
        steerAngle = std::fabs(ackerman) * (a + toe);
}

// Wheel frame to body frame, a rotation about y: a positive steer angle turns the wheel's forward
// z towards positive x.
e3dVector ge_Wheel::TurnBySteer(const e3dVector &v) const {
    const float c = std::cos(steerAngle), s = std::sin(steerAngle);
    return {c * v.x + s * v.z, v.y, c * v.z - s * v.x};
}

// The inverse of TurnBySteer, body frame to wheel frame. Angles too small to matter skip the
// trigonometry.
e3dVector ge_Wheel::TurnBackBySteer(const e3dVector &v) const {
    if (std::fabs(steerAngle) < 1e-5f)
        return v;
    const float c = std::cos(-steerAngle), s = std::sin(-steerAngle);
    return {c * v.x + s * v.z, v.y, c * v.z - s * v.x};
}

// The vertical load fed to the tyre model; zero in the air, so an airborne wheel asks the model
// for force at no load.
float ge_Wheel::FirstLoad() const {
    return InContact() && suspension ? suspension->bodyForce.y : 0.0f;
}

void ge_Wheel::PreStep() {
    const float step = StepSeconds();
    totalForce = tyreForce = {0, 0, 0};
    tyreTorque = resistTorque = rollingTorque = brakeForce = 0;
    ge_CarBody *body = vehicle ? vehicle->body : nullptr;

    // 2-6: the ground below the wheel's lowest point.
    e3dVector bottom = hubLocal;
    bottom.y -= radius;
    e3dVector down = {0, -1, 0};
    if (vehicle) {
        vehicle->LocalToWorldPoint(bottom, bottomWorld);
        vehicle->LocalToWorldVector({0, -1, 0}, down);
    }
    // Start from the default so that nothing from the previous step's contact survives.
    contact = g_defaultWheelContact;
    const ge_Track *track = vehicle ? vehicle->track : nullptr;
    if (track && track->tree) {
        // The ray starts one unit above the tyre's lowest point and reaches one unit below it, so
        // ground the tyre has already sunk into is still found. Because dir has length two,
        // penetration is twice the distance: ground 0.02 above the lowest point gives -0.04, and
        // tireRate multiplies that 0.04.
        const e3dVector origin = bottomWorld - down, dir = down * 2;
        track->CastRay(&origin.x, &dir.x, &contact);
        contact.penetration = Dot(V3(contact.hitPoint) - bottomWorld, dir);
    } else {
        // Without a collision tree there is no ground (the default hit point would act as one).
        contact.penetration = 1.0f;
    }
    if (contact.penetration < 0) {
        state |= GE_WHEEL_CONTACT;
        tyreForce.y = -contact.penetration * tireRate;
    } else {
        state &= ~GE_WHEEL_CONTACT;
        tyreForce.y = 0;
    }
    effectiveRadius = radius;

    // 7: slip angle.
    if (InContact() && body && suspension) {
        hubVelocity = body->LocalPointVelocity(suspension->location);
        hubVelocityWheel = TurnBackBySteer(hubVelocity);
        // Near standstill the direction of travel is mostly noise, so the angle is set to zero
        // rather than taken from atan2.
        if (std::fabs(hubVelocity.x) >= 0.001f || std::fabs(hubVelocity.z) >= 0.001f) {
            slipAngle = std::atan2(hubVelocity.x, hubVelocity.z) - steerAngle;
            // The difference of two angles can leave the range -pi to pi: a heading of 3.0 with
            // steer -0.2 gives 3.2, which becomes about -3.08.
            if (slipAngle > kPi)
                slipAngle -= kTwoPi;
            else if (slipAngle < -kPi)
                slipAngle += kTwoPi;
        } else {
            slipAngle = 0;
        }
        tanSlipAngle = std::tan(slipAngle);
    } else {
        slipAngle = tanSlipAngle = 0;
        hubVelocity = hubVelocityWheel = {0, 0, 0};
    }

    // 8: slip ratio, through the relaxation length at low speed.
    if (InContact()) {
        const float v = hubVelocityWheel.z;
        const float len = relaxLengthLong;
        // The direct ratio is used only when the wheel covers more than half a relaxation length
        // in one step; with step 0.01 and length 0.5 that means v above 25. There v is positive
        // and well away from zero. Slower or backward motion uses the relaxed form, which does not
        // divide by v.
        if (step * v / len > 0.5f) {
            slipRatio = spinRate * effectiveRadius / v - 1;
        } else {
            // When the wheel's travel reverses, the stored slip flips sign and is scaled by the
            // damping factor, so the old slip does not carry on into the new direction.
            if ((v < 0) != (prevLongSpeed < 0))
                relaxedSlip = -(g_physicsWorld ? g_physicsWorld->slipReversalDamping : 0.3f) *
                              relaxedSlip;
            prevLongSpeed = v;
            rollDirection = v < 0 ? -1.0f : 1.0f;
            const float u = spinRate * radius;
            // Settles where relaxedSlip equals 1 - u / v, the negative of the direct ratio. With v
            // = 10 and u = 9 it tends to 0.1, so slipRatio tends to -0.1, as 9 / 10 - 1 would
            // give. At v = 0 nothing pulls it back, so the clamp to -10..10 bounds its growth.
            const float d = v < 0 ? (u - v) / len + (v / len) * relaxedSlip
                                  : (v - u) / len - (v / len) * relaxedSlip;
            relaxedSlip += d * step;
            relaxedSlip = relaxedSlip < -10 ? -10 : (relaxedSlip > 10 ? 10 : relaxedSlip);
            slipRatio = -relaxedSlip;
        }
    } else {
        slipRatio = relaxedSlip = 0;
    }

    // 9, 10.
    const float ta = tanSlipAngle / tanOptimalSlipAngle, sr = slipRatio / optimalSlipRatio;
    combinedSlip = std::sqrt(ta * ta + sr * sr);
    rimVelocity = {0, 0, spinRate * radius};
    // The rim velocity is turned into the body's frame first, because hubVelocity is in that
    // frame.
    slipVelocity = TurnBySteer(rimVelocity) - hubVelocity;
    slipSpeed = Length(slipVelocity);
    frictionFactor = 1.0f;

    // 11: the tyre model.
    pacejka.camber = 0;
    pacejka.load = FirstLoad() * 0.001f;
    // Combined slip: both curves are evaluated at the total slip, then each force is cut to its
    // direction's share. With ta = 0.6 and sr = 0.8 combinedSlip is 1, so fy and mz keep 0.6 of
    // their value and fx keeps 0.8. The model takes degrees and percent, hence the factors. Below
    // the threshold those shares would divide by almost zero.
    if (combinedSlip >= 1e-5f) {
        pacejka.slipAngle = (slipAngle >= 0 ? -1.0f : 1.0f) * optimalSlipAngle * combinedSlip *
                            57.29578f;
        pacejka.slipRatio = (slipRatio < 0 ? -1.0f : 1.0f) * optimalSlipRatio * combinedSlip *
                            100.0f;
        pacejka.Evaluate();
        const float lat = std::fabs(tanSlipAngle) / (combinedSlip * tanOptimalSlipAngle);
        pacejka.fy *= lat;
        pacejka.mz *= lat;
        pacejka.fx *= std::fabs(slipRatio) / (combinedSlip * optimalSlipRatio);
    } else {
        pacejka.slipAngle = pacejka.slipRatio = 0;
        pacejka.Evaluate();
    }
    // 12: the surface's grip.
    const float grip = contact.surface ? contact.surface->grip : g_defaultSurfaceType.grip;
    if (grip != 1.0f) {
        pacejka.fx *= grip;
        pacejka.fy *= grip;
        pacejka.mz *= grip;
    }
    // 13.
    tyreForce.z = pacejka.fx;
}

void ge_Wheel::ComputeForces() {
    const e3dVector s = suspension ? suspension->wheelForce : e3dVector{0, 0, 0};
    if (vehicle)
        vehicle->WorldToLocalVector({0, -Gravity() * mass, 0}, weight);
    // Must come before tyreForce is rewritten below: the total uses the force as PreStep left it,
    // with x still zero. Later steps read its y part for the vertical motion.
    totalForce = {tyreForce.x + weight.x + s.x, weight.y + tyreForce.y + s.y,
                  weight.z + tyreForce.z + s.z};
    // The slip ratio is relative to v, so its sign flips meaning in reverse. At v = -10 and u =
    // -11 the ratio is +0.1 although the wheel drives backwards; rollDirection of -1 turns the
    // force the right way.
    tyreForce.z = pacejka.fx * frictionFactor * rollDirection;

    // The brake value counts in thousandths of maxBraking: 500 with a maximum of 1500 gives 750.
    // The handbrake replaces this on non-steered wheels with ten times the maximum, and
    // brakingFactor scales either one.
    float b = (vehicle ? vehicle->brake : 0) * maxBraking * 0.001f;
    if (KeyDown("HANDBRAKE") && !(flags & GE_WHEEL_STEERING))
        b = maxBraking * 10;
    b *= brakingFactor;
    // The brake takes the sign of the spin, so subtracting it in resistTorque opposes the
    // rotation.
    if (spinRate <= 0)
        b = -b;
    brakeForce = b / effectiveRadius;
    // The ground's reaction: a force driving the car forward slows the wheel.
    tyreTorque = -tyreForce.z * effectiveRadius;
    rollingTorque = rollingCoeff * tyreForce.y * effectiveRadius;
    if (spinRate > 0)
        rollingTorque = -rollingTorque;
    if (contact.surface)
        rollingTorque *= contact.surface->rolling;
    resistTorque = rollingTorque - brakeForce * effectiveRadius;
    tyreForce.x = pacejka.fy * frictionFactor;

    // A locking wheel's force turns towards its sliding direction, keeping its size.
    if (slipRatio < 0) {
        // The blend follows the depth of the lock: at slip -0.25 a quarter comes from the sliding
        // direction, and from -1 on all of it. The slip velocity is turned back by the steer angle
        // because tyreForce is still in the wheel's frame.
        const float w = -slipRatio < 1 ? -slipRatio : 1;
        const e3dVector sv = TurnBackBySteer({slipVelocity.x, 0, slipVelocity.z});
        const float f = std::sqrt(tyreForce.x * tyreForce.x + tyreForce.z * tyreForce.z);
        const float sl = Length(sv);
        // With no measurable sliding there is no direction to turn to, so this part is zero and
        // the division is avoided.
        const e3dVector d = sl >= 1e-5f ? sv * (f / sl) : e3dVector{0, 0, 0};
        tyreForce.x = (1 - w) * tyreForce.x + w * d.x;
        tyreForce.z = (1 - w) * tyreForce.z + w * d.z;
    }
    const float hv2 = Dot(hubVelocity, hubVelocity);
    // Fades the moment out with the square of speed below 1: at speed 0.5 a quarter of it remains.
    aligningMoment = pacejka.mz * (hv2 < 1.0f ? hv2 : 1.0f);
}

void ge_Wheel::ToBody() {
    // A wheel on a differential takes its acceleration from there, so wheelAccel must be up to
    // date before this call. A set lockState bit for its side holds the wheel still.
    if (!differential)
        spinAccel = (tyreTorque + resistTorque) / inertia;
    else if (differential->lockState & (1 << diffSide))
        spinAccel = 0;
    else
        spinAccel = differential->wheelAccel[diffSide];
    forceOnBody = TurnBySteer(tyreForce);
    verticalAccel = totalForce.y / mass;
}

void ge_Wheel::IntegrateSpin() {
    const float step = StepSeconds();
    const float p = spinRate;
    spinRate += step * spinAccel;
    if (!differential) {
        // Stops resisting torque from spinning a free wheel backwards. A wheel passing through
        // zero gets this tiny rate, then the test after the angle update sets it to 0. One that
        // began the step at exactly 0 keeps 0.0001, so it can start rolling, but a torque worth
        // 0.3 in one step still yields just 0.0001.
        if (p >= 0 && spinRate < 0)
            spinRate = -0.0001f;
        else if (p <= 0 && spinRate > 0)
            spinRate = 0.0001f;
    } else if ((p > 0 && spinRate < 0) || (p < 0 && spinRate > 0)) {
        // On a differential, passing through zero locks this side, and the stored slip goes with
        // it so no old slip force remains.
        differential->LockWheel(diffSide);
        spinRate = 0;
        relaxedSlip = 0;
    }
    spinAngle = std::fmod(spinAngle + step * spinRate, kTwoPi);
    // fmod keeps the sign of its argument, so a wheel turning backwards needs a full turn added.
    if (spinAngle < 0)
        spinAngle += kTwoPi;
    if ((p < 0 && spinRate > 0) || (p > 0 && spinRate < 0))
        spinRate = 0;

    if (!suspension)
        return;
    // Vertical travel, the damping taken implicitly.
    float vPrev = travelVelocity.y;
    // The damper force is taken out here because damping enters through the divisor below.
    const float f = totalForce.y - suspension->damperForce;
    verticalAccel = f / mass;
    // With mass 20, step 0.01, f 400, bumpRate 2000 and no earlier speed, the top is 0.2 and the
    // divisor 2, giving 0.1. Stiffer damping enlarges the divisor, so it slows the travel without
    // overshooting.
    travelVelocity.y = (f * step / mass + vPrev) / (suspension->bumpRate / mass * step + 1);
    // When the travel reverses, the wheel rests for one step: clearing vPrev as well makes dy
    // zero.
    if ((vPrev > 0 && travelVelocity.y < 0) || (vPrev < 0 && travelVelocity.y > 0)) {
        verticalAccel = 0;
        travelVelocity.y = 0;
        vPrev = 0;
    }
    const float rest = suspension->location.y + position.y - suspension->restLength;
    float dy = (step * verticalAccel * 0.5f + vPrev) * step;
    const float from = hubLocal.y, to = hubLocal.y + dy;
    // On a step that would carry the hub past its rest height, the acceleration part is dropped
    // and only the earlier speed moves it.
    if ((from < rest && to > rest) || (from > rest && to < rest)) {
        verticalAccel = 0;
        dy = step * vPrev;
    }
    hubLocal.y += dy;
    e3dVector d = {0, dy, 0};
    // When MoveBy returns false, d.y as it then stands is added on top of dy, and the vertical
    // speed is cleared.
    if (!suspension->MoveBy(d, travelVelocity)) {
        hubLocal.y += d.y;
        travelVelocity.y = 0;
    }
}

// Gives 0 to 2: up to 1 from lengthwise slip plus up to 1 from sideways slip. Each ramp divides
// only when the slip lies above its start and not above its maximum, so equal thresholds never
// divide by zero.
float ge_Wheel::ComputeSkid() {
    skid = 0;
    if (!InContact())
        return skid;
    const float k = slipRatio;
    if (k >= 0) {
        if (k > skidLongMax)
            skid = 1.0f;
        else if (k > skidLongStart)
            skid = (k - skidLongStart) / (skidLongMax - skidLongStart);
    } else {
        // The negative thresholds are stored as positive sizes: with start 0.1 and maximum 0.3, a
        // slip of -0.2 gives 0.5.
        if (k < -skidLongMaxNeg)
            skid = 1.0f;
        else if (k < -skidLongStartNeg)
            skid = -(skidLongStartNeg + k) / (skidLongMaxNeg - skidLongStartNeg);
    }
    if (std::fabs(slipVelocity.x) > 1e-5f) {
        float s = slipVelocity.x;
        // Larger sideways slip is measured against the hub's own sideways speed: slip 3 at hub
        // speed 2 gives 1.5. With no such speed the slip itself is used, which avoids dividing by
        // zero.
        if (std::fabs(slipVelocity.x) > 1)
            s = std::fabs(hubVelocity.x) > 0 ? std::fabs(slipVelocity.x / hubVelocity.x)
                                             : std::fabs(slipVelocity.x);
        if (s > skidLatMax)
            skid += 1.0f;
        else if (s > skidLatStart)
            skid += (s - skidLatStart) / (skidLatMax - skidLatStart);
    }
    return skid;
}
