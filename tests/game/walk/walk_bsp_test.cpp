/*
 * Exercises the splitting tree and the region mesh that a ge_Bsp makes of a walk scene. Small
 * tests fix the mesh's merging rules and the answers to point, segment and region queries, with
 * expected values worked out by hand for a square and an L-shaped room. The last tests sweep a
 * grid over several scenes and compare the tree with a separate ray count on the scene itself.
 * Build must succeed before a query means anything, since queries walk the tree and not the
 * outline. The last hit wall is held outside the ge_Bsp object, so it carries over from one query
 * to the next.
 */
#include "game/walk/walk_bsp.h"

#include "walk_shapes.h"

#include <gtest/gtest.h>

namespace {

using namespace walktest;
constexpr double Eps = GE_WALK_EPS;

TEST(WalkBspMesh, PointsMergeWithinTolerance) {
    ge_BspMesh m;
    EXPECT_EQ(m.AddPoint({1, 1}), 0);
    // The tolerance applies to each axis by itself: both differ by 0.0009 and merge, although the
    // straight distance is about 0.00127. The 0.0011 below, on one axis alone, is enough for a new
    // point.
    EXPECT_EQ(m.AddPoint({1.0009, 1.0009}), 0);
    EXPECT_EQ(m.AddPoint({1.0011, 1}), 1);
    EXPECT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.FindPoint({5, 5}), -1);
}

TEST(WalkBspMesh, EdgesAreDirected) {
    ge_BspMesh m;
    EXPECT_EQ(m.AddEdge({0, 1, 0, -1}), 0);
    // Edges are matched by their two point indices in order. The regions 7, 7 are ignored, and the
    // index of the edge already there comes back.
    EXPECT_EQ(m.AddEdge({0, 1, 7, 7}), 0);
    EXPECT_EQ(m.edges[0].firstRegion, 0); // the existing edge is left unchanged
    EXPECT_EQ(m.AddEdge({1, 0, 0, -1}), 1);
}

