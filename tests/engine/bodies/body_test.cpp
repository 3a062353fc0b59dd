/*
 * Bodies are built from in-memory records, script text or operation words, then stepped, and the
 * poses, callbacks, return values and last error line are compared with numbers worked out by
 * hand. In the binary tests ReadBinary comes first, because ReadAnimation binds its keys to nodes
 * by name; BuildTables then prepares playback and Animate advances it. Poses land in the linked
 * meshes, cameras and lights, or in the node itself when it has no object. The callback tests
 * share one string of events, which has to be cleared before the steps under test.
 */
#include "engine/bodies/body.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "body_fixture.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/ops.h"
#include "engine/bodies/controller.h"
#include "engine/core/object_list.h"
#include "engine/dispatch/body_ops.h"
#include "engine/objects/mesh.h"
#include "engine/render/mesh_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test::Bytes;

e3dController *Node(e3dBody *b, const char *name) { return b->FindNode(name); }

// Records are read in order up to the end marker, and each father name is resolved against the
// nodes before it. A first pivot without a father makes the root and sets the body's pivot-root
// flag.
TEST(BodyBinary, NodeRecordsMakePivotsAndFathers) {
    test::BodyScene s("body-binary");
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL"))
        .Append(test::PivotRecord("arm", "root", 1, 2, 3))
        .Word(0xFFFFED00)
        .Word(0x12345678);
    const std::uint8_t *after = b->ReadBinary(s.scene, rec.data.data(), rec.data.size());
    // The returned pointer lies just behind the end marker, so the extra word of 4 bytes is left
    // for the next reader.
    ASSERT_EQ(after, rec.data.data() + rec.data.size() - 4);
    EXPECT_EQ(b->nodes.count, 2);
    EXPECT_TRUE(b->flags & e3dBODY_PIVOT_ROOT);
    e3dController *root = Node(b, "root"), *arm = Node(b, "arm");
    ASSERT_TRUE(root && arm);
    EXPECT_EQ(arm->father, root);
    EXPECT_TRUE(root->flags & e3dNODE_ROOT);
    EXPECT_FALSE(arm->flags & e3dNODE_ROOT);
    EXPECT_EQ(arm->nodeKind, e3dTAG_PIVOT);
    EXPECT_FLOAT_EQ(arm->position->y, 2);
}

// Four ways for a node list to fail, each answered with a null pointer.
TEST(BodyBinary, BadRecordsFail) {
    test::BodyScene s("body-binary-bad");
    struct Case {
        const char *what;
        Bytes bytes;
    };
    Bytes cut = test::PivotRecord("root", "NULL");
    // A pivot record is 4 + 24 + 32 + 32 = 92 bytes. Dropping 10 leaves 82, so the data ends
    // inside the father's name.
    cut.data.resize(cut.data.size() - 10);
    Bytes noEnd = test::PivotRecord("root", "NULL");
    Bytes lateFather;
    // A father has to come before its children, so the same two records that load in the other
    // order fail here.
    lateFather.Append(test::PivotRecord("arm", "root")).Append(test::PivotRecord("root", "NULL"));
    lateFather.Word(0xFFFFED00);
    Bytes missingObject;
    missingObject.Append(test::ObjectRecord("nothing", "NULL")).Word(0xFFFFED00);
    Case cases[] = {{"cut", cut},
                    {"no end", noEnd},
                    {"late father", lateFather},
                    {"missing object", missingObject}};
    for (Case &c : cases) {
        e3dBody *b = e3dScene_NewBody(s.scene, c.what);
        EXPECT_EQ(b->ReadBinary(s.scene, c.bytes.data.data(), c.bytes.data.size()), nullptr)
            << c.what;
    }
    // This is the message of the last case in the table. Moving "missing object" away from the end
    // would change what is compared here.
    EXPECT_STREQ(osi_LastErrorLine(), "R_Body(nothing): Cannot find  as valid object");
}

