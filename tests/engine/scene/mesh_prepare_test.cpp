/*
 * Drives mesh preparation, skinning, blending and sprites through small hand-built scenes and
 * compares the results with numbers worked out by hand. Preparation turns names into links: bones
 * to their flesh, flesh to its body, materials to their numbers. Skinning then sums bone vertices
 * into the flesh through those links, so the scene-based skinning tests prepare first and pose
 * afterwards. Failures are read back from the last logged error line, which later calls can
 * overwrite, so each check on it comes directly after the call it belongs to. Some tests set up
 * the links by hand and need no scene.
 */
#include "engine/scene/mesh_prepare.h"

#include "base/core/osi_log.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/sensor.h"
#include "engine/bodies/skin_fixture.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The tolerance is absolute, 1e-4 on each axis. EXPECT is used so that a wrong x still lets y and
// z be reported, with the label telling which check failed.
void ExpectNear(const e3dVector &v, float x, float y, float z, const char *what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// Poses the body at frame of "bend" and skins the flesh.
void PoseAt(test::SkinScene &s, int frame) {
    // A failed ASSERT here leaves only this helper, not the calling test, so the caller's checks
    // would then run on a flesh that was not skinned.
    ASSERT_EQ(s.body->BuildTables(), 1);
    for (int i = 0; i < frame; ++i)
        s.body->Animate(1, true);
    // Animating moves the body; the flesh's vertices follow only when this call deforms them, so
    // it has to come after the last step.
    e3dMesh_UpdateTransformView(s.flesh, s.scene, nullptr);
}

TEST(MeshPrepare, LinksBonesToTheirFleshAndFindsTheBody) {
    test::SkinScene s("prepare-link");
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    EXPECT_TRUE(s.scene->flags & e3dSCENE_BONES_LINKED);
    e3dFlesh *flesh = e3dMesh_Flesh(s.flesh);
    ASSERT_NE(flesh, nullptr);
    EXPECT_EQ(flesh->bones.count, 2);
    // Once linked, a bone record carries its own mesh's name.
    EXPECT_STREQ(e3dMesh_Bone(s.bone1)->name, "b_bone1");
    // The link runs both ways: the flesh lists its bones and each bone points back at the flesh
    // mesh. Deforming and freeing rely on both directions.
    EXPECT_EQ(e3dMesh_Bone(s.bone2)->fleshMesh, s.flesh);
    EXPECT_EQ(flesh->body, s.body);
    EXPECT_EQ(s.flesh->groups[0].materialNumber, 0);
    EXPECT_TRUE(s.flesh->flags & e3dMESH_PREPARED);
    EXPECT_TRUE(s.flesh->flags & e3dMESH_NORMALS_PREPARED); // the material is lit
    EXPECT_TRUE(s.bone1->flags & e3dMESH_PREPARED);
    EXPECT_TRUE(static_cast<e3dMaterial *>(s.ri.materials.head)->flags & 0x100000);

    // Scene preparation links again; the bones stay in the list once.
    s.scene->flags &= ~std::uint32_t(e3dSCENE_BONES_LINKED);
    // Both marks are cleared, the scene's and the mesh's, so that the second preparation has the
    // linking to do over again.
    s.flesh->flags &= ~std::uint32_t(e3dMESH_PREPARED);
    ASSERT_EQ(e3dMesh_Prepare(s.scene, s.flesh), 1);
    // There are two bones, so a link that appended without looking would make this 4, and each
    // weight would then count twice in the skinned sum.
    EXPECT_EQ(flesh->bones.count, 2);
    EXPECT_EQ(e3dMesh_Bone(s.bone1)->fleshMesh, s.flesh);
}

TEST(MeshPrepare, FailuresAreReportedAndLeaveTheSceneUnlinked) {
    osi_EnableErrorLog(1);
    struct Case {
        const char *what;
        void (*spoil)(test::SkinScene &);
        const char *line;
    };
    // Each lambda captures nothing, which is what lets it convert to the plain function pointer in
    // the table. It breaks one name, and the line beside it is the text that preparation must log
    // for that break.
    const Case cases[] = {
        {"missing flesh",
         [](test::SkinScene &s) { e3dName_Set(e3dMesh_Bone(s.bone2)->name, "b_none"); },
         "Can't find Flesh mesh b_none"},
        {"unknown material",
         [](test::SkinScene &s) { e3dName_Set(s.flesh->groups[0].material, "wood"); },
         "Error nei mat gruppi non trovo wood nella scena prepare-fail"},
        {"no body",
         [](test::SkinScene &s) {
             e3dName_Set(s.body->nodes.tail->name, "other");
             e3dName_Set(s.body->nodes.head->next->name, "other2");
         },
         "Error preparing flesh&bones linking with body struct. b_skin"},
    };
    for (const Case &c : cases) {
        // Every case gets a new scene, so one case's broken names cannot cause the next one's
        // failure.
        test::SkinScene s("prepare-fail");
        ASSERT_TRUE(s.Ok());
        c.spoil(s);
        // The scene-wide pass ends with its general line as the last one logged, which hides the
        // cause. Preparing the flesh directly afterwards leaves the specific reason in the last
        // line, so the two calls are checked separately.
        EXPECT_EQ(e3dScene_PrepareMeshes(s.scene), 0) << c.what;
        EXPECT_EQ(std::string(osi_LastErrorLine()).find("Error Preparing Mesh"), 0u) << c.what;
        EXPECT_EQ(e3dMesh_Prepare(s.scene, s.flesh), 0) << c.what;
        EXPECT_NE(std::string(osi_LastErrorLine()).find(c.line), std::string::npos)
            << c.what << ": " << osi_LastErrorLine();
        EXPECT_FALSE(s.flesh->flags & e3dMESH_PREPARED) << c.what;
    }
    // A further scene is needed because those in the loop are gone. Here only the flesh is
    // prepared, to show that a link which fails halfway does not mark the scene as linked.
    test::SkinScene s("prepare-fail");
    e3dName_Set(e3dMesh_Bone(s.bone2)->name, "b_none");
    e3dMesh_Prepare(s.scene, s.flesh);
    EXPECT_FALSE(s.scene->flags & e3dSCENE_BONES_LINKED);
}

TEST(MeshPrepare, FaceSortedMeshesGetOneSortItemPerFace) {
    test::SkinScene s("prepare-sort");
    e3dMesh *m = test::SceneMesh(s.scene, "pane", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                 {{{0, 1, 2}}, {{0, 2, 3}}});
    ASSERT_NE(m, nullptr);
    // The flag has to be set before preparation, because that is when the sort items are made.
    m->flags |= e3dMESH_FACE_SORTED;
    ASSERT_EQ(e3dMesh_Prepare(s.scene, m), 1);
    ASSERT_NE(m->sortItems, nullptr);
    // Item 1 stands for the second of the two triangles. Its offset is 6, which is neither the
    // face's number, 1, nor the 3 corners that come before it.
    EXPECT_EQ(m->sortItems[1].faceOffset, 6u);
    EXPECT_EQ(m->sortItems[1].materialNumber, 0);
    EXPECT_EQ(m->sortItems[1].mesh, m);
}

TEST(Skinning, FleshVerticesAreTheWeightedSumOfTheirBones) {
    test::SkinScene s("skin-pose");
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    PoseAt(s, 0);
    ExpectNear(s.flesh->vertices[0], -10, -10, 0, "bone 1 only");
    ExpectNear(s.flesh->vertices[1], -10, 10, 0, "half and half");
    ExpectNear(s.flesh->vertices[2], 10, 10, 0, "bone 2 only");
    // The flesh's positions are in scene space.
    ExpectNear(s.flesh->position, 0, 0, 0, "position");
    EXPECT_FLOAT_EQ(s.flesh->mainMatrix.m[0], 1);
    // Past the last frame the animation rests on it.
    for (int i = 0; i < 8; ++i)
        s.body->Animate(1, true);
    e3dMesh_UpdateTransformView(s.flesh, s.scene, nullptr);
    ExpectNear(s.bone2->position, 10, 0, 0, "bone 2 moved");
    // Bone 2 moved by 10 in x and bone 1 stayed. Vertex 1 takes half from each, so it moves by 0.5
    // x 10, from -10 to -5, while vertex 3 takes the full 10 and ends at 20.
    ExpectNear(s.flesh->vertices[1], -5, 10, 0, "midpoint of the two bones");
    ExpectNear(s.flesh->vertices[3], 20, -10, 0, "follows bone 2");
    ExpectNear(s.flesh->vertices[0], -10, -10, 0, "bone 1 stays");
    // The box after the vertices follows the deformed shape.
    EXPECT_FLOAT_EQ(s.flesh->centre.x, 5);
}

TEST(Skinning, AVertexNoBoneNamesStaysAtTheOrigin) {
    e3dMesh flesh, a, b;
    ASSERT_EQ(flesh.Allocate(9, 1, 1), 1);
    ASSERT_EQ(a.Allocate(1, 1, 1), 1);
    ASSERT_EQ(b.Allocate(1, 1, 1), 1);
    // The old value must not survive: deforming starts each vertex from zero and adds the weighted
    // bones, so a vertex without weights ends at the origin and not at 5, 5, 5.
    flesh.vertices[3] = {5, 5, 5};
    a.vertices[0] = {2, 0, 0};
    b.vertices[0] = {0, 4, 0};
    a.mainMatrix.SetIdentity();
    b.mainMatrix.SetIdentity();
    a.position = {0, 0, 2};
    b.position = {0, 0, 0};
    e3dFlesh *record = e3dFlesh_Attach(&flesh);
    for (e3dMesh *bone : {&a, &b}) {
        e3dBone *r = e3dBone_Attach(bone, "flesh");
        ASSERT_EQ(r->AllocateWeights(1), 1);
        r->weights[0] = {7, 0.5f};
        // This link and the append below do by hand what preparation does in a scene. Both are
        // needed for the flesh to find the bone and the bone to find its target.
        r->fleshMesh = &flesh;
        e3dObjectList_Append(&record->bones, r);
    }
    record->Deform(nullptr, nullptr);
    // Bone a gives (2, 0, 0) moved by its position to (2, 0, 2), bone b gives (0, 4, 0). Half of
    // each adds up to (1, 2, 1).
    ExpectNear(flesh.vertices[7], 1, 2, 1, "midpoint");
    ExpectNear(flesh.vertices[3], 0, 0, 0, "no bone");
}

TEST(Skinning, BadWeightsAndCountsAreSkipped) {
    e3dMesh flesh, bone;
    ASSERT_EQ(flesh.Allocate(2, 1, 1), 1);
    ASSERT_EQ(bone.Allocate(2, 1, 1), 1);
    bone.mainMatrix.SetIdentity();
    bone.vertices[0] = {1, 1, 1};
    bone.vertices[1] = {2, 2, 2};
    e3dFlesh *record = e3dFlesh_Attach(&flesh);
    e3dBone *r = e3dBone_Attach(&bone, "flesh");
    // More weights than the bone has vertices, and indices past the flesh's vertices.
    ASSERT_EQ(r->AllocateWeights(4), 1);
    // Weight n belongs to the bone's own vertex n, and its index names the flesh vertex that
    // receives it. This one therefore carries bone vertex 0, at (1, 1, 1), to flesh vertex 1.
    r->weights[0] = {0x10001, 1.0f}; // low 16 bits: vertex 1
    r->weights[1] = {2, 1.0f};       // no flesh vertex 2 (the box corners are not real)
    // These two name a real flesh vertex, but the bone has only vertices 0 and 1, so there is
    // nothing to carry. Flesh vertex 0 must stay at the origin.
    r->weights[2] = {0, 1.0f};
    r->weights[3] = {0, 1.0f};
    r->fleshMesh = &flesh;
    e3dObjectList_Append(&record->bones, r);
    record->Deform(nullptr, nullptr);
    ExpectNear(flesh.vertices[1], 1, 1, 1, "low 16 bits");
    // This was the only weight that reached flesh vertex 1. Were it added, the coordinates would
    // become NaN too; skipping it leaves the zero that deforming starts from.
    r->weights[0].weight = std::nanf("");
    record->Deform(nullptr, nullptr);
    ExpectNear(flesh.vertices[1], 0, 0, 0, "a weight that is no number");
    ExpectNear(flesh.vertices[0], 0, 0, 0, "weights past the bone's vertices");
    // A refused count also drops the weights that were there, so the old ones cannot be used after
    // a failed call.
    EXPECT_EQ(r->AllocateWeights(-1), 0);
    EXPECT_EQ(r->weights, nullptr);
    // A flesh without vertices does nothing.
    e3dMesh empty;
    e3dFlesh *none = e3dFlesh_Attach(&empty);
    none->Deform(nullptr, nullptr);
    EXPECT_EQ(empty.vertices, nullptr);
}

TEST(Skinning, PreparationReportsWeightsItWillSkip) {
    test::SkinScene s("skin-report");
    // The flesh has no vertex 9. Preparation still succeeds and only logs the count, in contrast
    // to a missing flesh or material, which makes it fail.
    e3dMesh_Bone(s.bone2)->weights[2].index = 9;
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    EXPECT_STREQ(osi_LastErrorLine(), "e3d: bone b_bone2: 1 of 3 weights name no vertex of b_skin "
                                      "or are no number; they are skipped");
    PoseAt(s, 0);
    // This weight was the one that fed vertex 3, which would otherwise rest at (10, -10, 0).
    ExpectNear(s.flesh->vertices[3], 0, 0, 0, "the weight was skipped");
}

TEST(Skinning, KindFlagsAloneNeverMakeARecord) {
    // A mesh flagged flesh and bone whose kind record is a sensor's, as a file can make it.
    e3dMesh mesh;
    ASSERT_EQ(mesh.Allocate(3, 1, 1), 1);
    ASSERT_NE(e3dSensor_New(&mesh, 1, 2.0f, {}, {}), nullptr);
    // The flags now claim three kinds that the record is not. The lookups must go by the record
    // itself, or a sensor's memory would be read as a flesh, bone or sprite.
    mesh.flags |= e3dMESH_FLESH | e3dMESH_BONE | e3dMESH_SPRITE;
    EXPECT_EQ(e3dMesh_Flesh(&mesh), nullptr);
    EXPECT_EQ(e3dMesh_Bone(&mesh), nullptr);
    EXPECT_EQ(e3dMesh_Sprite(&mesh), nullptr);
    EXPECT_EQ(mesh.AllocateNormals(3), 1);
    e3dMesh_UpdateTransformView(&mesh, nullptr, nullptr);
    // A bone record in its place is no sensor record, and a sensor in a bone's place frees it.
    ASSERT_NE(e3dBone_Attach(&mesh, "skin"), nullptr);
    EXPECT_EQ(e3dSensor_Of(&mesh), nullptr);
    // With the state bit set by hand, a null result can no longer come from a missing bit; it has
    // to come from the kind of the record.
    mesh.state |= e3dMESHSTATE_SENSOR;
    EXPECT_EQ(e3dSensor_Of(&mesh), nullptr);
    ASSERT_NE(e3dSensor_New(&mesh, 1, 2.0f, {}, {}), nullptr);
    EXPECT_EQ(e3dMesh_Bone(&mesh), nullptr);
    EXPECT_NE(e3dSensor_Of(&mesh), nullptr);
}

TEST(Skinning, FreeingAMeshUnlinksItsRecords) {
    test::SkinScene s("skin-free");
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    // Removal has to undo the link from either end. A bone leaves the flesh's list, so the count
    // drops from 2 to 1, and removing the flesh clears the bone's pointer, which would otherwise
    // dangle.
    s.scene->RemoveMesh(s.bone1);
    EXPECT_EQ(e3dMesh_Flesh(s.flesh)->bones.count, 1);
    s.scene->RemoveMesh(s.flesh);
    EXPECT_EQ(e3dMesh_Bone(s.bone2)->fleshMesh, nullptr);
    // Deforming a bone without flesh does nothing.
    e3dMesh_Bone(s.bone2)->Deform(s.scene, nullptr);
}

TEST(Blend, MixesTheBaseWithASourceAtEveryRender) {
    e3dMesh target, source;
    ASSERT_EQ(target.Allocate(3, 1, 1), 1);
    ASSERT_EQ(source.Allocate(3, 1, 1), 1);
    target.vertices[1] = {4, 0, 0};
    source.vertices[1] = {8, 4, 0};
    // The target is its own first source. Since applying writes into those same vertices, the
    // blend keeps a copy of the undeformed shape in blendBase and mixes from that.
    ASSERT_EQ(target.Blend(&target, &source, 0.25), 1);
    ASSERT_NE(target.blendBase, nullptr);
    EXPECT_EQ(target.ApplyBlend(), 1);
    ExpectNear(target.vertices[1], 5, 1, 0, "0.75 base + 0.25 source");
    source.vertices[1] = {0, 0, 0};
    target.ApplyBlend();
    // 0.75 x 4 + 0.25 x 0 is 3. Mixing from the previous result, 5, would give 3.75 and drift
    // further at every render.
    ExpectNear(target.vertices[1], 3, 0, 0, "applied again from the base");
    // Blending with itself by 0 ends the blend and gives the base back.
    ASSERT_EQ(target.Blend(&target, &source, 0.0), 1);
    // Ending takes two steps: the second source goes at once, but the first stays until the next
    // apply has written the base back into the vertices.
    EXPECT_EQ(target.blendSecond, nullptr);
    target.ApplyBlend();
    ExpectNear(target.vertices[1], 4, 0, 0, "base");
    EXPECT_EQ(target.blendFirst, nullptr);
}

TEST(Blend, ASmallerSourceEndsTheBlendWithoutReadingPastIt) {
    e3dMesh target, small;
    ASSERT_EQ(target.Allocate(6, 1, 1), 1);
    ASSERT_EQ(small.Allocate(2, 1, 1), 1);
    target.vertices[5] = {1, 2, 3};
    // The blend is accepted although the source has 2 vertices and the target 6. The mismatch is
    // dealt with on applying, which drops the blend and leaves the shape alone.
    ASSERT_EQ(target.Blend(&target, &small, 0.5), 1);
    target.ApplyBlend();
    ExpectNear(target.vertices[5], 1, 2, 3, "unchanged");
    EXPECT_EQ(target.blendFirst, nullptr);
    // Without vertices there is nothing to keep.
    e3dMesh empty;
    EXPECT_EQ(empty.Blend(&empty, &small, 0.5), 0);
    // Having no blend to apply counts as success, unlike starting one on a mesh without vertices.
    EXPECT_EQ(empty.ApplyBlend(), 1);
}

e3dWord Do(std::int32_t op, std::initializer_list<std::pair<int, e3dWord>> words) {
    // Operation arguments are numbered from 1 in these tests, hence the extra slot. Slots not
    // named in the list stay zero.
    e3dWord a[E3D_DO_ARGS + 1] = {};
    for (auto [n, w] : words)
        a[n] = w;
    return e3dDispatch_Do(op, a);
}

// The word must hold the address of the e3dObject part, so the cast comes before the pointer loses
// its type.
e3dWord W(e3dMesh *m) { return e3dWord_FromPtr(static_cast<e3dObject *>(m)); }

TEST(Blend, OperationAndSceneWord) {
    test::SkinScene s("blend-ops");
    e3dMesh *t = test::SceneMesh(s.scene, "t", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
    e3dMesh *a = test::SceneMesh(s.scene, "a", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{{0, 1, 2}}});
    e3dMesh *b = test::SceneMesh(s.scene, "b", {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}, {{{0, 1, 2}}});
    ASSERT_TRUE(t && a && b);
    // The slots are not in reading order: 4 is the first source and 3 the second. A factor of a
    // half gives 6 either way round, so the two pointers are checked as well.
    EXPECT_EQ(Do(e3dDO_BLEND_MESH, {{1, W(t)}, {3, W(b)}, {4, W(a)}, {5, e3dWord_FromFloat(0.5f)}}),
              1u);
    EXPECT_EQ(t->blendFirst, a);
    EXPECT_EQ(t->blendSecond, b);
    t->ApplyBlend();
    ExpectNear(t->vertices[1], 6, 0, 0, "half way between the sources");
    int junk = 0;
    // A pointer that is no known mesh is turned down with 0, both as target and as source.
    EXPECT_EQ(Do(e3dDO_BLEND_MESH, {{1, e3dWord_FromPtr(&junk)}, {4, W(a)}}), 0u);
    EXPECT_EQ(Do(e3dDO_BLEND_MESH, {{1, W(t)}, {4, e3dWord_FromPtr(&junk)}}), 0u);

    ASSERT_EQ(s.scene->ParseScript("blend_mesh t t a 0.25", 1, nullptr), 1);
    EXPECT_EQ(t->blendFirst, t);
    EXPECT_EQ(t->blendSecond, a);
    // The vertices still hold 6 from the blend before. The expected 2.5 shows that the base is the
    // original 2 and was not taken again from the blended shape.
    t->ApplyBlend();
    ExpectNear(t->vertices[1], 2.5f, 0, 0, "base 2 x 0.75 + 4 x 0.25");
}

// The caller owns the camera and deletes it. An identity rotation and projections of 1 leave the
// source position as the only thing that affects the expected numbers.
e3dCamera *Camera(const e3dVector &source) {
    auto *camera = new e3dCamera;
    camera->Source = source;
    camera->rotation.SetIdentity();
    camera->projectionX = camera->projectionY = 1;
    return camera;
}

TEST(Sprite, FreeSpritesFaceTheCameraAndLockedOnesSitOnTheScreen) {
    test::SkinScene s("sprite");
    ASSERT_EQ(s.scene->ParseScript("Sprite spark { Material skin Position 0 0 50 } "
                                   "Sprite badge { Material skin locked rect 0 0 50 25 }",
                                   1, nullptr),
              1);
    e3dMesh *spark = e3dMesh_Known(s.scene->FindMesh("spark"));
    e3dMesh *badge = e3dMesh_Known(s.scene->FindMesh("badge"));
    ASSERT_TRUE(spark && badge);
    e3dSprite *free = e3dMesh_Sprite(spark);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(spark->vertexCount, 5);
    EXPECT_EQ(spark->faceCount, 4);
    EXPECT_EQ(spark->faces[1].v[2], 4);
    EXPECT_FLOAT_EQ(spark->cornerUV[0].uv[2], 0.5f);
    EXPECT_STREQ(spark->groups[0].material, "skin");
    EXPECT_EQ(e3dMesh_Prepare(s.scene, spark), 1);

    e3dCamera *front = Camera({0, 0, -100});
    // The camera looks along +z from -100 and the sprite sits at 50, so the depth returned is 150.
    EXPECT_FLOAT_EQ(free->Place(s.scene, front), 150);
    // No size was given, so the default of 100 puts the corners 50 either side of the centre. The
    // vertices are relative to that centre; the depth is in the view translation.
    ExpectNear(spark->vertices[1], -50, 50, 0, "top left");
    ExpectNear(spark->vertices[4], 50, -50, 0, "bottom right");
    ExpectNear(spark->viewTranslation, 0, 0, 150, "view translation");
    e3dCamera *behind = Camera({0, 0, 200});
    // From z = 200 the sprite at 50 lies behind the camera. A result of 0 means there is nothing
    // to draw, and the mesh is marked culled.
    EXPECT_EQ(free->Place(s.scene, behind), 0);
    EXPECT_TRUE(spark->flags & e3dMESH_CULLED);

    e3dSprite *locked = e3dMesh_Sprite(badge);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->locked, 1);
    locked->Place(s.scene, front);
    ExpectNear(badge->vertices[1], 0, 0, 0, "corner (left, top)");
    // The rect is given in hundredths of the screen: 50 becomes 0.5 and 25 becomes 0.25. The
    // camera's position plays no part.
    ExpectNear(badge->vertices[4], 0.5f, 0.25f, 0, "corner (right, bottom)");
    delete front;
    delete behind;
}

