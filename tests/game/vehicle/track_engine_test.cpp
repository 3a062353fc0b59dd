// Tracks over the real engine: collision meshes from engine meshes, and the sample circuit
// Track01 read through the scene loader.

#include "base/core/osi_log.h"
#include "engine/abi/mesh_layout.h"
#include "game/app/game_seams.h"
#include "game/app/scene_engine.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/track.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/mesh_edit.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using test::EntityWorldTest;

// The world scale of the sample data (GlobalScaling: 1.0) while a test runs.
class ScaleOne {
public:
    // The game object sets the default scale when it is built: build it first.
    ScaleOne() : saved_((ge_GetGame(), ge_WorldScale)) { ge_WorldScale = 1.0f; }
    ~ScaleOne() { ge_WorldScale = saved_; }

private:
    float saved_;
};

TEST_F(EntityWorldTest, CollisionMeshInPhysicsUnitsWithSurfacesPerGroup) {
    ScaleOne scale;
    std::unique_ptr<ge_MeshEdit> edit(world->CreateMesh("coll", 4, 4, 3));
    ASSERT_NE(edit, nullptr);
    edit->SetVertex(0, 0, 0, 0);
    edit->SetVertex(1, 100, 0, 0);
    edit->SetVertex(2, 0, 0, 100);
    edit->SetVertex(3, 100, 0, 100);
    edit->SetFace(0, 0, 2, 1);
    edit->SetFace(1, 1, 2, 3);
    edit->SetFace(2, 0, 1, 3);
    edit->SetFace(3, 3, 2, 0);
    edit->SetFaceGroup(0, "tarmac", 0, 2);
    edit->SetFaceGroup(1, "sand", 2, 1);
    edit->SetFaceGroup(2, "tarmac", 3, 1);
    // Turned about y by 90 degrees (x' = z, z' = -x) and moved up by 50.
    e3dMatrix &m = *edit->matrix;
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; ++i)
        m.m[i] = turn[i];
    edit->pivot->x = 0;
    edit->pivot->y = 50;
    edit->pivot->z = 0;
    // A face that names a vertex past the mesh.
    edit->faces[3].v[2] = 9;

    ge_Track track("t");
    track.surfaceTypes[0] = new ge_SurfaceType;
    std::snprintf(track.surfaceTypes[0]->name, sizeof track.surfaceTypes[0]->name, "TARMAC");
    track.surfaceCount = 1;

    ge_CollisionMesh mesh;
    // The scene file's folder became the working directory: the log goes to the test's own.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    osi_EnableErrorLog(1);
    ASSERT_EQ(ge_Track::BuildCollisionMesh(&mesh, world.get(), "coll", &track), 1);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("face 3"), std::string::npos);
    osi_EnableErrorLog(0);
    ASSERT_EQ(mesh.VertexCount(), 4);
    // (100, 0, 0) -> (0, 50, -100) engine units -> metres.
    EXPECT_FLOAT_EQ(mesh.Vertex(1)[0], 0.0f);
    EXPECT_FLOAT_EQ(mesh.Vertex(1)[1], 0.5f);
    EXPECT_FLOAT_EQ(mesh.Vertex(1)[2], -1.0f);
    EXPECT_FLOAT_EQ(mesh.Vertex(2)[0], 1.0f);
    ASSERT_EQ(mesh.FaceCount(), 3);
    EXPECT_EQ(mesh.faces[0].surface, track.surfaceTypes[0]);
    EXPECT_EQ(mesh.faces[1].surface, track.surfaceTypes[0]);
    EXPECT_EQ(mesh.faces[2].surface, nullptr); // sand has no surface type
    EXPECT_EQ(mesh.faces[2].v[2], 3);
    // No track: no surfaces; no such mesh: nothing.
    ge_CollisionMesh plain;
    ASSERT_EQ(ge_Track::BuildCollisionMesh(&plain, world.get(), "coll", nullptr), 1);
    EXPECT_EQ(plain.faces[0].surface, nullptr);
    ge_CollisionMesh none;
    EXPECT_EQ(ge_Track::BuildCollisionMesh(&none, world.get(), "nothing", &track), 0);
    EXPECT_EQ(ge_Track::BuildCollisionMesh(&none, nullptr, "coll", &track), 0);
    EXPECT_EQ(none.VertexCount(), 0);
}

