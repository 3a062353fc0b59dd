/*
 * Checks how a body is cloned under a name prefix: its nodes and meshes are copied or bound to
 * existing ones, bulky data is shared, and what changes during animation is separate. The
 * fixture's skinned body covers bones and flesh, and small bodies built here cover plain meshes
 * and sensors. Meshes are prepared before a skinned body is cloned, and a body's tables are built
 * before it is animated. Further tests go through the scene language and the dispatch operation,
 * and cover clones that fail or stay incomplete.
 */
#include "engine/bodies/body_clone.h"

#include "base/core/osi_log.h"
#include "engine/abi/ops.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/sensor.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/scene/mesh_prepare.h"
#include "skin_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

e3dMesh *MeshNamed(e3dScene *scene, const char *name) {
    return e3dMesh_Known(scene->FindMesh(name));
}

// Recomputes the flesh vertices from the current bone positions. Animate moves the bones only, so
// tests call this before they look at flesh vertices.
void Skin(e3dScene *scene, e3dMesh *flesh) { e3dMesh_UpdateTransformView(flesh, scene, nullptr); }

TEST(BodyClone, CopiesNodesAndMeshesUnderThePrefixSharingTheBulkyData) {
    test::SkinScene s("clone-names");
    ASSERT_TRUE(s.Ok());
    // Preparation ties each bone to its flesh mesh, a link the clone must reproduce between its
    // own copies.
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    ASSERT_EQ(s.body->BuildTables(), 1);
    bool complete = false;
    e3dBody *clone = e3dBody_Clone(s.scene, s.body, "xy_body", "xy_", &complete);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(complete);
    EXPECT_STREQ(clone->name, "xy_body");
    // A finished clone is entered both in the scene's list and in its lookup set. The set is keyed
    // by the e3dObject address, hence the cast to the base before the pointer becomes a number.
    EXPECT_TRUE(e3dObjectList_Contains(&s.scene->bodies, clone));
    EXPECT_NE(
        s.scene->bodySet.Find(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(clone))),
        nullptr);
    // The clone uses the very same animation list, and the flag records that it does not own it.
    EXPECT_TRUE(clone->flags & e3dBODY_SHARES_ANIMATIONS);
    EXPECT_EQ(clone->animations.head, s.body->animations.head);

    ASSERT_EQ(clone->nodes.count, 3);
    e3dController *root = clone->FindNode("xy_root");
    e3dController *arm = clone->FindNode("xy_bone2");
    ASSERT_TRUE(root && arm);
    EXPECT_EQ(root->nodeKind, std::uint32_t(e3dTAG_PIVOT));
    EXPECT_EQ(arm->father, root);

    e3dMesh *bone = MeshNamed(s.scene, "xy_bone2");
    e3dMesh *flesh = MeshNamed(s.scene, "xy_skin");
    ASSERT_TRUE(bone && flesh);
    EXPECT_EQ(arm->object, bone);
    // Bone vertices and weights are the original's own arrays. The shared state marks the copy as
    // not owning its vertices, which matters when either mesh is freed.
    EXPECT_EQ(bone->vertices, s.bone2->vertices);
    EXPECT_TRUE(bone->state & e3dMESHSTATE_SHARED);
    EXPECT_EQ(e3dMesh_Bone(bone)->weights, e3dMesh_Bone(s.bone2)->weights);
    // The bone record's name is that of its flesh, so it takes the new prefix too and must agree
    // with the fleshMesh pointer.
    EXPECT_STREQ(e3dMesh_Bone(bone)->name, "xy_skin");
    EXPECT_EQ(e3dMesh_Bone(bone)->fleshMesh, flesh);
    // One flesh copy for both bones; its positions are its own, its faces the source's.
    EXPECT_EQ(e3dMesh_Flesh(flesh)->bones.count, 2);
    // Skinning writes the flesh positions, so sharing them would make one body deform the other;
    // faces do not change and can be shared.
    EXPECT_NE(flesh->vertices, s.flesh->vertices);
    EXPECT_EQ(flesh->faces, s.flesh->faces);
    EXPECT_EQ(e3dMesh_Flesh(flesh)->body, clone);
    EXPECT_EQ(e3dMesh_Flesh(s.flesh)->body, s.body);
    EXPECT_TRUE(flesh->flags & e3dMESH_PREPARED);
}