// A body with one pivot root and three animations of 5 frames (0..4) that move 10, 20, 30.
e3dBody *ThreeAnimations(e3dScene *scene, const char *name) {
    e3dBody *b = e3dScene_NewBody(scene, name);
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
    b->ReadBinary(scene, rec.data.data(), rec.data.size());
    const char *names[] = {"start", "loop", "exit"};
    // With keys over frames 0..4 the three animations move 2.5, 5 and 7.5 units a frame. Their
    // numbers are 0, 1 and 2, in the order they are read.
    for (int i = 0; i < 3; ++i) {
        Bytes chunk = test::AnimationChunk(names[i], 4, {{"root", 10.0f * (i + 1)}});
        EXPECT_NE(b->ReadAnimation(scene, chunk.data.data(), chunk.data.size()), nullptr);
    }
    return b;
}

// Reading a chunk also measures how far and which way the root travels. The distance has to follow
// when the keys are scaled later: 20 * 0.5 = 10.
TEST(BodyAnimation, ChunkMeasuresTheRoot) {
    test::BodyScene s("anim-measure");
    e3dBody *b = ThreeAnimations(s.scene, "b");
    ASSERT_EQ(b->animations.count, 3);
    // The lookup ignores case, so "LOOP" finds "loop".
    e3dAnimation *loop = b->FindAnimation("LOOP");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->number, 1);
    EXPECT_EQ(loop->frames, 5);
    EXPECT_FLOAT_EQ(loop->travelDistance, 20);
    EXPECT_FLOAT_EQ(loop->travelDirection.x, 1);
    b->ScaleAnimations({0.5f, 1, 1});
    EXPECT_FLOAT_EQ(loop->travelDistance, 10);

    // The long form takes its start and end frames after the marker.
    Bytes longForm;
    // In the short form the word after the name is the last frame. Here the marker follows it, so
    // 99 is not used and the range is 10..19, which makes 19 - 10 + 1 = 10 frames. The keys
    // themselves still count from 0 to 9.
    longForm.Name("long").Word(99).Word(0xF0F01234).Word(10).Word(19);
    longForm.Word(1).Name("root").Append(test::MoveKeys(5, 9)).Word(0xFFFFED00);
    ASSERT_NE(b->ReadAnimation(s.scene, longForm.data.data(), longForm.data.size()), nullptr);
    EXPECT_EQ(b->animations.tail->frames, 10);
    EXPECT_EQ(b->animations.tail->startFrame, 10);
}

