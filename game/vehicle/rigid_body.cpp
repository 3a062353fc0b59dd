// The rigid body and the car body: mass, forces, read-back, drag, torques and the Body block.

#include "game/vehicle/rigid_body.h"

#include "base/core/osi_log.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace car;

// The two types are copied into each other with memcpy, so a dynamics library built with
// single-precision reals must fail here at compile time.
static_assert(sizeof(ge_OdeMass) == sizeof(dMass), "ge_OdeMass mirrors dMass");

namespace {

e3dVector FromOde(const dReal *v) { return {float(v[0]), float(v[1]), float(v[2])}; }

// The square of the cross-product matrix of c, as the dynamics library's parallel-axis shift
// forms it.
void CrossSquared(const double c[3], double out[3][3]) {
    // For c = (0, 2, 0) the square is diagonal with -4, 0, -4. Subtracting m times it therefore
    // adds 4m to the x and z inertia and leaves y alone.
    const double x[3][3] = {{0, -c[2], c[1]}, {c[2], 0, -c[0]}, {-c[1], c[0], 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = x[i][0] * x[0][j] + x[i][1] * x[1][j] + x[i][2] * x[2][j];
}

// Cholesky factorisation of the symmetric matrix; false when a pivot is not positive.
bool PositiveDefinite(const double a[3][3]) {
    double l[3][3] = {}, recip[3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < i; ++j) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k)
                sum -= l[i][k] * l[j][k];
            // recip[j] was filled when row j was finished, so the rows must be worked from the top
            // down.
            l[i][j] = sum * recip[j];
        }
        double sum = a[i][i];
        for (int k = 0; k < i; ++k)
            sum -= l[i][k] * l[i][k];
        // Written as a negation so that a NaN pivot is refused too.
        if (!(sum > 0))
            return false;
        l[i][i] = std::sqrt(sum);
        recip[i] = 1 / l[i][i];
    }
    return true;
}

} // namespace

bool ge_MassHoldsAtCentre(float m, const e3dVector &inertia, const e3dVector &centre) {
    if (!(m > 0) || !Finite(m))
        return false;
    const double c[3] = {centre.x, centre.y, centre.z};
    const double d[3] = {inertia.x, inertia.y, inertia.z};
    double cc[3][3], moved[3][3], back[3][3];
    CrossSquared(c, cc);
    // dMassTranslate from the origin to c, then dMassCheck of the result with its centre c.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            moved[i][j] = (i == j ? d[i] : 0) - double(m) * cc[i][j];
    // PositiveDefinite reads just the diagonal and the lower triangle, so the lower half is made
    // an exact mirror of the upper before the shift back.
    moved[1][0] = moved[0][1];
    moved[2][0] = moved[0][2];
    moved[2][1] = moved[1][2];
    // In exact arithmetic this restores the given inertia; in doubles it may not. With inertia 1,
    // m = 1e9 and a centre at y = 1e4, the shift adds 1e17, the 1 is rounded away, back holds 0 on
    // the x axis and the mass is refused.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            back[i][j] = moved[i][j] + double(m) * cc[i][j];
    return PositiveDefinite(moved) && PositiveDefinite(back);
}

// ---- ge_RigidBody ----

ge_RigidBody::ge_RigidBody() {
    // Keeps rotation in step with orientation from the start, so that the frame conversions work
    // before the first read-back.
    rotation = ge_QuatToMatrix(orientation);
    dMass m;
    dMassSetZero(&m);
    memcpy(&odeMass, &m, sizeof m);
    // Without a world odeBody stays null, and the methods below test for that before they call the
    // dynamics library.
    if (g_physicsWorld && g_physicsWorld->world) {
        odeBody = dBodyCreate(g_physicsWorld->world);
        dBodySetPosition(odeBody, position.x, position.y, position.z);
    }
}

// The body must go before its world does: destroying an ODE world also frees the bodies in it, and
// this pointer would then dangle.
ge_RigidBody::~ge_RigidBody() {
    if (odeBody)
        dBodyDestroy(odeBody);
}