TEST(BodyClone, ACloneAnimatesIndependentlyOfItsOriginal) {
    test::SkinScene s("clone-animate");
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    ASSERT_EQ(s.body->BuildTables(), 1);
    e3dBody *clone = e3dBody_Clone(s.scene, s.body, "xy_body", "xy_");
    ASSERT_NE(clone, nullptr);
    // The clone builds its own tables, although the original already has them, before its first
    // Animate.
    ASSERT_EQ(clone->BuildTables(), 1);
    for (int i = 0; i < 8; ++i)
        clone->Animate(1, true);
    e3dMesh *flesh = MeshNamed(s.scene, "xy_skin");
    ASSERT_NE(flesh, nullptr);
    Skin(s.scene, flesh);
    Skin(s.scene, s.flesh);
    // Eight steps take the clone's bone from x 0 to 10 while the original stays at 0. Vertex 3
    // follows its own bone: 20 in the clone, 10 in the original.
    EXPECT_FLOAT_EQ(MeshNamed(s.scene, "xy_bone2")->position.x, 10);
    EXPECT_FLOAT_EQ(s.bone2->position.x, 0);
    EXPECT_FLOAT_EQ(flesh->vertices[3].x, 20);
    EXPECT_FLOAT_EQ(s.flesh->vertices[3].x, 10);
    // Removing the clone leaves the shared animations to the original.
    s.scene->RemoveBody(clone);
    EXPECT_EQ(s.body->animations.count, 1);
    // Playing the original after the clone is gone proves that the shared animation data is still
    // usable, not merely still counted.
    for (int i = 0; i < 8; ++i)
        s.body->Animate(1, true);
    EXPECT_FLOAT_EQ(s.bone2->position.x, 10);
}

TEST(BodyClone, ExistingCopiesAreBoundAndNamesWithoutUnderscoreGetThePrefix) {
    test::SkinScene s("clone-existing");
    e3dMesh *arm =
        test::SceneMesh(s.scene, "arm", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    e3dMesh *hand =
        test::SceneMesh(s.scene, "abc_hand", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    e3dMesh *existing =
        test::SceneMesh(s.scene, "xy_hand", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
    ASSERT_TRUE(arm && hand && existing);
    // The robot has two nodes, arm and below it abc_hand. Their clone names are xy_arm, which has
    // to be made, and xy_hand, which is already in the scene.
    e3dBody *robot = e3dScene_NewBody(s.scene, "abc_robot");
    ASSERT_NE(robot->LinkObject(s.scene, false, {}, {}, "arm", "NULL"), nullptr);
    ASSERT_NE(robot->LinkObject(s.scene, false, {}, {}, "abc_hand", "arm"), nullptr);
    std::int32_t meshes = s.scene->meshes.count;
    e3dBody *clone = e3dBody_Clone(s.scene, robot, "xy_robot", "xy_");
    ASSERT_NE(clone, nullptr);
    // Only arm is copied, so the scene gains one mesh; the existing xy_hand is bound as it is,
    // despite its different shape.
    EXPECT_EQ(s.scene->meshes.count, meshes + 1);
    e3dMesh *armCopy = MeshNamed(s.scene, "xy_arm");
    ASSERT_NE(armCopy, nullptr);
    EXPECT_EQ(armCopy->faces, arm->faces);
    // Faces are shared, but the copy has its own pass buffers.
    EXPECT_NE(armCopy->passBuffers[0], arm->passBuffers[0]);
    EXPECT_EQ(clone->FindNode("xy_hand")->object, existing);
    EXPECT_EQ(clone->FindNode("xy_hand")->father, clone->FindNode("xy_arm"));
}

// A body with one mesh node, the sensor mesh s_hit, and the sensor set s_hits holding s_hit and
// the sensor mesh named other (not a node: cloning makes no copy of it).
e3dBody *SensorBody(e3dScene *scene, e3dMesh *other) {
    e3dMesh *hit =
        test::SceneMesh(scene, "s_hit", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    if (!hit || !e3dSensor_New(hit, 7, 2.0f, {}, {}))
        return nullptr;
    e3dBody *body = e3dScene_NewBody(scene, "s_robot");
    if (!body->LinkObject(scene, false, {}, {}, "s_hit", "NULL"))
        return nullptr;
    SensorSet *set = e3dScene_NewSensorSet(scene, "s_hits");
    set->holder = body;
    set->flags |= e3dSENSORSET_ACTIVATED;
    // Sensors are stored by their e3dObject address, so a lookup or comparison must use the same
    // cast. The set itself goes into the body's list below as a plain SensorSet address and is
    // read back as one.
    set->sensors.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(hit)));
    if (other)
        set->sensors.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(other)));
    body->sensorSets.Add(reinterpret_cast<std::uintptr_t>(set));
    return body;
}

