// Building the path graph on a built BSP: a node per corner point of the walk scene, a link
// between every two nodes that see each other, and per convex region the nodes it sees wholly
// or in part. Offline work for tools.

#include "game/walk/walk_path.h"

#include <cmath>

namespace {

constexpr double Eps = GE_WALK_EPS;

// The view from a point P onto an edge E: the sides S1 (P to E's start) and S2 (E's end to P).
struct ViewTriangle {
    // The three lines run counter-clockwise, so the inside of the triangle is behind each of them.
    ge_Line2d s1;
    ge_Line2d e;
    ge_Line2d s2;
};

bool InOpenUnit(double t) { return t >= 0.001 && t <= 0.999; }

// Crosses the segment with the whole line through the second argument, not just the stretch
// between its ends. Parallel lines give 0.0, which InOpenUnit rejects.
double Cross(const ge_Line2d &segment, const ge_Line2d &line) {
    bool nonParallel = false;
    return segment.Intersect(line, &nonParallel, nullptr, Eps);
}

} // namespace

// Moves the side S of the view so that it passes through the end of W inside the view, and
// cuts E where the moved side meets it.
void ge_ClipViewTriangle(ge_Line2d *side, ge_Line2d *edge, const ge_Line2d &wall, bool fromStart) {
    // The wall end behind the side is the one inside the view. With P (0, 0), E from (10, -5) to
    // (10, 5) and a wall from (5, -5) to (5, 0), the first side turns to pass through (5, 0) and E
    // shrinks to (10, 0)-(10, 5).
    ge_Point2d inner = side->ClassifyPoint(wall.a, Eps) == GE_POINT_BEHIND ? wall.a : wall.b;
    (fromStart ? side->b : side->a) = inner;
    side->MakeNormal();
    ge_Point2d x = edge->PointAt(Cross(*edge, *side));
    (fromStart ? side->b : side->a) = x;
    (fromStart ? edge->a : edge->b) = x;
    edge->MakeNormal();
    side->MakeNormal();
}

// The length of E that P sees past the walls from index `first` on.
double ge_VisibleLength(ViewTriangle view, const std::vector<ge_Line2d> &walls, size_t first) {
    // Each wall leaves the view alone, hides it wholly, cuts it from one side or splits it in two.
    // The view is a copy, so both halves of a split can be narrowed on their own.
    for (size_t i = first; i < walls.size(); ++i) {
        if (view.e.Length() < 0.001)
            return 0.0;
        const ge_Line2d &w = walls[i];
        int c1 = view.s1.ClassifySegment(w, Eps);
        int c2 = view.e.ClassifySegment(w, Eps);
        int c3 = view.s2.ClassifySegment(w, Eps);
        // A wall on E's line, beyond it or crossing it is passed over, so the wall that E itself
        // lies on does not hide it.
        if (c2 != GE_SEGMENT_BEHIND)
            continue;
        if ((c1 != GE_SEGMENT_BEHIND && c1 != GE_SEGMENT_SPANNING) ||
            (c3 != GE_SEGMENT_BEHIND && c3 != GE_SEGMENT_SPANNING))
            continue;
        if (c1 == GE_SEGMENT_SPANNING && c3 == GE_SEGMENT_SPANNING) {
            // Cutting both sides between P and E hides all of E. If either crossing falls outside
            // that stretch, the wall is passed over.
            if (InOpenUnit(Cross(view.s1, w)) && InOpenUnit(Cross(view.s2, w)))
                return 0.0;
            continue;
        }
        if (c1 == GE_SEGMENT_SPANNING) {
            if (InOpenUnit(Cross(view.s1, w)))
                ge_ClipViewTriangle(&view.s1, &view.e, w, true);
            continue;
        }
        if (c3 == GE_SEGMENT_SPANNING) {
            if (InOpenUnit(Cross(view.s2, w)))
                ge_ClipViewTriangle(&view.s2, &view.e, w, false);
            continue;
        }
        // From here the wall crosses neither side's line, but its ends may touch them. One end on
        // each side hides all of E; an end on both sides sits at P, and that wall is passed over;
        // a single touching end cuts the view from that side.
        int a1 = view.s1.ClassifyPoint(w.a, Eps), b1 = view.s1.ClassifyPoint(w.b, Eps);
        int a3 = view.s2.ClassifyPoint(w.a, Eps), b3 = view.s2.ClassifyPoint(w.b, Eps);
        const int on = GE_POINT_ON;
        if ((a1 == on && b3 == on) || (b1 == on && a3 == on))
            return 0.0;
        if ((a1 == on && a3 == on) || (b1 == on && b3 == on))
            continue;
        if (a1 == on || b1 == on) {
            ge_ClipViewTriangle(&view.s1, &view.e, w, true);
            continue;
        }
        if (a3 == on || b3 == on) {
            ge_ClipViewTriangle(&view.s2, &view.e, w, false);
            continue;
        }
        // The wall throws a shadow on E: what lies on either side of it is seen past the rest.
        const ge_Point2d &p = view.s1.a;
        // Rays from P through the wall's ends bound its shadow as fractions of E. On an E of
        // length 10, fractions 0.3 and 0.6 leave parts of 3 and 4 to test against the remaining
        // walls. Nearly equal fractions mean that the wall points at P and casts no shadow.
        double ta = Cross(view.e, ge_Line2d(p, w.a));
        double tb = Cross(view.e, ge_Line2d(p, w.b));
        if (std::fabs(ta - tb) < 0.001)
            continue;
        double lo = std::fmin(ta, tb), hi = std::fmax(ta, tb);
        ge_Point2d xlo = view.e.PointAt(lo), xhi = view.e.PointAt(hi);
        ViewTriangle left{view.s1, ge_Line2d(view.e.a, xlo), ge_Line2d(xlo, p)};
        ViewTriangle right{ge_Line2d(p, xhi), ge_Line2d(xhi, view.e.b), view.s2};
        return ge_VisibleLength(left, walls, i + 1) + ge_VisibleLength(right, walls, i + 1);
    }
    double len = view.e.Length();
    return len < 0.001 ? 0.0 : len;
}