// An animation chunk is refused when it names a node the body lacks, and the log names both the
// node and the body.
TEST(BodyAnimation, ChunkNamingAMissingNodeFails) {
    test::BodyScene s("anim-missing");
    e3dBody *b = ThreeAnimations(s.scene, "b");
    Bytes chunk = test::AnimationChunk("x", 4, {{"leg", 1.0f}});
    EXPECT_EQ(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    EXPECT_STREQ(osi_LastErrorLine(), "e3d:Cant find leg in body b");
    // Keys past the data fail as well.
    Bytes cut = test::AnimationChunk("y", 4, {{"root", 1.0f}});
    // The last 12 bytes are the end marker, the toggle word and the second word of the rotation
    // track, so the data stops in the middle of the keys.
    cut.data.resize(cut.data.size() - 12);
    EXPECT_EQ(b->ReadAnimation(s.scene, cut.data.data(), cut.data.size()), nullptr);
}

// Callbacks append to this string in the order they are called. It outlives a single test, so a
// test clears it before the steps it wants to record.
std::string events;
void OnStart(e3dBody *b, std::int32_t f, std::int32_t n) {
    // The start callback allows for a body without a current animation and writes "-" for its
    // name.
    events += "start(" + std::string(b->currentAnimation ? b->currentAnimation->name : "-") + "," +
              std::to_string(f) + "," + std::to_string(n) + ") ";
}
void OnProgress(e3dBody *, std::int32_t f, std::int32_t) { events += std::to_string(f) + " "; }
// This one reads the current animation's name directly, so it belongs on bodies that have an
// animation playing.
void OnEnd(e3dBody *b, std::int32_t f, std::int32_t n) {
    events += "end(" + std::string(b->currentAnimation->name) + "," + std::to_string(f) + "," +
              std::to_string(n) + ") ";
}

// A looping body reports the end and the new start within the same step, and that step makes no
// progress call.
TEST(BodyAnimation, LoopingAnimationCallbackOrder) {
    test::BodyScene s("anim-loop");
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
    b->ReadBinary(s.scene, rec.data.data(), rec.data.size());
    Bytes chunk = test::AnimationChunk("walk", 29, {{"root", 29.0f}});
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    // The callbacks are set before BuildTables because building the tables already starts the
    // first animation and calls the start callback.
    b->startCallback = OnStart;
    b->progressCallback = OnProgress;
    b->endCallback = OnEnd;
    b->SetFlags(e3dBODY_LOOP, true);
    events.clear();
    ASSERT_EQ(b->BuildTables(), 1);
    EXPECT_EQ(events, "start(walk,0,30) ");
    events.clear();
    // The walk has 30 frames. Steps 1 to 31 report frames 0 to 30; step 32 finds the clock at 31,
    // past 30, and calls end and then start. One more step would report frame 0 again.
    for (int i = 0; i < 32; ++i)
        b->Animate(1, true);
    std::string expected;
    for (int f = 0; f <= 30; ++f)
        expected += std::to_string(f) + " ";
    expected += "end(walk,31,30) start(walk,0,30) ";
    EXPECT_EQ(events, expected);
}

// Without the loop flag a finished animation stays finished: further steps return 0, call the end
// callback again and leave the clock where it is.
TEST(BodyAnimation, EndWithoutLoopRepeatsTheEndCallback) {
    test::BodyScene s("anim-end");
    e3dBody *b = ThreeAnimations(s.scene, "b");
    b->BuildTables();
    b->endCallback = OnEnd;
    b->PlayAnimation("exit", 0);
    events.clear();
    // The exit animation has 5 frames, so six steps see clock values 0 to 5 and return 1. The
    // seventh sees 6, which is past 5, and ends; the eighth reports the same 6.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b->Animate(1, true), 1);
    EXPECT_EQ(b->Animate(1, true), 0);
    EXPECT_EQ(b->Animate(1, true), 0);
    EXPECT_EQ(events, "end(exit,6,5) end(exit,6,5) ");
    EXPECT_TRUE(b->flags & e3dBODY_ENDED);
    // Pausing wins over having ended: the result is 2 and not 0.
    b->SetFlags(e3dBODY_PAUSED, true);
    EXPECT_EQ(b->Animate(1, true), 2);
    // An unknown name plays animation 0.
    b->PlayAnimation("no such", 0);
    // Starting an animation clears both the ended and the paused flag, also when the name was not
    // found.
    EXPECT_EQ(b->currentAnimationNumber, 0);
    EXPECT_FALSE(b->flags & (e3dBODY_ENDED | e3dBODY_PAUSED));
}

// The end test works on the fractional clock, while the callback gets it cut to a whole number.
TEST(BodyAnimation, FractionalStepsReachTheLastFrame) {
    test::BodyScene s("anim-fraction");
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
    b->ReadBinary(s.scene, rec.data.data(), rec.data.size());
    Bytes chunk = test::AnimationChunk("walk", 29, {{"root", 30.0f}});
    b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size());
    b->BuildTables();
    b->PlayAnimation("walk", 0);
    // Both clocks are put just short of the end. The first step starts at 29.9, still within 30
    // frames, and returns 1 with the clock at 30.15. The second finds 30.15 past 30 and ends,
    // reporting 30. A clock of exactly 30 would still count as playing, as the looping test shows.
    b->frame = b->lastEvaluatedFrame = 29.9f;
    b->endCallback = OnEnd;
    events.clear();
    EXPECT_EQ(b->Animate(0.25f, false), 1);
    EXPECT_NEAR(b->frame, 30.15f, 1e-4);
    EXPECT_EQ(b->Animate(0.25f, false), 0);
    EXPECT_EQ(events, "end(walk,30,30) ");
    // The evaluated frame is held at the frame count, so the overshoot of 0.15 does not reach the
    // pose.
    EXPECT_FLOAT_EQ(b->lastEvaluatedFrame, 30);
}