TEST(BodyClone, SensorSetsAreCopiedWithTheirSensorMeshes) {
    test::SkinScene s("clone-sensors");
    e3dBody *robot = SensorBody(s.scene, nullptr);
    ASSERT_NE(robot, nullptr);
    bool complete = false;
    e3dBody *clone = e3dBody_Clone(s.scene, robot, "xy_robot", "xy_", &complete);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(complete);
    ASSERT_EQ(clone->sensorSets.count, 1);
    // The value is cast straight back to SensorSet, matching the way SensorBody stored it.
    auto *set = reinterpret_cast<SensorSet *>(clone->sensorSets.head->value);
    EXPECT_STREQ(set->name, "xy_hits");
    EXPECT_EQ(set->holder, clone);
    EXPECT_TRUE(set->flags & e3dSENSORSET_ACTIVATED);
    e3dMesh *hit = MeshNamed(s.scene, "xy_hit");
    ASSERT_NE(hit, nullptr);
    ASSERT_EQ(set->sensors.count, 1);
    // The copied set refers to the copied mesh: s_hits holding s_hit becomes xy_hits holding
    // xy_hit.
    EXPECT_EQ(set->sensors.head->value,
              reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(hit)));
    // The copy has a sensor record of its own that points back to the new mesh, with settings such
    // as the radius carried over.
    e3dSensor *record = e3dSensor_Of(hit);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record, e3dSensor_Of(MeshNamed(s.scene, "s_hit")));
    EXPECT_EQ(record->mesh, hit);
    EXPECT_FLOAT_EQ(record->radius, 2.0f);
    // Not in the scene's list of sets: the clone holds it.
    EXPECT_EQ(s.scene->FindSensorSet("xy_hits"), nullptr);
}