bool ge_RigidBody::SetMass(float m, float ix, float iy, float iz, float cx, float cy, float cz) {
    for (float v : {m, ix, iy, iz, cx, cy, cz})
        if (!Finite(v))
            return false;
    if (!(m > 0) || !(ix > 0) || !(iy > 0) || !(iz > 0) ||
        !ge_MassHoldsAtCentre(m, {ix, iy, iz}, {cx, cy, cz}))
        return false;
    dMass dm;
    // The zeros are the centre of mass and the off-diagonal inertia terms, so the mass starts
    // centred and aligned with the body axes.
    dMassSetParameters(&dm, m, 0, 0, 0, ix, iy, iz, 0, 0, 0);
    // The offset centre only shifts the inertia (parallel axes); the dynamics library refuses a
    // centre away from the body origin, which the older library ignored anyway.
    dMassTranslate(&dm, cx, cy, cz);
    // For m = 1000 and cy = 0.2 the translation has added 40 to the x and z inertia. That gain
    // stays; just the moved centre is cleared.
    dm.c[0] = dm.c[1] = dm.c[2] = 0;
    if (!dMassCheck(&dm))
        return false;
    // Nothing is stored before this point, so a refused call leaves the old mass, invMass and
    // odeMass in force.
    memcpy(&odeMass, &dm, sizeof dm);
    if (odeBody)
        dBodySetMass(odeBody, &dm);
    mass = m;
    invMass = 1.0f / m;
    return true;
}

namespace {

// The last guard before the dynamics world: false, logged once a body, for a vector that is
// not finite.
bool FiniteOrRefused(bool &refused, const e3dVector &v, const char *what) {
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        return true;
    // Forces and torques share the one flag, so after a refused force a later bad torque is
    // dropped without a line of its own.
    if (!refused)
        osi_ErrorLog("Car body: a %s that is not finite was dropped before the physics step", what);
    refused = true;
    return false;
}

} // namespace

void ge_RigidBody::AddForce(const e3dVector &f) {
    if (odeBody && FiniteOrRefused(refusedForce, f, "force"))
        dBodyAddForce(odeBody, f.x, f.y, f.z);
}

// The force is turned into the world by the copied rotation, so SyncFromOde must have run since
// the last step. The torque stays in body axes: (0, 0, -100) at (0, 0.5, 0) gives a torque of
// (-50, 0, 0).
void ge_RigidBody::AddLocalForceAtPoint(const e3dVector &f, const e3dVector &p) {
    AddForce(Mul(rotation, f));
    AddLocalTorque(Cross(p, f));
}

void ge_RigidBody::AddLocalTorque(const e3dVector &t) {
    if (odeBody && FiniteOrRefused(refusedForce, t, "torque"))
        dBodyAddRelTorque(odeBody, t.x, t.y, t.z);
}

// To be called after a dynamics step, before the car model reads the copies. ODE stores
// quaternions as w, x, y, z, the same order as ge_Quat.
void ge_RigidBody::SyncFromOde() {
    if (!odeBody)
        return;
    position = FromOde(dBodyGetPosition(odeBody));
    const dReal *q = dBodyGetQuaternion(odeBody);
    orientation = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
    const dReal *r = dBodyGetRotation(odeBody); // rows of four
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            rotation.m[3 * row + col] = float(r[4 * row + col]);
    velocity = FromOde(dBodyGetLinearVel(odeBody));
    // Needs the rotation copied just above; with the old one the velocity would be split along the
    // axes of the previous pose.
    localVelocity = MulT(rotation, velocity);
    angularVelocity = FromOde(dBodyGetAngularVel(odeBody));
}

e3dVector ge_RigidBody::LocalToWorldPoint(const e3dVector &p) const {
    return position + Mul(rotation, p);
}

e3dVector ge_RigidBody::LocalToWorldVector(const e3dVector &v) const { return Mul(rotation, v); }

e3dVector ge_RigidBody::WorldToLocalVector(const e3dVector &v) const { return MulT(rotation, v); }

// The inverse of LocalToWorldPoint: the position comes off first, then the rotation is undone.
// Vectors have no place, so their versions leave position out.
e3dVector ge_RigidBody::WorldToLocalPoint(const e3dVector &p) const {
    return MulT(rotation, p - position);
}

e3dVector ge_RigidBody::LocalPointVelocity(const e3dVector &p) const {
    return localVelocity + Cross(angularVelocity, p);
}

e3dVector ge_RigidBody::PointVelocity(const e3dVector &p) const {
    return velocity + Mul(rotation, Cross(angularVelocity, p));
}

// Call it after writing orientation by hand, since nothing refreshes rotation on reading. The
// orientation need not be of unit length.
void ge_RigidBody::UpdateRotation() { rotation = ge_QuatToMatrix(orientation); }

// ---- ge_CarBody ----

ge_CarBody::ge_CarBody(ge_Vehicle *owner) : vehicle(owner) {
    // Allocated here because Read asks the box for its centre before it sets the bounds.
    localBox = new ge_Aabb;
    ResetMotion();
}

// The base destructor runs after this one and destroys the dynamics body.
ge_CarBody::~ge_CarBody() {
    delete localBox;
    // The box goes before the body it is attached to.
    if (geom)
        dGeomDestroy(geom);
    geom = nullptr;
}