// The root ends at the same place in both modes. The difference is who carries the travel: a
// locked body stays where it was put, an unlocked one moves along with its root.
TEST(BodyAnimation, RootPositioningLockedAndUnlocked) {
    test::BodyScene s("anim-root");
    for (bool unlocked : {false, true}) {
        e3dBody *b = ThreeAnimations(s.scene, unlocked ? "u" : "l");
        b->SetFlags(e3dBODY_UNLOCKED, unlocked);
        b->position = {100, 0, 0};
        b->BuildTables();
        b->PlayAnimation("loop", 0); // 20 over frames 0..4
        // The loop animation moves 5 units a frame. Started through PlayAnimation at 0, five steps
        // reach frame 4, so the root has gone 20 from 100 to 120. After BuildTables alone the same
        // five steps would show frame 3.
        for (int i = 0; i < 5; ++i)
            b->Animate(1, true);
        e3dController *root = Node(b, "root");
        if (unlocked) {
            // The body has travelled with the root; the root sits on the body position.
            EXPECT_NEAR(b->position.x, 120, 1e-3);
            EXPECT_NEAR(root->position->x, 120, 1e-3);
        } else {
            EXPECT_FLOAT_EQ(b->position.x, 100);
            EXPECT_NEAR(root->position->x, 120, 1e-3);
        }
    }
}

// A body without animations places its mesh from the mesh's own pose at every update: no
// drift however often it is updated, it follows the body, and a pose written by others stands.
TEST(BodyAnimation, StillBodyKeepsItsMeshInPlace) {
    struct Case {
        bool unlocked;
        float scale;
    };
    for (Case c : {Case{false, 1}, Case{true, 1}, Case{false, 2}}) {
        SCOPED_TRACE(testing::Message() << "unlocked " << c.unlocked << " scale " << c.scale);
        test::BodyScene s("still-body");
        e3dMesh *mesh = e3dMesh_New(s.scene, "rock", 0, 0, 0);
        ASSERT_TRUE(mesh);
        mesh->position = {1, 2, 3};
        // Operation arguments travel as an array of words, here with the scene in slot 1 and the
        // mesh in slot 4. A word carries an address without its type, so the mesh is cast to its
        // e3dObject base first, and the result is read back as e3dObject before the cast to a
        // body.
        e3dWord a[11] = {};
        a[1] = e3dWord_FromPtr(s.scene);
        a[4] = e3dWord_FromPtr(static_cast<e3dObject *>(mesh));
        e3dBody *b =
            dynamic_cast<e3dBody *>(e3dWord_Ptr<e3dObject>(e3dBody_Operation(e3dDO_NEW_BODY, a)));
        ASSERT_TRUE(b);
        b->SetFlags(e3dBODY_UNLOCKED, c.unlocked);
        b->scale = {c.scale, c.scale, c.scale};
        b->position = {10, 0, 0};
        b->orientation.SetEuler(0, 0.5f, 0);
        ASSERT_EQ(b->BuildTables(), 1);
        b->Animate(1, true); // an unlocked root reaches its start offset here
        const e3dVector placed = mesh->position;
        const e3dMatrix turned = mesh->mainMatrix;
        // The mesh's own position (1, 2, 3) is scaled and then moved by the body. With scale 2
        // that gives x = 10 + 2 = 12 and z = 6. The body's turn does not swing this position
        // around.
        EXPECT_NEAR(placed.x, 10 + c.scale, 1e-4);
        EXPECT_NEAR(placed.z, 3 * c.scale, 1e-4);
        // Without animations a step returns 0 but still places the mesh.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(b->Animate(1, true), 0);
        // The bytes are compared exactly, because a tolerance would hide a small drift that adds
        // up over many updates.
        EXPECT_EQ(std::memcmp(&mesh->position, &placed, sizeof placed), 0);
        EXPECT_EQ(std::memcmp(&mesh->mainMatrix, &turned, sizeof turned), 0);
        EXPECT_FLOAT_EQ(b->position.x, 10);
        // Started again: placed once more from the mesh's own pose.
        b->PlayAnimationNumber(0, 0);
        b->Animate(1, true);
        EXPECT_EQ(std::memcmp(&mesh->position, &placed, sizeof placed), 0);
        if (c.unlocked)
            continue;
        // Moved: the mesh follows once.
        b->position = {20, 0, 0};
        b->Animate(1, true);
        b->Animate(1, true);
        EXPECT_NEAR(mesh->position.x, 20 + c.scale, 1e-4);
        // A pose written by the game becomes the mesh's own pose.
        mesh->position = {0, 0, 0};
        mesh->mainMatrix.SetIdentity();
        b->Animate(1, true);
        b->Animate(1, true);
        EXPECT_FLOAT_EQ(mesh->position.x, 20);
        EXPECT_FLOAT_EQ(mesh->position.z, 0);
        EXPECT_NEAR(mesh->mainMatrix.Row(0).z, turned.Row(0).z / c.scale, 1e-5);
    }
}