TEST(BodyClone, AMissingSensorCopyGivesABodyOutsideTheLists) {
    // Logging is switched on because the test reads the error line back.
    osi_EnableErrorLog(1);
    test::SkinScene s("clone-sensor");
    e3dMesh *far =
        test::SceneMesh(s.scene, "s_far", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    ASSERT_NE(far, nullptr);
    // s_far is in the set but is not a node, so cloning makes no xy_far and the set cannot be
    // completed.
    e3dBody *robot = SensorBody(s.scene, far);
    ASSERT_NE(robot, nullptr);
    // Starts as true so that the false seen below must have been written by the call.
    bool complete = true;
    e3dBody *clone = e3dBody_Clone(s.scene, robot, "xy_robot", "xy_", &complete);
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(complete);
    EXPECT_STREQ(osi_LastErrorLine(),
                 "E3D: Errore Cloning xy_robot : Sensor xy_far non trovato per s_far");
    // An incomplete clone is returned but not entered in the scene, and it carries no half-filled
    // set. The caller owns it, hence the delete.
    EXPECT_FALSE(e3dObjectList_Contains(&s.scene->bodies, clone));
    EXPECT_EQ(clone->sensorSets.count, 0);
    delete clone;
    // The scene word and the operation leave the clone to the scene.
    ASSERT_EQ(s.scene->ParseScript("CloneBody s_robot zz_robot zz_", 1, nullptr), 1);
    e3dObject *word = s.scene->FindBody("zz_robot");
    ASSERT_NE(word, nullptr);
    EXPECT_TRUE(s.scene->bodySet.Find(reinterpret_cast<std::uintptr_t>(word)));
}

TEST(BodyClone, WithoutSensorHooksNoSetIsCopied) {
    test::SkinScene s("clone-no-hooks");
    e3dBody *robot = SensorBody(s.scene, nullptr);
    ASSERT_NE(robot, nullptr);
    // The hooks are global to the process. They are put back right after the call, before an
    // assertion can leave the test early.
    e3dCloneHooksT saved = e3dCloneHooks;
    e3dCloneHooks = {};
    bool complete = false;
    e3dBody *clone = e3dBody_Clone(s.scene, robot, "xy_robot", "xy_", &complete);
    e3dCloneHooks = saved;
    ASSERT_NE(clone, nullptr);
    // Leaving out sensor sets for lack of hooks does not count as incomplete. The mesh is still
    // copied, but as an ordinary one without sensor state or record.
    EXPECT_TRUE(complete);
    EXPECT_EQ(clone->sensorSets.count, 0);
    e3dMesh *hit = MeshNamed(s.scene, "xy_hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(hit->state & e3dMESHSTATE_SENSOR);
    EXPECT_EQ(hit->kindRecord, nullptr);
}

// Calls the clone operation as a client would, through an array of argument words. Scene, body,
// name and prefix go in slots 9, 10, 13 and 14; the other slots stay zero. A null name lets the
// operation derive one from the prefix.
e3dWord CloneOp(e3dWord scene, e3dWord body, const char *name, const char *prefix) {
    e3dWord a[E3D_DOA_ARGS + 1] = {};
    a[9] = scene;
    a[10] = body;
    a[13] = e3dWord_FromPtr(name);
    a[14] = e3dWord_FromPtr(prefix);
    return e3dDispatch_DoA(e3dDOA_CLONE_BODY, a);
}

// The part of the name up to the underscore is replaced by the prefix, so abc_door becomes
// xy_door; a name without an underscore gets the prefix in front. An explicit name wins, and with
// neither source nor explicit name the result is null.
TEST(BodyClone, CloneNames) {
    EXPECT_STREQ(e3dBody_CloneName("abc_door", nullptr, "xy_"), "xy_door");
    EXPECT_STREQ(e3dBody_CloneName("door", nullptr, "xy_"), "xy_door");
    EXPECT_STREQ(e3dBody_CloneName("abc_door", "gate", "xy_"), "gate");
    EXPECT_EQ(e3dBody_CloneName(nullptr, nullptr, "xy_"), nullptr);
}

TEST(BodyClone, TheOperationNamesTheCloneFromThePrefix) {
    test::SkinScene s("clone-op");
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    e3dWord scene = e3dWord_FromPtr(s.scene);
    // The body is passed as its e3dObject address, the same form the scene uses as a key.
    e3dWord body = e3dWord_FromPtr(static_cast<e3dObject *>(s.body));
    auto *made = e3dWord_Ptr<e3dBody>(CloneOp(scene, body, nullptr, "cp_"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "cp_body");
    EXPECT_NE(MeshNamed(s.scene, "cp_skin"), nullptr);
    auto *named = e3dWord_Ptr<e3dBody>(CloneOp(scene, body, "second", "nd_"));
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name, "second");
    // The address of a plain int stands for a pointer that is neither scene nor body; in either
    // slot the operation answers 0.
    int junk = 0;
    EXPECT_EQ(CloneOp(scene, e3dWord_FromPtr(&junk), nullptr, "x_"), 0u);
    EXPECT_EQ(CloneOp(e3dWord_FromPtr(&junk), body, nullptr, "x_"), 0u);
}

TEST(BodyClone, ABoneWithoutItsFleshIsNotCopied) {
    osi_EnableErrorLog(1);
    test::SkinScene s("clone-bone");
    // The bone names b_nothing as its flesh, and no such mesh is made here, so the clone's search
    // for xy_nothing must fail.
    e3dMesh *lone = test::BoneMesh(s.scene, "b_lone", "b_nothing", {{0, 0, 0}}, {{0, 1.0f}});
    ASSERT_NE(lone, nullptr);
    std::int32_t meshes = s.scene->meshes.count;
    EXPECT_EQ(e3dMesh_Clone(s.scene, lone, "xy_lone", "xy_"), nullptr);
    EXPECT_NE(std::string(osi_LastErrorLine())
                  .find("IMPOSSIBILE! Can't find Flesh mesh xy_nothing cloning b_lone"),
              std::string::npos);
    // The failed clone leaves no partly made mesh behind in the scene.
    EXPECT_EQ(s.scene->meshes.count, meshes);
}

TEST(BodyClone, CamerasAndLightsAreMarkedCopies) {
    test::SkinScene s("clone-camera");
    e3dCamera camera;
    camera.Source = {1, 2, 3};
    camera.FOV = 30;
    // The copy keeps the source's flags and adds its own mark: 0x400 | 0x2 = 0x402.
    camera.flags = 0x400;
    e3dCamera *copy = e3dCamera_Clone(s.scene, &camera, "xy_cam");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "xy_cam");
    EXPECT_FLOAT_EQ(copy->Source.z, 3);
    EXPECT_FLOAT_EQ(copy->FOV, 30);
    EXPECT_EQ(copy->flags, 0x402u);
    // The test deletes the camera copy itself, and the light copy likewise.
    delete copy;
    e3dLight light;
    light.colour[1] = 0.5f;
    light.view.Target = {4, 5, 6};
    // 42 is just a recognisable key, never used as a mesh; finding it in the copy shows that the
    // exclusion entries are carried over.
    light.excludedMeshes.Add(42);
    e3dLight *lamp = e3dLight_Clone(s.scene, &light, "xy_lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_FLOAT_EQ(lamp->colour[1], 0.5f);
    EXPECT_FLOAT_EQ(lamp->view.Target.y, 5);
    EXPECT_TRUE(lamp->flags & e3dLIGHT_COPY);
    EXPECT_NE(lamp->excludedMeshes.Find(42), nullptr);
    delete lamp;
}

} // namespace