// The sample circuit in a world of the real engine, its Track block read through the loader
// with the game's readers.
class Track01Test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::BindRealEngineOnce());
        world_ = std::make_unique<ge_World>("track01_test");
        ge_World::MakeCurrent(world_.get());
        const std::string p3d = test::SourceDir() + "/data/Track01/static/track01.p3d";
        ASSERT_EQ(world_->LoadSceneFile(p3d.c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world_->Prepare(), 1) << osi_FormatBuffer();
        previousEngine_ = ge_SetSceneEngine(ge_GetGameSceneEngine());
        previousReaders_ = ge_SetSceneReaders(&ge_GetGameReaders());
        scene().Reset();
        scene().world = world_.get();
        trackText_ = test::ReadFile(test::SourceDir() + "/data/Track01/gameplay/Track.isc");
        ASSERT_FALSE(trackText_.empty());
        // Loading changed the working directory: logs go to the test's own folder.
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    }
    void TearDown() override {
        scene().Reset();
        ge_SetSceneEngine(previousEngine_);
        ge_SetSceneReaders(previousReaders_);
        world_.reset();
        test::CloseDisplay();
        osi_EnableErrorLog(0);
    }
    static ge_Scene &scene() { return ge_GetGame().world; }
    int32_t LoadText(const std::string &text) {
        scene().world = world_.get();
        return scene().Load(text.c_str(), 1);
    }
    ge_Track *Track01() { return scene().FindTrack("Track01"); }
    // Casts from 1 m above (x, z) two metres down.
    ge_WheelContact Cast(float x, float z) {
        ge_MakeDefaultWheelContact();
        ge_WheelContact w = g_defaultWheelContact;
        const float o[3] = {x, -0.2f, z}, d[3] = {0, -2, 0};
        Track01()->CastRay(o, d, &w);
        return w;
    }

    ScaleOne scale_;
    test::TempDir dir_;
    std::unique_ptr<ge_World> world_;
    ge_SceneEngine *previousEngine_ = nullptr;
    ge_SceneReaders *previousReaders_ = nullptr;
    std::string trackText_;
};

TEST_F(Track01Test, MeshesSurfacesPositionsAndGates) {
    ASSERT_EQ(LoadText(trackText_), 1) << osi_FormatBuffer();
    ge_Track *t = Track01();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->background, nullptr);
    EXPECT_EQ(t->background->memberCount, 8); // five surfaces, the sky and the two lights
    ASSERT_NE(t->collision, nullptr);
    ASSERT_EQ(t->meshes.count, 5);
    // The ground round and inside the circuit is one quad of grass, the fence round it four
    // walls.
    const char *groups[] = {"asphalt", "kerb", "grass", "grass", "fence"};
    const int32_t faces[] = {2204, 2204, 2204, 2, 8};
    int32_t triangles = 0, i = 0;
    for (ge_CollisionMesh *m = t->meshes.First(); m; m = t->meshes.Next(m), ++i) {
        SCOPED_TRACE(groups[i]);
        EXPECT_EQ(m->FaceCount(), faces[i]);
        triangles += m->FaceCount();
        // Every face has the surface of its group.
        const int8_t s = t->FindSurfaceType(groups[i]);
        ASSERT_GE(s, 0);
        for (const ge_CollisionFace &f : m->faces)
            ASSERT_EQ(f.surface, t->surfaceTypes[s]);
        EXPECT_GT(m->radius, 50.0f);
    }
    EXPECT_GE(triangles, 4000);
    EXPECT_LE(triangles, 8000);
    EXPECT_EQ(t->tree->TriangleCount(), triangles);
    EXPECT_EQ(t->gateCount, 4);
    EXPECT_EQ(t->gridCount, 4);
    EXPECT_EQ(t->pitCount, 2);
    EXPECT_FLOAT_EQ(t->surfaceTypes[t->FindSurfaceType("kerb")]->rolling, 1.5f);
    EXPECT_FLOAT_EQ(t->surfaceTypes[t->FindSurfaceType("grass")]->grip, 0.6f);
    // A car moving up the start straight from grid position 0 crosses gate 0.
    const float *g = t->GetGridPosition(0);
    const float before[3] = {g[0], g[1] + 0.5f, 9.9f}, after[3] = {g[0], g[1] + 0.5f, 10.1f};
    EXPECT_TRUE(t->GetTimelineGate(0)->IsCrossed(before, after));
    EXPECT_FALSE(t->GetTimelineGate(1)->IsCrossed(before, after));
}

