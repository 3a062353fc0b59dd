// The physics environment's words and step, forces, and particle emitters: the block, pools,
// emission, ageing and integration into the particle mesh.

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/physics_local.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/render/mesh_factory.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct PhysicsScene {
    test::EngineStateGuard hooks;
    e3dScene *scene;
    explicit PhysicsScene(const char *name) {
        e3dBody_Install();
        e3dPhysics_Install();
        scene = e3dNewScene(name, nullptr);
    }
    ~PhysicsScene() { e3dDeleteScene(scene); }
    e3dPhysicsEnv *Env() { return scene->physicsEnv; }
    std::int32_t Parse(const char *text) { return scene->ParseScript(text, 1, nullptr); }
    e3dParticleSystem *Emitter(const char *name) {
        return static_cast<e3dParticleSystem *>(scene->FindParticles(name));
    }
};

TEST(PhysicsEnv, WordsScaleAndTimeThatWraps) {
    PhysicsScene s("env-words");
    e3dPhysicsEnv *env = s.Env();
    ASSERT_NE(env, nullptr);
    EXPECT_FLOAT_EQ(env->time, 0);
    EXPECT_FLOAT_EQ(env->unitsPerMeter, 1);
    ASSERT_EQ(s.Parse("units_per_meter 100 ticks_per_second 50 RandomSeed 9"), 1);
    EXPECT_FLOAT_EQ(env->unitsPerMeter, 100);
    EXPECT_FLOAT_EQ(env->ticksPerSecond, 50);
    EXPECT_EQ(env->randomSeed, 9u);
    // Zero ticks per second would divide by zero: refused with a line.
    ASSERT_EQ(s.Parse("ticks_per_second 0"), 1);
    EXPECT_FLOAT_EQ(env->ticksPerSecond, 50);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("ticks_per_second 0"), std::string::npos);
    env->time = 899999.5f;
    env->Step(s.scene, 0.25f, e3dPHYSICS_TIME);
    EXPECT_FLOAT_EQ(env->time, 899999.75f);
    env->Step(s.scene, 1.0f, e3dPHYSICS_TIME);
    EXPECT_FLOAT_EQ(env->time, 0);
    // The operation steps by 1.0 with its flags.
    e3dWord a[E3D_DO_ARGS + 1] = {};
    a[1] = e3dWord_FromPtr(s.scene);
    a[2] = e3dPHYSICS_TIME;
    EXPECT_EQ(e3dDispatch_Do(e3dDO_PHYSICS_STEP, a), 1u);
    EXPECT_FLOAT_EQ(env->time, 1);
    a[1] = e3dWord_FromPtr(&a); // no scene: nothing happens
    EXPECT_EQ(e3dDispatch_Do(e3dDO_PHYSICS_STEP, a), 1u);
}

TEST(Force, BlockAndPreparation) {
    PhysicsScene s("force-block");
    ASSERT_EQ(s.Parse("ticks_per_second 70 units_per_meter 2\n"
                      "force wind { Position 1 2 3 Direction 0 0 4 Angle 30 AngleFalloff 50 "
                      "Range 5 MaxRange 15 Intensity_sec 7 MaxIntensity 0.5 Conical }\n"
                      "force wind { Roll 10 }"),
              1);
    EXPECT_EQ(s.Env()->forces.count, 1);
    e3dForce *f = s.Env()->FindForce("WIND");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->self, f);
    EXPECT_EQ(f->shape, e3dFORCE_CONICAL);
    EXPECT_FLOAT_EQ(f->intensity, 7.0f / 70 * 2);
    EXPECT_FLOAT_EQ(f->roll, 10);
    // The game's lookup: node value is the name text, extra the force.
    EXPECT_STREQ(reinterpret_cast<const char *>(s.Env()->forces.head->value), "wind");
    s.Env()->Step(s.scene, 1, e3dPHYSICS_FORCES);
    EXPECT_FLOAT_EQ(f->direction.z, 1);
    EXPECT_DOUBLE_EQ(f->farSquared, 225);
    EXPECT_NEAR(f->inverseSpan, 0.1, 1e-9);
    EXPECT_NEAR(f->cosHalfAngle, std::cos(15 * M_PI / 180), 1e-6);
    EXPECT_NEAR(f->inverseFalloff, 1 / (10 * M_PI / 180), 1e-6);
    // A random intensity between the intensity and the maximum.
    EXPECT_GE(f->currentIntensity, 0.2f);
    EXPECT_LE(f->currentIntensity, 0.5f); // the maximum is not above the intensity
}