TEST(Sprite, SpriteWordsChangeNothingOnOtherMeshes) {
    test::SkinScene s("sprite-words");
    // The sprite words must still take their numbers here, or "hidden" at the end would not be
    // reached as a word.
    ASSERT_EQ(s.scene->ParseScript("Mesh plain { Size 5 6 7 Aspect 2 locked rect 1 2 3 4 hidden }",
                                   1, nullptr),
              1);
    e3dMesh *plain = e3dMesh_Known(s.scene->FindMesh("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kindRecord, nullptr);
    EXPECT_TRUE(plain->flags & e3dMESH_HIDDEN);
    // On a sprite a word after fewer numbers is read as a word.
    ASSERT_EQ(s.scene->ParseScript("Sprite dot { Size 30 hidden rect 1 2 3 4 }", 1, nullptr), 1);
    e3dMesh *dot = e3dMesh_Known(s.scene->FindMesh("dot"));
    ASSERT_NE(dot, nullptr);
    e3dSprite *sprite = e3dMesh_Sprite(dot);
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->size[0], 30);
    // Size was given one number, so the second keeps its default of 100.
    EXPECT_FLOAT_EQ(sprite->size[1], 100);
    EXPECT_TRUE(dot->flags & e3dMESH_HIDDEN);
    EXPECT_FLOAT_EQ(sprite->rect[3], 4);
    // A second block starts from a fresh record.
    ASSERT_EQ(s.scene->ParseScript("Sprite dot { }", 1, nullptr), 1);
    EXPECT_FLOAT_EQ(e3dMesh_Sprite(dot)->size[0], 100);
}

TEST(MeshPrepare, OperationAndSceneWord) {
    osi_EnableErrorLog(1);
    test::SkinScene s("prepare-ops");
    e3dWord scene = e3dWord_FromPtr(s.scene);
    EXPECT_EQ(Do(e3dDO_PREPARE_MESH, {{1, scene}, {4, W(s.flesh)}}), 1u);
    EXPECT_TRUE(s.flesh->flags & e3dMESH_PREPARED);
    int junk = 0;
    EXPECT_EQ(Do(e3dDO_PREPARE_MESH, {{1, scene}, {4, e3dWord_FromPtr(&junk)}}), 0u);
    // No material is called "none", so this mesh cannot be prepared, and the scene word must pass
    // that failure on as its own result.
    e3dMesh *m =
        test::SceneMesh(s.scene, "late", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}, "none");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(s.scene->ParseScript("PrepareMesh late", 1, nullptr), 0);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("Error Preparing Mesh late"),
              std::string::npos);
}

