// Sensor sets: the block, overlap, the body's sensor sphere and the state machine driven by
// physics steps of two moving bodies.

#include "engine/bodies/sensor.h"

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/sensor_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/physics_local.h"
#include "engine/core/scene_list.h"
#include "engine/objects/mesh.h"
#include "engine/render/mesh_factory.h"
#include "engine/scene/scene_life.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The callback is a plain function, so its log is kept here, shared by all tests. The SensorScene
// constructor empties it.
std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Writes one call as "set>other:state", for example "sb>sa:1", with "null" when there is no other
// set. A trailing "!" marks a host context that is not the set itself, which makes the comparisons
// fail.
void Record(SensorSet *set, SensorSet *other, void *context) {
    Calls().push_back(std::string(set->name) + ">" + (other ? other->name : "null") + ":" +
                      std::to_string(set->state) + (context == set ? "" : "!"));
}

struct SensorScene {
    test::EngineStateGuard hooks;
    e3dScene *scene;
    explicit SensorScene(const char *name) {
        e3dPhysics_Install();
        // As the engine's start-up: the sets find the sensor meshes by name.
        e3dSet_SetNameOfValue(e3dObject_NameOfValue);
        scene = e3dNewScene(name, nullptr);
        Calls().clear();
    }
    // The name function is global, not part of the scene. It is taken away only after the scene
    // has been deleted.
    ~SensorScene() {
        e3dDeleteScene(scene);
        e3dSet_SetNameOfValue(nullptr);
    }

    // A one-vertex sensor mesh at position with the radius.
    e3dMesh *Sensor(const char *name, float radius, e3dVector at = {}) {
        // The single vertex lies at the mesh origin, so position alone decides where the sensor is
        // and scale does not move it.
        e3dMesh *m = e3dMesh_New(scene, name, 1, 0, 0);
        EXPECT_NE(m, nullptr);
        m->vertices[0] = {0, 0, 0};
        m->ComputeBounds();
        m->position = at;
        // The fixed value 7 and the two vectors are read back by the record test, and the sphere
        // test relies on (4, 5, 6). EXPECT is used because ASSERT does not compile in a function
        // that returns a value.
        EXPECT_NE(e3dSensor_New(m, 7, radius, {1, 2, 3}, {4, 5, 6}), nullptr);
        return m;
    }
    e3dBody *Body(const char *name) { return e3dScene_NewBody(scene, name); }
    // Finds a set by its exact name among those of the body, or gives null. The list keeps
    // addresses as integers, hence the cast.
    SensorSet *Set(e3dBody *b, const char *name) {
        for (e3dSetNode *n = b->sensorSets.head; n; n = n->next) {
            auto *s = reinterpret_cast<SensorSet *>(n->value);
            if (std::string(s->name) == name)
                return s;
        }
        return nullptr;
    }
    // Gathers the bodies with sensor sets for the physics steps. The tests call it once, after the
    // script has made the sets and before the first Step.
    void Collect() { scene->physicsEnv->CollectSets(scene); }
    void Step() { scene->physicsEnv->Step(scene, 1.0f, 0xFFFFF); }
};

