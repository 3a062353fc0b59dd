/*
 * Tests the search for walking paths over the graph built on a walk area. Random pairs of points
 * are checked against a separate Dijkstra search over the same links, and fixed scenes pin down
 * single turns, goals outside the area, missing graphs and smoothing. BuildBsp and then BuildGraph
 * must run before FindPath. The node list ends with two spare nodes, which the tests leave out
 * where they count real ones. FindPath has two ways to fail: null when there is no graph, and an
 * empty list when there is a graph but no path.
 */
#include "game/walk/walk_path.h"

#include "walk_shapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <queue>

namespace {

using namespace walktest;
constexpr double Eps = GE_WALK_EPS;

ge_PathGraph Built(const ge_WalkScene &scene) {
    ge_PathGraph g;
    EXPECT_EQ(g.BuildBsp(scene), 0);
    EXPECT_EQ(g.BuildGraph(), 0);
    return g;
}

double PathLength(const ge_PointList &path) {
    double len = 0;
    // Starting at 1 gives a list of no points or one point a length of 0.
    for (size_t i = 1; i < path.size(); ++i)
        len += ge_Point2d_Distance(path[i - 1], path[i]);
    return len;
}

// Dijkstra over the graph's links, with the start and goal joined to every node they see.
double ReferenceLength(const ge_PathGraph &g, const ge_Point2d &from, const ge_Point2d &to) {
    // Leaves out the two spare nodes. Start and goal take the indices n and n + 1 instead, so the
    // graph itself is not touched; it must have been built, or n would be negative.
    int n = (int)g.nodes.size() - 2;
    int s = n, t = n + 1;
    auto pos = [&](int k) -> ge_Point2d {
        return k == s ? from : (k == t ? to : ge_Point2d{g.nodes[k].x, g.nodes[k].y});
    };
    std::vector<std::vector<std::pair<int, double>>> adj(n + 2);
    for (int k = 0; k < n; ++k)
        for (const ge_PathLink &l : g.nodes[k].links)
            adj[k].push_back({l.target, l.cost});
    for (int k = 0; k < n; ++k) {
        // The start gets outgoing links and the goal incoming ones, which is enough for one
        // search. They are not joined to each other, so the result fits pairs whose direct line is
        // blocked.
        if (!g.IsBlocked(ge_Line2d(from, pos(k))))
            adj[s].push_back({k, ge_Point2d_Distance(from, pos(k))});
        if (!g.IsBlocked(ge_Line2d(to, pos(k))))
            adj[k].push_back({t, ge_Point2d_Distance(to, pos(k))});
    }
    std::vector<double> dist(n + 2, 1e300);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    dist[s] = 0;
    open.push({0, s});
    while (!open.empty()) {
        auto [d, k] = open.top();
        // Entries are never updated in the queue. A node that got shorter is pushed again, and its
        // older, longer entry is skipped here.
        open.pop();
        if (d > dist[k])
            continue;
        for (auto [j, c] : adj[k])
            if (d + c < dist[j]) {
                dist[j] = d + c;
                open.push({dist[j], j});
            }
    }
    // Stays at 1e300 if the goal was not reached.
    return dist[t];
}

// A fixed start value makes runs repeat the same points. The state wraps at 32 bits, and 15 of its
// bits divided by 32767 give a number from 0 to 1, both included.
struct Rng {
    uint32_t state = 123456;
    double Next() {
        state = state * 214013u + 2531011u;
        return ((state >> 16) & 0x7FFF) / 32767.0;
    }
};

// Random pairs of inside points: each path is the shortest through the graph and each of its
// legs stays inside the walk area.
void CheckRandomPaths(const ge_WalkScene &scene, double x0, double y0, double x1, double y1) {
    ge_PathGraph g = Built(scene);
    Rng rng;
    int searched = 0;
    for (int q = 0; q < 60; ++q) {
        ge_Point2d a, b;
        // Draws again until the point is strictly inside; points on a wall are rejected too.
        do {
            a = {x0 + (x1 - x0) * rng.Next(), y0 + (y1 - y0) * rng.Next()};
        } while (g.LocatePoint(a, Eps) != GE_PLACE_INSIDE);
        do {
            b = {x0 + (x1 - x0) * rng.Next(), y0 + (y1 - y0) * rng.Next()};
        } while (g.LocatePoint(b, Eps) != GE_PLACE_INSIDE);
        auto path = g.FindPath(a, b);
        ASSERT_TRUE(path);
        // The start is inside, so an empty list would be a failure even where no turn is needed.
        ASSERT_GE(path->size(), 2u) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
        EXPECT_EQ(path->front().x, a.x);
        EXPECT_EQ(path->back().y, b.y);
        for (size_t i = 1; i < path->size(); ++i)
            EXPECT_EQ(g.IsBlocked(ge_Line2d((*path)[i - 1], (*path)[i])), 0)
                << "leg " << i << " of " << a.x << "," << a.y << " -> " << b.x << "," << b.y;
        // Two points are the straight line. With more, lengths are compared rather than points,
        // since different routes may be equally short.
        if (path->size() > 2) {
            ++searched;
            EXPECT_NEAR(PathLength(*path), ReferenceLength(g, a, b), 1e-6)
                << a.x << "," << a.y << " -> " << b.x << "," << b.y;
        }
    }
    // In a room with an inner corner or an obstacle, some pair must have needed a turn, or the
    // length check above would never have run.
    if (!ge_WalkPolygon_IsConvex(scene.outline, Eps) || !scene.obstacles.empty()) {
        EXPECT_GT(searched, 0);
    }
}

TEST(WalkPath, PathsAreShortestAndStayInside) {
    CheckRandomPaths(SquareRoom(), 0, 0, 10, 10);
    CheckRandomPaths(LRoom(), 0, 0, 10, 10);
    CheckRandomPaths(RoomWithHoles(), 0, 0, 20, 12);
    CheckRandomPaths(CombRoom(), 0, 0, 30, 10);
    CheckRandomPaths(StarRoom(9, 10, 3), -10, -10, 10, 10);
}

TEST(WalkPath, ConvexRoomGraph) {
    ge_PathGraph g = Built(SquareRoom());
    int count = 0;
    ASSERT_NE(g.GetNodes(&count), nullptr);
    // The count leaves out the spare nodes: four corners here, against six entries in the list.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(g.nodes.size(), 6u);
    for (int i = 0; i < count; ++i) {
        // Each corner sees the other three, along the walls as well as across. Targets must rise,
        // which also rules out duplicates.
        ASSERT_EQ(g.nodes[i].links.size(), 3u);
        int prev = -1;
        for (const ge_PathLink &l : g.nodes[i].links) {
            EXPECT_GT(l.target, prev);
            EXPECT_NE(l.target, i);
            prev = l.target;
        }
    }
    ASSERT_EQ(g.supports.size(), 1u);
    EXPECT_EQ(g.supports[0].nodes.size(), 4u);
    // The single region sees all four corners fully, so none is left to be listed as partly seen.
    EXPECT_TRUE(g.supports[0].pairs.empty());
    // A second build is refused with 1 and leaves the nodes alone, instead of adding them again.
    EXPECT_EQ(g.BuildGraph(), 1);
    EXPECT_EQ(g.nodes.size(), 6u);
}

TEST(WalkPath, HiddenNodesArePartlySeen) {
    ge_PathGraph g = Built(RoomWithHoles());
    int pairs = 0;
    for (const ge_SupportRecord &r : g.supports) {
        for (size_t i = 0; i < r.pairs.size(); ++i) {
            // The fraction lies strictly between 0 and 1: a fully seen node belongs in r.nodes,
            // and an unseen one in neither list. Pairs are sorted from most to least seen.
            EXPECT_GT(r.pairs[i].fraction, 0.0);
            EXPECT_LT(r.pairs[i].fraction, 1.0);
            if (i > 0) {
                EXPECT_GE(r.pairs[i - 1].fraction, r.pairs[i].fraction);
            }
            for (int32_t k : r.nodes) {
                EXPECT_NE(k, r.pairs[i].node);
            }
        }
        pairs += (int)r.pairs.size();
    }
    EXPECT_GT(pairs, 0);
}

TEST(WalkPath, StraightWhenNothingIsInTheWay) {
    ge_PathGraph g = Built(LRoom());
    auto path = g.FindPath({1, 1}, {9, 4});
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 2u);
    // Along a wall is not blocked either.
    path = g.FindPath({0, 1}, {0, 9});
    ASSERT_EQ(path->size(), 2u);
}

