// The triangle tree: filling, the split, the box query and the ray-triangle test.

#include "game/vehicle/triangle_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

using Tris = std::vector<ge_CollisionTriangle *>;

// Returning 1 keeps the query going; a callback that returns 0 ends it. The context must point to
// a Tris, since the cast has no check.
int32_t Collect(ge_CollisionTriangle *t, void *context) {
    static_cast<Tris *>(context)->push_back(t);
    return 1;
}

// The vector holds the tree's own pointers in the order the traversal meets them, so callers can
// compare triangles by identity and also check the order.
Tris QueryAll(const ge_TriangleTree &tree, const ge_Aabb &box) {
    Tris out;
    tree.Query(box, Collect, &out);
    return out;
}

ge_Aabb Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    ge_Aabb b;
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    b.Set(lo, hi);
    return b;
}

// A flat triangle in y = 0 with its corner at (x, 0, z).
ge_CollisionTriangle *AddAt(ge_TriangleTree &tree, float x, float z, float size = 1.0f) {
    // The legs run along +x and +z from the right-angled corner: AddAt(tree, 10, 0) covers x 10 to
    // 11 and z 0 to 1, with no height at all.
    const float a[3] = {x, 0, z}, b[3] = {x + size, 0, z}, c[3] = {x, 0, z + size};
    return tree.AddTriangle(a, b, c, nullptr);
}

// Counts the leaves by recursion and checks the shape of a built tree on the way: a leaf holds
// exactly one triangle, an inner node holds none and both its children point back to it. The
// caller sets *maxDepth to 0 first, as it is only ever raised here; the root counts as depth 0.
int Leaves(const ge_TriangleTreeNode *n, int depth, int *maxDepth) {
    if (!n)
        return 0;
    *maxDepth = std::max(*maxDepth, depth);
    if (!n->childA && !n->childB) {
        EXPECT_NE(n->triangles, nullptr);
        // EXPECT does not stop the function, so the null case must be handled again before next is
        // read.
        EXPECT_EQ(n->triangles ? n->triangles->next : nullptr, nullptr);
        return 1;
    }
    EXPECT_EQ(n->triangles, nullptr);
    EXPECT_EQ(n->childA->parent, n);
    EXPECT_EQ(n->childB->parent, n);
    return Leaves(n->childA, depth + 1, maxDepth) + Leaves(n->childB, depth + 1, maxDepth);
}

TEST(TriangleTree, EmptyTreeAnswersNothing) {
    ge_TriangleTree tree;
    tree.Build();
    const ge_TriangleTreeNode *root = tree.Root();
    for (int k = 0; k < 3; ++k) {
        // The empty bounds are inverted, min above max, so that the first point added would
        // replace both.
        EXPECT_EQ(root->bounds.min[k], 99999.0f);
        EXPECT_EQ(root->bounds.max[k], -99999.0f);
    }
    // By the strict comparison used in the random query test, this box overlaps even the inverted
    // bounds (-1e9 < -99999 and 1e9 > 99999). An empty answer therefore has to come from there
    // being no triangles.
    EXPECT_TRUE(QueryAll(tree, Box(-1e9f, -1e9f, -1e9f, 1e9f, 1e9f, 1e9f)).empty());
}

TEST(TriangleTree, AddCollisionMeshReversesTheCornersAndKeepsTheSurface) {
    ge_CollisionMesh mesh;
    // Three floats a vertex, the corners of a unit square in y = 0: 0 at (0, 0, 0), 1 at (1, 0,
    // 0), 2 at (0, 0, 1) and 3 at (1, 0, 1).
    mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    ge_SurfaceType grass;
    mesh.faces = {{{0, 1, 2}, &grass}, {{1, 3, 2}, nullptr}};
    ge_TriangleTree tree;
    // Build is not called here, so both triangles still hang in the root's own list and can be
    // read from it directly.
    tree.AddCollisionMesh(mesh);
    // Pushed on the front: the last face first.
    const ge_CollisionTriangle *first = tree.Root()->triangles;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    const ge_CollisionTriangle *face0 = first->next;
    EXPECT_EQ(face0->surface, &grass);
    EXPECT_EQ(face0->userWord, -1);
    EXPECT_EQ(face0->V(0)[2], 1.0f); // vertex 2
    EXPECT_EQ(face0->V(1)[0], 1.0f); // vertex 1
    EXPECT_EQ(face0->V(2)[0], 0.0f); // vertex 0
    EXPECT_EQ(first->surface, nullptr);
    // The plain form keeps the face's order and no surface.
    ge_TriangleTree plain;
    EXPECT_EQ(plain.AddMesh(mesh), 2);
    EXPECT_EQ(plain.Root()->triangles->next->V(1)[0], 1.0f);
    EXPECT_EQ(plain.Root()->triangles->next->surface, nullptr);
    // The triangles are copies: the mesh may change afterwards.
    mesh.vertices[0] = 50;
    // vertices[0] is the x of vertex 0, which the reversal made corner 2 of this triangle; a
    // shared vertex would now read 50.
    EXPECT_EQ(face0->V(2)[0], 0.0f);
}