int ge_PathGraph::BuildBsp(const ge_WalkScene &walkScene) {
    Free();
    return Build(walkScene);
}

// Needs BuildBsp first: ConnectNode tests lines against the BSP and BuildSupport walks its
// regions. An outline of 4 corners and an obstacle of 3 give 9 nodes: 0 to 6 are corners, and 7
// and 8 are the spares, which get no links here.
int ge_PathGraph::BuildGraph() {
    if (!nodes.empty())
        return 1;
    size_t count = scene.outline.size() + 2;
    for (const ge_WalkPolygon &o : scene.obstacles)
        count += o.size();
    nodes.resize(count);
    size_t k = 0;
    auto place = [&](const ge_WalkPolygon &poly) {
        for (const ge_Point2d &p : poly) {
            nodes[k].x = p.x;
            nodes[k].y = p.y;
            ++k;
        }
    };
    place(scene.outline);
    for (const ge_WalkPolygon &o : scene.obstacles)
        place(o);
    for (size_t i = 0; i + 2 < count; ++i)
        ConnectNode((int)i, (int)count - 2);
    BuildSupport();
    return 0;
}

int ge_PathGraph::ConnectNode(int i, int n) {
    int added = 0;
    ge_Point2d p{nodes[i].x, nodes[i].y};
    for (int j = 0; j < n; ++j) {
        if (j == i)
            continue;
        if (!IsBlocked(ge_Line2d(p, {nodes[j].x, nodes[j].y}))) {
            nodes[i].links.push_back({j, NodeDistance(i, j)});
            ++added;
        }
    }
    return added;
}

// Passing n = i for each node in turn covers each pair once; visiting a pair from both ends would
// list its links twice.
int ge_PathGraph::ConnectNodeBothWays(int i, int n) {
    int added = 0;
    ge_Point2d p{nodes[i].x, nodes[i].y};
    for (int j = 0; j < n; ++j) {
        if (j == i)
            continue;
        if (!IsBlocked(ge_Line2d(p, {nodes[j].x, nodes[j].y}))) {
            double d = NodeDistance(i, j);
            nodes[i].links.push_back({j, d});
            nodes[j].links.push_back({i, d});
            ++added;
        }
    }
    return added;
}

void ge_PathGraph::BuildSupport() {
    supports.assign(mesh.regions.size(), ge_SupportRecord());
    std::vector<ge_Line2d> walls;
    auto addPoly = [&](const ge_WalkPolygon &poly) {
        if (poly.empty())
            return;
        // The closing edge; without it, sight lines would pass between the last and first points.
        walls.emplace_back(poly.back(), poly.front());
        for (size_t i = 0; i + 1 < poly.size(); ++i)
            walls.emplace_back(poly[i], poly[i + 1]);
    };
    addPoly(scene.outline);
    for (const ge_WalkPolygon &o : scene.obstacles)
        addPoly(o);
    int graphCount = nodes.empty() ? 0 : (int)nodes.size() - 2;
    for (size_t r = 0; r < mesh.regions.size(); ++r)
        for (int j = 0; j < graphCount; ++j)
            TestSupport((int)r, j, walls);
}

void ge_PathGraph::TestSupport(int region, int node, const std::vector<ge_Line2d> &walls) {
    ge_Point2d p{nodes[node].x, nodes[node].y};
    const ge_BspPolygon &poly = mesh.regions[region];
    ge_SupportRecord &rec = supports[region];
    for (int32_t ei : poly.edges) {
        const ge_BspEdge &e = mesh.edges[ei];
        // The edge's start when walking round the region. A convex region is seen wholly from its
        // own corner, so no view needs measuring.
        int32_t corner = e.firstRegion == region ? e.first : e.second;
        if (ge_Point2d_Near(p, mesh.points[corner], Eps)) {
            rec.AddNode(node);
            return;
        }
    }
    double total = 0.0, seen = 0.0;
    for (int32_t ei : poly.edges) {
        const ge_BspEdge &e = mesh.edges[ei];
        bool forward = e.firstRegion == region;
        ge_Line2d line(mesh.points[forward ? e.first : e.second],
                       mesh.points[forward ? e.second : e.first]);
        int c = line.ClassifyPoint(p, Eps);
        // An edge seen end-on shows no length, so it stays out of the total as well and does not
        // lower the fraction.
        if (c == GE_POINT_ON)
            continue;
        total += line.Length();
        if (c == GE_POINT_FRONT) {
            // A wall edge facing away from P stays unseen although its length is in the total,
            // which lowers the fraction. A shared edge is turned round instead, to put P behind it
            // as the view needs.
            if (e.firstRegion == region && e.secondRegion == -1)
                continue;
            line = ge_Line2d(line.b, line.a);
        }
        if (!ge_WalkPolygon_IsCounterClockwise({p, line.a, line.b}, Eps))
            continue;
        ViewTriangle view{ge_Line2d(p, line.a), line, ge_Line2d(line.b, p)};
        seen += ge_VisibleLength(view, walls, 0);
    }
    // Below 0.001 the node gets no entry. Seeing 20 of 20 units calls AddNode; seeing 5 of 20
    // calls AddPair with 0.25.
    if (seen >= 0.001) {
        if (std::fabs(seen - total) < 0.001)
            rec.AddNode(node);
        else
            rec.AddPair(node, seen / total);
    }
}