TEST_F(Track01Test, RayCastsFindTheRoadKerbsAndGrass) {
    ASSERT_EQ(LoadText(trackText_), 1) << osi_FormatBuffer();
    struct {
        float x, z;
        const char *surface; // null: nothing hit
        float y;
    } cases[] = {
        {0.3f, 0, "asphalt", -1.2f},   {-2.5f, 6, "asphalt", -1.2f}, // start straight, grid 0
        {3, 100, "asphalt", -1.2f},    {-40, 150, "asphalt", -1.2f}, // top bend's apex
        {-79.7f, 0, "asphalt", -1.2f}, {-40, -80, "asphalt", -1.2f}, // back straight, bottom
        {5.5f, 50, "kerb", -1.18f},    {-5.5f, 50, "kerb", -1.18f},
        {13, 50, "grass", -1.21f},     {-40, 0, "grass", -1.27f}, // the infield's ground
        {200, 0, nullptr, -2.2f},                                 // past the ground
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        const ge_WheelContact w = Cast(c.x, c.z);
        EXPECT_NEAR(w.hitPoint[1], c.y, 0.005f);
        if (c.surface) {
            ASSERT_NE(w.surface, nullptr);
            EXPECT_STREQ(w.surface->name, c.surface);
            EXPECT_NE(w.lastTriangle, nullptr);
        } else {
            EXPECT_EQ(w.surface, &g_defaultSurfaceType);
            EXPECT_EQ(w.lastTriangle, nullptr);
        }
        EXPECT_FLOAT_EQ(w.hitPoint[0], c.x);
        EXPECT_FLOAT_EQ(w.hitPoint[2], c.z);
    }
}

TEST_F(Track01Test, TheFiftyFirstGridPositionStopsTheLoad) {
    std::string text = trackText_;
    std::string more;
    for (int i = 0; i < 47; ++i)
        more += "GridPosition: 0 -1.2 0 0 -1.2 1\n";
    text.insert(text.find("PitPosition:"), more);
    osi_EnableErrorLog(1);
    EXPECT_EQ(LoadText(text), 0);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("GridPosition superato massimo"),
              std::string::npos)
        << osi_LastErrorLine();
    ge_Track *t = Track01();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->gridCount, 50);
    EXPECT_EQ(t->tree, nullptr);
    EXPECT_EQ(t->meshes.count, 0);
}

TEST_F(Track01Test, ABlockEndingWithTheFileIsBuilt) {
    std::string text = trackText_.substr(0, trackText_.rfind('}'));
    ASSERT_EQ(LoadText(text), 1);
    ASSERT_NE(Track01(), nullptr);
    EXPECT_EQ(Track01()->meshes.count, 5);
    EXPECT_EQ(Cast(0.3f, 0).surface->name, std::string("asphalt"));
}