TEST(TriangleTree, SplitAxisFollowsTheLongestExtent) {
    // Two triangles whose centroids differ on every axis; the split box's shape decides.
    struct {
        float ex, ey, ez;
        int axis;
    } cases[] = {{2, 1, 1, 0}, {2, 2, 1, 1}, {2, 2, 2, 2}, {1, 2, 2, 2}, {1, 3, 2, 1}};
    // On a tie the later axis wins: (2, 2, 1) splits on y and (2, 2, 2) on z.
    for (const auto &c : cases) {
        ge_TriangleTree tree;
        // One small triangle starts at the origin and the other ends at (ex, ey, ez), so together
        // they span exactly 0 to the extent on every axis.
        const float a0[3] = {0, 0, 0}, a1[3] = {0.1f, 0, 0}, a2[3] = {0, 0.1f, 0.1f};
        const float b0[3] = {c.ex, c.ey, c.ez}, b1[3] = {c.ex - 0.1f, c.ey, c.ez},
                    b2[3] = {c.ex, c.ey - 0.1f, c.ez - 0.1f};
        tree.AddTriangle(a0, a1, a2, nullptr);
        tree.AddTriangle(b0, b1, b2, nullptr);
        tree.Build();
        const ge_TriangleTreeNode *root = tree.Root();
        ASSERT_NE(root->childA, nullptr);
        // The low triangle on the A side, the high one on the B side.
        EXPECT_EQ(root->childA->triangles->V(0)[0], 0.0f) << c.axis;
        EXPECT_EQ(root->childB->triangles->V(0)[0], c.ex) << c.axis;
        const float ext[3] = {c.ex, c.ey, c.ez};
        for (int k = 0; k < 3; ++k) {
            // Only the split axis is cut, at its middle: for (1, 3, 2) the A side's box ends at
            // (1, 1.5, 2).
            const float wantMax = k == c.axis ? ext[k] / 2 : ext[k];
            EXPECT_FLOAT_EQ(root->childA->splitBox.max[k], wantMax) << c.axis << " " << k;
            EXPECT_FLOAT_EQ(root->childA->splitBox.min[k], 0.0f);
        }
    }
}

// Equal centroids fall on the same side of any plane, so a plane would leave one child empty and
// get no further; the list is divided by count instead.
TEST(TriangleTree, EqualCentroidsAreSplitByHalving) {
    ge_TriangleTree tree;
    AddAt(tree, 0, 0);
    AddAt(tree, 0, 0);
    tree.Build();
    const ge_TriangleTreeNode *root = tree.Root();
    ASSERT_NE(root->childA, nullptr);
    ASSERT_NE(root->childA->triangles, nullptr);
    ASSERT_NE(root->childB->triangles, nullptr);
    // Halving gives both children the whole split box again.
    for (int k = 0; k < 3; ++k) {
        // A plane would have lowered A's max or raised B's min on the split axis, so these two
        // comparisons are enough to tell halving from a cut.
        EXPECT_EQ(root->childA->splitBox.max[k], root->splitBox.max[k]);
        EXPECT_EQ(root->childB->splitBox.min[k], root->splitBox.min[k]);
    }
}

TEST(TriangleTree, ManyIdenticalTrianglesMakeOneLeafEachAndAShallowTree) {
    ge_TriangleTree tree;
    for (int i = 0; i < 20000; ++i)
        AddAt(tree, 3, 4);
    tree.Build();
    int depth = 0;
    EXPECT_EQ(Leaves(tree.Root(), 0, &depth), 20000);
    // Halving 20000 needs 15 levels, as 2^14 is 16384 and 2^15 is 32768; the limit leaves one to
    // spare. Peeling off one triangle at a time would go thousands deep.
    EXPECT_LE(depth, 16);
    EXPECT_EQ(QueryAll(tree, Box(3.5f, -1, 4.1f, 3.6f, 1, 4.2f)).size(), 20000u);
}