// Materials of the main interface's list after "skin": "glow", and "multi" drawn with the
// sub-materials named.
e3dMaterial *AddMaterial(test::SkinScene &s, const char *name,
                         std::initializer_list<const char *> subs = {}) {
    auto *m = new e3dMaterial;
    e3dName_Set(m->name, name);
    for (const char *sub : subs)
        m->AddSubMaterial(sub, 0);
    if (subs.size())
        m->flags |= e3dMAT_SUB_MATERIALS;
    // A material's number is its place in this list. With "skin" at 0, the first one added becomes
    // 1 and the next 2, so the order of calls decides the numbers tests expect.
    e3dObjectList_Append(&s.ri.materials, m);
    return m;
}

TEST(PrepareData, SubMaterialsLightMapsAndTheSortBuffers) {
    test::SkinScene s("prepare-data");
    ASSERT_TRUE(s.Ok());
    AddMaterial(s, "glow");
    e3dMaterial *multi = AddMaterial(s, "multi", {"glow", "SKIN"});
    e3dMesh *pane = test::SceneMesh(s.scene, "pane", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                    {{{0, 1, 2}}, {{0, 2, 3}}}, "multi");
    ASSERT_NE(pane, nullptr);
    pane->flags |= e3dMESH_FACE_SORTED;
    auto *lamp = new e3dLight;
    e3dName_Set(lamp->name, "lamp");
    lamp->lightMap = multi;
    e3dObjectList_Append(&s.scene->lights, lamp);
    auto *lost = new e3dLight;
    e3dName_Set(lost->name, "lost");
    e3dMaterial stray;
    e3dName_Set(stray.name, "stray"); // in no list
    lost->lightMap = &stray;
    // The 5 is there to be overwritten: a light map found in no list must end as -1, not keep an
    // old number that could point at another material.
    lost->lightMapNumber = 5;
    e3dObjectList_Append(&s.scene->lights, lost);
    char sceneMaterial[] = "Glow";
    s.scene->materialName = sceneMaterial;

    ASSERT_EQ(s.scene->PrepareData(), 1);
    EXPECT_EQ(multi->SubMaterialAt(0)->number, 1);
    // "SKIN" finds "skin" and "Glow" finds "glow", so names are matched without regard to case.
    EXPECT_EQ(multi->SubMaterialAt(1)->number, 0);
    EXPECT_EQ(lamp->lightMapNumber, 2);
    EXPECT_EQ(lost->lightMapNumber, -1);
    EXPECT_EQ(s.scene->materialIndex, 1);
    // Faces of every mesh but the bones: the flesh's two and the pane's two.
    EXPECT_TRUE(s.scene->flags & e3dSCENE_FACE_SORTED);
    EXPECT_EQ(s.scene->faceSortCapacity, 4);
    ASSERT_NE(s.scene->faceSortBuffer, nullptr);
    // Both buffers share one block. The second starts after capacity + 1 slots, which is 4 + 1 = 5
    // pointers in, so its place has to move whenever the capacity does.
    EXPECT_EQ(s.scene->sortedBuffer, static_cast<void **>(s.scene->faceSortBuffer) + 5);
    EXPECT_NE(s.scene->deferredBuffer, nullptr);
    EXPECT_EQ(s.scene->deferredCount, 0);
    // The name points at this test's own array, which ends before the scene does, so the pointer
    // is taken back.
    s.scene->materialName = nullptr;
}

