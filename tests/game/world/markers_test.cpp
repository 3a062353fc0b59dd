// Entity markers on the adventure sample Track02 over the real engine, headless: the shape
// builders on a made mesh, and the markers of the Kitchen's camera, a jar and its light.

#include "game/world/markers.h"

#include "engine/abi/mesh_layout.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/mesh_edit.h"
#include "game/wrappers/world.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds strips, crosses and circles on a made mesh, then markers for entities of the sample, and
// checks the vertices, faces and flags that result. The shape builders append to one mesh through
// two running counters, v and f, that the caller owns, so successive calls go on where the last
// one stopped. In the entity test ge_EntityMarkers must come before ge_MarkerMesh, and a further
// ge_EntityMarkers call replaces the chosen set.
class Markers : public test::Track02Fixture {
protected:
    std::unique_ptr<ge_MeshEdit> Made(const char *name, int32_t vertices, int32_t faces) {
        return std::unique_ptr<ge_MeshEdit>(world->CreateMesh(name, vertices, faces, 1));
    }
};

TEST_F(Markers, StripIsFourVerticesThreeUnitsEitherSide) {
    auto mesh = Made("strip_test", 8, 4);
    ASSERT_NE(mesh, nullptr);
    int32_t v = 0, f = 0;
    ge_MarkerStrip(mesh.get(), {1, 2, 3}, {1, 2, 3}, &v, &f);
    EXPECT_EQ(v, 0) << "equal points: nothing";
    ge_MarkerStrip(mesh.get(), {0, 5, 0}, {10, 5, 0}, &v, &f);
    ASSERT_EQ(v, 4);
    ASSERT_EQ(f, 2);
    // The strip runs along x, so its width lies along z: vertices 0 and 1 sit at the start point,
    // and vertex 2 already belongs to the far end.
    EXPECT_FLOAT_EQ(mesh->positions[0].z, 3.0f);
    EXPECT_FLOAT_EQ(mesh->positions[1].z, -3.0f);
    EXPECT_FLOAT_EQ(mesh->positions[2].x, 10.0f);
    EXPECT_EQ(mesh->faces[1].v[0], 1);
    EXPECT_EQ(mesh->faces[1].v[1], 3);
    EXPECT_EQ(mesh->faces[1].v[2], 2);
    // The mesh holds 8 vertices and 4 faces. The first of these calls takes v from 4 to 8 and f
    // from 2 to 4; the second would need 12 vertices, so it must leave both counters alone.
    ge_MarkerStrip(mesh.get(), {0, 0, 0}, {0, 0, 9}, &v, &f);
    ge_MarkerStrip(mesh.get(), {0, 0, 0}, {0, 0, 9}, &v, &f);
    EXPECT_EQ(v, 8) << "a strip past the arrays is left out";
    EXPECT_EQ(f, 4);
}

TEST_F(Markers, CrossAndCircleAreStrips) {
    auto mesh = Made("shape_test", 100, 50);
    ASSERT_NE(mesh, nullptr);
    // One segment starts and ends at the same point, so its strip has equal ends and vanishes; two
    // segments go across and back, which gives two strips.
    const struct {
        int32_t segments;
        int32_t strips;
    } circles[] = {{10, 10}, {1, 0}, {2, 2}, {0, 0}};
    for (const auto &c : circles) {
        int32_t v = 0, f = 0;
        ge_MarkerCircle(mesh.get(), {0, 0, 0}, 40.0f, c.segments, &v, &f);
        EXPECT_EQ(v, 4 * c.strips) << c.segments;
        EXPECT_EQ(f, 2 * c.strips) << c.segments;
    }
    int32_t v = 0, f = 0;
    ge_MarkerCircle(mesh.get(), {0, 0, 0}, 40.0f, 4, &v, &f);
    // The midpoint of a strip's vertex pair lies on the circle. With four segments the first point
    // is at x = 40 and the next, a quarter turn on, at z = -40.
    EXPECT_NEAR((mesh->positions[0].x + mesh->positions[1].x) / 2, 40.0f, 1e-4f);
    EXPECT_NEAR((mesh->positions[2].z + mesh->positions[3].z) / 2, -40.0f, 1e-4f);
    ge_MarkerCross(mesh.get(), {100, 0, 100}, 30.0f, &v, &f);
    EXPECT_EQ(v, 16 + 8);
    // Vertex 16 is the first after the circle's four strips. The size is the full width of the
    // cross: 100 - 30 / 2 = 85.
    EXPECT_FLOAT_EQ(mesh->positions[16].x, 85.0f);
}

TEST_F(Markers, MarkersOfACameraAMeshAndALight) {
    scene.SetPlace(kitchen);
    ge_EntityMarkers(scene, "kit_cam kit_jar01 kit_light kit_cam.target Gk_x", GE_MARKERS_ALL);
    ASSERT_NE(scene.entityMarkers, nullptr);
    // Five names go in and three members come out: kit_cam.target and Gk_x get no marker.
    EXPECT_EQ(scene.entityMarkers->memberCount, 3);
    EXPECT_TRUE(Entity("kit_floor")->flags & GE_HANDLE_RENDERED) << "the render sets stay";
    Entity("kit_cam")->SetVector(220.0f, -200.0f, 560.0f, GE_VEC_TARGET);
    ge_MarkerMesh(scene);
    for (const char *name : {"Gk_kit_cam", "Gk_kit_jar01", "Gk_kit_light"}) {
        std::unique_ptr<ge_MeshEdit> marker(world->GetMeshEdit(name));
        ASSERT_NE(marker, nullptr) << name;
        EXPECT_GE(marker->vertexCount, 8) << name;
        EXPECT_EQ(marker->mesh->groupCount, 1) << name << ": its faces drawn in one group";
        EXPECT_TRUE(marker->entity->flags & GE_HANDLE_RENDERED) << name;
    }
    std::unique_ptr<ge_MeshEdit> camera(world->GetMeshEdit("Gk_kit_cam"));
    EXPECT_EQ(camera->vertexCount, 12) << "a strip along the view and a cross";
    ge_EntityMarkers(scene, "kit_jar01", GE_MARKERS_LIGHTS | GE_MARKERS_CAMERAS);
    EXPECT_EQ(scene.entityMarkers->memberCount, 0) << "a mesh needs the every-kind flag";
    EXPECT_TRUE(Entity("Gk_kit_cam")->TestState(GE_STATE_FAKE)) << "old markers hidden";
}

} // namespace
