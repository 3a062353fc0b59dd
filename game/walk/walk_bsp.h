#pragma once
// The walk scene (room outline and obstacles) and its two-dimensional BSP, which splits the walk
// area into convex regions and locates points and tests segments against its boundary. The walk
// area lies behind every wall: the outline runs counter-clockwise, obstacles clockwise (x right,
// y up). Game thread only.

#include "game/walk/walk_geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class ge_WalkReader;
class ge_WalkWriter;

// The outline encloses the walk area; the obstacles are holes in it. An empty outline means the
// map has no walk area.
struct ge_WalkScene {
    ge_WalkPolygon outline;
    std::vector<ge_WalkPolygon> obstacles;

    // Deep copy; assigning a scene to itself changes nothing.
    void Assign(const ge_WalkScene &other);
    void Clear();
    bool IsEmpty() const { return outline.empty(); }

    static ge_WalkWriter &Write(ge_WalkWriter &out, const ge_WalkScene &scene);
    static ge_WalkReader &Read(ge_WalkReader &in, ge_WalkScene &scene);
};

// The walls of a scene: each outline point with the next, the last with the first, then every
// obstacle the same way. visit(a, b) is called per wall.
template <class F> void ge_WalkScene_ForEachWall(const ge_WalkScene &scene, F visit) {
    auto poly = [&](const ge_WalkPolygon &p) {
        for (size_t i = 0; i < p.size(); ++i)
            visit(p[i], p[(i + 1) % p.size()]);
    };
    poly(scene.outline);
    for (const ge_WalkPolygon &o : scene.obstacles)
        poly(o);
}

// An edge of the mesh. In a finished BSP firstRegion is the convex region for which the edge
// runs from its first to its second point (the region lies behind it) and secondRegion the
// neighbour across it, or -1 for a wall. While building, firstRegion is the used flag and
// secondRegion the chain link to the next piece of a split used edge.
struct ge_BspEdge {
    int32_t first = -1;
    int32_t second = -1;
    int32_t firstRegion = 0;
    int32_t secondRegion = -1;
};

// A convex region: its edges in loop order. A fresh record has identifier -1.
struct ge_BspPolygon {
    int32_t id = -1;
    std::vector<int32_t> edges;
};

// One splitter of the tree. A missing front child means solid (outside) in front of the line;
// a missing back child means the space behind is the node's region.
struct ge_BspNode {
    int32_t splitter = -1;
    std::vector<int32_t> items; // further edges lying on the splitter's line
    int32_t region = -1;
    std::unique_ptr<ge_BspNode> front;
    std::unique_ptr<ge_BspNode> back;
    ge_BspNode *parent = nullptr;
    // The splitter's line, kept once the tree is finished (queries make it per visit before).
    ge_Line2d line;
    bool hasLine = false;

    ge_BspNode() = default;
    ~ge_BspNode();
    ge_BspNode(const ge_BspNode &) = delete;
    ge_BspNode &operator=(const ge_BspNode &) = delete;
};

struct ge_BspMesh {
    std::vector<ge_Point2d> points;
    std::vector<ge_BspEdge> edges;
    std::vector<ge_BspPolygon> regions;

    // Index of the first point within 0.001 in x and y, or -1.
    int FindPoint(const ge_Point2d &p) const;
    // FindPoint's index, else the point appended.
    int AddPoint(const ge_Point2d &p);
    // Index of the first edge with the same two point indices in the same order, or -1.
    int FindEdge(const ge_BspEdge &e) const;
    // FindEdge's index (existing edge unchanged), else the edge appended.
    int AddEdge(const ge_BspEdge &e);
    // Appends a copy with its identifier set to its index; returns the index.
    int AddPolygon(const ge_BspPolygon &poly);
    // Empties list, then 1 for an index out of range, 2 for an identifier that differs from the
    // index, else appends the region's corner points in loop order and returns 0.
    int GetPolygonPoints(int region, ge_PointList *list) const;
    void Free();

    // The line of an edge from its first to its second point.
    ge_Line2d EdgeLine(int edge) const;
};

// Results of ge_Bsp::LocatePoint.
enum ge_PointPlace : int {
    GE_PLACE_INSIDE = 0,
    GE_PLACE_OUTSIDE = 1,
    GE_PLACE_BOUNDARY = 2,
};

// Results of ge_Bsp::TestSegment.
enum ge_SegmentPlace : int {
    GE_SEGMENT_INSIDE = 0,
    GE_SEGMENT_OUTSIDE = 1,
    GE_SEGMENT_CROSSES = 2,
    GE_SEGMENT_ALONG = 3,
};

