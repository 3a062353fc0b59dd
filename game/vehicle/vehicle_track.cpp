// The car against its track: the body's contacts with the track's triangles, grid and pit
// places, the timing gate.

#include "game/state/scene.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/step_contacts.h"
#include "game/vehicle/swept_box.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <utility>

using namespace car;

namespace {

// Finds where a car body meets its track and turns the deepest contacts into ODE contact joints;
// it also places the car at grid or pit positions and reports when it crosses its next timing
// gate. CollideTrack sets up the body's swept box and queries the track's tree, whose callback
// passes triangles to OnTrackTriangle. Contacts gather in a ge_StepContacts reached through
// stepContacts, and MakeContactJoints runs after the query has ended. The placing and gate methods
// do nothing without a current track.
constexpr float kPitSearch = 9999.0f; // pit positions this far or farther are not candidates

int32_t OnTriangle(ge_CollisionTriangle *t, void *context) {
    return static_cast<ge_CarBody *>(context)->OnTrackTriangle(V3(t->V(0)), V3(t->V(1)),
                                                               V3(t->V(2)));
}

} // namespace

// Once the list is full, a new contact must be strictly deeper than the shallowest kept one to
// take its slot: with depths 3, 1 and 2 kept, another 1 is dropped and a 1.5 replaces the 1.
// offered counts dropped contacts too, so found records the order of arrival.
void ge_StepContacts::Offer(const dContact &c) {
    int32_t slot = count;
    if (count == GE_BODY_STEP_CONTACTS) {
        slot = 0;
        for (int32_t i = 1; i < count; ++i)
            if (kept[i].geom.depth < kept[slot].geom.depth)
                slot = i;
        if (!(c.geom.depth > kept[slot].geom.depth)) {
            ++offered;
            return;
        }
    } else {
        ++count;
    }
    kept[slot] = c;
    found[slot] = offered++;
}

// Insertion sort back into order of arrival, needed because a replacement lands in an old slot:
// found 0, 4, 2 becomes 0, 2, 4. Both arrays must be swapped together.
void ge_StepContacts::SortByFinding() {
    for (int32_t i = 1; i < count; ++i)
        for (int32_t j = i; j > 0 && found[j] < found[j - 1]; --j) {
            std::swap(kept[j], kept[j - 1]);
            std::swap(found[j], found[j - 1]);
        }
}

void ge_Vehicle::TestGate() {
    ge_Scene *scene = Scene();
    ge_Track *t = scene ? scene->currentTrack : nullptr;
    if (!t || !g_physicsWorld)
        return;
    // Only the gate due next for this car is tested, so crossing a different one has no effect
    // here.
    ge_TimelineGate *gate = t->GetTimelineGate(g_physicsWorld->GetNextGate(index));
    if (gate && gate->IsCrossed(&timingBefore.x, &timingAfter.x))
        g_physicsWorld->OnGateCrossed(index, t->gateCount);
}

// Mode 0 picks a grid place, mode 1 a pit place. Another mode, or an index outside the chosen
// list, leaves the car where it is.
void ge_Vehicle::PlaceAtStart(int32_t mode, int32_t i) {
    ge_Scene *scene = Scene();
    ge_Track *t = scene ? scene->currentTrack : nullptr;
    if (!t || i < 0)
        return;
    if (mode == 0 && i < t->gridCount)
        PlaceAt(t->GetGridPosition(i));
    else if (mode == 1 && i < t->pitCount)
        PlaceAt(t->GetPitPosition(i));
}

void ge_Vehicle::PlaceAtNearestPit() {
    ge_Scene *scene = Scene();
    ge_Track *t = scene ? scene->currentTrack : nullptr;
    if (!t || t->pitCount <= 0)
        return;
    e3dVector here;
    LocalToWorldPoint({0, 0, 0}, here);
    float best = kPitSearch;
    int32_t found = -1;
    for (int32_t i = 0; i < t->pitCount; ++i) {
        const float d = Length(V3(t->GetPitPosition(i)) - here);
        // Strictly nearer, so the lower index wins a tie. If no pit is within range, found stays
        // -1 and the car is not moved.
        if (d < best) {
            best = d;
            found = i;
        }
    }
    if (found >= 0)
        PlaceAtStart(1, found);
}

