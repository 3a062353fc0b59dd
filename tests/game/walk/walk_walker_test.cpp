/*
 * Checks that a wanted camera position is pulled in front of the walls between it and a look-at
 * point, and that a spline track of timed keys is built, evaluated and retargeted. Wall tests work
 * in the ground plane: a scene point (x, y) is world (x, z), and the returned height is the
 * walker's own. Spline tests depend on call order, because evaluating prepares what the next added
 * target does.
 */
#include "game/walk/walk_walker.h"

#include "test_util.h"
#include "walk_shapes.h"

#include <gtest/gtest.h>

namespace {

using namespace walktest;

// Sends the two-pillar scene through a file, so the wall tests also cover writing and loading.
// SetPosition then replaces the height 2 given to Load with 7.5.
struct Walker : ::testing::Test {
    void SetUp() override {
        test::TempDir dir;
        ge_PathGraph g;
        ASSERT_EQ(g.BuildBsp(RoomWithHoles()), 0);
        ASSERT_TRUE(ge_PathGraph_WriteFile(dir.File("cam.txt").c_str(), g));
        EXPECT_EQ(walker.Load(dir.File("cam.txt").c_str(), 1, 2, 3), 0);
        ASSERT_EQ(walker.graph.scene.obstacles.size(), 2u);
        walker.SetPosition(0, 7.5f, 0);
    }
    ge_PathWalker walker;
};

TEST_F(Walker, NoWallBetween) {
    ge_Float3 r = walker.Move({2, 0, 2}, {3, 100, 1});
    EXPECT_FLOAT_EQ(r.x, 2);
    EXPECT_FLOAT_EQ(r.y, 7.5f);
    EXPECT_FLOAT_EQ(r.z, 2);
}

// The first argument is the wanted position, the second the look-at point. Along z = 5 the walls
// lie at x = 4, 8, 12, 15 and 20; 4 is nearest to x = 2.
TEST_F(Walker, StopsAtTheWallNearestToTheLookAtPoint) {
    // From (2, 5) towards (30, 5): the pillar at x = 4 comes first, the outline at x = 20 later.
    ge_Float3 r = walker.Move({30, 0, 5}, {2, 0, 5});
    EXPECT_NEAR(r.x, 4.0, 1e-5);
    EXPECT_NEAR(r.z, 5.0, 1e-5);
    // Behind the outline only.
    r = walker.Move({10, 0, 20}, {10, 0, 11});
    EXPECT_NEAR(r.x, 10.0, 1e-5);
    EXPECT_NEAR(r.z, 12.0, 1e-5);
}

TEST_F(Walker, CollinearWallGivesTheLookAtPoint) {
    // The line z = 12 holds the top wall, far from both points.
    ge_Float3 r = walker.Move({30, 0, 12}, {25, 0, 12});
    EXPECT_FLOAT_EQ(r.x, 25);
    EXPECT_FLOAT_EQ(r.z, 12);
}

TEST_F(Walker, MoveToUpdatesThePosition) {
    ge_Float3 pos{30, 0, 5};
    walker.MoveTo(&pos, {2, 0, 5});
    EXPECT_NEAR(pos.x, 4.0, 1e-5);
}

TEST(PathWalker, MissingFileLeavesNoWalls) {
    ge_PathWalker w;
    EXPECT_EQ(w.Load("/nonexistent/cam.txt", 0, 3, 0), 0);
    ge_Float3 r = w.Move({5, 0, 6}, {-40, 0, 1});
    EXPECT_FLOAT_EQ(r.x, 5);
    EXPECT_FLOAT_EQ(r.y, 3);
    EXPECT_FLOAT_EQ(r.z, 6);
}

TEST(PathWalker, SplineKeysAndEvaluation) {
    ge_PathWalker w;
    w.SetPosition(0, 2, 0);
    w.SetSpline({{0, 0}, {3, 0}, {3, 4}});
    ASSERT_EQ(w.keyCount, 3);
    EXPECT_DOUBLE_EQ(w.keys[0].time, 0.0);
    // Key times are shares of the track length: the legs are 3 and 4 long, so the middle key falls
    // at 3 / 7.
    EXPECT_DOUBLE_EQ(w.keys[1].time, 3.0 / 7.0);
    EXPECT_DOUBLE_EQ(w.keys[2].time, 1.0);
    EXPECT_EQ(w.keys[0].prev, nullptr);
    EXPECT_EQ(w.keys[2].next, nullptr);
    ge_Float3 p = w.EvaluateSpline(0);
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.z, 0);
    EXPECT_FLOAT_EQ(p.y, 2);
    p = w.EvaluateSpline(1);
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.z, 4);
    // Outside 0..1 the key search stays on the track.
    w.EvaluateSpline(7);
    w.EvaluateSpline(-3);

    w.SetSpline({{0, 0}, {4, 2}});
    p = w.EvaluateSpline(0.5f);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.z, 1);
}

TEST(PathWalker, SplineLimits) {
    ge_PathWalker w;
    ge_PointList many;
    for (int i = 0; i < 150; ++i)
        many.push_back({(double)i, 0});
    w.SetSpline(many);
    EXPECT_EQ(w.keyCount, GE_SPLINE_MAX_KEYS);
    EXPECT_DOUBLE_EQ(w.keys[GE_SPLINE_MAX_KEYS - 1].time, 1.0);
    w.EvaluateSpline(0.999f);
    // Evaluating before each added target lets every round try to insert a key into the full
    // array.
    for (int i = 0; i < 300; ++i) {
        w.EvaluateSpline(0.99f);
        w.AddSplineTarget((float)i, 0, 1);
        EXPECT_LE(w.keyCount, GE_SPLINE_MAX_KEYS);
    }
    w.SetSpline({});
    EXPECT_EQ(w.keyCount, 0);
    w.EvaluateSpline(0.5f);
    w.AddSplineTarget(1, 0, 1);
    EXPECT_EQ(w.keyCount, 1);
}

TEST(PathWalker, RetargetFreezesTheCurrentPoint) {
    ge_PathWalker w;
    w.SetSpline({{0, 0}, {10, 0}});
    w.EvaluateSpline(0.5f);
    // The point reached at 0.5 becomes a key at x = 5, and the end key moves to (10, 10).
    w.AddSplineTarget(10, 0, 10);
    ASSERT_EQ(w.keyCount, 3);
    EXPECT_FLOAT_EQ((float)w.keys[1].x, 5);
    EXPECT_FLOAT_EQ((float)w.keys[1].time, 0.5f);
    EXPECT_DOUBLE_EQ(w.keys[2].y, 10.0);
    EXPECT_EQ(w.freeze, 0);
    // Not frozen any more: the end key moves.
    w.AddSplineTarget(0, 0, 10);
    EXPECT_EQ(w.keyCount, 3);
    EXPECT_DOUBLE_EQ(w.keys[2].x, 0.0);
}

} // namespace
