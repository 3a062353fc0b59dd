// Tracks without an engine: the timing gate, the Track block, the ray cast over a tree made in
// memory, the surface types and the world reset.

#include "game/vehicle/track.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/app/game_seams.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(TimelineGate, CrossingTable) {
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    const ge_TimelineGate gate(a, b);
    EXPECT_FLOAT_EQ(gate.lengthSquared, 100.0f);
    // The plane is vertical through the gate: its normal is along z.
    EXPECT_NEAR(gate.plane.normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(gate.plane.normal[2]), 1.0f, 1e-6f);
    // The side where the plane's test is negative.
    const float negZ = gate.plane.normal[2] > 0 ? -0.1f : 0.1f;
    struct {
        float p1[3];
        float p2[3];
        bool crossed;
    } cases[] = {
        {{5, 0, -0.1f}, {5, 0, 0.1f}, true},
        {{5, 0, 0.1f}, {5, 0, -0.1f}, true},
        {{5, 0, 0.1f}, {5, 0, 0.2f}, false},
        {{12, 0, -0.1f}, {12, 0, 0.1f}, false}, // farther than 10 from A
        {{5, 9, -0.1f}, {5, 9, 0.1f}, false},   // 106.01 from each end
        {{10, 0, -0.0f}, {10, 0, 0.0f}, false}, // both on the plane
        {{5, 0, 0}, {5, 0, negZ}, true},        // on the plane to the negative side
        {{5, 0, 0}, {5, 0, -negZ}, false},      // on the plane to the positive side
    };
    for (const auto &c : cases)
        EXPECT_EQ(gate.IsCrossed(c.p1, c.p2), c.crossed)
            << c.p1[0] << "," << c.p1[1] << "," << c.p1[2] << " -> " << c.p2[0] << "," << c.p2[1]
            << "," << c.p2[2];
    // Exactly |A - B| from an end still counts as inside: both points are 10 from A.
    const float rim1[3] = {6, 0, 8}, rim2[3] = {6, 0, -8};
    EXPECT_TRUE(gate.IsCrossed(rim1, rim2));
    const float out1[3] = {6, 0, 8.01f};
    EXPECT_FALSE(gate.IsCrossed(out1, rim2));
}

TEST(TimelineGate, CoincidingEndsAreNeverCrossed) {
    const float a[3] = {3, 0, 3};
    ge_TimelineGate gate(a, a);
    EXPECT_EQ(gate.lengthSquared, 0.0f);
    const float p1[3] = {3, 0, 3}, p2[3] = {3, 0, 3.1f};
    EXPECT_FALSE(gate.IsCrossed(p1, p2));
    // Set again on a live gate.
    const float b[3] = {13, 0, 3};
    gate.Set(a, b);
    const float q1[3] = {8, 0, 2.9f}, q2[3] = {8, 0, 3.1f};
    EXPECT_TRUE(gate.IsCrossed(q1, q2));
}

class TrackBlock : public testing::Test {
protected:
    void SetUp() override { osi_EnableErrorLog(0); }
    void TearDown() override {
        scene().Reset();
        osi_EnableErrorLog(0);
    }
    static ge_Scene &scene() { return ge_GetGame().world; }
    // The game's reader on a stream over text standing after the block's name.
    int32_t Load(const std::string &text, const char *name = "T1") {
        e3dTokenStream s;
        s.OpenString(text.c_str(), -1);
        const int32_t r = ge_GetGameReaders().ReadTrack(scene(), s, name);
        rest = s.ReadToken(0, token) > 0 ? token : "";
        s.Close();
        return r;
    }
    ge_Track *Track(const char *name = "T1") { return scene().FindTrack(name); }
    char token[E3D_STREAM_MAX_TOKEN + 1] = {};
    std::string rest;
    test::TempDir dir;
};