TEST(WalkBspMesh, GetPolygonPointsRejectsBadIndices) {
    ge_Bsp bsp;
    ASSERT_EQ(bsp.Build(SquareRoom()), 0);
    // Filled beforehand, so that the empty list after the failed call shows that output is cleared
    // on errors too.
    ge_PointList list = {{1, 1}};
    EXPECT_EQ(bsp.mesh.GetPolygonPoints(-1, &list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(bsp.mesh.GetPolygonPoints((int)bsp.mesh.regions.size(), &list), 1);
    // The edges still name region 0, so an id of 5 disagrees with them. That has its own result,
    // 2, apart from the 1 for an index out of range.
    bsp.mesh.regions[0].id = 5;
    EXPECT_EQ(bsp.mesh.GetPolygonPoints(0, &list), 2);
}

TEST(WalkBsp, ConvexRoomIsOneRegionOfWalls) {
    ge_Bsp bsp;
    ASSERT_EQ(bsp.Build(SquareRoom()), 0);
    ASSERT_EQ(bsp.mesh.regions.size(), 1u);
    EXPECT_EQ(bsp.mesh.edges.size(), 4u);
    for (const ge_BspEdge &e : bsp.mesh.edges) {
        EXPECT_EQ(e.firstRegion, 0);
        EXPECT_EQ(e.secondRegion, -1);
    }
    // A chain of back children, no front children.
    int depth = 0;
    // Each wall becomes a splitter with the rest of the room behind it, so four walls give four
    // nodes in a row.
    for (const ge_BspNode *n = bsp.root.get(); n; n = n->back.get(), ++depth) {
        EXPECT_FALSE(n->front);
    }
    EXPECT_EQ(depth, 4);
    ge_PointList corners;
    ASSERT_EQ(bsp.mesh.GetPolygonPoints(0, &corners), 0);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_EQ(ge_WalkPolygon_IsCounterClockwise(corners, Eps), 1);
}

TEST(WalkBsp, SquareRoomQueries) {
    ge_Bsp bsp;
    ASSERT_EQ(bsp.Build(SquareRoom()), 0);
    EXPECT_EQ(bsp.LocatePoint({5, 5}, Eps), GE_PLACE_INSIDE);
    EXPECT_EQ(bsp.LocatePoint({15, 5}, Eps), GE_PLACE_OUTSIDE);
    EXPECT_EQ(bsp.LocatePoint({-1, -1}, Eps), GE_PLACE_OUTSIDE);
    EXPECT_EQ(bsp.LocatePoint({10, 5}, Eps), GE_PLACE_BOUNDARY);
    EXPECT_EQ(bsp.LocatePoint({0, 0}, Eps), GE_PLACE_BOUNDARY);
    EXPECT_EQ(bsp.LocatePoint({10, 10}, Eps), GE_PLACE_BOUNDARY);

    EXPECT_EQ(bsp.TestSegment(ge_Line2d({1, 1}, {9, 8}), Eps), GE_SEGMENT_INSIDE);
    EXPECT_EQ(bsp.TestSegment(ge_Line2d({0, 2}, {0, 8}), Eps), GE_SEGMENT_ALONG);
    EXPECT_EQ(bsp.TestSegment(ge_Line2d({12, 2}, {15, 8}), Eps), GE_SEGMENT_OUTSIDE);

    // The hit segment is shared state and has to be cleared first, or a hit from an earlier query
    // would be read below.
    ge_Bsp_SetHitSegment(0, 0, 0, 0);
    EXPECT_EQ(bsp.TestSegment(ge_Line2d({5, 5}, {15, 5}), Eps), GE_SEGMENT_CROSSES);
    ge_Line2d hit;
    ge_Bsp_GetLastHit(&hit);
    // The crossed wall is x = 10.
    EXPECT_EQ(hit.a.x, 10.0);
    EXPECT_EQ(hit.b.x, 10.0);
    // A computed normal for this wall would be 1000 long in x. Zero shows that the hit hands over
    // end points without a normal.
    EXPECT_EQ(hit.n.x, 0.0);

    // Without clearing, the earlier hit stays.
    EXPECT_EQ(bsp.TestSegment(ge_Line2d({5, 5}, {5, -5}), Eps), GE_SEGMENT_CROSSES);
    ge_Bsp_GetLastHit(&hit);
    // The second segment crosses the wall y = 0, which starts at x = 0, so a value of 10 can come
    // from the first hit alone.
    EXPECT_EQ(hit.a.x, 10.0);

    EXPECT_EQ(bsp.LocateRegion({5, 5}, Eps), 0);
    EXPECT_EQ(bsp.LocateRegion({-5, 5}, Eps), -1);
    EXPECT_EQ(bsp.LocateRegion({0, 5}, Eps), 0); // on a splitter: its back side
}

TEST(WalkBsp, WithoutTreeEverythingIsOutside) {
    ge_Bsp bsp;
    // The scene is set directly and Build is skipped, so there is an outline but no root to walk.
    bsp.scene = SquareRoom();
    EXPECT_EQ(bsp.LocatePoint({5, 5}, Eps), GE_PLACE_OUTSIDE);
    EXPECT_EQ(bsp.TestSegment(ge_Line2d({1, 1}, {2, 2}), Eps), GE_SEGMENT_OUTSIDE);
    EXPECT_EQ(bsp.LocateRegion({5, 5}, Eps), -1);
}

TEST(WalkBsp, ConcaveRoomHasOpenings) {
    ge_Bsp bsp;
    ASSERT_EQ(bsp.Build(LRoom()), 0);
    EXPECT_GE(bsp.mesh.regions.size(), 2u);
    int openings = 0;
    for (const ge_BspEdge &e : bsp.mesh.edges)
        if (e.secondRegion != -1) {
            // A second region marks an opening between two convex pieces; a wall has -1 there.
            ++openings;
            EXPECT_NE(e.firstRegion, e.secondRegion);
        }
    EXPECT_GE(openings, 1);
}

TEST(WalkBsp, OnePointOutlineBuildsNothing) {
    ge_Bsp bsp;
    ge_WalkScene s;
    s.outline = {{1, 1}};
    // A failed build leaves the whole object empty: the rejected scene is not kept either.
    EXPECT_EQ(bsp.Build(s), 1);
    EXPECT_FALSE(bsp.root);
    EXPECT_TRUE(bsp.mesh.points.empty());
    EXPECT_TRUE(bsp.scene.IsEmpty());
}

TEST(WalkBsp, RepeatedPointsAreDroppedBeforeBuilding) {
    ge_WalkScene s = SquareRoom();
    // Doubles (10,0) next to itself, and the following line repeats the first point at the end.
    // The six points must shrink to four, as both kinds of repeat would make a wall of no length.
    s.outline.insert(s.outline.begin() + 1, s.outline[1]);
    s.outline.push_back(s.outline[0]);
    ge_Bsp bsp;
    ASSERT_EQ(bsp.Build(s), 0);
    EXPECT_EQ(bsp.scene.outline.size(), 4u);
    EXPECT_EQ(bsp.mesh.regions.size(), 1u);
}

TEST(WalkBsp, SceneAssignToItselfKeepsIt) {
    ge_WalkScene s = RoomWithHoles();
    // Source and target are the same object, so clearing the target before copying would lose the
    // outline and both obstacles.
    s.Assign(s);
    EXPECT_EQ(s.outline.size(), 4u);
    EXPECT_EQ(s.obstacles.size(), 2u);
}

TEST(WalkBsp, CopyIsDeep) {
    ge_Bsp a;
    ASSERT_EQ(a.Build(LRoom()), 0);
    ge_Bsp b(a);
    // Freeing the source first means that any node still shared with it would break the queries
    // below.
    a.Free();
    EXPECT_EQ(b.LocatePoint({2, 8}, Eps), GE_PLACE_INSIDE);
    EXPECT_EQ(b.LocatePoint({8, 8}, Eps), GE_PLACE_OUTSIDE);
    // Parent pointers have to be set anew in the copy; copied as they were, they would point into
    // the freed tree.
    EXPECT_EQ(b.root->parent, nullptr);
    if (b.root->back) {
        EXPECT_EQ(b.root->back->parent, b.root.get());
    }
}

// Checks a built BSP against the scene on a grid: points are located as the even-odd rule says,
// each inside point lies in a convex region whose corners enclose it, and regions close.
void CheckAgainstScene(const ge_WalkScene &scene, double x0, double y0, double x1, double y1) {
    ge_Bsp bsp;
    ASSERT_EQ(bsp.Build(scene), 0);
    for (size_t r = 0; r < bsp.mesh.regions.size(); ++r) {
        ge_PointList corners;
        ASSERT_EQ(bsp.mesh.GetPolygonPoints((int)r, &corners), 0);
        EXPECT_GE(corners.size(), 3u) << "region " << r;
        EXPECT_EQ(ge_WalkPolygon_IsConvex(corners, Eps), 1) << "region " << r;
        EXPECT_EQ(ge_WalkPolygon_IsCounterClockwise(corners, Eps), 1) << "region " << r;
        // Consecutive edges share their corner points.
        const ge_BspPolygon &poly = bsp.mesh.regions[r];
        for (size_t k = 0; k < poly.edges.size(); ++k) {
            const ge_BspEdge &e = bsp.mesh.edges[poly.edges[k]];
            const ge_BspEdge &f = bsp.mesh.edges[poly.edges[(k + 1) % poly.edges.size()]];
            // An edge is stored once and runs in the direction of its first region; the second
            // region walks it backwards. For an edge from point 3 to point 7, the first region
            // leaves it at 7 and the second at 3.
            int end = e.firstRegion == (int)r ? e.second : e.first;
            int start = f.firstRegion == (int)r ? f.first : f.second;
            EXPECT_EQ(end, start) << "region " << r << " edge " << k;
        }
    }
    int steps = 37;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            ge_Point2d p{x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * j / steps};
            // Close to a wall the tree may answer boundary while the ray count knows just inside
            // and outside, so such points are not compared.
            if (WallDistance(scene, p) < 0.01)
                continue;
            bool inside = InsideByRays(scene, p);
            ASSERT_EQ(bsp.LocatePoint(p, Eps), inside ? GE_PLACE_INSIDE : GE_PLACE_OUTSIDE)
                << p.x << "," << p.y;
            int r = bsp.LocateRegion(p, Eps);
            if (!inside)
                continue;
            ASSERT_GE(r, 0) << p.x << "," << p.y;
            ge_PointList corners;
            bsp.mesh.GetPolygonPoints(r, &corners);
            for (size_t k = 0; k < corners.size(); ++k) {
                ge_Line2d side(corners[k], corners[(k + 1) % corners.size()]);
                // Corners run counterclockwise, which puts the outside of a side at its front. A
                // point on a side shared by two regions is accepted.
                EXPECT_NE(side.ClassifyPoint(p, Eps), GE_POINT_FRONT)
                    << p.x << "," << p.y << " region " << r;
            }
        }
    }
}

TEST(WalkBsp, BuiltTreesMatchTheScene) {
    // The bounds reach one or two units past each room, so the grid also probes points outside.
    CheckAgainstScene(SquareRoom(), -2, -2, 12, 12);
    CheckAgainstScene(LRoom(), -2, -2, 12, 12);
    CheckAgainstScene(RoomWithHoles(), -1, -1, 21, 13);
    CheckAgainstScene(CombRoom(), -1, -1, 31, 11);
    CheckAgainstScene(StarRoom(12, 10, 4), -11, -11, 11, 11);
}

} // namespace
