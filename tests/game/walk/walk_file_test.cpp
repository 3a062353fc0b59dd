/*
 * Writes walk graphs as text, reads them back and checks that nothing but rounding has changed. A
 * graph passes through ge_WalkWriter into a string and through ge_WalkReader into another graph,
 * and the two are then compared field by field and by their answers to queries. Hand-written and
 * damaged texts show what the reader skips, what it tolerates and when it throws everything away.
 * Reading reports no result of its own here, so failure is seen from an emptied graph and a logged
 * line. The last test ties the sample data on disk to the present builder and writer.
 */
#include "game/walk/walk_file.h"

#include "base/core/osi_log.h"
#include "game/walk/walk_path.h"
#include "test_util.h"
#include "walk_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace walktest;
constexpr double Eps = GE_WALK_EPS;

std::string WriteGraph(const ge_PathGraph &g) {
    ge_WalkWriter out;
    ge_PathGraph::Write(out, g);
    return out.Str();
}

void ReadGraph(const std::string &text, ge_PathGraph *g) {
    ge_WalkReader in(text.data(), text.size());
    ge_PathGraph::Read(in, *g);
}

// The BSP has to come first, as the graph is built from it. EXPECT is used because ASSERT needs a
// function that returns void.
ge_PathGraph Built(const ge_WalkScene &scene) {
    ge_PathGraph g;
    EXPECT_EQ(g.BuildBsp(scene), 0);
    EXPECT_EQ(g.BuildGraph(), 0);
    return g;
}

TEST(WalkFile, SceneSectionFormat) {
    ge_WalkWriter out;
    ge_WalkScene::Write(out, SquareRoom());
    // After the word poly come the point count and the points; the lone 0 before scene_end is the
    // number of obstacles.
    EXPECT_EQ(out.Str(), "scene\nroom\npoly\n4\n  0 0\n  10 0\n  10 10\n  0 10\n0\nscene_end\n");
}

TEST(WalkFile, DoublesUseSixSignificantDigits) {
    ge_WalkWriter out;
    // Trailing zeros are dropped, and very small or large values switch to an exponent: 1234.5678
    // is cut to 1234.57, while 0.0000123 becomes 1.23e-05.
    out.Double(1234.5678).Text(" ").Double(0.5).Text(" ").Double(3).Text(" ").Double(0.0000123);
    out.Text(" ").Double(-1e7);
    EXPECT_EQ(out.Str(), "1234.57 0.5 3 1.23e-05 -1e+07");
}

void ExpectSameGraph(const ge_PathGraph &a, const ge_PathGraph &b) {
    // The allowed error grows with the value because the text keeps six digits. 1234.5678 comes
    // back as 1234.57, off by 0.0022, where about 0.0124 is allowed.
    auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-5 * (1 + std::fabs(x)); };
    // Sizes are asserted before the loops, since a shorter list in b would otherwise be indexed
    // past its end.
    ASSERT_EQ(a.scene.outline.size(), b.scene.outline.size());
    ASSERT_EQ(a.scene.obstacles.size(), b.scene.obstacles.size());
    ASSERT_EQ(a.mesh.points.size(), b.mesh.points.size());
    for (size_t i = 0; i < a.mesh.points.size(); ++i) {
        EXPECT_TRUE(near(a.mesh.points[i].x, b.mesh.points[i].x));
        EXPECT_TRUE(near(a.mesh.points[i].y, b.mesh.points[i].y));
    }
    ASSERT_EQ(a.mesh.edges.size(), b.mesh.edges.size());
    for (size_t i = 0; i < a.mesh.edges.size(); ++i) {
        EXPECT_EQ(a.mesh.edges[i].first, b.mesh.edges[i].first);
        EXPECT_EQ(a.mesh.edges[i].second, b.mesh.edges[i].second);
        EXPECT_EQ(a.mesh.edges[i].firstRegion, b.mesh.edges[i].firstRegion);
        EXPECT_EQ(a.mesh.edges[i].secondRegion, b.mesh.edges[i].secondRegion);
    }
    ASSERT_EQ(a.mesh.regions.size(), b.mesh.regions.size());
    for (size_t i = 0; i < a.mesh.regions.size(); ++i) {
        EXPECT_EQ(a.mesh.regions[i].id, b.mesh.regions[i].id);
        EXPECT_EQ(a.mesh.regions[i].edges, b.mesh.regions[i].edges);
    }
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    // The two spare nodes at the end are left out. Adding 2 to i, rather than taking 2 from the
    // unsigned size, keeps an empty list from wrapping round to a huge bound.
    for (size_t i = 0; i + 2 < a.nodes.size(); ++i) {
        ASSERT_EQ(a.nodes[i].links.size(), b.nodes[i].links.size());
        for (size_t k = 0; k < a.nodes[i].links.size(); ++k) {
            EXPECT_EQ(a.nodes[i].links[k].target, b.nodes[i].links[k].target);
            EXPECT_TRUE(near(a.nodes[i].links[k].cost, b.nodes[i].links[k].cost));
        }
    }
    ASSERT_EQ(a.supports.size(), b.supports.size());
    for (size_t i = 0; i < a.supports.size(); ++i) {
        EXPECT_EQ(a.supports[i].nodes, b.supports[i].nodes);
        ASSERT_EQ(a.supports[i].pairs.size(), b.supports[i].pairs.size());
    }
}