TEST(WalkPath, AroundOneCorner) {
    ge_PathGraph g = Built(LRoom());
    auto path = g.FindPath({9, 2}, {2, 9});
    ASSERT_TRUE(path);
    // The direct line keeps x + y = 11, while the inner corner (5,5) has 10, so the line passes
    // just outside it. One turn at that corner is enough.
    ASSERT_EQ(path->size(), 3u);
    EXPECT_NEAR((*path)[1].x, 5.0, 1e-9);
    EXPECT_NEAR((*path)[1].y, 5.0, 1e-9);
}

TEST(WalkPath, StartOutsideGivesEmptyList) {
    ge_PathGraph g = Built(LRoom());
    auto path = g.FindPath({8, 8}, {1, 1});
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->empty());
}

TEST(WalkPath, GoalOutsideIsPulledBackToTheLastWall) {
    ge_PathGraph g = Built(LRoom());
    // From the lower arm straight up: crosses y = 5 (x in 5..10) and leaves the outline there.
    auto path = g.FindPath({8, 2}, {8, 20});
    ASSERT_TRUE(path);
    ASSERT_FALSE(path->empty());
    EXPECT_NEAR(path->back().x, 8.0, 1e-9);
    EXPECT_NEAR(path->back().y, 5.0, 1e-9);
}

