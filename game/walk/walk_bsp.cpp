/*
 * Stores a walk area as a mesh of points, edges and convex regions with a tree of splitter lines
 * over it, and answers point and segment queries by descending that tree. At each node a query is
 * classified against the splitter's line and goes to the front or back child; no front child means
 * outside, no back child means inside. Nodes name their splitters by edge index, so tree and mesh
 * are copied and freed together. Segment tests share one hit record across all trees, which keeps
 * its first crossing until it is cleared. Clipping a movement works on the scene's polygons
 * directly, without the tree.
 */
#include "game/walk/walk_bsp.h"

#include "game/walk/walk_local.h"

#include <cmath>

namespace {

// The program's one last-hit record: only its two points are ever written.
ge_Line2d lastHit;

// The comparison with zero is exact, matching what ge_Bsp_SetHitSegment(0, 0, 0, 0) stores. Any
// other content keeps TestIn from writing.
bool LastHitEmpty() {
    return lastHit.a.x == 0.0 && lastHit.a.y == 0.0 && lastHit.b.x == 0.0 && lastHit.b.y == 0.0;
}

// True when p lies within the extent of the segment a-b widened by eps.
bool WithinSegment(const ge_Point2d &p, const ge_Point2d &a, const ge_Point2d &b, double eps) {
    // This is only meaningful for a point already found to lie on the segment's line. For a
    // segment (0,0)-(10,0) the point (10.5,0) fails, but (5,8), about 9.4 from both ends, would
    // pass although it is far off the line.
    double r = ge_Point2d_Distance(a, b) + eps;
    return ge_Point2d_Distance(p, a) <= r && ge_Point2d_Distance(p, b) <= r;
}

} // namespace

void ge_Bsp_SetHitSegment(float x0, float y0, float x1, float y1) {
    lastHit.a = {x0, y0};
    lastHit.b = {x1, y1};
}

void ge_Bsp_GetLastHit(ge_Line2d *out) { *out = lastHit; }

// Counterpart of ge_Bsp_GetLastHit: together they let code run its own segment tests and then put
// the caller's hit back.
void ge_Bsp_PutLastHit(const ge_Line2d &hit) { lastHit = hit; }

// ---- walk scene ----

void ge_WalkScene::Assign(const ge_WalkScene &other) {
    if (&other == this)
        return;
    outline = other.outline;
    obstacles = other.obstacles;
}

void ge_WalkScene::Clear() {
    outline.clear();
    obstacles.clear();
}

// ---- mesh ----

int ge_BspMesh::FindPoint(const ge_Point2d &p) const {
    for (size_t i = 0; i < points.size(); ++i)
        if (ge_Point2d_Near(points[i], p, GE_WALK_EPS))
            return (int)i;
    return -1;
}

int ge_BspMesh::AddPoint(const ge_Point2d &p) {
    int i = FindPoint(p);
    if (i >= 0)
        return i;
    points.push_back(p);
    return (int)points.size() - 1;
}

int ge_BspMesh::FindEdge(const ge_BspEdge &e) const {
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].first == e.first && edges[i].second == e.second)
            return (int)i;
    return -1;
}

int ge_BspMesh::AddEdge(const ge_BspEdge &e) {
    int i = FindEdge(e);
    if (i >= 0)
        return i;
    edges.push_back(e);
    return (int)edges.size() - 1;
}

int ge_BspMesh::AddPolygon(const ge_BspPolygon &poly) {
    regions.push_back(poly);
    regions.back().id = (int32_t)regions.size() - 1;
    return regions.back().id;
}

int ge_BspMesh::GetPolygonPoints(int region, ge_PointList *list) const {
    list->clear();
    if (region < 0 || (size_t)region >= regions.size())
        return 1;
    const ge_BspPolygon &poly = regions[region];
    if (poly.id != region)
        return 2;
    for (int32_t ei : poly.edges) {
        if (ei < 0 || (size_t)ei >= edges.size())
            continue;
        const ge_BspEdge &e = edges[ei];
        // A shared edge is stored once, in the direction of its firstRegion. The neighbour walks
        // it the other way round, so its corner is the edge's second point.
        int32_t pi = e.firstRegion == region ? e.first : e.second;
        if (pi >= 0 && (size_t)pi < points.size())
            list->push_back(points[pi]);
    }
    return 0;
}

void ge_BspMesh::Free() {
    points.clear();
    points.shrink_to_fit();
    edges.clear();
    edges.shrink_to_fit();
    regions.clear();
    regions.shrink_to_fit();
}

// Unchecked: the edge and both its point indices must be valid. The line is a copy, so it stays
// usable when the mesh arrays grow.
ge_Line2d ge_BspMesh::EdgeLine(int edge) const {
    const ge_BspEdge &e = edges[edge];
    return ge_Line2d(points[e.first], points[e.second]);
}