TEST(WalkFile, WrittenGraphsReadBack) {
    for (const ge_WalkScene &scene : {SquareRoom(), LRoom(), RoomWithHoles(), CombRoom()}) {
        ge_PathGraph built = Built(scene);
        std::string text = WriteGraph(built);
        ge_PathGraph read;
        ReadGraph(text, &read);
        ExpectSameGraph(built, read);
        // Rounding happens once: numbers already cut to six digits print the same again, so a
        // second write must give identical text.
        EXPECT_EQ(WriteGraph(read), text);
        // The read tree answers as the built one on a grid.
        for (int i = -4; i <= 64; ++i) {
            for (int j = -4; j <= 52; ++j) {
                // The shifts keep probes off whole and half coordinates, where a rounded wall
                // could change a boundary answer.
                ge_Point2d p{i * 0.5 + 0.013, j * 0.25 + 0.007};
                ASSERT_EQ(built.LocatePoint(p, Eps), read.LocatePoint(p, Eps));
                ASSERT_EQ(built.LocateRegion(p, Eps), read.LocateRegion(p, Eps));
                ge_Line2d seg({1.5, 1.25}, p);
                ASSERT_EQ(built.TestSegment(seg, Eps), read.TestSegment(seg, Eps));
            }
        }
        if (read.root) {
            // Parent links are not covered by the comparison above. The root has none, and its
            // child must point into the tree just read.
            EXPECT_EQ(read.root->parent, nullptr);
            if (read.root->back) {
                EXPECT_EQ(read.root->back->parent, read.root.get());
            }
        }
    }
}

TEST(WalkFile, FilesOnDisk) {
    test::TempDir dir;
    ge_PathGraph built = Built(CombRoom());
    ASSERT_TRUE(ge_PathGraph_WriteFile(dir.File("comb.txt").c_str(), built));
    ge_PathGraph read;
    ASSERT_TRUE(ge_PathGraph_ReadFile(dir.File("comb.txt").c_str(), &read));
    ExpectSameGraph(built, read);
    // The target still holds the comb room here. A file that cannot be opened must empty it as
    // well as return false.
    EXPECT_FALSE(ge_PathGraph_ReadFile(dir.File("missing.txt").c_str(), &read));
    EXPECT_TRUE(read.scene.IsEmpty());
    EXPECT_TRUE(read.nodes.empty());
}

TEST(WalkFile, OnlySceneSection) {
    ge_PathGraph g;
    // Reads as three points, (0,0), (1,0) and (0,1), then 0 obstacles. Line breaks are not needed,
    // and a text that ends after the scene is valid.
    ReadGraph("scene room poly 3 0 0 1 0 0 1 0 scene_end", &g);
    EXPECT_EQ(g.scene.outline.size(), 3u);
    EXPECT_FALSE(g.root);
    EXPECT_TRUE(g.mesh.points.empty());
    EXPECT_TRUE(g.nodes.empty());
}