// The constructor calls this too, when odeBody may be null. localVelocity is not touched and keeps
// its value until the next SyncFromOde.
void ge_CarBody::ResetMotion() {
    velocity = {0, 0, 0};
    angularVelocity = {0, 0, 0};
    if (odeBody) {
        dBodySetLinearVel(odeBody, 0, 0, 0);
        dBodySetAngularVel(odeBody, 0, 0, 0);
    }
}

// The place goes to the dynamics body alone; position follows at the next SyncFromOde. The
// orientation is left as it is.
void ge_CarBody::SetPositionAndStop(float x, float y, float z) {
    velocity = {0, 0, 0};
    angularVelocity = {0, 0, 0};
    if (odeBody) {
        dBodySetPosition(odeBody, x, y, z);
        dBodySetLinearVel(odeBody, 0, 0, 0);
        dBodySetAngularVel(odeBody, 0, 0, 0);
    }
}

// The vehicle's engine and centre of gravity must be set beforehand, since both enter the mass.
// The checks come before SetMass and the boxes, so a refused block leaves those as they were,
// although the fields read so far have already changed.
int32_t ge_CarBody::Read(ge_Vehicle *owner, const ge_BlockSource &source, const char *blockName,
                         int32_t) {
    vehicle = owner;
    if (blockName)
        snprintf(name, sizeof name, "%s", blockName);
    ge_BlockReader r(source);
    position = {0, 0, 0};
    // Tags may come in any order, and one that is absent leaves its field as it was, apart from
    // position, which was zeroed above.
    while (r.Next()) {
        if (r.Is("Mass:")) {
            r.ReadFloat(&ownMass);
        } else if (r.Is("Inertia:")) {
            // Reads x, y and z as an array of three, which relies on the vector's floats lying
            // next to each other.
            r.ReadFloats(&inertia.x, 3, kBodyInertiaMin, float(GE_BLOCK_NUMBER_LIMIT));
            inertiaGiven = true;
        } else if (r.Is("Position:")) {
            // Set ahead of the read, so a component that the read does not store has this value.
            // Size and cockpit work the same way.
            position = {0, 1.0f, 0};
            r.ReadFloats(&position.x, 3);
        } else if (r.Is("AerodinamicCenter:")) {
            aeroCenter = {0, 0, 0};
            r.ReadFloats(&aeroCenter.x, 3, -kPlaceMax, kPlaceMax);
        } else if (r.Is("AerodinamicCoeff:")) {
            // The block holds one coefficient, for the z axis, the only one ApplyDrag uses.
            // Starting from the old z keeps it if no number is stored.
            float v = aeroCoeff.z;
            r.ReadFloat(&v, 0, kAeroCoeffMax);
            aeroCoeff = {0, 0, v};
        } else if (r.Is("AerodinamicArea:")) {
            r.ReadFloat(&aeroArea, 0, kAeroAreaMax);
        } else if (r.Is("RestitutionCoeff:")) {
            r.ReadFloat(&restitution);
        } else if (r.Is("Size:")) {
            size = {1.0f, 0.4f, 3.0f};
            // The range lets 0 through; the test of size after the loop refuses it.
            r.ReadFloats(&size.x, 3, 0, kBodySizeMax);
        } else if (r.Is("obbOffset:")) {
            r.ReadFloats(&obbOffset.x, 3);
        } else if (r.Is("Cockpit:")) {
            cockpit[0] = cockpit[1] = 1.0f;
            r.ReadFloats(cockpit, 2);
        }
    }
    const char *car = owner ? owner->name : "";
    if (r.RefusedNumber("Vehicle", car, "Body"))
        return 0;
    // Zero and negative masses are raised to 0.1. A NaN passes this comparison and is caught by
    // the test of the summed mass.
    if (ownMass < 0.1f)
        ownMass = 0.1f;
    // From here on owner and its engine are known to exist, and the code below uses both without
    // further tests.
    if (!owner || !owner->engine)
        return osi_ErrorLog("Vehicle %s: Body needs its Engine block first", car), 0;
    if (!inertiaGiven || !Finite(inertia.x) || !Finite(inertia.y) || !Finite(inertia.z) ||
        !(inertia.x > 0) || !(inertia.y > 0) || !(inertia.z > 0))
        return osi_ErrorLog("Vehicle %s: Body Inertia: must be three positive values", car), 0;
    if (!Finite(size.x) || !Finite(size.y) || !Finite(size.z) || !(size.x > 0) || !(size.y > 0) ||
        !(size.z > 0))
        return osi_ErrorLog("Vehicle %s: Body Size: must be three positive values", car), 0;
    const e3dVector &cog = owner->centerOfGravity;
    const float m = owner->engine->mass + ownMass;
    if (!(m > 0) || !Finite(m)) {
        osi_ErrorLog("Vehicle %s: Body Mass: %g and the Engine's Mass: %g give no valid mass", car,
                     double(ownMass), double(owner->engine->mass));
        return 0;
    }
    // The shift to the centre of gravity must not swamp the inertia: the dynamics library
    // checks that, and the body would turn about an axis as if it had next to no inertia.
    if (!ge_MassHoldsAtCentre(m, inertia, cog)) {
        osi_ErrorLog("Vehicle %s: Body Inertia: %g %g %g is lost beside a mass of %g at "
                     "CenterOfGravity: %g %g %g",
                     car, double(inertia.x), double(inertia.y), double(inertia.z), double(m),
                     double(cog.x), double(cog.y), double(cog.z));
        return 0;
    }
    if (!SetMass(m, inertia.x, inertia.y, inertia.z, cog.x, cog.y, cog.z))
        return osi_ErrorLog("Vehicle %s: Body Mass: gives no valid mass", car), 0;
    // The box keeps its centre and takes the new size: a centre of 0 and a width of 1 give bounds
    // of -0.5 and 0.5.
    float c[3];
    localBox->Centre(c);
    const float half[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    for (int k = 0; k < 3; ++k) {
        localBox->min[k] = c[k] - half[k];
        localBox->max[k] = c[k] + half[k];
    }
    // A second Read replaces the collision box; without this the old one would stay in the space,
    // still attached to the body.
    if (geom)
        dGeomDestroy(geom);
    geom = nullptr;
    if (g_physicsWorld && g_physicsWorld->space) {
        geom = dCreateBox(g_physicsWorld->space, size.x, size.y, size.z);
        // Once attached, the box follows the body's pose without being moved by hand.
        if (odeBody)
            dGeomSetBody(geom, odeBody);
    }
    return 1;
}

// Multiplying vz by its own magnitude squares the speed but keeps the sign, so the force opposes
// the motion both ways. With density 1.2, coefficient 0.5 and area 2, a vz of 10 gives -60 and -10
// gives 60. It reads localVelocity, so SyncFromOde comes first.
void ge_CarBody::ApplyDrag() {
    const float vz = localVelocity.z;
    dragForce = {0, 0, -0.5f * AirDensity() * aeroCoeff.z * aeroArea * vz * std::fabs(vz)};
}

// Uses the dragForce that ApplyDrag left, so that must run earlier in the step.
void ge_CarBody::ApplyForces() {
    e3dVector f = {0, 0, 0};
    for (ge_Suspension *s = vehicle->suspensions.First(); s; s = NextOf(s))
        f = f + s->bodyForce;
    // The wheels add just their x and z here; the vertical force on the body comes from the
    // suspensions. A wheel's y still counts in ApplyTorques.
    for (ge_Wheel *w = vehicle->wheels.First(); w; w = NextOf(w)) {
        f.x += w->forceOnBody.x;
        f.z += w->forceOnBody.z;
    }
    // The sum is in body axes and AddForce wants world axes. It acts at the centre of mass; the
    // turning effect of the wheel forces is added separately by ApplyTorques.
    AddForce(Mul(rotation, f));
    AddLocalForceAtPoint(dragForce, aeroCenter);
}

// Each component is the matching part of arm x force, but with its own arm: the hub for vertical
// forces, the suspension's location for yaw, and heights measured from the centre of gravity.
void ge_CarBody::ApplyTorques() {
    const float g = vehicle->centerOfGravity.y;
    e3dVector t = {0, 0, 0};
    for (ge_Wheel *w = vehicle->wheels.First(); w; w = NextOf(w)) {
        const e3dVector &f = w->forceOnBody;
        const e3dVector &h = w->hubLocal;
        e3dVector l = {0, 0, 0};
        float r = 0;
        // A wheel without a suspension adds no yaw torque, and its side force acts over the full
        // height g.
        if (w->suspension) {
            l = w->suspension->location;
            r = w->suspension->rollCenter.y;
        }
        t.x -= h.z * f.y + g * f.z;
        t.y += l.z * f.x - l.x * f.z;
        // The side force acts at the roll centre, so just the height between it and the centre of
        // gravity counts: g = 0.5, r = 0.1 and f.x = 1000 give 400.
        t.z += (g - r) * f.x + h.x * f.y;
    }
    AddLocalTorque(t);
    if (!odeBody)
        return;
    // ODE gathers torques until the next world step, so this speed does not include the torque
    // just added; the limit acts on what the previous step reached.
    const e3dVector w = FromOde(dBodyGetAngularVel(odeBody));
    const float speed = Length(w);
    if (speed > GE_SPIN_LIMIT) {
        // Scaling the whole vector keeps the axis of the spin: (0, 8, 0) becomes (0, 4, 0).
        const e3dVector limited = w * (GE_SPIN_LIMIT / speed);
        dBodySetAngularVel(odeBody, limited.x, limited.y, limited.z);
    }
}