TEST(WalkPath, GoalOutsideBeyondACorner) {
    ge_PathGraph g = Built(LRoom());
    // The straight line leaves the upper arm, comes back over y = 5 and leaves for good at x = 10.
    auto path = g.FindPath({2, 9}, {14, 1});
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 3u);
    EXPECT_NEAR((*path)[1].x, 5.0, 1e-9);
    EXPECT_NEAR((*path)[1].y, 5.0, 1e-9);
    EXPECT_NEAR(path->back().x, 10.0, 1e-9);
    // From x = 2 to 10 is 8 of the 12 units across, so y falls by 8 * 8 / 12 to about 3.667. The
    // first wall met, at (5,7), does not end the path.
    EXPECT_NEAR(path->back().y, 9 - 8.0 * 8 / 12, 1e-9);
}

TEST(WalkPath, NoGraphGivesNull) {
    ge_PathGraph g;
    EXPECT_FALSE(g.FindPath({0, 0}, {1, 1}));
    // Starts at 7 to show that the count is written even when null is returned.
    int count = 7;
    EXPECT_EQ(g.GetNodes(&count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(WalkPath, FindPathLeavesLinksAsTheyWere) {
    ge_PathGraph g = Built(CombRoom());
    std::vector<std::vector<std::pair<int, double>>> before;
    // The spare nodes are recorded as well, so a link that the search adds to any node and leaves
    // behind would show up and could mislead the next search.
    for (const ge_PathNode &n : g.nodes) {
        before.emplace_back();
        for (const ge_PathLink &l : n.links)
            before.back().push_back({l.target, l.cost});
    }
    auto path = g.FindPath({4, 8}, {28, 8});
    ASSERT_TRUE(path);
    EXPECT_GT(path->size(), 2u);
    for (size_t k = 0; k < g.nodes.size(); ++k) {
        ASSERT_EQ(g.nodes[k].links.size(), before[k].size()) << k;
        for (size_t i = 0; i < before[k].size(); ++i) {
            EXPECT_EQ(g.nodes[k].links[i].target, before[k][i].first);
        }
    }
}

TEST(WalkPath, UnreachableGoalGivesEmptyList) {
    ge_PathGraph g = Built(CombRoom());
    for (ge_PathNode &n : g.nodes)
        n.links.clear();
    auto path = g.FindPath({4, 8}, {28, 8});
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->empty());
}

TEST(WalkPath, PickOpenPrefersLowerIndexOnTies) {
    ge_PathGraph g = Built(SquareRoom());
    for (ge_PathNode &n : g.nodes) {
        n.closed = 0;
        n.f = 5;
    }
    // With node 0 closed and all costs at 5, the lowest open index, 1, wins. A cost of 4.5 then
    // puts node 3 ahead of it, and -1 says that nothing is open.
    g.nodes[0].closed = 1;
    EXPECT_EQ(g.PickOpen(), 1);
    g.nodes[3].f = 4.5;
    EXPECT_EQ(g.PickOpen(), 3);
    for (ge_PathNode &n : g.nodes)
        n.closed = 1;
    EXPECT_EQ(g.PickOpen(), -1);
}

TEST(WalkPath, SmoothPathDropsSkippablePoints) {
    ge_PathGraph g = Built(LRoom());
    // The list shrinks in place and keeps both ends. From (9,1) the farthest point in sight is
    // (4,4), so the two between go, and (2,9) follows.
    ge_PointList list = {{9, 1}, {9.5, 2}, {9, 3}, {4, 4}, {2, 9}};
    g.SmoothPath(&list);
    // (9,1) cannot see (2,9) past the inner corner but sees (4,4).
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].x, 4.0);
}