int fatalCalls;
// The comma counts the call and then returns 0 whatever the count. The counter is a global because
// the handler is a plain function pointer and can carry no state.
int CountFatal(const char *, va_list) { return ++fatalCalls, 0; }

TEST(PrepareData, AMissingSubMaterialTakesTheFatalPath) {
    test::SkinScene s("prepare-missing");
    ASSERT_TRUE(s.Ok());
    e3dMaterial *multi = AddMaterial(s, "multi", {"skin", "nowhere"});
    osi_ErrorHandlerFn handler = osi_ErrorHandler;
    // Without a shutdown callback the fatal path comes back here and its effects can be checked.
    osi_ShutDownCallback shutdown = osi_SetShutDownCallback(nullptr);
    osi_ErrorHandler = CountFatal;
    fatalCalls = 0;
    // This is an EXPECT on purpose of the lines below: an ASSERT would leave the test before the
    // handler, the callback and the quit flag are put back, and later tests would run with them
    // changed.
    EXPECT_EQ(s.scene->PrepareData(), 0);
    osi_ErrorHandler = handler;
    osi_SetShutDownCallback(shutdown);
    osi_SetQuitFlag(0);
    EXPECT_EQ(fatalCalls, 1);
    EXPECT_STREQ(osi_FatalText(), "FatalError: Cant Find sub Material nowhere");
    EXPECT_EQ(multi->SubMaterialAt(0)->number, 0);
    // Nothing after the sub-materials ran: the meshes are not prepared.
    EXPECT_FALSE(s.flesh->flags & e3dMESH_PREPARED);
}

} // namespace