// ---- tree ----

ge_BspNode::~ge_BspNode() = default;

std::unique_ptr<ge_BspNode> ge_BspNode_Copy(const ge_BspNode *node, ge_BspNode *parent) {
    if (!node)
        return nullptr;
    auto copy = std::make_unique<ge_BspNode>();
    copy->splitter = node->splitter;
    copy->items = node->items;
    copy->region = node->region;
    copy->parent = parent;
    copy->line = node->line;
    copy->hasLine = node->hasLine;
    // The parent link may point at this node before it is returned, because moving the unique_ptr
    // out does not move the node on the heap.
    copy->front = ge_BspNode_Copy(node->front.get(), copy.get());
    copy->back = ge_BspNode_Copy(node->back.get(), copy.get());
    return copy;
}

// ---- BSP ----

ge_Bsp::ge_Bsp(const ge_Bsp &other) : mesh(other.mesh), scene(other.scene) {
    root = ge_BspNode_Copy(other.root.get(), nullptr);
}

ge_Bsp &ge_Bsp::operator=(const ge_Bsp &other) {
    if (&other != this) {
        mesh = other.mesh;
        scene.Assign(other.scene);
        root = ge_BspNode_Copy(other.root.get(), nullptr);
    }
    return *this;
}

ge_Bsp::~ge_Bsp() { Free(); }

void ge_Bsp::Free() {
    scene.Clear();
    mesh.Free();
    root.reset();
}

ge_Line2d ge_Bsp::NodeLine(const ge_BspNode &node) const {
    return node.hasLine ? node.line : mesh.EdgeLine(node.splitter);
}

void ge_Bsp::KeepNodeLines() {
    ge_BspNode_ForEach(root.get(), [this](ge_BspNode *n) {
        n->line = mesh.EdgeLine(n->splitter);
        n->hasLine = true;
    });
}

int ge_Bsp::LocatePoint(const ge_Point2d &p, double eps) const {
    if (!root)
        return GE_PLACE_OUTSIDE;
    return LocateIn(root.get(), p, eps);
}

int ge_Bsp::LocateIn(const ge_BspNode *node, const ge_Point2d &p, double eps) const {
    ge_Line2d line = NodeLine(*node);
    int c = line.ClassifyPoint(p, eps);
    if (c == GE_POINT_FRONT)
        return node->front ? LocateIn(node->front.get(), p, eps) : GE_PLACE_OUTSIDE;
    if (c == GE_POINT_BEHIND)
        return node->back ? LocateIn(node->back.get(), p, eps) : GE_PLACE_INSIDE;
    // Lying on the splitter's line is not enough for the boundary: the line runs on past the wall.
    // The splitter itself and the other edges on the same line are tried for one that reaches p.
    if (WithinSegment(p, line.a, line.b, eps))
        return GE_PLACE_BOUNDARY;
    for (int32_t item : node->items) {
        const ge_BspEdge &e = mesh.edges[item];
        if (WithinSegment(p, mesh.points[e.first], mesh.points[e.second], eps))
            return GE_PLACE_BOUNDARY;
    }
    // The point is on the line but on no edge of this node, so both sides are asked. If one says
    // outside and the other inside, the result is inside.
    int f = node->front ? LocateIn(node->front.get(), p, eps) : GE_PLACE_OUTSIDE;
    int b = node->back ? LocateIn(node->back.get(), p, eps) : GE_PLACE_INSIDE;
    if (f == b)
        return f;
    if (f == GE_PLACE_BOUNDARY || b == GE_PLACE_BOUNDARY)
        return GE_PLACE_BOUNDARY;
    return GE_PLACE_INSIDE;
}

int ge_Bsp::TestSegment(const ge_Line2d &segment, double eps) const {
    if (!root)
        return GE_SEGMENT_OUTSIDE;
    return TestIn(root.get(), segment.a, segment.b, eps);
}