// With the offset flag set, the node's positionOffset is used in place of the animated position.
// The keys of the first animation would have brought x to 2.5 after three steps, not 7.
TEST(BodyNodes, OffsetFlagPinsAPivot) {
    test::BodyScene s("node-pin");
    e3dBody *b = ThreeAnimations(s.scene, "b");
    e3dController *root = Node(b, "root");
    root->flags |= e3dNODE_SET_OFFSET;
    root->positionOffset = {7, 8, 9};
    b->BuildTables();
    for (int i = 0; i < 3; ++i)
        b->Animate(1, true);
    EXPECT_FLOAT_EQ(root->position->x, 7);
    EXPECT_FLOAT_EQ(root->position->z, 9);
}

// The part of a node name before the dot finds the camera in the scene, and the part after it
// picks the role: "target" makes a target node, while "eye" gives the camera itself.
TEST(BodyNodes, CameraAndTargetNodes) {
    test::BodyScene s("node-camera");
    e3dCamera *cam = new e3dCamera;
    e3dName_Set(cam->name, "cam");
    // The camera has to be in the scene's list before the records are read, since they are linked
    // by name.
    e3dObjectList_Append(&s.scene->cameras, cam);
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL"))
        .Append(test::ObjectRecord("cam.target", "root"))
        .Append(test::ObjectRecord("cam.eye", "root"))
        .Word(0xFFFFED00);
    ASSERT_NE(b->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
    EXPECT_EQ(Node(b, "cam.target")->nodeKind, e3dTAG_TARGET);
    EXPECT_EQ(Node(b, "cam.eye")->nodeKind, e3dTAG_CAMERA);

    Bytes chunk;
    chunk.Name("a").Word(4);
    chunk.Word(1).Name("root").Append(test::MoveKeys(0, 4));
    // A track is a zero word, a key count and then the keys, each a frame followed by its values.
    // A single key at frame 0 holds for the whole animation, so one step is enough to see it.
    chunk.Word(1).Name("cam.target").Word(0).Word(1).Floats({0, 5, 6, 7});
    // A camera node's tracks come in a fixed order: position, field of view, roll. A target node
    // has the position track alone.
    chunk.Word(1).Name("cam.eye").Word(0).Word(1).Floats({0, 1, 2, 3});
    chunk.Word(0).Word(1).Floats({0, 60}); // field of view
    chunk.Word(0).Word(1).Floats({0, 15}); // roll
    chunk.Word(0xFFFFED00);
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    b->position = {10, 0, 0};
    b->BuildTables();
    // Body 10, root 0 and local 5 put the target at x = 15; the source ends at 10 + 1 = 11.
    b->Animate(1, true);
    // Children of a root with an orientation: father orientation x local + father position.
    EXPECT_FLOAT_EQ(cam->Target.x, 15);
    EXPECT_FLOAT_EQ(cam->Target.z, 7);
    EXPECT_FLOAT_EQ(cam->Source.x, 11);
    EXPECT_FLOAT_EQ(cam->FOV, 60);
    EXPECT_FLOAT_EQ(cam->Roll, 15);
}

// One mesh as the root carries a light and the light's target, so both must move with the mesh
// while the light's other keys go straight to its fields.
TEST(BodyNodes, MeshAndLightNodesWriteTheirObjects) {
    test::BodyScene s("node-mesh-light");
    e3dMesh *mesh = e3dMesh_New(s.scene, "m", 0, 0, 0);
    ASSERT_TRUE(mesh);
    e3dLight *light = new e3dLight;
    e3dName_Set(light->name, "lamp");
    light->flags |= e3dLIGHT_SPOT;
    e3dObjectList_Append(&s.scene->lights, light);
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::ObjectRecord("m", "NULL"))
        .Append(test::ObjectRecord("lamp", "m"))
        .Append(test::ObjectRecord("lamp.target", "m"))
        .Word(0xFFFFED00);
    ASSERT_NE(b->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
    EXPECT_EQ(mesh->bodyNode, Node(b, "m"));
    // The node kind is plain light even for a spot light.
    EXPECT_EQ(Node(b, "lamp")->nodeKind, e3dTAG_LIGHT);
    EXPECT_EQ(Node(b, "lamp.target")->nodeKind, e3dTAG_TARGET);

    Bytes chunk;
    chunk.Name("a").Word(4);
    chunk.Word(1).Name("m").Append(test::MoveKeys(8, 4));
    chunk.Word(1).Name("lamp").Word(0).Word(1).Floats({0, 1, 0, 0}); // position
    chunk.Word(0).Word(1).Floats({0, 2, 0.5f, -1});                  // colour, clamped
    chunk.Word(0).Word(1).Floats({0, 30});                           // roll
    // The marker announces the two spot tracks behind the roll track. In an animation header the
    // same word introduces the start and end frames.
    chunk.Word(0xF0F01234);
    chunk.Word(0).Word(1).Floats({0, 20}); // hot spot
    chunk.Word(0).Word(1).Floats({0, 40}); // fall-off
    chunk.Word(1).Name("lamp.target").Word(0).Word(1).Floats({0, 0, 0, 3});
    chunk.Word(0xFFFFED00);
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    b->BuildTables();
    // The mesh moves 2 a frame, so frame 3 puts it at 6. The light lies 1 further along x at 7.
    // Its colour keys 2, 0.5 and -1 are held to the range 0..1 and become 1, 0.5 and 0.
    for (int i = 0; i < 5; ++i)
        b->Animate(1, true);
    // BuildTables leaves the clocks one frame behind: five steps reach frame 3 of 0..4.
    EXPECT_NEAR(mesh->position.x, 6, 1e-4);
    EXPECT_NEAR(light->view.Source.x, 7, 1e-4); // under the mesh
    EXPECT_NEAR(light->view.Target.z, 3, 1e-4);
    EXPECT_FLOAT_EQ(light->colour[0], 1);
    EXPECT_FLOAT_EQ(light->colour[1], 0.5f);
    EXPECT_FLOAT_EQ(light->colour[2], 0);
    EXPECT_FLOAT_EQ(light->view.Roll, 30);
    EXPECT_FLOAT_EQ(light->hotSpot, 20);
    EXPECT_FLOAT_EQ(light->fallOff, 40);
}

TEST(BodyNodes, MorphKeysOfALinkedMeshFindTheirMeshesInTheScene) {
    // Node m's morph keys: one names a mesh of the scene, one a mesh the scene lacks.
    Bytes chunk;
    chunk.Name("a").Word(4).Word(1).Name("m");
    // The morph block stands before the position, scale and rotation tracks. After its tag and key
    // count, a key is a frame, two words and a 32-byte mesh name.
    chunk.Word(0x1D700).Word(2);
    chunk.Floats({1}).Word(0).Word(0).Name("shape");
    chunk.Floats({3}).Word(0).Word(0).Name("ghost");
    chunk.Append(test::MoveKeys(8, 4)).Word(0xFFFFED00);
    Bytes rec = test::ObjectRecord("m", "NULL");
    rec.Word(0xFFFFED00);

    test::BodyScene s("node-morph");
    e3dMesh *shape = e3dMesh_New(s.scene, "shape", 0, 0, 0);
    // The mesh m is made inside the assertion and has to exist before ReadBinary can link the node
    // to it.
    ASSERT_TRUE(shape && e3dMesh_New(s.scene, "m", 0, 0, 0));
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    ASSERT_NE(b->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    ASSERT_EQ(b->BuildTables(), 1);
    b->Animate(1, true);
    e3dKeySet *keys = e3dController_KeySet(Node(b, "m"), 0);
    ASSERT_TRUE(keys);
    // A name that is not found does not fail the chunk. Its key is kept with a null mesh, so the
    // count stays 2 and code that walks the keys must expect null.
    ASSERT_EQ(keys->morphCount, 2);
    EXPECT_EQ(keys->morphKeys[0].mesh, static_cast<e3dObject *>(shape));
    EXPECT_EQ(keys->morphKeys[1].mesh, nullptr);
    EXPECT_STREQ(osi_LastErrorLine(),
                 "Error! Mesh ghost not Found in Morphing KeyFrame of m object");
}

// When a linked mesh leaves the scene, its node drops the link, copies the last pose into its own
// storage and points there. Children keep a valid father that way.
TEST(BodyNodes, RemovedMeshIsLetGo) {
    // A root mesh and a child mesh; the root goes while the body still animates.
    test::BodyScene s("node-mesh-removed");
    e3dMesh *root = e3dMesh_New(s.scene, "root", 0, 0, 0);
    e3dMesh *child = e3dMesh_New(s.scene, "child", 0, 0, 0);
    ASSERT_TRUE(root && child);
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::ObjectRecord("root", "NULL"))
        .Append(test::ObjectRecord("child", "root"))
        .Word(0xFFFFED00);
    ASSERT_NE(b->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
    Bytes chunk;
    chunk.Name("a").Word(4);
    chunk.Word(1).Name("root").Append(test::MoveKeys(8, 4));
    chunk.Word(1).Name("child").Append(test::MoveKeys(1, 4));
    chunk.Word(0xFFFFED00);
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    b->BuildTables();
    for (int i = 0; i < 3; ++i)
        b->Animate(1, true);
    // The value is taken before the removal, as the mesh is gone afterwards. Three steps show
    // frame 1, so it is about 2.
    const float rootX = root->position.x;
    EXPECT_GT(rootX, 0);

    s.scene->RemoveMesh(root);
    e3dController *node = Node(b, "root");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->object, nullptr);
    EXPECT_EQ(node->ownObject, nullptr);
    EXPECT_EQ(node->position, &node->ownPosition);
    EXPECT_EQ(node->orientation, &node->ownOrientation);
    EXPECT_FLOAT_EQ(node->position->x, rootX); // the last pose is kept
    EXPECT_EQ(Node(b, "child")->object, child);
    // Animating on writes the node's own pose (under ASan: never the freed mesh) and the
    // child still follows it.
    b->Animate(1, true);
    EXPECT_GT(node->ownPosition.x, rootX);
    EXPECT_NEAR(child->position.x, node->ownPosition.x * 1.125f, 1e-4); // 2 and 0.25 a frame
    s.scene->RemoveMesh(child);
    EXPECT_EQ(Node(b, "child")->object, nullptr);
    // By now neither node has a mesh, and a step still has to run through.
    b->Animate(1, true);
}

// Script lines follow the same rules as binary records: point plus offset gives the position, here
// 1 + 1 = 2, and a father must be declared before its children.
TEST(BodyScript, ObjectLinesAndErrors) {
    test::BodyScene s("body-script");
    e3dBody_Install();
    const char *good = "Body man {\n"
                       " object dummy root NULL 1 2 3 1 1 1\n"
                       " object dummy arm root 0 0 0 0 0 0\n"
                       " Position 5 6\n"
                       "}\n";
    ASSERT_EQ(s.scene->ParseScript(good, 1, nullptr), 1);
    e3dBody *b = dynamic_cast<e3dBody *>(s.scene->FindBody("man"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->nodes.count, 2);
    EXPECT_FLOAT_EQ(Node(b, "root")->position->x, 2);
    // The Position line gives two numbers, and z stays 0.
    EXPECT_FLOAT_EQ(b->position.y, 6);
    EXPECT_FLOAT_EQ(b->position.z, 0);
    EXPECT_TRUE(b->flags & e3dBODY_PIVOT_ROOT);

    // One bad object line makes the whole script return 0.
    const char *late = "Body late { object dummy arm root 0 0 0 0 0 0 object dummy root NULL "
                       "0 0 0 0 0 0 }";
    EXPECT_EQ(s.scene->ParseScript(late, 1, nullptr), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Can't Find Object root as a Father for arm");
}

} // namespace

namespace {

// The operations take their body in different slots: slot 4 for building tables, slot 1 for
// playing and animating. A new body takes the name of its mesh, and so does its first node.
TEST(BodyOperations, WordsReachTheBody) {
    test::BodyScene s("body-ops");
    e3dMesh *mesh = e3dMesh_New(s.scene, "hull", 0, 0, 0);
    ASSERT_TRUE(mesh);
    e3dWord a[11] = {};
    a[1] = e3dWord_FromPtr(s.scene);
    a[4] = e3dWord_FromPtr(static_cast<e3dObject *>(mesh));
    e3dWord made = e3dBody_Operation(e3dDO_NEW_BODY, a);
    ASSERT_NE(made, 0u);
    e3dBody *b = dynamic_cast<e3dBody *>(e3dWord_Ptr<e3dObject>(made));
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->name, "hull");
    EXPECT_EQ(Node(b, "hull")->object, static_cast<void *>(mesh));
    Bytes chunk = test::AnimationChunk("roll", 4, {{"hull", 4.0f}});
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);

    e3dWord w[11] = {};
    w[1] = e3dWord_FromPtr(s.scene);
    w[4] = made;
    EXPECT_EQ(e3dBody_Operation(e3dDO_BUILD_TABLES, w), 1u);
    e3dWord p[11] = {};
    p[1] = made;
    // The name is matched without regard to case here too.
    p[3] = e3dWord_FromPtr("ROLL");
    EXPECT_EQ(e3dBody_Operation(e3dDO_PLAY_ANIMATION, p), 1u);
    // The array is reused, with slot 2 now holding the number of steps. At 1 unit a frame three
    // steps leave the clock at 3, while the pose is that of frame 1.
    p[2] = e3dWord_FromInt(3);
    EXPECT_EQ(e3dBody_Operation(e3dDO_ANIMATE, p), 1u);
    // Started with -1: three steps show frames 0, 1, 2... evaluated one frame behind.
    EXPECT_NEAR(mesh->position.x, 1, 1e-4);
    EXPECT_FLOAT_EQ(b->frame, 3);

    // Addresses that are no body do nothing.
    int junk = 0;
    // The address of a plain int must be recognised as no body. The result does not reveal this by
    // itself, as animating still answers 1 while the path sequence answers 0.
    p[1] = e3dWord_FromPtr(&junk);
    EXPECT_EQ(e3dBody_Operation(e3dDO_ANIMATE, p), 1u);
    EXPECT_EQ(e3dBody_Operation(e3dDO_RUN_PATH_SEQUENCE, p), 0u);
}

} // namespace
