// A body's bounds and whether it has a drawn mesh, in an engine started as loading the library
// starts it.

#include "engine/abi/body_layout.h"
#include "engine/bodies/sensor.h"
#include "engine/scene/mesh_prepare.h"
#include "skin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A triangle whose box runs from (0, 0, 0) to (2, 2, 0), at position, with its box corners
// placed as a visibility test places them.
e3dMesh *PlacedMesh(e3dScene *scene, const char *name, e3dVector at, std::uint32_t flags = 0) {
    e3dMesh *m = test::SceneMesh(scene, name, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
    if (!m)
        return nullptr;
    m->position = at;
    m->flags |= flags;
    m->UpdateTransform(scene, nullptr);
    m->VisibilityTest(nullptr);
    return m;
}

// The body the scene-language text makes.
e3dBody *BodyOf(e3dScene *scene, const char *name, const std::string &text) {
    EXPECT_EQ(scene->ParseScript(text.c_str(), 1, nullptr), 1);
    return dynamic_cast<e3dBody *>(scene->FindBody(name));
}

void ExpectVector(const e3dVector &v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(BodyBounds, TheBoxOfItsCountedMeshesWhereTheyWerePlaced) {
    test::SkinScene s("body-bounds");
    ASSERT_TRUE(s.Ok());
    ASSERT_NE(PlacedMesh(s.scene, "crate", {10, 0, 5}), nullptr);
    ASSERT_NE(PlacedMesh(s.scene, "lid", {-50, -50, -50}, e3dMESH_HIDDEN), nullptr);
    e3dBody *body = BodyOf(s.scene, "crate_body",
                           "Body crate_body { object mesh crate NULL object mesh lid crate }");
    ASSERT_NE(body, nullptr);
    body->distanceSlotCount = 1;
    body->distanceSlots[1] = body->distanceSlots[3] = 5;

    EXPECT_EQ(body->ComputeBounds(1), 1);
    EXPECT_FLOAT_EQ(body->distanceSlots[3], 5); // mode 1 keeps the slots
    EXPECT_EQ(body->ComputeBounds(0), 1);
    ExpectVector(body->boundsMin, 10, 0, 5);
    ExpectVector(body->boundsMax, 12, 2, 5);
    ExpectVector(body->boundsCentre, 11, 1, 5);
    EXPECT_FLOAT_EQ(body->boundsRadius, std::sqrt(8.0f) / 2);
    EXPECT_FLOAT_EQ(body->boundsRadiusSquared, 2);
    // The working box grows by the mesh's own box, in its own space.
    ExpectVector(body->workMin, 0, 0, 0);
    ExpectVector(body->workMax, 2, 2, 0);
    EXPECT_FLOAT_EQ(body->distanceSlots[0], 1e37f);
    EXPECT_FLOAT_EQ(body->distanceSlots[1], 1e37f);
    EXPECT_FLOAT_EQ(body->distanceSlots[3], 1e37f);

    // A mesh freed while the body lives leaves the bounds.
    body->boundsRadius = 7;
    s.scene->RemoveMesh(s.scene->FindMesh("crate"));
    EXPECT_EQ(body->ComputeBounds(0), 0);
    EXPECT_EQ(body->boundsRadius, 0);
    EXPECT_EQ(body->boundsRadiusSquared, 0);
}

TEST(BodyBounds, HiddenAndFakeMeshesCountOnlyWhenDrawnAnyway) {
    test::SkinScene s("body-bounds-flags");
    ASSERT_TRUE(s.Ok());
    const struct {
        std::uint32_t flags;
        std::int32_t counts;
    } cases[] = {
        {0, 1},
        {e3dMESH_HIDDEN, 0},
        {e3dMESH_FAKE, 0},
        {e3dMESH_HIDDEN | e3dMESH_FAKE, 0},
        {e3dMESH_HIDDEN | e3dMESH_DRAW_ANYWAY, 1},
        {e3dMESH_FAKE | e3dMESH_DRAW_ANYWAY, 1},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string mesh = "m" + std::to_string(i), name = "b" + std::to_string(i++);
        ASSERT_NE(PlacedMesh(s.scene, mesh.c_str(), {1, 1, 1}, c.flags), nullptr);
        e3dBody *body =
            BodyOf(s.scene, name.c_str(), "Body " + name + " { object mesh " + mesh + " NULL }");
        ASSERT_NE(body, nullptr);
        body->boundsRadius = body->boundsRadiusSquared = 7;
        EXPECT_EQ(body->ComputeBounds(0), c.counts) << "flags " << c.flags;
        EXPECT_EQ(body->boundsRadius > 1 && body->boundsRadius < 2, c.counts == 1)
            << "flags " << c.flags;
        if (!c.counts) {
            EXPECT_EQ(body->boundsRadiusSquared, 0) << "flags " << c.flags;
        }
    }
}

TEST(BodyBounds, ActiveMeshesAreDrawnOnesAndBonesThatFoundTheirFlesh) {
    test::SkinScene s("body-active");
    ASSERT_TRUE(s.Ok());
    ASSERT_NE(PlacedMesh(s.scene, "crate", {0, 0, 0}), nullptr);
    e3dMesh *eye = PlacedMesh(s.scene, "eye", {0, 0, 0});
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(e3dSensor_New(eye, 1, 1.0f, {}, {}), nullptr);
    e3dBody *crate = BodyOf(s.scene, "crate_body", "Body crate_body { object mesh crate NULL }");
    e3dBody *eyes = BodyOf(s.scene, "eye_body",
                           "Body eye_body { object dummy root NULL 0 0 0 0 0 0 "
                           "object mesh eye root }");
    e3dBody *empty =
        BodyOf(s.scene, "root_body", "Body root_body { object dummy root NULL 0 0 0 0 0 0 }");
    ASSERT_TRUE(crate && eyes && empty);

    EXPECT_EQ(crate->HasActiveMesh(), 1);
    EXPECT_EQ(eyes->HasActiveMesh(), 0);  // a sensor mesh
    EXPECT_EQ(empty->HasActiveMesh(), 0); // a pivot alone
    // The skinned body's nodes are bone meshes: drawn once preparation gave them their flesh.
    EXPECT_EQ(s.body->HasActiveMesh(), 0);
    ASSERT_EQ(e3dScene_PrepareMeshes(s.scene), 1);
    ASSERT_EQ(e3dMesh_Bone(s.bone1)->fleshMesh, s.flesh);
    EXPECT_EQ(s.body->HasActiveMesh(), 1);
}

} // namespace