TEST_F(Track01Test, ASecondPassHoldsEachMeshOnce) {
    ASSERT_EQ(LoadText(trackText_), 1);
    scene().Reset();
    EXPECT_EQ(scene().FindTrack("Track01"), nullptr);
    ASSERT_EQ(LoadText(trackText_), 1);
    ge_Track *t = Track01();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(scene().tracks.count, 1);
    EXPECT_EQ(t->meshes.count, 5);
    EXPECT_EQ(t->gridCount, 4);
    EXPECT_EQ(t->tree->TriangleCount(), 3 * 2204 + 2 + 8);
    // Within one pass a repeated block still appends.
    ASSERT_EQ(LoadText(trackText_), 1);
    EXPECT_EQ(t->meshes.count, 10);
    EXPECT_EQ(t->gridCount, 8);
}

} // namespace

namespace {

// Objects and background of a track over the animated sample scene.
class TrackObjectsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::BindRealEngineOnce());
        world_ = std::make_unique<ge_World>("track_objects");
        ge_World::MakeCurrent(world_.get());
        const std::string base = test::SourceDir() + "/data/scenes/sample_anim";
        ASSERT_EQ(world_->LoadSceneFile((base + ".p3d").c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world_->LoadSceneFile((base + ".scn").c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world_->Prepare(), 1) << osi_FormatBuffer();
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        previousEngine_ = ge_SetSceneEngine(ge_GetGameSceneEngine());
        scene().Reset();
        scene().world = world_.get();
    }
    void TearDown() override {
        scene().Reset();
        ge_SetSceneEngine(previousEngine_);
        world_.reset();
        test::CloseDisplay();
    }
    static ge_Scene &scene() { return ge_GetGame().world; }
    int32_t Read(ge_Track &t, const char *text) {
        e3dTokenStream s;
        s.OpenString(text, -1);
        const int32_t r = t.Read(scene(), s);
        s.Close();
        return r;
    }
    test::TempDir dir_;
    std::unique_ptr<ge_World> world_;
    ge_SceneEngine *previousEngine_ = nullptr;
};

TEST_F(TrackObjectsTest, ObjectsGoToTheStartOfTheirFirstSequence) {
    ge_NodeHandle *swinger = world_->entities.Find("Swinger");
    ge_NodeHandle *bag = world_->entities.Find("Bag");
    ASSERT_NE(swinger, nullptr);
    ASSERT_NE(bag, nullptr);
    swinger->SetVector(50, 0, 0, GE_VEC_POSITION);
    float bagAt[3];
    bag->GetVector(bagAt, GE_VEC_POSITION); // its mesh's position, (5, 0, 0)
    ge_Track t("objects");
    // The second backgrd: replaces (and frees) the first set.
    ASSERT_EQ(Read(t, "{ backgrd: Swinger backgrd: \"Swinger Bag\" objects: \"Swinger Bag\" }"), 1);
    ASSERT_NE(t.background, nullptr);
    EXPECT_EQ(t.background->memberCount, 2);
    float p[3];
    swinger->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 0.0f); // the start of "open"
    EXPECT_EQ(swinger->CurrentSequenceNumber(), 0);
    EXPECT_EQ(swinger->TestPlayFlag(GE_PLAY_LOOP), 0);
    // Without a sequence the bag keeps its pose.
    bag->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], bagAt[0]);
    // The mean of the scaled start positions: (0, 0, 0) and the bag's x (2, 1, 1).
    bag->SetScale(2, 1, 1);
    float mean[3];
    t.MeanBackgroundPosition(mean);
    EXPECT_FLOAT_EQ(mean[0], bagAt[0]);
    EXPECT_FLOAT_EQ(mean[1], bagAt[1] / 2);
    EXPECT_FLOAT_EQ(mean[2], bagAt[2] / 2);
    ge_Track none("none");
    none.MeanBackgroundPosition(mean);
    EXPECT_EQ(mean[0], 0.0f);
}

} // namespace
