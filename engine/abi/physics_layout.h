#pragma once
// The physics environment of a scene: its named forces, time, scale settings and the sets the
// sensor tests use; and the particle emitters stepped by the scene update. The game finds
// forces by name in the environment's force list (node value: the force's name text, node
// extra: the force), so the order of these records is part of the interface. The engine owns
// every record; game thread only.

#include "base/core/vector.h"
#include "base/text/list.h"
#include "base/text/set.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

struct e3dScene;
class e3dTokenStream;
class e3dMesh;
class e3dBody;
struct e3dParticleSystem;

// Flags of a physics step.
enum e3dPhysicsStepFlags : std::uint32_t {
    e3dPHYSICS_TIME = 0x1,
    e3dPHYSICS_FORCES = 0x2,
    e3dPHYSICS_SENSORS = 0x4,
};

// The environment time restarts at 0 when it grows above this.
constexpr float E3D_PHYSICS_TIME_WRAP = 900000.0f;
// Ticks per second until the scene language sets them (the frame clock's default rate).
constexpr float E3D_PHYSICS_DEFAULT_TICKS = 70.0f;

enum e3dForceShape : std::int32_t {
    e3dFORCE_DIRECTIONAL = 0,
    e3dFORCE_CONICAL = 1,
};

struct e3dForce {
    char *name; // malloc'd copy of the prefixed name (31 characters at most)
    e3dForce *self;
    e3dVector position;
    e3dVector direction; // made unit length at each preparation
    float intensity;     // 1 at construction
    float maxIntensity;  // -1 at construction
    float intensityMultiplier;
    float currentIntensity; // set at each preparation
    float range, maxRange;
    float angle, angleFalloff, roll; // degrees
    std::int32_t shape;              // e3dForceShape
    // Terms of the last preparation.
    double nearRange, nearSquared, farSquared, inverseSpan, inverseDistance;
    double halfAngle, halfFalloff, cosHalfAngle, cosHalfFalloff, inverseFalloff;
    e3dVector preparedPosition, preparedDirection;
    e3dList properties;

    // ---- the engine's operations (engine/bodies/force.cpp) ----
    // The block after "force" and the name. 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    void Prepare(struct e3dPhysicsEnv *environment, float factor);
    float CurrentIntensity() const;
    e3dVector RandomDirection() const;
    void Apply(e3dParticleSystem *emitter) const;
};

struct e3dPhysicsEnv {
    e3dList forces;         // value: name text, extra: the e3dForce
    e3dSet collisionMeshes; // meshes with flag 0x4 or 0x8 or state bit 0x8
    e3dSet sensorBodies;    // bodies that have sensor sets
    e3dSet meshes;
    float time;           // wraps above E3D_PHYSICS_TIME_WRAP
    float unitsPerMeter;  // 1 at construction
    float ticksPerSecond; // E3D_PHYSICS_DEFAULT_TICKS until set; never 0
    std::uint32_t randomSeed;

    // ---- the engine's operations (engine/bodies/physics_env.cpp; the forces by name in
    // force.cpp) ----
    e3dPhysicsEnv();
    ~e3dPhysicsEnv(); // Free
    e3dPhysicsEnv(const e3dPhysicsEnv &) = delete;
    e3dPhysicsEnv &operator=(const e3dPhysicsEnv &) = delete;

    // A word the scene language does not know. Always 1.
    std::int32_t ParseKeyword(e3dScene *scene, e3dTokenStream *stream, const char *word);
    // flags: e3dPhysicsStepFlags.
    void Step(e3dScene *scene, float step, std::uint32_t flags);
    void StepParticles(e3dScene *scene, float step);
    void ResetParticles(e3dScene *scene);
    void CollectSets(e3dScene *scene);
    void FillSets(e3dScene *scene);
    // Frees every force and empties the force list.
    void Free();
    // The force of that name (case ignored), or null.
    e3dForce *FindForce(const char *name);
    // The force of that name, made and appended when missing; null when memory runs out.
    e3dForce *ForceNamed(const char *name);
};

// One particle.
struct e3dParticle {
    e3dVector position;
    e3dVector velocity;
    e3dVector forceSum;
    float colour[4];
    float mass;
    float life;
    float fadeLife;
    float inverseMass;
    float inverseFade;
    e3dParticle *next;
};

enum e3dParticleSource : std::int32_t {
    e3dPARTICLES_FROM_NONE = 0,
    e3dPARTICLES_FROM_POSITION = 1,
    e3dPARTICLES_FROM_VERTICES = 2,
    e3dPARTICLES_FROM_FACES = 3,
    e3dPARTICLES_FROM_SURFACE = 4,
};

// A particle emitter (kind tag e3dTAG_PARTICLES, in the scene's particle list).
struct e3dParticleSystem : e3dNamedObject {
    e3dVector position;
    std::int32_t count;
    std::uint32_t rate;
    std::uint32_t alive;
    float density;
    float rateMultiplier;
    float rateDelay;     // ticks between emissions
    float emissionClock; // ticks since the last emission
    float stopTimer;     // ticks until emission stops; negative: never
    float life, maxLife; // ticks
    float mass, maxMass;
    float colour[4], maxColour[4], blendColour[4];
    float endOfLife[4];
    e3dList forces;      // value: the e3dForce
    std::int32_t source; // e3dParticleSource
    char materialName[E3D_NAME_SIZE];
    e3dMesh *particleMesh;
    e3dMesh *sourceMesh;
    e3dForce *initializer;
    std::int32_t freeCapacity, freeCount;
    e3dParticle **freeList;
    std::int32_t freeTop;
    std::int32_t poolCount, poolCapacity;
    e3dParticle *pool;
    e3dParticle *live;
    void *userData;
    e3dList properties;

    // Engine-only: vertices the particle mesh holds room for, and "nobody".
    std::int32_t meshCapacity;
    std::int32_t noBody;

    // ---- the engine's operations (engine/bodies/particles.cpp) ----
    e3dParticleSystem();
    ~e3dParticleSystem(); // Free
    e3dParticleSystem(const e3dParticleSystem &) = delete;
    e3dParticleSystem &operator=(const e3dParticleSystem &) = delete;

    // The block after "Particles" and the name. 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // The particle mesh, pool and free list. False when the count is 0 or memory runs out.
    bool CreateBody(e3dScene *scene);
    bool Step(e3dScene *scene, e3dPhysicsEnv *environment, float step);
    void Free();
};