int ge_Bsp::TestIn(const ge_BspNode *node, const ge_Point2d &p, const ge_Point2d &q,
                   double eps) const {
    ge_Line2d line = NodeLine(*node);
    const ge_BspNode *fn = node->front.get();
    const ge_BspNode *bn = node->back.get();
    int c = line.ClassifySegment(p, q, eps);
    if (c == GE_SEGMENT_BEHIND)
        return bn ? TestIn(bn, p, q, eps) : GE_SEGMENT_INSIDE;
    if (c == GE_SEGMENT_FRONT)
        return fn ? TestIn(fn, p, q, eps) : GE_SEGMENT_OUTSIDE;
    if (c == GE_SEGMENT_SPANNING) {
        ge_Line2d s;
        s.a = p;
        s.b = q;
        bool nonParallel = false, startFront = false;
        // t is the position of the crossing along p-q and x the cut point. When p is the end in
        // front, the front child gets p-x and the back child x-q; otherwise the parts are swapped.
        double t = s.Intersect(line, &nonParallel, &startFront, eps);
        ge_Point2d x = s.PointAt(t);
        int f, b;
        if (startFront) {
            f = fn ? TestIn(fn, p, x, eps) : GE_SEGMENT_OUTSIDE;
            b = bn ? TestIn(bn, x, q, eps) : GE_SEGMENT_INSIDE;
        } else {
            f = fn ? TestIn(fn, x, q, eps) : GE_SEGMENT_OUTSIDE;
            b = bn ? TestIn(bn, p, x, eps) : GE_SEGMENT_INSIDE;
        }
        if (f == b)
            return f;
        // One part that leaves the area makes the whole segment a crossing. With no front child, a
        // segment that starts inside and passes the line has an outside front part and an inside
        // back part. What is left after this test is a mix of inside and along, which counts as
        // inside.
        if (f == GE_SEGMENT_OUTSIDE || f == GE_SEGMENT_CROSSES || b == GE_SEGMENT_OUTSIDE ||
            b == GE_SEGMENT_CROSSES) {
            // The children have already returned, so a crossing found deeper in the tree is
            // recorded first and this one does not replace it.
            if (LastHitEmpty()) {
                lastHit.a = line.a;
                lastHit.b = line.b;
            }
            return GE_SEGMENT_CROSSES;
        }
        return GE_SEGMENT_INSIDE;
    }
    // The segment lies on the splitter's line, so both sides are asked about its full length.
    // Outside in front and inside behind is the usual wall and gives along; a crossing on one side
    // is overruled only when the other side is inside.
    int f = fn ? TestIn(fn, p, q, eps) : GE_SEGMENT_OUTSIDE;
    int b = bn ? TestIn(bn, p, q, eps) : GE_SEGMENT_INSIDE;
    if (f == b)
        return f;
    if (f != GE_SEGMENT_CROSSES && b != GE_SEGMENT_CROSSES)
        return GE_SEGMENT_ALONG;
    if (f != GE_SEGMENT_INSIDE && b != GE_SEGMENT_INSIDE)
        return GE_SEGMENT_CROSSES;
    return GE_SEGMENT_INSIDE;
}

int ge_Bsp::LocateRegion(const ge_Point2d &p, double eps) const {
    const ge_BspNode *node = root.get();
    if (!node)
        return -1;
    for (;;) {
        if (NodeLine(*node).ClassifyPoint(p, eps) == GE_POINT_FRONT) {
            node = node->front.get();
            if (!node)
                return -1;
        } else {
            // A point on the line goes to the back like one behind it. The region must be read
            // before stepping down, since the node without a back child is the one that holds it.
            int region = node->region;
            node = node->back.get();
            if (!node)
                return region;
        }
    }
}

void ge_ClipSegmentToWalkArea(const ge_WalkScene &area, ge_Line2d *segment) {
    if (!segment)
        return;
    segment->MakeNormal();
    // Crossings have t below 1, so 2.0 stands for none found and fails the range test at the end,
    // leaving the segment as it was.
    double best = 2.0;
    auto walls = [&](const ge_WalkPolygon &poly) {
        for (size_t i = 0; i < poly.size(); ++i) {
            const ge_Line2d edge(poly[i], poly[(i + 1) % poly.size()]);
            if (edge.ClassifySegment(*segment, GE_WALK_EPS) != GE_SEGMENT_SPANNING)
                continue;
            bool nonParallel = false, edgeNonParallel = false;
            const double t = segment->Intersect(edge, &nonParallel, nullptr, GE_WALK_EPS);
            // The crossing must lie on the wall itself, not on its line beyond the wall's ends.
            const double u = edge.Intersect(*segment, &edgeNonParallel, nullptr, GE_WALK_EPS);
            if (!nonParallel || u < 0.0 || u > 1.0)
                continue;
            // Walls the start is in front of are ignored, so a movement from the solid side into
            // the area is not stopped by the wall it leaves through. The smallest t wins: moving
            // from (0,0) to (4,0) with walls at x = 3 and x = 1 gives 0.75 and 0.25, and the end
            // becomes (1,0).
            if (!edge.IsFront(segment->a, GE_WALK_EPS) && t > 0.0 && t < 1.0 && t < best)
                best = t;
        }
    };
    walls(area.outline);
    for (const ge_WalkPolygon &o : area.obstacles)
        walls(o);
    if (best >= 0.0 && best <= 1.0) {
        segment->b = segment->PointAt(best);
        segment->MakeNormal();
    }
}