TEST(WalkPath, FreeTwice) {
    ge_PathGraph g = Built(RoomWithHoles());
    g.Free();
    // The second call meets an already empty graph and must leave it so.
    g.Free();
    EXPECT_TRUE(g.nodes.empty());
    EXPECT_TRUE(g.supports.empty());
    EXPECT_FALSE(g.root);
}

} // namespace

namespace {

// Degenerate scenes build something and answer queries without faults; whatever path comes
// back still has unblocked legs.
TEST(WalkPath, DegenerateScenesStaySafe) {
    std::vector<ge_WalkScene> scenes;
    ge_WalkScene s;
    // The sides from (0,0) to (10,10) and from (10,0) to (0,10) cross at (5,5).
    s.outline = {{0, 0}, {10, 10}, {10, 0}, {0, 10}}; // bow tie
    scenes.push_back(s);
    s = SquareRoom();
    s.outline = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}; // collinear points
    scenes.push_back(s);
    s = SquareRoom();
    s.obstacles.push_back(Reversed(Square(20, 20, 25, 25))); // outside the outline
    scenes.push_back(s);
    s = SquareRoom();
    s.obstacles.push_back(Reversed(Square(8, 2, 12, 4))); // across a wall
    scenes.push_back(s);
    s = SquareRoom();
    s.obstacles.push_back(Reversed(Square(3, 3, 5, 5)));
    s.obstacles.push_back(Reversed(Square(3, 3, 5, 5))); // twice
    s.obstacles.push_back(Reversed(Square(0, 0, 2, 2))); // touching a corner
    scenes.push_back(s);
    s = SquareRoom();
    // The other obstacles are reversed to run against the outline; this one runs the same way as
    // the outline.
    s.obstacles.push_back(Square(4, 4, 6, 6)); // wrong way round
    scenes.push_back(s);
    s.outline = {{0, 0}, {10, 0}, {10, 0.0005}, {10, 10}, {0, 10}}; // nearly repeated point
    // The scene is reused, so the obstacle from the case before has to go.
    s.obstacles.clear();
    scenes.push_back(s);
    s.outline = {{0, 0}, {10, 0}, {0, 0.0000001}}; // no area
    scenes.push_back(s);
    for (size_t i = 0; i < scenes.size(); ++i) {
        ge_PathGraph g;
        int built = g.BuildBsp(scenes[i]);
        // Either result will do: 1 means that nothing was built. BuildGraph and the queries still
        // run after that, and they must cope with an empty tree.
        EXPECT_TRUE(built == 0 || built == 1) << i;
        g.BuildGraph();
        for (double x = -1; x <= 11; x += 1.7)
            for (double y = -1; y <= 11; y += 2.3) {
                // The goal mirrors the start about (5, 5.25). Starts and goals fall outside the
                // room too, so null and empty lists are accepted.
                auto path = g.FindPath({x, y}, {10 - x, 10.5 - y});
                if (!path)
                    continue;
                for (size_t k = 1; k < path->size(); ++k) {
                    EXPECT_EQ(g.IsBlocked(ge_Line2d((*path)[k - 1], (*path)[k])), 0) << i;
                }
            }
    }
}

} // namespace