TEST(TriangleTree, LeavesKeepTheOrderOfTheSplitLists) {
    // Cars take the later of two equally near triangles, so the order a query meets them is
    // part of the result: equal centroids (halved lists) among spread ones, in two rows.
    const float xs[] = {0, 0, 0, 5, 1, 9, 9, 3, 3, 3, 7, 2, 2};
    // Each triangle gets its own surface as a tag: the pointer's offset in this array gives back
    // the index at which the triangle was added.
    ge_SurfaceType surfaces[std::size(xs)];
    ge_TriangleTree tree;
    for (size_t i = 0; i < std::size(xs); ++i) {
        // Even indices lie in the row at z = 0, odd ones in the row at z = 1, so 0 and 2 are
        // identical while 1 has the same x in the other row.
        const float a[3] = {xs[i], 0, float(i % 2)}, b[3] = {xs[i] + 1, 0, float(i % 2)},
                    c[3] = {xs[i], 0, float(i % 2) + 1};
        tree.AddTriangle(a, b, c, &surfaces[i]);
    }
    tree.Build();
    std::vector<int> order;
    for (ge_CollisionTriangle *t : QueryAll(tree, Box(-1, -1, -1, 20, 1, 20)))
        order.push_back(int(t->surface - surfaces));
    // The low half in x comes first: nine triangles with x up to 3, then 3, 10, 6 and 5 with x
    // from 5 to 9. Between identical ones, such as 7 and 9, only the list order decides, so a
    // change in how lists are split or pushed shows up here.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 4, 12, 11, 8, 7, 9, 3, 10, 6, 5}));
    int depth = 0;
    EXPECT_EQ(Leaves(tree.Root(), 0, &depth), int(std::size(xs)));
}

TEST(TriangleTree, QueryFindsExactlyTheOverlappingTriangles) {
    // The fixed seed gives the same triangles and boxes on each run with the same standard
    // library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-50, 50), size(0.1f, 3);
    ge_TriangleTree tree;
    std::vector<ge_CollisionTriangle *> all;
    for (int i = 0; i < 2000; ++i) {
        const float x = pos(rng), y = pos(rng) * 0.1f, z = pos(rng), s = size(rng);
        const float a[3] = {x, y, z}, b[3] = {x + s, y + s * 0.3f, z}, c[3] = {x, y - s, z + s};
        tree.AddTriangle(a, b, c, nullptr);
    }
    tree.Build();
    // Every triangle, as the tree hands them out.
    all = QueryAll(tree, Box(-1e9f, -1e9f, -1e9f, 1e9f, 1e9f, 1e9f));
    ASSERT_EQ(all.size(), 2000u);
    int depth = 0;
    EXPECT_EQ(Leaves(tree.Root(), 0, &depth), 2000);
    for (int q = 0; q < 50; ++q) {
        const float x = pos(rng), z = pos(rng), w = size(rng) * 3;
        const ge_Aabb box = Box(x, -2, z, x + w, 2, z + w);
        std::set<ge_CollisionTriangle *> want;
        for (ge_CollisionTriangle *t : all) {
            // Starts inverted, so the first corner sets both ends.
            float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], t->V(i)[k]);
                    hi[k] = std::max(hi[k], t->V(i)[k]);
                }
            bool overlap = true;
            // Both comparisons are strict, the same rule the touching test below pins down; with
            // <= a shared face would count as overlap.
            for (int k = 0; k < 3; ++k)
                overlap = overlap && box.min[k] < hi[k] && box.max[k] > lo[k];
            if (overlap)
                want.insert(t);
        }
        const Tris got = QueryAll(tree, box);
        // The sets compare membership only and would hide a triangle reported twice, which the
        // size check then catches.
        EXPECT_EQ(std::set<ge_CollisionTriangle *>(got.begin(), got.end()), want);
        EXPECT_EQ(got.size(), want.size()); // each once
    }
}