TEST(SensorSet, BlockReadsWordsAndJoinsItsHolder) {
    SensorScene s("sensor-block");
    s.Sensor("man_fist", 1);
    s.Sensor("man_foot", 1);
    s.Sensor("other", 1);
    e3dBody *man = s.Body("man");
    // Set before the parse, because these default bits are merged into each set as it is read.
    s.scene->defaultSensorSetFlags = 0x10;
    // The first line names a holder for the sets that follow, so hit needs none of its own, while
    // plain names its holder itself. The pattern man_* takes man_fist and man_foot and leaves out
    // other.
    ASSERT_EQ(s.scene->ParseScript("SensorSetHolder man\n"
                                   "SensorSet hit { set: man_* activated and_test ifnotcollide "
                                   "userdata: fi { 2.5 4 } }\n"
                                   "SensorSet plain { holder man set: other disactivated }\n",
                                   1, nullptr),
              1);
    SensorSet *hit = s.Set(man, "hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->kind, e3dTAG_SENSOR_SET);
    EXPECT_EQ(hit->holder, man);
    EXPECT_EQ(hit->sensors.count, 2);
    // 0x1 comes from activated, 0x4 and 0x8 from and_test and ifnotcollide together, and 0x10 from
    // the scene's default.
    EXPECT_EQ(hit->flags, 0x1u | 0x4u | 0x8u | 0x10u);
    ASSERT_NE(hit->userData, nullptr);
    // The user data starts with the first value of the block, stored as a float.
    EXPECT_FLOAT_EQ(*static_cast<float *>(hit->userData), 2.5f);
    SensorSet *plain = s.Set(man, "plain");
    ASSERT_NE(plain, nullptr);
    // disactivated sets a bit of its own, 0x2, besides leaving 0x1 clear.
    EXPECT_EQ(plain->flags, 0x2u | 0x10u);
    EXPECT_EQ(plain->sensors.count, 1);
    // Sets live in their holder only.
    EXPECT_EQ(s.scene->sensorSets.count, 0);
}

TEST(SensorSet, MissingHolderFailsTheBlock) {
    SensorScene s("sensor-holder");
    // A holder that is named but not found stops the parse with 0, unlike a set that names no
    // holder at all.
    EXPECT_EQ(s.scene->ParseScript("SensorSet hit { holder ghost }", 1, nullptr), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "SensorSet: Body ghost does not exist!");
    // Without any holder the set is dropped with a line; the parse goes on.
    EXPECT_EQ(s.scene->ParseScript("SensorSet lost { activated } ", 1, nullptr), 1);
    EXPECT_STREQ(osi_LastErrorLine(), "SensorSet lost: no holder body, set dropped");
}

TEST(Sensor, RecordFromTheMeshReaderAndItsCopy) {
    SensorScene s("sensor-record");
    e3dMesh *m = s.Sensor("m", 2);
    auto *r = e3dSensor_Of(m);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mesh, m);
    EXPECT_EQ(r->word, 1);
    EXPECT_EQ(r->kind, 0);
    EXPECT_EQ(r->value, 7u);
    // The radius is kept squared: 2 becomes 4.
    EXPECT_FLOAT_EQ(r->radiusSquared, 4);
    EXPECT_FLOAT_EQ(r->vector.x, 1);
    EXPECT_FLOAT_EQ(r->position.x, 4);
    EXPECT_FLOAT_EQ(r->refreshTime, -1);
    EXPECT_TRUE(m->state & e3dMESHSTATE_SENSOR);
    EXPECT_EQ(m->flags & 6u, 6u);
    // The record gets a world position here, which lets the check on the copy show that this
    // pointer is not shared.
    e3dSensor_UpdatePosition(r, s.scene);
    ASSERT_NE(r->worldPosition, nullptr);
    e3dMesh *copy = e3dMesh_New(s.scene, "copy", 1, 0, 0);
    e3dSensor *c = e3dSensor_Copy(r, copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mesh, copy);
    EXPECT_EQ(c->worldPosition, nullptr);
    // The copy starts with a refresh time of 0, where a new record has -1.
    EXPECT_FLOAT_EQ(c->refreshTime, 0);
    EXPECT_FLOAT_EQ(c->radiusSquared, 4);
    // The caller owns the copy and releases it with free, not delete.
    std::free(c);
}