TEST_F(TrackBlock, ReadsEveryKeyword) {
    const std::string text = "{\n"
                             "  Prefix: " +
                             std::string(40, 'p') +
                             "\n"
                             "  backgrd: \"trk_* sky\" objects: obj_* Collision: trk_road\n"
                             "  Timeline: 0 0 0 10 0 0\n"
                             "  gridposition: 1 2 3 4 5 6\n"
                             "  GRIDPOSITION: 7 8 9 10 11 12\n"
                             "  PitPosition: -1 -2 -3 -4 -5 x\n"
                             "  SurfaceType: " +
                             std::string(80, 's') +
                             " 0.5 2\n"
                             "  SurfaceType: grass 0.6 4.0\n"
                             "  SurfaceType: GRASS 0.1 0.1\n"
                             "  music: circuit.mp3 40\n"
                             "  whatever\n"
                             "}\nafter";
    ASSERT_EQ(Load(text), 1);
    EXPECT_EQ(rest, "after");
    ge_Track *t = Track("t1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->prefix), std::string(31, 'p'));
    // No engine world: the patterns match nothing.
    EXPECT_EQ(t->background, nullptr);
    EXPECT_EQ(t->collision, nullptr);
    ASSERT_EQ(t->gateCount, 1);
    EXPECT_EQ(t->GetTimelineGate(0)->endB[0], 10.0f);
    EXPECT_EQ(t->GetTimelineGate(1), nullptr);
    EXPECT_EQ(t->GetTimelineGate(-1), nullptr);
    ASSERT_EQ(t->gridCount, 2);
    EXPECT_EQ(t->GetGridPosition(1)[5], 12.0f);
    ASSERT_EQ(t->pitCount, 1);
    EXPECT_EQ(t->GetPitPosition(0)[4], -5.0f);
    EXPECT_EQ(t->GetPitPosition(0)[5], 0.0f); // not a number: 0
    ASSERT_EQ(t->surfaceCount, 3);
    EXPECT_EQ(std::string(t->surfaceTypes[0]->name), std::string(63, 's'));
    EXPECT_FLOAT_EQ(t->surfaceTypes[0]->rolling, 2.0f);
    // The first of two equal names wins.
    EXPECT_EQ(t->FindSurfaceType("grass"), 1);
    EXPECT_FLOAT_EQ(t->surfaceTypes[1]->grip, 0.6f);
    EXPECT_EQ(t->FindSurfaceType("tarmac"), -1);
    EXPECT_NE(std::string(t->sounds.music).find("circuit.mp3"), std::string::npos);
    // Built at the end: an empty tree.
    ASSERT_NE(t->tree, nullptr);
    EXPECT_EQ(t->tree->TriangleCount(), 0);
    EXPECT_EQ(t->meshes.count, 0);
}

TEST_F(TrackBlock, EndOfFileEndsTheBlockAndTwentyGatesAreKept) {
    std::string text = "{ ";
    for (int i = 0; i < 21; ++i)
        text += "Timeline: " + std::to_string(i) + " 0 0 " + std::to_string(i) + " 0 5 ";
    text += "GridPosition: 1 1 1 1 1 2";
    ASSERT_EQ(Load(text), 1);
    ge_Track *t = Track();
    EXPECT_EQ(t->gateCount, 20);
    EXPECT_EQ(t->GetTimelineGate(19)->endA[0], 19.0f);
    // The 21st's numbers were consumed: the next keyword was read.
    EXPECT_EQ(t->gridCount, 1);
    EXPECT_NE(t->tree, nullptr);
    // An empty surface table finds nothing.
    EXPECT_EQ(t->FindSurfaceType("grass"), -1);
    // Factors the file ends before keep their 1.0; a word that is no number reads as 0.
    ASSERT_EQ(Load("{ SurfaceType: mud x", "T2"), 1);
    ge_Track *t2 = Track("T2");
    ASSERT_EQ(t2->surfaceCount, 1);
    EXPECT_EQ(t2->surfaceTypes[0]->grip, 0.0f);
    EXPECT_EQ(t2->surfaceTypes[0]->rolling, 1.0f);
}

TEST_F(TrackBlock, LimitsAndMissingOperandsEndTheBlockWithTheirMessage) {
    std::string grid51 = "{ ";
    for (int i = 0; i < 51; ++i)
        grid51 += "GridPosition: " + std::to_string(i) + " 0 0 0 0 1 ";
    grid51 += "}";
    std::string pit401 = "{ ";
    for (int i = 0; i < 401; ++i)
        pit401 += "PitPosition: 0 0 0 0 0 1 ";
    std::string surf51 = "{ ";
    for (int i = 0; i < 51; ++i)
        surf51 += "SurfaceType: s" + std::to_string(i) + " 1 1 ";
    struct {
        std::string text;
        const char *message;
        const char *rest;
    } cases[] = {
        {grid51,
         "errore nel track: T1 nella definizione delle GridPosition superato massimo numero "
         "consentito",
         "49"},
        {pit401,
         "errore nel track: T1 nella definizione delle PitPosition superato massimo numero "
         "consentito",
         "0"},
        {surf51, "errore nel track: T1 nella definizione delle surfaceType", "s50"},
        {"{ SurfaceType:", "errore nel track: T1 nella definizione delle surfaceType", ""},
        {"{ Prefix:", "errore nel track: T1 nella definizione del prefisso", ""},
        {"{ backgrd:", "errore nel track: T1 nella definizione del background", ""},
        {"{ objects:", "errore nel track: T1 nella definizione degli objects", ""},
        {"{ Collision:", "errore nel track: T1 nella definizione degli objects", ""},
    };
    osi_EnableErrorLog(1);
    for (const auto &c : cases) {
        scene().Reset();
        EXPECT_EQ(Load(c.text), 0) << c.message;
        EXPECT_STREQ(osi_LastErrorLine(), c.message);
        ge_Track *t = Track();
        ASSERT_NE(t, nullptr);
        // Nothing was built.
        EXPECT_EQ(t->tree, nullptr) << c.message;
    }
    // The 51st grid position: the first 50 stay and its operands stay in the stream.
    scene().Reset();
    EXPECT_EQ(Load(grid51), 0);
    EXPECT_EQ(rest, "50");
    EXPECT_EQ(Track()->gridCount, 50);
    EXPECT_EQ(Track()->GetGridPosition(49)[0], 49.0f);
}

TEST_F(TrackBlock, ASecondBlockAppendsAndTheResetFreesTracks) {
    ASSERT_EQ(Load("{ GridPosition: 1 0 0 0 0 1 SurfaceType: a 1 1 }"), 1);
    ASSERT_EQ(Load("{ GridPosition: 2 0 0 0 0 1 }", "t1"), 1);
    EXPECT_EQ(scene().tracks.count, 1);
    EXPECT_EQ(Track()->gridCount, 2);
    EXPECT_EQ(Track()->GetGridPosition(0)[0], 1.0f);
    EXPECT_EQ(Track()->GetGridPosition(1)[0], 2.0f);
    EXPECT_NE(Track()->tree, nullptr);
    scene().currentTrack = Track();
    scene().Reset();
    EXPECT_EQ(scene().tracks.count, 0);
    EXPECT_EQ(scene().currentTrack, nullptr);
    EXPECT_EQ(scene().FindTrack("T1"), nullptr);
    // The next pass reads the block into a new track.
    ASSERT_EQ(Load("{ GridPosition: 3 0 0 0 0 1 }"), 1);
    EXPECT_EQ(Track()->gridCount, 1);
}

TEST_F(TrackBlock, MakingATrackClearsTheWalkCollisionSwitch) {
    ge_GetGame().collision = 1;
    ASSERT_EQ(Load("{ }"), 1);
    EXPECT_EQ(ge_GetGame().collision, 0);
    ge_GetGame().collision = 1;
}

// A track over a tree made in memory: ground triangles at heights.
class TrackRay : public testing::Test {
protected:
    ge_Track track{"rays"};
    ge_SurfaceType asphalt, kerb;
    ge_CollisionTriangle *AddFlat(float y, ge_SurfaceType *s, float x0 = -10, float x1 = 10) {
        const float a[3] = {x0, y, -10}, b[3] = {x1, y, -10}, c[3] = {x0, y, 10};
        return track.tree->AddTriangle(a, b, c, s);
    }
    void SetUp() override { track.tree = new ge_TriangleTree; }
};

TEST_F(TrackRay, NoTreeLeavesTheContactAlone) {
    delete track.tree;
    track.tree = nullptr;
    ge_WheelContact w;
    w.hitPoint[0] = 7;
    const float o[3] = {0, 1, 0}, d[3] = {0, -2, 0};
    track.CastRay(o, d, &w);
    EXPECT_EQ(w.hitPoint[0], 7.0f);
    EXPECT_EQ(w.hitPoint[1], 0.0f);
}

TEST_F(TrackRay, AnEmptyTreeReportsTheEndOfTheRay) {
    track.tree->Build();
    ge_WheelContact w;
    w.surface = &kerb;
    const float o[3] = {1, 1, 2}, d[3] = {0, -2, 0};
    track.CastRay(o, d, &w);
    EXPECT_EQ(w.hitPoint[1], -1.0f);
    EXPECT_EQ(w.surface, &kerb);
    EXPECT_EQ(w.lastTriangle, nullptr);
}

TEST_F(TrackRay, NearestHitWinsAndEqualDistancesGoToTheLaterTriangle) {
    AddFlat(0.0f, &asphalt);
    AddFlat(-0.5f, &kerb);
    AddFlat(3.0f, &kerb); // behind the origin: never stored
    track.tree->Build();
    ge_WheelContact w;
    const float o[3] = {-5, 1, -5}, d[3] = {0, -2, 0};
    track.CastRay(o, d, &w);
    EXPECT_FLOAT_EQ(w.hitPoint[1], 0.0f);
    EXPECT_EQ(w.surface, &asphalt);
    ASSERT_NE(w.lastTriangle, nullptr);
    EXPECT_EQ(w.lastTriangle->surface, &asphalt);

    // Two triangles at the same height: the one the query visits later supplies the surface.
    ge_Track same("same");
    same.tree = new ge_TriangleTree;
    const float a[3] = {-10, 0, -10}, b[3] = {10, 0, -10}, c[3] = {-10, 0, 10};
    same.tree->AddTriangle(a, b, c, &asphalt);
    same.tree->AddTriangle(a, b, c, &kerb);
    same.tree->Build();
    // Visit order: child A before child B, each leaf in turn.
    std::vector<ge_CollisionTriangle *> order;
    ge_Aabb all;
    const float lo[3] = {-20, -1, -20}, hi[3] = {20, 1, 20};
    all.Set(lo, hi);
    same.tree->Query(
        all,
        [](ge_CollisionTriangle *t, void *ctx) -> int32_t {
            static_cast<std::vector<ge_CollisionTriangle *> *>(ctx)->push_back(t);
            return 1;
        },
        &order);
    ASSERT_EQ(order.size(), 2u);
    ge_WheelContact w2;
    same.CastRay(o, d, &w2);
    EXPECT_EQ(w2.surface, order.back()->surface);
    EXPECT_EQ(w2.lastTriangle, order.back());
}

TEST_F(TrackRay, TheCachedTriangleIsTriedFirstAndHitsBeyondTheEndCount) {
    AddFlat(-5.0f, &kerb);
    AddFlat(0.0f, &asphalt);
    track.tree->Build();
    // A cast from below the road finds the low triangle.
    ge_WheelContact w;
    const float below[3] = {-5, -4, -5}, o[3] = {-5, 1, -5}, d[3] = {0, -2, 0};
    track.CastRay(below, d, &w);
    ASSERT_NE(w.lastTriangle, nullptr);
    EXPECT_EQ(w.surface, &kerb);
    // Cached, the low triangle is hit again (at t = 3): the tree is not searched.
    w.surface = nullptr;
    track.CastRay(o, d, &w);
    EXPECT_EQ(w.surface, &kerb);
    EXPECT_FLOAT_EQ(w.hitPoint[1], -5.0f);
    // A triangle missed by the ray but whose bounds meet its box: the end of the ray stays.
    ge_Track side("side");
    side.tree = new ge_TriangleTree;
    const float a[3] = {0, -3, 0}, b[3] = {1, 3, 0}, c[3] = {0, 3, 1};
    side.tree->AddTriangle(a, b, c, &kerb);
    side.tree->Build();
    ge_WheelContact w2;
    const float o2[3] = {0.9f, 1, 0.9f};
    side.CastRay(o2, d, &w2);
    EXPECT_FLOAT_EQ(w2.hitPoint[1], -1.0f);
    EXPECT_EQ(w2.lastTriangle, nullptr);
}

} // namespace
