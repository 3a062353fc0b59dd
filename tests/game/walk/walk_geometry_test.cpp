/*
 * Fixes the conventions that the walk code rests on: which side of a line is its front, how points
 * and segments are sorted against it, where lines meet and how polygons are measured. Expected
 * values follow from simple shapes such as a unit square. Lines of no length and polygons of two
 * points have defined results too.
 */
#include "game/walk/walk_geometry.h"

#include <gtest/gtest.h>

namespace {

constexpr double Eps = GE_WALK_EPS;

TEST(WalkGeometry, NormalIsScaledToRightOfDirection) {
    ge_Line2d l({0, 0}, {1, 0});
    EXPECT_DOUBLE_EQ(l.n.x, 0.0);
    // Facing along +x, the right side is -y. Its unit vector is scaled by 1000.
    EXPECT_DOUBLE_EQ(l.n.y, -1000.0);
    ge_Line2d zero({3, 3}, {3, 3});
    EXPECT_EQ(zero.n.x, 0.0);
    EXPECT_EQ(zero.n.y, 0.0);
}

TEST(WalkGeometry, ClassifyPointAndSegment) {
    ge_Line2d l({0, 0}, {1, 0});
    EXPECT_EQ(l.ClassifyPoint({0.5, -1}, Eps), GE_POINT_FRONT);
    EXPECT_EQ(l.ClassifyPoint({0.5, 1}, Eps), GE_POINT_BEHIND);
    // The offset of 0.0000005 times the normal's length of 1000 is 0.0005, which still counts as
    // on the line.
    EXPECT_EQ(l.ClassifyPoint({0.5, 0.0000005}, Eps), GE_POINT_ON);
    EXPECT_TRUE(l.IsFront({0.5, -1}, Eps));

    struct Case {
        ge_Point2d a, b;
        int want;
    } cases[] = {
        {{0, 0}, {0, -1}, GE_SEGMENT_FRONT}, // touching the line, other end in front
        {{0, 1}, {0, 0}, GE_SEGMENT_BEHIND}, // touching, other end behind
        {{-3, 0}, {5, 0}, GE_SEGMENT_ON},    // on the line
        {{0, 1}, {2, 3}, GE_SEGMENT_BEHIND}, // both behind
        {{0, -1}, {0, 1}, GE_SEGMENT_SPANNING},
    };
    for (const Case &c : cases)
        EXPECT_EQ(l.ClassifySegment(c.a, c.b, Eps), c.want) << c.a.x << "," << c.a.y;

    ge_Line2d zero({2, 2}, {2, 2});
    // A zero normal cannot tell sides apart, so even a distant point counts as on it.
    EXPECT_EQ(zero.ClassifyPoint({100, -7}, Eps), GE_POINT_ON);
    EXPECT_EQ(zero.ClassifySegment({0, 0}, {5, 9}, Eps), GE_SEGMENT_ON);
}

TEST(WalkGeometry, Intersect) {
    ge_Line2d line({-1, 0}, {1, 0});
    ge_Line2d seg;
    // Setting the ends directly leaves the normal uncomputed; the segment's own normal is not
    // needed. Going from y = -1 to 1 it meets y = 0 halfway, hence 0.5.
    seg.a = {0, -1};
    seg.b = {0, 1};
    bool nonParallel = false, startFront = false;
    EXPECT_DOUBLE_EQ(seg.Intersect(line, &nonParallel, &startFront, Eps), 0.5);
    EXPECT_TRUE(nonParallel);
    EXPECT_TRUE(startFront);

    ge_Line2d par;
    par.a = {0, 1};
    par.b = {5, 1};
    startFront = true;
    // Zero could also mean a meeting at the start, so nonParallel has to be checked. The last flag
    // may be null.
    EXPECT_EQ(par.Intersect(line, &nonParallel, nullptr, Eps), 0.0);
    EXPECT_FALSE(nonParallel);
}

TEST(WalkGeometry, PolygonMeasures) {
    ge_WalkPolygon sq = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_DOUBLE_EQ(ge_WalkPolygon_SignedArea(sq), 1.0);
    ge_Point2d c;
    double area = 0;
    ge_WalkPolygon_Centroid(&c, sq, &area);
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    EXPECT_DOUBLE_EQ(area, 1.0);
    EXPECT_EQ(ge_WalkPolygon_IsCounterClockwise(sq, Eps), 1);
    EXPECT_EQ(ge_WalkPolygon_IsClockwise(sq, Eps), 0);
    EXPECT_EQ(ge_WalkPolygon_IsConvex(sq, Eps), 1);
    EXPECT_FALSE(ge_WalkPolygon_IsConcave(sq, Eps));

    ge_WalkPolygon rev(sq.rbegin(), sq.rend());
    EXPECT_DOUBLE_EQ(ge_WalkPolygon_SignedArea(rev), -1.0);
    EXPECT_EQ(ge_WalkPolygon_IsClockwise(rev, Eps), 1);
    EXPECT_EQ(ge_WalkPolygon_IsConvex(rev, Eps), 1);

    // The corner at (5,5) turns the other way from the rest, which makes the shape concave.
    ge_WalkPolygon ell = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    EXPECT_EQ(ge_WalkPolygon_IsConvex(ell, Eps), 0);
    EXPECT_TRUE(ge_WalkPolygon_IsConcave(ell, Eps));

    ge_WalkPolygon two = {{0, 0}, {1, 1}};
    // Starts at (9,9) to show that a polygon without area resets the centroid to zero. It is
    // neither convex nor concave.
    c = {9, 9};
    ge_WalkPolygon_Centroid(&c, two, &area);
    EXPECT_EQ(ge_WalkPolygon_SignedArea(two), 0.0);
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.y, 0.0);
    EXPECT_EQ(ge_WalkPolygon_IsConvex(two, Eps), 0);
    EXPECT_FALSE(ge_WalkPolygon_IsConcave(two, Eps));
}

} // namespace