void ge_CarBody::CollideTrack() {
    ge_Track *t = vehicle ? vehicle->track : nullptr;
    if (!t || !t->tree)
        return;
    float c[3];
    localBox->Centre(c);
    const e3dVector centre = LocalToWorldPoint(V3(c));
    box.centre[0] = centre.x, box.centre[1] = centre.y, box.centre[2] = centre.z;
    for (int k = 0; k < 3; ++k) {
        box.extents[k] = (localBox->max[k] - localBox->min[k]) * 0.5f;
        for (int r = 0; r < 3; ++r)
            box.axes[k][r] = rotation.m[3 * r + k]; // column k: the body's axis k
    }
    // Both box and boxVelocity must be set before the query, as OnTrackTriangle's swept test reads
    // them.
    boxVelocity = velocity;
    ge_Aabb_FromOrientedBox(&worldBounds, box.centre, box.extents[0], box.extents[1],
                            box.extents[2], rotation.m);
    ge_StepContacts found;
    stepContacts = &found;
    t->tree->Query(worldBounds, OnTriangle, this);
    // The list lives on this stack frame, so the pointer must not outlast the query.
    stepContacts = nullptr;
    MakeContactJoints(found);
}

void ge_CarBody::MakeContactJoints(ge_StepContacts &found) {
    found.SortByFinding();
    for (int32_t k = 0; k < found.count; ++k) {
        dContact &ct = found.kept[k];
        // ODE pushes bodies apart in proportion to depth, so the cap limits the kick from a deep
        // contact.
        if (ct.geom.depth > GE_CONTACT_MAX_DEPTH)
            ct.geom.depth = GE_CONTACT_MAX_DEPTH;
        ct.surface.mode = dContactBounce | dContactSlip1 | dContactSlip2;
        ct.surface.mu = 100000.0;
        ct.surface.mu2 = 0;
        ct.surface.bounce = 0.5;
        ct.surface.bounce_vel = 0.01;
        ct.surface.slip1 = 10000.0;
        ct.surface.slip2 = 10000.0;
        dJointID j = dJointCreateContact(g_physicsWorld->world, g_physicsWorld->contacts, &ct);
        // The null second body ties the contact to the static world.
        dJointAttach(j, odeBody, nullptr);
        const dReal *v = dBodyGetLinearVel(odeBody);
        // This runs per contact, so the slowing compounds: three contacts scale the speed by the
        // factor cubed.
        dBodySetLinearVel(odeBody, v[0] * GE_CONTACT_VELOCITY_KEEP, v[1] * GE_CONTACT_VELOCITY_KEEP,
                          v[2] * GE_CONTACT_VELOCITY_KEEP);
        ++contactCount;
    }
}

int32_t ge_CarBody::OnTrackTriangle(const e3dVector &p1, const e3dVector &p2, const e3dVector &p3) {
    static const float still[3] = {0, 0, 0};
    if (ge_SweptBoxTriangleTest(StepSeconds(), &p1.x, &p2.x, &p3.x, still, box, &boxVelocity.x) !=
        GE_SWEPT_MEETS)
        return 1;
    // The order of the corners decides which way the normal faces.
    const e3dVector n = Cross(p2 - p1, p3 - p1);
    const float length = Length(n);
    // A degenerate triangle has no plane (the dynamics library would make one of x = 0).
    if (!(length > 1e-12f) || !g_physicsWorld || !g_physicsWorld->space || !geom || !odeBody)
        return 1;
    const e3dVector unit = n * (1.0f / length);
    const float offset = Dot(unit, p1);
    // Triangles are one-sided: with the plane y = 2 facing up, a body whose origin is at y = 1.5
    // gets no contact.
    if (Dot(unit, position) < offset)
        return 1;
    dGeomID plane = dCreatePlane(g_physicsWorld->space, unit.x, unit.y, unit.z, offset);
    float c[3];
    localBox->Centre(c);
    const e3dVector shift = Mul(rotation, V3(c));
    const bool moved = shift.x != 0 || shift.y != 0 || shift.z != 0;
    dVector3 at = {0, 0, 0, 0};
    if (moved) {
        // Moving a geom attached to a body moves the body in ODE as well. The position is
        // therefore copied before the geom is shifted to the box's centre, and put back after the
        // collision.
        const dReal *p = dBodyGetPosition(odeBody);
        at[0] = p[0], at[1] = p[1], at[2] = p[2];
        dGeomSetPosition(geom, at[0] + shift.x, at[1] + shift.y, at[2] + shift.z);
    }
    dContact contact[3] = {};
    // The stride is sizeof(dContact) because each geom part sits inside a larger dContact.
    const int n3 = dCollide(geom, plane, 3, &contact[0].geom, sizeof(dContact));
    if (moved)
        dBodySetPosition(odeBody, at[0], at[1], at[2]);
    dGeomDestroy(plane);
    // Outside a collision test the contacts become joints at once.
    ge_StepContacts alone;
    ge_StepContacts &found = stepContacts ? *stepContacts : alone;
    for (int k = 0; k < n3; ++k)
        found.Offer(contact[k]);
    if (!stepContacts)
        MakeContactJoints(alone);
    return 1;
}
