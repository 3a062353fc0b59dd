#pragma once
// The path graph of one room map: a walk-area BSP with a visibility graph over the corner points
// of its walk scene and one support record per convex region, searched with A*. Game thread only;
// a graph serves one query at a time.

#include "game/walk/walk_bsp.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ge_PathLink {
    int32_t target = -1;
    double cost = 0.0; // straight distance between the two nodes
};

struct ge_PathNode {
    std::vector<ge_PathLink> links; // in list order; queries add and remove links at the front
    double x = 0.0;
    double y = 0.0;
    // Search fields, valid for the last search only.
    double g = 0.0;
    int32_t parent = -1;
    int32_t closed = 0;
    double h = 0.0;
    double f = 0.0;
};

struct ge_SupportPair {
    int32_t node = -1;
    double fraction = 0.0; // part of the region that sees the node, in (0, 1)
};

// Which graph nodes a region sees: from every point (nodes) or from part of it (pairs, tested
// per query, largest fraction first).
struct ge_SupportRecord {
    std::vector<int32_t> nodes;
    std::vector<ge_SupportPair> pairs;

    void AddNode(int32_t node) { nodes.push_back(node); }
    // Appends, then keeps the pairs sorted by fraction, largest first (stable).
    void AddPair(int32_t node, double fraction);
};

// No path is longer than this inside a room.
constexpr double GE_PATH_INFINITY = 1e7;

class ge_PathGraph : public ge_Bsp {
public:
    ge_PathGraph() = default;
    // An empty graph, then BuildBsp(scene).
    explicit ge_PathGraph(const ge_WalkScene &scene);
    ~ge_PathGraph() override;

    // ge_Bsp::Free, then releases the nodes with their links and the support records.
    void Free();
    ge_Bsp &GetBsp() { return *this; }
    const ge_Bsp &GetBsp() const { return *this; }
    // The node array with the number of graph nodes (without the two spare nodes) in *count;
    // null and 0 when there are none.
    ge_PathNode *GetNodes(int *count);
    const std::vector<ge_PathNode> &Nodes() const { return nodes; }
    const std::vector<ge_SupportRecord> &Supports() const { return supports; }

    // Free, then ge_Bsp::Build; Build's result (walk_path_build.cpp).
    int BuildBsp(const ge_WalkScene &scene);
    // 1 when the graph already has nodes (nothing done), else builds the graph and returns 0.
    int BuildGraph();

    // A short way from `from` to `to`: [from, corner positions..., goal], owned by the caller.
    // Null when the graph has no nodes; empty when `from` lies outside the walk area or the goal
    // cannot be reached. A goal outside is pulled back to the last wall crossed on the way.
    std::unique_ptr<ge_PointList> FindPath(const ge_Point2d &from, const ge_Point2d &to);
    // 1 when the segment leaves or crosses the walk area's boundary, else 0.
    int IsBlocked(const ge_Line2d &segment) const;
    // Moves segment.b back to the last crossing of the segment with a wall.
    void ClipToWalls(ge_Line2d *segment) const;
    // Removes points that can be skipped with an unblocked straight line.
    void SmoothPath(ge_PointList *list) const;

    // Search steps of FindPath.
    double NodeDistance(int i, int j) const;
    void InitSearch(int start, int goal);
    int PickOpen() const;
    void Relax(int from, int to);
    void Search(int start, int goal);
    // Inserts the intermediate node positions between start and goal at the front of list;
    // false when the goal was never reached.
    bool CollectPath(int start, int goal, ge_PointList *list) const;

    // Construction steps (walk_path_build.cpp).
    int ConnectNode(int i, int n);
    int ConnectNodeBothWays(int i, int n);
    void BuildSupport();
    void TestSupport(int region, int node, const std::vector<ge_Line2d> &walls);

    // The whole walk-area file (walk_file.cpp).
    static ge_WalkWriter &Write(ge_WalkWriter &out, const ge_PathGraph &graph);
    static ge_WalkReader &Read(ge_WalkReader &in, ge_PathGraph &graph);

    std::vector<ge_PathNode> nodes; // graph nodes, then the spare start and goal nodes
    std::vector<ge_SupportRecord> supports;

private:
    void RelaxWithCost(int from, int to, double cost);
    void AddEndLinks(int spare, const ge_Point2d &p, bool toSpare);
};

// Reads a whole walk-area file into graph (through a mapped file). False when the file does not
// open; the graph is then freed. A damaged file leaves what the reader keeps and logs a line.
bool ge_PathGraph_ReadFile(const char *path, ge_PathGraph *graph);
// Writes the graph as a walk-area file; false when the file cannot be written.
bool ge_PathGraph_WriteFile(const char *path, const ge_PathGraph &graph);