TEST(TriangleTree, TouchingBoxesDoNotOverlapAndACallbackCanStop) {
    ge_TriangleTree tree;
    AddAt(tree, 0, 0);
    AddAt(tree, 10, 0);
    AddAt(tree, 20, 0);
    tree.Build();
    // Its max x equals the first triangle's min x: touching only.
    EXPECT_TRUE(QueryAll(tree, Box(-1, -1, 0, 0, 1, 1)).empty());
    EXPECT_TRUE(QueryAll(tree, Box(1, -1, 0, 2, 1, 1)).empty());
    // Reaching 0.01 past the shared face is enough, and only the first triangle is near.
    EXPECT_EQ(QueryAll(tree, Box(-1, -1, 0, 0.01f, 1, 1)).size(), 1u);
    // A flat triangle in y = 0 has no height: a box must straddle 0.
    EXPECT_TRUE(QueryAll(tree, Box(-1, 0, 0, 30, 1, 1)).empty());

    int calls = 0;
    auto stop = [](ge_CollisionTriangle *, void *c) -> int32_t {
        ++*static_cast<int *>(c);
        return 0;
    };
    // All three triangles overlap this box, so a single call shows that the callback's 0 ended the
    // walk; Query passes that 0 on to its caller.
    EXPECT_EQ(tree.Query(Box(-1, -1, -1, 30, 1, 2), stop, &calls), 0);
    EXPECT_EQ(calls, 1);
    // A null callback is allowed: the query returns 1 although triangles overlap.
    EXPECT_EQ(tree.Query(Box(-1, -1, -1, 30, 1, 2), nullptr, nullptr), 1);
}

TEST(RayTriangle, Table) {
    const float p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0}, p3[3] = {0, 0, 1};
    const float down[3] = {0, -1, 0};
    struct {
        const char *what;
        float o[3];
        float d[3];
        int32_t hit;
        float t;
    } cases[] = {
        {"inside", {0.25f, 1, 0.25f}, {0, -1, 0}, 1, 1},
        {"on the edge u = 0", {0, 2, 0.5f}, {0, -1, 0}, 1, 2},
        {"on the edge v = 0", {0.5f, 2, 0}, {0, -1, 0}, 1, 2},
        {"on the edge u + v = 1", {0.5f, 2, 0.5f}, {0, -1, 0}, 1, 2},
        {"outside", {0.6f, 2, 0.6f}, {0, -1, 0}, 0, 0},
        {"parallel", {0.2f, 0, -1}, {0, 0, 1}, 0, 0},
        {"nearly parallel", {0.2f, 0.001f, -1}, {0, -0.000001f, 1}, 0, 0},
        {"behind the origin: t < 0", {0.25f, -1, 0.25f}, {0, -1, 0}, 1, -1},
        {"from below, no culling", {0.25f, -1, 0.25f}, {0, 2, 0}, 1, 0.5f},
    };
    for (const auto &c : cases) {
        float t = 99, u = 99, v = 99;
        // The direction need not be of unit length and t is measured in multiples of it: with d =
        // (0, 2, 0) a plane 1 away gives t = 0.5. A triangle behind the origin still counts as a
        // hit, with t = -1 in the table, so a caller that wants only what lies ahead must test the
        // sign of t itself.
        const int32_t hit = ge_RayTriangleIntersect(c.o, c.d, p1, p2, p3, &t, &u, &v);
        EXPECT_EQ(hit, c.hit) << c.what;
        // A miss has no meaningful t, so it is compared only after a hit.
        if (hit) {
            EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
        }
    }
    // A degenerate triangle (two equal corners) has det 0: never hit.
    float t, u, v;
    const float o[3] = {0.25f, 1, 0.25f};
    EXPECT_EQ(ge_RayTriangleIntersect(o, down, p1, p2, p2, &t, &u, &v), 0);
}

TEST(WheelContact, DefaultContactHasTheDefaultSurface) {
    // The call fills a global in place. The contact's surface is a pointer to g_defaultSurfaceType
    // and not a copy, so a later change to that surface is seen through the contact too.
    ge_MakeDefaultWheelContact();
    EXPECT_EQ(g_defaultWheelContact.surface, &g_defaultSurfaceType);
    EXPECT_EQ(g_defaultWheelContact.lastTriangle, nullptr);
    EXPECT_EQ(g_defaultWheelContact.marks[0], -1);
    EXPECT_EQ(g_defaultWheelContact.marks[2], -1);
    EXPECT_EQ(g_defaultWheelContact.hitPoint[1], 0.0f);
    EXPECT_EQ(g_defaultSurfaceType.grip, 1.0f);
    EXPECT_EQ(g_defaultSurfaceType.rolling, 1.0f);
    EXPECT_EQ(g_defaultSurfaceType.reserved[0], 0);
}

} // namespace