TEST(WalkFile, ExtraWordsAndCase) {
    ge_PathGraph g;
    // Words ahead of the section are skipped until scene turns up. The match minds case: with
    // Scene below no section is found, and the scene from this first read is gone.
    ReadGraph("hello 12 scene room poly 3 0 0 1 0 0 1 0 scene_end", &g);
    EXPECT_EQ(g.scene.outline.size(), 3u);
    ReadGraph("Scene room poly 3 0 0 1 0 0 1 0 scene_end", &g);
    EXPECT_TRUE(g.scene.IsEmpty());
}

TEST(WalkFile, EmptyGraphSection) {
    ge_PathGraph built = Built(SquareRoom());
    std::string text = WriteGraph(built);
    // Everything before the graph section is kept, so a valid BSP goes with the hand-written rest.
    size_t at = text.find("graph\n");
    std::string head = text.substr(0, at);
    ge_PathGraph g;
    // The numbers stand for no nodes, then one support record with 0 nodes and 0 pairs.
    ReadGraph(head + "graph\n0\nsupport\n1\n0\n0\npathfinding_end\n", &g);
    EXPECT_TRUE(g.nodes.empty()); // 0, not the two spare nodes
    EXPECT_EQ(g.supports.size(), 1u);
    EXPECT_TRUE(g.root);
}

TEST(WalkFile, BspWithoutPointsKeepsTheScene) {
    ge_PathGraph g;
    // A word other than bsp_points after bsp gives up the tree but does not count as damage, so
    // the scene survives.
    ReadGraph("scene room poly 3 0 0 1 0 0 1 0 scene_end bsp something", &g);
    EXPECT_EQ(g.scene.outline.size(), 3u);
    EXPECT_FALSE(g.root);
    // The graph section is still looked for after the word that stood there; without a tree
    // every start counts as outside.
    ReadGraph("scene room poly 3 0 0 1 0 0 1 0 scene_end bsp something pathfinding graph 3 "
              "0 0 1 1 -1 1 0 -1 0 1 -1 support 0 pathfinding_end",
              &g);
    EXPECT_EQ(g.scene.outline.size(), 3u);
    // Three nodes from the text plus the two spare ones. In the text each node is a position and
    // its links, closed by -1: the first is at (0,0) with a link to node 1.
    EXPECT_EQ(g.nodes.size(), 5u);
    auto path = g.FindPath({0.2, 0.2}, {0.3, 0.3});
    // Nodes exist, so the result is an empty list; null is the answer of a graph without nodes.
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->empty());
}

