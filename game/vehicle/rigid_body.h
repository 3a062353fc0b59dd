#pragma once
// ge_RigidBody, one body of the dynamics world with a copy of its pose and velocities for the
// rest of the car model, and ge_CarBody, the one rigid body of a car: its collision box, the
// aerodynamic drag, the sum of the parts' forces and torques, the spin limit and the contacts
// with the track's triangles. The bodies live in g_physicsWorld's dynamics world of the pass
// that made them. Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "game/vehicle/geometry.h"
#include "game/vehicle/quaternion.h"

#include <cstdint>

struct dxBody;
struct dxGeom;
class ge_Vehicle;
struct ge_BlockSource;
struct ge_StepContacts;

// Mirrors the dynamics library's dMass (double precision) so that the header needs none of it.
struct ge_OdeMass {
    double mass;
    double c[4];
    double I[12];
};

class ge_RigidBody {
public:
    // A body at the origin of g_physicsWorld's dynamics world (none without a world); the copy
    // starts half a turn about y until the first read-back or placement.
    ge_RigidBody();
    // Destroys the dynamics body.
    virtual ~ge_RigidBody();
    ge_RigidBody(const ge_RigidBody &) = delete;
    ge_RigidBody &operator=(const ge_RigidBody &) = delete;

    // Mass m with the inertia diagonal (ix, iy, iz) moved by the centre-of-gravity offset
    // (parallel axes); the centre itself stays at the body origin, which the dynamics library
    // requires. False, with nothing changed in the dynamics body, when the values do not make
    // a valid mass (not finite, m or an inertia value not positive, an inertia that the
    // offset swamps: see ge_MassHoldsAtCentre).
    bool SetMass(float m, float ix, float iy, float iz, float cx, float cy, float cz);
    // A world force at the centre of mass. A force or torque that is not finite never reaches
    // the dynamics world, which would abort on it: it is dropped, with one error line for the
    // body's lifetime.
    void AddForce(const e3dVector &f);
    // A body-frame force at a body-frame point (force and the torque p x f).
    void AddLocalForceAtPoint(const e3dVector &f, const e3dVector &p);
    void AddLocalTorque(const e3dVector &t);
    void StorePreviousOrientation() { previousOrientation = orientation; }
    // Pose and velocities from the dynamics body.
    void SyncFromOde();
    e3dVector LocalToWorldPoint(const e3dVector &p) const;
    e3dVector LocalToWorldVector(const e3dVector &v) const;
    e3dVector WorldToLocalVector(const e3dVector &v) const;
    e3dVector WorldToLocalPoint(const e3dVector &p) const;
    // Velocity of a body point in body coordinates.
    e3dVector LocalPointVelocity(const e3dVector &p) const;
    // Velocity of a body point in the world.
    e3dVector PointVelocity(const e3dVector &p) const;
    // rotation from orientation.
    void UpdateRotation();

    float mass = 0;
    float invMass = 0;
    e3dVector position = {0, 0, 0};
    e3dVector velocity = {0, 0, 0};
    e3dVector localVelocity = {0, 0, 0};
    ge_Quat orientation = {0, 0, -1, 0};
    e3dMatrix rotation = {};
    e3dVector angularVelocity = {0, 0, 0}; // world frame
    dxBody *odeBody = nullptr;
    ge_OdeMass odeMass = {};
    dxGeom *geom = nullptr;
    ge_Quat previousOrientation = {0, 0, -1, 0};
    bool refusedForce = false; // a non-finite force or torque was dropped (logged once)
};

class ge_CarBody : public ge_RigidBody {
public:
    explicit ge_CarBody(ge_Vehicle *vehicle);
    ~ge_CarBody() override;

    // Reads a "Body" block, then builds the mass (the vehicle engine's mass added, the
    // vehicle's centre of gravity as offset) and the collision box. 0 after an error line:
    // no engine yet, an "Inertia:" value below kBodyInertiaMin, a "Size:" edge not positive
    // or above kBodySizeMax, a mass that is not positive, an inertia that the centre of
    // gravity's offset swamps.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source, const char *name,
                 int32_t isNew);
    // Velocities zero, also in the dynamics body.
    void ResetMotion();
    void SetPositionAndStop(float x, float y, float z);
    // Vehicle step 8: the drag along z of this step.
    void ApplyDrag();
    // Vehicle step 11: the parts' forces, then their torques and the spin limit of 4 rad/s.
    void ApplyForces();
    void ApplyTorques();
    // Vehicle step 13: contact joints with the track's triangles near the box (nothing without
    // a track or its triangle tree), at most GE_BODY_STEP_CONTACTS of them, the deepest.
    void CollideTrack();
    // One triangle of the query: a contact plane when the swept box touches it and the centre
    // of mass is in front of its plane. Degenerate triangles are skipped. The contacts join
    // those of the running CollideTrack, or become joints at once outside it. Returns 1 (go on).
    int32_t OnTrackTriangle(const e3dVector &p1, const e3dVector &p2, const e3dVector &p3);
    // Contact joints between the body and the world for the kept contacts, in the order found;
    // each keeps GE_CONTACT_VELOCITY_KEEP of the body's linear velocity.
    void MakeContactJoints(ge_StepContacts &found);

    ge_Vehicle *vehicle = nullptr;
    e3dVector size = {0, 0, 0};
    float cockpit[2] = {0, 0};
    float restitution = 1.0f;
    e3dVector aeroCenter = {0, 0, 0};
    e3dVector aeroCoeff = {0, 0, 0};
    float aeroArea = 0;
    ge_OrientedBox box; // refreshed before each collision test
    e3dVector boxVelocity = {0, 0, 0};
    ge_Aabb worldBounds;
    e3dVector dragForce = {0, 0, 0};
    ge_Aabb *localBox = nullptr; // owned; body coordinates
    e3dVector obbOffset = {0, 0, 0};
    char name[32] = {};
    float ownMass = 750.0f; // "Mass:": the body's own mass, without the engine
    e3dVector inertia = {0, 0, 0};
    bool inertiaGiven = false;
    int32_t contactCount = 0;                // contact joints made since the vehicle was built
    ge_StepContacts *stepContacts = nullptr; // those of the running CollideTrack, else null
};

// The dynamics library's check of mass m with the inertia diagonal about its centre of mass,
// moved from the origin to centre (dMassTranslate, then dMassCheck), made before any of it
// reaches the library: false when m is not positive and finite or the inertia does not stay
// positive definite there and back in double precision (an offset whose m |centre|^2 swamps
// an inertia value).
bool ge_MassHoldsAtCentre(float m, const e3dVector &inertia, const e3dVector &centre);

// Contact surface of every car-body contact, and the depth limit.
constexpr float GE_CONTACT_MAX_DEPTH = 0.02f;
constexpr float GE_CONTACT_VELOCITY_KEEP = 0.995f;
constexpr float GE_SPIN_LIMIT = 4.0f; // rad/s