TEST(Sensor, OverlapIsStrictAndNeedsKindZero) {
    SensorScene s("sensor-overlap");
    // The squared radii are 4 and 5, and sensors overlap while the squared distance is below their
    // sum of 9. So 2.99 (8.94) hits and 3 (9) does not, although the radii themselves add up to
    // more than 4. At 3.5 (12.25) only the larger x scale brings them together. Kind 4 never
    // overlaps, even at distance 0.
    struct Case {
        float distance;
        float xScale;
        int kindB;
        bool overlap;
    } cases[] = {
        {2.99f, 1, 0, true},
        {3.0f, 1, 0, false},
        {0.0f, 1, 4, false},
        {3.5f, 2, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        e3dMesh *a = s.Sensor("a", 2), *b = s.Sensor("b", std::sqrt(5.0f), {c.distance, 0, 0});
        b->scale.x = a->scale.x = c.xScale;
        e3dSensor *ra = e3dSensor_Of(a), *rb = e3dSensor_Of(b);
        rb->kind = c.kindB;
        // The overlap test works on stored world positions, so both records are updated after the
        // meshes have been placed and scaled.
        e3dSensor_UpdatePosition(ra, s.scene);
        e3dSensor_UpdatePosition(rb, s.scene);
        EXPECT_EQ(e3dSensor_Overlap(ra, rb), c.overlap);
        if (c.overlap) {
            EXPECT_FLOAT_EQ(rb->contactPoint.x, 0);
            EXPECT_FLOAT_EQ(ra->contactPoint.x, 0);
        }
        // Each round makes meshes named a and b again, so the old pair has to go first.
        s.scene->RemoveMesh(a);
        s.scene->RemoveMesh(b);
    }
}

TEST(Sensor, SphereAroundActivatedSensorsUsesStoredPositions) {
    SensorScene s("sensor-sphere");
    e3dMesh *a = s.Sensor("a", 1, {2, 0, 0});
    e3dMesh *k = s.Sensor("k", 1, {100, 0, 0});
    // The mesh stands at x = 100, so a centre near 3 proves that its place was not used.
    e3dSensor_Of(k)->kind = 4; // keeps its stored position (4, 5, 6)
    e3dBody *b = s.Body("b");
    ASSERT_EQ(s.scene->ParseScript("SensorSet on { holder b set: a activated }", 1, nullptr), 1);
    ASSERT_EQ(s.scene->ParseScript("SensorSet four { holder b set: k activated }", 1, nullptr), 1);
    EXPECT_TRUE(e3dSensorSet_UpdateSphere(s.scene, b));
    // The centre is the mean of (2, 0, 0) and (4, 5, 6), which is (3, 2.5, 3).
    EXPECT_FLOAT_EQ(b->sensorSphere->centre.x, 3);
    EXPECT_FLOAT_EQ(b->sensorSphere->centre.y, 2.5f);
    // The size is a squared radius: the squared distance from the centre to a sensor, 1 + 6.25 +
    // 9, plus that sensor's squared radius of 1, together 17.25.
    EXPECT_NEAR(b->sensorSphere->size, 1 + 6.25 + 9 + 1, 1e-4);
    (void)a;
    s.Set(b, "on")->flags &= ~1u;
    s.Set(b, "four")->flags &= ~1u;
    // With bit 1 cleared in both sets nothing is activated: the update reports false and a
    // negative size marks the sphere as empty.
    EXPECT_FALSE(e3dSensorSet_UpdateSphere(s.scene, b));
    EXPECT_LT(b->sensorSphere->size, 0);
}

// Two bodies moving towards each other, meeting for three steps and parting.
TEST(SensorSet, TwoMovingBodiesEnterStayAndLeave) {
    SensorScene s("sensor-moving");
    e3dMesh *ma = s.Sensor("ma", 1), *mb = s.Sensor("mb", 1);
    e3dBody *a = s.Body("a");
    e3dBody *b = s.Body("b");
    ASSERT_EQ(s.scene->ParseScript("SensorSet sa { holder a set: ma activated }\n"
                                   "SensorSet sb { holder b set: mb activated }\n",
                                   1, nullptr),
              1);
    SensorSet *sa = s.Set(a, "sa"), *sb = s.Set(b, "sb");
    for (SensorSet *set : {sa, sb}) {
        set->callback = Record;
        // The set is its own context, so Record adds no "!".
        set->hostContext = set;
    }
    s.Collect();
    // Both radii are 1, so the sensors meet while the squared gap is below 2. At 2 and 3 the gap
    // is 1 and they enter (state 1); at 0.5 they stay (state 2); at 2 and 4 the square is 4 and
    // they leave (state 4), then turn idle (state 0). A leaving set is called with no other set,
    // and sa then comes before sb.
    struct Tick {
        float a, b;
        int state;
        const char *calls;
    } ticks[] = {
        {0, 6, 0, ""},
        {1, 4, 0, ""},
        {2, 3, 1, "sb>sa:1 sa>sb:1"},
        {2.5f, 3, 2, "sb>sa:2 sa>sb:2"},
        {3, 2.5f, 2, "sb>sa:2 sa>sb:2"},
        {2, 4, 4, "sa>null:4 sb>null:4"},
        {1, 5, 0, ""},
        {0, 6, 0, ""},
    };
    int n = 0;
    for (const Tick &t : ticks) {
        SCOPED_TRACE(n++);
        // Emptied before each step, so that the joined text holds the calls of this tick alone.
        Calls().clear();
        ma->position.x = t.a;
        mb->position.x = t.b;
        s.Step();
        EXPECT_EQ(sa->state, t.state);
        EXPECT_EQ(sb->state, t.state);
        std::string joined;
        for (const std::string &c : Calls())
            joined += (joined.empty() ? "" : " ") + c;
        EXPECT_EQ(joined, t.calls);
    }
    // The partner is kept after parting, so a set with a partner is not necessarily touching it;
    // the state tells.
    EXPECT_EQ(sa->partner, sb);
    EXPECT_EQ(sb->partner, sa);
}

TEST(SensorSet, NotTestHitsEveryNearPairWithNoOtherSet) {
    SensorScene s("sensor-not");
    s.Sensor("ma", 1, {0, 0, 0});
    // The gap of 1.2 squares to 1.44, below the limit of 2, so the two sensors overlap throughout.
    s.Sensor("mb", 1, {1.2f, 0, 0});
    e3dBody *a = s.Body("a");
    e3dBody *b = s.Body("b");
    ASSERT_EQ(s.scene->ParseScript("SensorSet sa { holder a set: ma activated not_test }\n"
                                   "SensorSet sb { holder b set: mb }\n",
                                   1, nullptr),
              1);
    SensorSet *sa = s.Set(a, "sa"), *sb = s.Set(b, "sb");
    sa->callback = Record;
    sa->hostContext = sa;
    sb->state = 2; // not activated: set to 0 by the step
    s.Collect();
    s.Step();
    // sb is off: it is set idle and tests nothing, so sa meets nobody.
    EXPECT_EQ(sb->state, 0);
    EXPECT_EQ(sa->state, 0);
    // Switching the set on needs no new Collect: sb was gathered while it was still off.
    sb->flags |= 1;
    s.Step();
    EXPECT_EQ(sa->state, 1);
    ASSERT_FALSE(Calls().empty());
    // The not test reports the hit with no other set, though the sensors overlap.
    EXPECT_EQ(Calls().back(), "sa>null:1");
    // The partner is recorded even though the callback was given no other set.
    EXPECT_EQ(sa->partner, sb);
}

TEST(SensorSet, ARemovedSensorMeshOrBodyLeavesNothingBehind) {
    SensorScene s("sensor-remove");
    e3dMesh *ma = s.Sensor("ma", 1), *mb = s.Sensor("mb", 1);
    e3dBody *a = s.Body("a");
    e3dBody *b = s.Body("b");
    ASSERT_EQ(s.scene->ParseScript("SensorSet sa { holder a set: ma activated }\n"
                                   "SensorSet sb { holder b set: mb activated }\n",
                                   1, nullptr),
              1);
    s.Collect();
    // Both meshes stand at the origin, so the first step already makes the sets meet.
    s.Step();
    SensorSet *sb = s.Set(b, "sb");
    ASSERT_EQ(sb->state, 1);
    s.scene->RemoveMesh(ma);
    // Removing a mesh takes its sensor out of the set, but the set itself stays with its body.
    EXPECT_EQ(s.Set(a, "sa")->sensors.count, 0);
    s.Step();
    // With its sensor gone sa can no longer meet anything, so sb goes through the leaving state
    // first and is idle only after the next step.
    EXPECT_EQ(sb->state, 4);
    s.scene->RemoveBody(a);
    // The set of the removed body goes with it, so a partner left in place would point at freed
    // memory.
    EXPECT_EQ(sb->partner, nullptr);
    // The gathered list is kept up to date by the removal, without another Collect; only b is
    // left.
    EXPECT_EQ(s.scene->physicsEnv->sensorBodies.count, 1);
    s.Step();
    EXPECT_EQ(sb->state, 0);
    (void)mb;
}

TEST(SensorSet, CopyForAClonedBody) {
    SensorScene s("sensor-copy");
    s.Sensor("abc_fist", 1);
    s.Sensor("xy_fist", 1);
    e3dBody *src = s.Body("abc_robot");
    e3dBody *dst = s.Body("xy_robot");
    // The copy swaps the part of a name up to the underscore for the new prefix: abc_hit becomes
    // xy_hit, and the sensor abc_fist is looked up as xy_fist.
    ASSERT_EQ(s.scene->ParseScript("SensorSet abc_hit { holder abc_robot set: abc_fist "
                                   "activated and_test }",
                                   1, nullptr),
              1);
    SensorSet *from = s.Set(src, "abc_hit");
    // The callback and the state are set on the source only to show that the copy does not take
    // them over; the flags it does take.
    from->callback = Record;
    from->state = 2;
    // Starts as something other than null, so that the check below proves a successful copy clears
    // it.
    const char *missing = "x";
    SensorSet *copy = e3dSensorSet_Copy(s.scene, from, dst, "xy_", &missing);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(missing, nullptr);
    EXPECT_STREQ(copy->name, "xy_hit");
    EXPECT_EQ(copy->holder, dst);
    EXPECT_EQ(copy->flags, from->flags);
    EXPECT_EQ(copy->state, 0);
    EXPECT_EQ(copy->callback, nullptr);
    ASSERT_EQ(copy->sensors.count, 1);
    EXPECT_STREQ(e3dObject_NameOfValue(copy->sensors.head->value, e3dTAG_MESH), "xy_fist");
    // The copy names dst as its holder, but it is the caller who frees it here.
    e3dSensorSet_Free(copy);
    // A sensor mesh without its copy: no set, and the name that is missing.
    EXPECT_EQ(e3dSensorSet_Copy(s.scene, from, dst, "zz_", &missing), nullptr);
    EXPECT_STREQ(missing, "zz_fist");
}

} // namespace