TEST(Force, ConicalWithoutRangePushesInsideItsConeOnly) {
    PhysicsScene s("force-cone");
    ASSERT_EQ(s.Parse("force cone { Direction 0 0 1 Angle 90 Intensity 3 Conical }"), 1);
    e3dForce *f = s.Env()->FindForce("cone");
    s.Env()->Step(s.scene, 1, e3dPHYSICS_FORCES);
    e3dParticleSystem e;
    e3dParticle in{}, out{};
    in.position = {0, 1, 5}; // about 11 degrees off the axis
    out.position = {5, 0, 1};
    in.mass = out.mass = 2;
    in.next = &out;
    e.live = &in;
    f->Apply(&e);
    double len = std::sqrt(26.0);
    EXPECT_NEAR(in.forceSum.y, 1 / len * 3 * 2, 1e-5);
    EXPECT_NEAR(in.forceSum.z, 5 / len * 3 * 2, 1e-5);
    EXPECT_FLOAT_EQ(out.forceSum.x, 0);
    EXPECT_FLOAT_EQ(out.forceSum.z, 0);
    e.live = nullptr;
}

TEST(Particles, BlockWordsAndConversions) {
    PhysicsScene s("particles-block");
    ASSERT_EQ(s.Parse("ticks_per_second 70\n"
                      "force up { Direction 0 1 0 }\n"
                      "Particles p { Num 100 Num 50 Life 2 MaxLife 3 Weight 9.81 "
                      "Color 255 0 510 -1 EndLife 50 0 0 200 Material smoke RateNum 4 "
                      "addforce up addforce up Initializer up }"),
              1);
    e3dParticleSystem *p = s.Emitter("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, e3dTAG_PARTICLES);
    EXPECT_EQ(p->count, 100);
    EXPECT_FLOAT_EQ(p->density, 50.0f / 99);
    EXPECT_FLOAT_EQ(p->life, 140);
    EXPECT_FLOAT_EQ(p->maxLife, 210);
    EXPECT_NEAR(p->mass, 1.0, 1e-6);
    EXPECT_FLOAT_EQ(p->colour[0], 1);
    EXPECT_FLOAT_EQ(p->colour[2], 1);
    EXPECT_FLOAT_EQ(p->colour[3], 0);
    EXPECT_FLOAT_EQ(p->endOfLife[0], 0.5f);
    EXPECT_FLOAT_EQ(p->endOfLife[3], 1);
    EXPECT_STREQ(p->materialName, "smoke");
    EXPECT_EQ(p->rate, 4u);
    EXPECT_EQ(p->forces.count, 1);
    EXPECT_EQ(p->initializer, s.Env()->FindForce("up"));
    // The particle mesh and its body.
    ASSERT_NE(p->particleMesh, nullptr);
    EXPECT_STREQ(p->particleMesh->name, "p_pmesh");
    e3dBody *body = dynamic_cast<e3dBody *>(s.scene->FindBody("p_pmesh"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(p->particleMesh->bodyNode->body, body);
    EXPECT_EQ(p->source, e3dPARTICLES_FROM_POSITION);
    EXPECT_EQ(p->freeCount, 100);
    EXPECT_EQ(p->freeList[p->freeCount - 1], &p->pool[0]);
}

TEST(Particles, NoBodyAndEmptyPoolsDoNotStep) {
    PhysicsScene s("particles-nobody");
    ASSERT_EQ(s.Parse("Particles quiet { Num 8 nobody }\nParticles empty { Position 1 2 3 }"), 1);
    e3dParticleSystem *q = s.Emitter("quiet");
    ASSERT_NE(q->particleMesh, nullptr);
    EXPECT_EQ(s.scene->FindBody("quiet_pmesh"), nullptr);
    s.Env()->StepParticles(s.scene, 1);
    EXPECT_EQ(q->alive, 0u);
    EXPECT_EQ(q->particleMesh->vertexCount, 0);
    e3dParticleSystem *e = s.Emitter("empty");
    EXPECT_EQ(e->count, 0);
    EXPECT_EQ(e->particleMesh, nullptr);
    EXPECT_EQ(e->pool, nullptr);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("no particles"), std::string::npos);
    EXPECT_EQ(s.scene->FindBody("empty_pmesh"), nullptr);
    // More particles than a mesh can index are cut with a line.
    ASSERT_EQ(s.Parse("Particles big { Num 100000 nobody }"), 1);
    EXPECT_EQ(s.Emitter("big")->count, 0xFFFF);
    EXPECT_EQ(s.Emitter("big")->freeCount, 0xFFFF);
}

// Ten ticks per second and a downward force of 2: each step adds 0.2 to the fall speed.
TEST(Particles, EmissionAgeingAndIntegrationUnderAForce) {
    PhysicsScene s("particles-fall");
    ASSERT_EQ(s.Parse("ticks_per_second 10\n"
                      "force gravity { Direction 0 -1 0 Intensity 2 }\n"
                      "Particles rain { Num 4 Position 1 0 0 Life 0.3 MaxLife 0.3 "
                      "addforce gravity }"),
              1);
    e3dParticleSystem *p = s.Emitter("rain");
    e3dMesh *m = p->particleMesh;
    ASSERT_NE(m, nullptr);
    s.Env()->Step(s.scene, 1, e3dPHYSICS_FORCES);
    struct Tick {
        std::uint32_t alive;
        float y[3]; // newest first
    } ticks[] = {
        {1, {-0.2f}},
        {2, {-0.2f, -0.6f}},
        {3, {-0.2f, -0.6f, -1.2f}},
        // At the limit nothing is emitted; then the oldest expires.
        {2, {-0.6f, -1.2f}},
        {2, {-0.2f, -1.2f}},
    };
    for (const Tick &t : ticks) {
        s.Env()->StepParticles(s.scene, 1);
        ASSERT_EQ(p->alive, t.alive);
        ASSERT_EQ(m->vertexCount, std::int32_t(t.alive));
        for (std::uint32_t i = 0; i < t.alive; ++i) {
            EXPECT_NEAR(m->vertices[i].x, 1, 1e-5);
            EXPECT_NEAR(m->vertices[i].y, t.y[i], 1e-5) << i;
        }
    }
    EXPECT_EQ(p->freeCount, 2);
    // No more emission: the oldest goes first; the last one leaves as the head of the list.
    p->density = 0;
    s.Env()->StepParticles(s.scene, 1);
    EXPECT_EQ(p->alive, 1u);
    EXPECT_EQ(p->live->next, nullptr);
    s.Env()->StepParticles(s.scene, 1);
    EXPECT_EQ(p->alive, 1u);
    s.Env()->StepParticles(s.scene, 1);
    EXPECT_EQ(p->alive, 0u);
    EXPECT_EQ(p->live, nullptr);
    EXPECT_EQ(m->vertexCount, 0);
    EXPECT_EQ(p->freeCount, 4);
    // A disabled body stops its emitter.
    p->density = 1;
    dynamic_cast<e3dBody *>(s.scene->FindBody("rain_pmesh"))->enabled = 0;
    s.Env()->StepParticles(s.scene, 1);
    EXPECT_EQ(p->alive, 0u);
}

TEST(Particles, ResetParticlesPutsEveryParticleBack) {
    PhysicsScene s("particles-reset");
    ASSERT_EQ(s.Parse("Particles fire { Num 16 RateNum 5 }"), 1);
    e3dParticleSystem *p = s.Emitter("fire");
    s.Env()->StepParticles(s.scene, 1);
    s.Env()->StepParticles(s.scene, 1);
    EXPECT_EQ(p->alive, 10u);
    e3dParticle *pool = p->pool;
    ASSERT_EQ(s.Parse("ResetParticles"), 1);
    EXPECT_EQ(p->alive, 0u);
    EXPECT_EQ(p->live, nullptr);
    EXPECT_EQ(p->freeCount, 16);
    EXPECT_EQ(p->pool, pool); // the pool is made again only when the count grows
    EXPECT_EQ(s.scene->meshes.count, 1);
}

TEST(Particles, RemovedMeshesAndForcesLeaveNoDanglingPointers) {
    PhysicsScene s("particles-remove");
    ASSERT_EQ(s.Parse("force f { Direction 1 0 0 }\n"
                      "Particles e { Num 4 addforce f Initializer f }"),
              1);
    e3dParticleSystem *p = s.Emitter("e");
    s.scene->RemoveMesh(p->particleMesh);
    EXPECT_EQ(p->particleMesh, nullptr);
    s.Env()->StepParticles(s.scene, 1); // no mesh: nothing
    s.Env()->Free();
    EXPECT_EQ(p->initializer, nullptr);
    EXPECT_EQ(p->forces.count, 0);
    // The body is made again with a new mesh.
    EXPECT_TRUE(p->CreateBody(s.scene));
    ASSERT_NE(p->particleMesh, nullptr);
}

} // namespace

namespace {

// Faces and surfaces emit by the vertex rule too: the emitter's words name no other.
TEST(Particles, FromTheVerticesOfAMeshOneEach) {
    for (const char *source : {"FromVertices", "FromFaces", "FromSurface"}) {
        SCOPED_TRACE(source);
        PhysicsScene s((std::string("particles-") + source).c_str());
        e3dMesh *src = e3dMesh_New(s.scene, "src", 3, 0, 0);
        ASSERT_NE(src, nullptr);
        src->vertices[0] = {1, 0, 0};
        src->vertices[1] = {0, 2, 0};
        src->vertices[2] = {0, 0, 3};
        src->position = {10, 0, 0};
        src->mainMatrix.SetIdentity();
        // Three a step out of a count of three: one particle per vertex, vertex i for the i-th.
        ASSERT_EQ(
            s.Parse((std::string("Particles v { Num 3 RateNum 3 FromMesh src ") + source + " }")
                        .c_str()),
            1);
        e3dParticleSystem *p = s.Emitter("v");
        p->count = 4; // room for three live ones under the limit of count - 1
        ASSERT_TRUE(p->CreateBody(s.scene));
        p->rate = 4;
        s.Env()->StepParticles(s.scene, 1);
        ASSERT_EQ(p->alive, 3u);
        // Newest first: vertices 2, 1, 0 moved by the source mesh's position.
        EXPECT_FLOAT_EQ(p->live->position.z, 3);
        EXPECT_FLOAT_EQ(p->live->position.x, 10);
        EXPECT_FLOAT_EQ(p->live->next->position.y, 2);
        EXPECT_FLOAT_EQ(p->live->next->next->position.x, 11);
    }
}

TEST(PhysicsEnv, SetsOfTheScene) {
    PhysicsScene s("env-sets");
    e3dMesh *plain = e3dMesh_New(s.scene, "plain", 1, 0, 0);
    e3dMesh *collides = e3dMesh_New(s.scene, "collides", 1, 0, 0);
    e3dMesh *marked = e3dMesh_New(s.scene, "marked", 1, 0, 0);
    collides->flags |= 0x4;
    marked->state |= 0x8 | 0x10;
    ASSERT_EQ(s.Parse("Body a { }\nBody b { }"), 1);
    e3dPhysicsEnv *env = s.Env();
    env->FillSets(s.scene);
    EXPECT_EQ(env->sensorBodies.count, 2);
    EXPECT_EQ(env->collisionMeshes.count, 3);
    env->CollectSets(s.scene);
    EXPECT_EQ(env->sensorBodies.count, 0); // no body has sensor sets
    EXPECT_EQ(env->collisionMeshes.count, 2);
    EXPECT_TRUE(env->collisionMeshes.Find(
        reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(marked))));
    EXPECT_FALSE(env->collisionMeshes.Find(
        reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(plain))));
    // A removed mesh leaves the sets.
    s.scene->RemoveMesh(marked);
    EXPECT_EQ(env->collisionMeshes.count, 1);
    EXPECT_EQ(env->meshes.count, 2);
}

} // namespace