// Damaged files: the reader returns, the walk area is empty and a line is logged.
TEST(WalkFile, DamagedFilesLeaveNoWalkArea) {
    ge_PathGraph built = Built(LRoom());
    const std::string good = WriteGraph(built);
    // Changes the first match in a good file. A missing match fails the test, as the case would
    // otherwise feed in undamaged text.
    auto replaceOnce = [&](const std::string &from, const std::string &to) {
        std::string t = good;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            t.replace(at, from.size(), to);
        return t;
    };
    // The real edge count is part of the search text, so the edits land on the first edge of the
    // list.
    const std::string edges = "bsp_edges\n" + std::to_string(built.mesh.edges.size()) + "\n";
    // Each text has one fault, in the scene, the BSP or the graph. The 16 characters cut off in
    // one case are the closing word pathfinding_end and its line break.
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"point count past the data", "scene room poly 99 0 0 1 0"},
        {"negative count", "scene room poly -3 0 0 1 0 0 1 0 scene_end"},
        {"unclosed outline", "scene room poly 2 0 0 1 0 0 scene_end"},
        {"zero-length wall", "scene room poly 4 0 0 1 0 1 0 0 1 0 scene_end"},
        {"closing point repeated", "scene room poly 4 0 0 1 0 0 1 0 0 0 scene_end"},
        {"number that does not parse", "scene room poly 3 0 0 1 x 0 1 0 scene_end"},
        {"not finite", "scene room poly 3 0 0 1 nan 0 1 0 scene_end"},
        {"huge count", "scene room poly 2147483647 0 0"},
        {"count out of range", "scene room poly 99999999999 0 0"},
        {"missing scene_end", "scene room poly 3 0 0 1 0 0 1 0"},
        {"edge point index", replaceOnce(edges + "  0 1", edges + "  0 77")},
        {"zero-length edge", replaceOnce(edges + "  0 1", edges + "  1 1")},
        {"edge count past the data", replaceOnce(edges, "bsp_edges\n600\n")},
        {"region index", replaceOnce(edges + "  0 1 1", edges + "  0 1 9")},
        {"tree index", replaceOnce("bsp_tree\n", "bsp_tree\n55 ")},
        {"bsp without end", replaceOnce("bsp_end", "bsp_ent")},
        {"link target", replaceOnce("graph\n6\n  0 0\n    1 ", "graph\n6\n  0 0\n    9 ")},
        {"node count past the data", replaceOnce("graph\n6\n", "graph\n600\n")},
        {"support node", replaceOnce("support\n", "support\n1\n1\n  42\n0\nxx\n")},
        {"missing pathfinding_end", good.substr(0, good.size() - 16)},
        {"long word", "scene room poly 3 " + std::string(5000, '1') + " 0 1 0 0 1 0 scene_end"},
    };
    for (const Case &c : cases) {
        // The graph starts out filled, so the empty fields below prove that a failed read clears
        // the old area.
        ge_PathGraph g = Built(SquareRoom());
        // Overwrites the log buffer; a message left by the case before could otherwise satisfy the
        // search below.
        osi_DebugLog("-");
        ReadGraph(c.text, &g);
        EXPECT_TRUE(g.scene.IsEmpty()) << c.name;
        EXPECT_FALSE(g.root) << c.name;
        EXPECT_TRUE(g.mesh.edges.empty()) << c.name;
        EXPECT_TRUE(g.nodes.empty()) << c.name;
        EXPECT_NE(std::strstr(osi_FormatBuffer(), "walk area file"), nullptr)
            << c.name << ": " << osi_FormatBuffer();
        // No nodes are left, so the path is null and not an empty list.
        EXPECT_FALSE(g.FindPath({1, 1}, {2, 2})) << c.name;
    }
}

TEST(WalkFile, DeepTreeIsRefused) {
    std::string text = "scene room poly 3 0 0 1 0 0 1 0 scene_end bsp bsp_points 2 0 0 1 0 "
                       "bsp_edges 1 0 1 0 -1 bsp_polygons 0 bsp_tree ";
    for (int i = 0; i < 5000; ++i)
        text += "0 -1 -1 ";
    ge_PathGraph g;
    ReadGraph(text, &g);
    // The outline, points and edge ahead of the tree are well formed, yet they are dropped along
    // with it: a refused tree refuses the whole file.
    EXPECT_FALSE(g.root);
    EXPECT_TRUE(g.scene.IsEmpty());
}

} // namespace

namespace {

// The sample walk area is what the builder makes of its outline, and reads back whole.
TEST(WalkFile, SampleDataIsUpToDate) {
    std::string outline = test::ReadFile(test::SourceDir() + "/data/walk/sample_room_outline.txt");
    std::string sample = test::ReadFile(test::SourceDir() + "/data/walk/sample_room.txt");
    ASSERT_FALSE(outline.empty());
    ge_WalkReader in(outline.data(), outline.size());
    ge_WalkScene scene;
    ge_WalkScene::Read(in, scene);
    ASSERT_FALSE(scene.IsEmpty());
    ge_PathGraph g = Built(scene);
    // The comparison is exact to the character, so a change in the builder's order or in the
    // number format means that the sample has to be written again.
    EXPECT_EQ(WriteGraph(g), sample);
    ge_PathGraph read;
    ReadGraph(sample, &read);
    EXPECT_FALSE(read.nodes.empty());
    auto path = read.FindPath({0.5, 0.5}, {11, 4}); // round the first pillar
    ASSERT_TRUE(path);
    // A free straight way would have exactly two points, so more than two shows a turn.
    EXPECT_GT(path->size(), 2u);
}

} // namespace