class ge_Bsp {
public:
    ge_Bsp() = default;
    ge_Bsp(const ge_Bsp &other);
    ge_Bsp &operator=(const ge_Bsp &other);
    virtual ~ge_Bsp();

    // Clears the walk scene, releases the arrays and deletes the tree.
    void Free();

    // GE_PLACE_*. Without a tree there is no walk area: GE_PLACE_OUTSIDE.
    int LocatePoint(const ge_Point2d &p, double eps) const;
    // GE_SEGMENT_*; on a crossing fills ge_BspLastHit while it is all zeros. Without a tree:
    // GE_SEGMENT_OUTSIDE.
    int TestSegment(const ge_Line2d &segment, double eps) const;
    // The convex region holding p, or -1 outside or without a tree.
    int LocateRegion(const ge_Point2d &p, double eps) const;
    // The line of a node's splitter, from its first to its second point.
    ge_Line2d NodeLine(const ge_BspNode &node) const;
    // Keeps every node's line in the node. Build and Read call it on a finished tree; whoever
    // changes the points or splitters afterwards calls it again.
    void KeepNodeLines();

    // Builds the BSP of a scene (walk_bsp_build.cpp): 0 when built, 1 when the outline has too
    // few points (the BSP is left empty).
    int Build(const ge_WalkScene &scene);

    // The scene and bsp sections of a walk-area file (walk_file.cpp).
    static ge_WalkWriter &Write(ge_WalkWriter &out, const ge_Bsp &bsp);
    static ge_WalkReader &Read(ge_WalkReader &in, ge_Bsp &bsp);

    ge_BspMesh mesh;
    std::unique_ptr<ge_BspNode> root;
    ge_WalkScene scene;

private:
    // Construction steps (walk_bsp_build.cpp). While building, an edge's firstRegion is its used
    // flag and its secondRegion the chain link to the next piece.
    using EdgeList = std::vector<int32_t>;
    struct LinePoint {
        int32_t point;
        double pos; // distance from the splitter's first point over its length; negative behind it
    };
    using LinePoints = std::vector<LinePoint>;
    friend void ge_Bsp_SortLinePoints(LinePoints *points, bool ascending);

    void MakeMesh();
    int ChooseSplitter(EdgeList *list) const;
    int SplitEdge(const ge_Line2d &line, int edge, int *front, int *behind);
    void RecordLinePoint(int splitter, int point, LinePoints *ahead, LinePoints *before) const;
    void Partition(int splitter, EdgeList *input, EdgeList *front, EdgeList *back, EdgeList *on,
                   LinePoints *ahead, LinePoints *before);
    void MakeSeparators(int direction, int splitter, const LinePoints &points, const EdgeList &on,
                        EdgeList *out);
    std::unique_ptr<ge_BspNode> BuildNode(EdgeList *input);
    void FinishRegions();
    void TidyRegion(int region);
    EdgeList ExpandRegionEdges(int region) const;
    void CleanRegionEdges(EdgeList *list);
    bool IsEdgeBehind(int e1, int e2) const;
    EdgeList ChainRegionEdges(EdgeList list) const;
    void LinkRegions();
    int AssignFirstRegions();
    int PairTwinEdges();
    void CompactEdges(int count);
    void DropUnusedPoints();
    void CompactPoints(const std::vector<int32_t> &newIndex, int count);

    int LocateIn(const ge_BspNode *node, const ge_Point2d &p, double eps) const;
    int TestIn(const ge_BspNode *node, const ge_Point2d &p, const ge_Point2d &q, double eps) const;
};

// Stores four floats, widened to doubles, as the two points of the program's last-hit record.
// Callers clear it with four zeros before a test whose hit they want.
void ge_Bsp_SetHitSegment(float x0, float y0, float x1, float y1);
// Copies the whole last-hit record (its normal part stays zero).
void ge_Bsp_GetLastHit(ge_Line2d *out);

// A deep copy of a tree with parent links set; the copy's root has no parent.
std::unique_ptr<ge_BspNode> ge_BspNode_Copy(const ge_BspNode *node, ge_BspNode *parent);

// Shortens a movement segment at the first wall of the walk area (outline and obstacles) it
// crosses from a start that is not in front of that wall.
void ge_ClipSegmentToWalkArea(const ge_WalkScene &area, ge_Line2d *segment);
