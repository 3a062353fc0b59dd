// Building a walk-area BSP from a walk scene: splitters chosen by score, spanning edges split,
// separator edges laid along each splitter line so that every leaf closes, then the regions
// tidied and everything numbered compactly. Offline work for tools.

#include "game/walk/walk_bsp.h"
#include "game/walk/walk_local.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Eps = GE_WALK_EPS;

// Drops points that repeat their predecessor (within the point-merge tolerance), so no wall has
// zero length; a polygon left with fewer than 3 points encloses nothing.
ge_WalkPolygon CleanPolygon(const ge_WalkPolygon &poly) {
    // Each point is compared with the last one kept, then the end is trimmed against the start,
    // because the closing wall joins them. The points (0,0), (4,0), (4,0.0005), (4,3), (0,0) leave
    // the triangle (0,0), (4,0), (4,3).
    ge_WalkPolygon out;
    for (const ge_Point2d &p : poly)
        if (out.empty() || !ge_Point2d_Near(out.back(), p, Eps))
            out.push_back(p);
    while (out.size() > 1 && ge_Point2d_Near(out.back(), out.front(), Eps))
        out.pop_back();
    if (out.size() < 3)
        out.clear();
    return out;
}

bool Contains(const std::vector<int32_t> &list, int32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

} // namespace

void ge_Bsp_SortLinePoints(ge_Bsp::LinePoints *points, bool ascending) {
    // Stable, like the exchange sort it stands for.
    std::stable_sort(points->begin(), points->end(),
                     [ascending](const ge_Bsp::LinePoint &l, const ge_Bsp::LinePoint &r) {
                         return ascending ? l.pos < r.pos : l.pos > r.pos;
                     });
}

// The input must not be this object's own scene, because Free empties that before the input is
// read.
int ge_Bsp::Build(const ge_WalkScene &input) {
    Free();
    ge_WalkScene clean;
    clean.outline = CleanPolygon(input.outline);
    for (const ge_WalkPolygon &o : input.obstacles) {
        ge_WalkPolygon c = CleanPolygon(o);
        if (!c.empty())
            clean.obstacles.push_back(std::move(c));
    }
    // CleanPolygon leaves either no points or at least 3, so this stops exactly when the outline
    // encloses nothing. Obstacles that collapse are just skipped above.
    if (clean.outline.size() < 2)
        return 1;
    scene.Assign(clean);
    // The segment tests of the tidy step may set the program's last hit; building leaves it be.
    ge_Line2d savedHit;
    ge_Bsp_GetLastHit(&savedHit);
    ge_Bsp_SetHitSegment(0, 0, 0, 0);
    MakeMesh();
    EdgeList all;
    for (size_t i = 0; i < mesh.edges.size(); ++i)
        all.push_back((int32_t)i);
    // The root has to be in place before FinishRegions, whose cleaning step tests edges against
    // the tree. The node lines are taken last, through the final edge and point numbers.
    root = BuildNode(&all);
    FinishRegions();
    KeepNodeLines();
    ge_Bsp_PutLastHit(savedHit);
    return 0;
}

// Lays out each polygon's points in one run and joins them in order, with the last edge closing
// the loop. After a 4-point outline a triangle obstacle starts at s = 4 and gets the edges 4-5,
// 5-6 and 6-4. Points are not merged across polygons here. The edges start unused (0) and without
// a chain link (-1).
void ge_Bsp::MakeMesh() {
    auto addPoly = [this](const ge_WalkPolygon &poly) {
        int32_t s = (int32_t)mesh.points.size();
        int32_t m = (int32_t)poly.size();
        for (const ge_Point2d &p : poly)
            mesh.points.push_back(p);
        for (int32_t k = 1; k < m; ++k)
            mesh.edges.push_back({s + k - 1, s + k, 0, -1});
        mesh.edges.push_back({s + m - 1, s, 0, -1});
    };
    addPoly(scene.outline);
    for (const ge_WalkPolygon &o : scene.obstacles)
        addPoly(o);
}

// Picks the unused edge with the best score and takes it out of the list. Used edges cannot be
// chosen but still count in the scores of others. When only used edges are left the result is -1,
// and the caller has reached a leaf.
int ge_Bsp::ChooseSplitter(EdgeList *list) const {
    int bestPos = -1;
    int bestScore = 0;
    for (size_t ci = 0; ci < list->size(); ++ci) {
        int32_t c = (*list)[ci];
        if (mesh.edges[c].firstRegion != 0)
            continue;
        ge_Line2d line = mesh.EdgeLine(c);
        int behind = 0, front = 0, span = 0, on = 0;
        for (size_t k = 0; k < list->size(); ++k) {
            if (k == ci)
                continue;
            const ge_BspEdge &e = mesh.edges[(*list)[k]];
            switch (line.ClassifySegment(mesh.points[e.first], mesh.points[e.second], Eps)) {
            case GE_SEGMENT_BEHIND:
                ++behind;
                break;
            case GE_SEGMENT_FRONT:
                ++front;
                break;
            case GE_SEGMENT_SPANNING:
                ++span;
                break;
            default:
                ++on;
                break;
            }
        }
        // Edges on the same line are welcome, each split costs five, and an uneven tree costs the
        // difference. With 1 on, 1 spanning, 4 in front and 2 behind the score is 1 - 5 - 2 = -6.
        int score = on - 5 * span - std::abs(front - behind);
        // The first candidate is taken whatever its score, as scores are often negative; on a tie
        // the earlier edge stays.
        if (bestPos < 0 || score > bestScore) {
            bestPos = (int)ci;
            bestScore = score;
        }
    }
    if (bestPos < 0)
        return -1;
    int32_t s = (*list)[bestPos];
    list->erase(list->begin() + bestPos);
    return s;
}

// Sorts one edge to the front or behind the line, cutting it in two if it spans. Returns the mesh
// point where it touches the line, or -1 if it has none or lies on the line; in that last case
// both outputs also stay -1, which is how Partition recognises it.
int ge_Bsp::SplitEdge(const ge_Line2d &line, int edge, int *front, int *behind) {
    *front = *behind = -1;
    // A copy, because the edge is shortened below and AddEdge may move the array, while the old
    // end, used flag and chain link are still needed.
    ge_BspEdge e = mesh.edges[edge];
    ge_Point2d p = mesh.points[e.first], q = mesh.points[e.second];
    int c = line.ClassifySegment(p, q, Eps);
    if (c == GE_SEGMENT_BEHIND || c == GE_SEGMENT_FRONT) {
        (c == GE_SEGMENT_BEHIND ? *behind : *front) = edge;
        if (line.ClassifyPoint(p, Eps) == GE_POINT_ON)
            return e.first;
        if (line.ClassifyPoint(q, Eps) == GE_POINT_ON)
            return e.second;
        return -1;
    }
    if (c == GE_SEGMENT_ON)
        return -1;
    ge_Line2d seg;
    seg.a = p;
    seg.b = q;
    bool nonParallel = false, startFront = false;
    double t = seg.Intersect(line, &nonParallel, &startFront, Eps);
    int32_t x = mesh.AddPoint(seg.PointAt(t));
    // A crossing merged into one of the edge's own ends would leave a zero-length piece: the
    // edge then lies on the side of its other end, touching the line at x.
    if (x == e.first || x == e.second) {
        bool secondFront = line.Side(q) > 0.0;
        bool firstFront = line.Side(p) > 0.0;
        bool otherFront = x == e.first ? secondFront : firstFront;
        (otherFront ? *front : *behind) = edge;
        return x;
    }
    int32_t oldSecond = e.second;
    // The edge keeps its index for the first part and the new piece takes the rest. If edge 3 runs
    // 0-1 and is cut at point 9, edge 3 becomes 0-9 and the piece is 9-1.
    mesh.edges[edge].second = x;
    ge_BspEdge piece{x, oldSecond, 0, -1};
    bool used = e.firstRegion != 0;
    // A used edge may already be listed elsewhere by its index, so its new piece is linked in
    // behind it for those lists to find. If edge 3 led to 7 and is cut again with piece 12, the
    // chain reads 3, 12, 7.
    if (used) {
        piece.firstRegion = 1;
        piece.secondRegion = e.secondRegion;
    }
    int32_t n = mesh.AddEdge(piece);
    // AddEdge can return an existing edge with the same ends; the check keeps an edge from linking
    // to itself.
    if (used && n != edge)
        mesh.edges[edge].secondRegion = n;
    if (startFront) {
        *front = edge;
        *behind = n;
    } else {
        *front = n;
        *behind = edge;
    }
    return x;
}

// Collects the points on the splitter's line from which the separators are laid, each once per
// list. The splitter's own ends are left out because MakeSeparators starts from them.
void ge_Bsp::RecordLinePoint(int splitter, int point, LinePoints *ahead, LinePoints *before) const {
    const ge_BspEdge &s = mesh.edges[splitter];
    if (point == s.first || point == s.second)
        return;
    const ge_Point2d &a = mesh.points[s.first], &b = mesh.points[s.second];
    const ge_Point2d &p = mesh.points[point];
    double len = ge_Point2d_Distance(a, b);
    double t = len > 0.0 ? ge_Point2d_Distance(p, a) / len : 0.0;
    auto holds = [point](const LinePoints &list) {
        for (const LinePoint &lp : list)
            if (lp.point == point)
                return true;
        return false;
    };
    // The sign of the dot product tells whether the point lies before the splitter's first point.
    // For a splitter (0,0)-(2,0) the point (6,0) goes to ahead with 3, and (-1,0) goes to before
    // with -0.5.
    if ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y) < 0.0) {
        if (!holds(*before))
            before->push_back({point, -t});
    } else if (!holds(*ahead)) {
        ahead->push_back({point, t});
    }
}

void ge_Bsp::Partition(int splitter, EdgeList *input, EdgeList *front, EdgeList *back, EdgeList *on,
                       LinePoints *ahead, LinePoints *before) {
    // Taken once as a copy, since SplitEdge may add points and edges to the mesh while the loop
    // runs.
    ge_Line2d line = mesh.EdgeLine(splitter);
    for (int32_t e : *input) {
        int f = -1, b = -1;
        int r = SplitEdge(line, e, &f, &b);
        if (r != -1)
            RecordLinePoint(splitter, r, ahead, before);
        if (f != -1)
            front->push_back(f);
        if (b != -1)
            back->push_back(b);
        // The edge lies on the splitter's line. SplitEdge reports no touching point for it, so
        // both ends are recorded here.
        if (f == -1 && b == -1) {
            on->push_back(e);
            RecordLinePoint(splitter, mesh.edges[e].first, ahead, before);
            RecordLinePoint(splitter, mesh.edges[e].second, ahead, before);
        }
    }
    // BuildNode relies on this: a list whose subtree was built comes back empty, while a list that
    // had no splitter left keeps its edges.
    input->clear();
}

// Walks outward along the splitter's line from one of its ends and closes each gap between
// neighbouring points, unless an edge already joins them. Starting at point 1 with points 4, 6, 7
// and an existing edge 6-4, it adds 1-4 and 6-7. The points must be sorted outward, or the
// separators would overlap.
void ge_Bsp::MakeSeparators(int direction, int splitter, const LinePoints &points,
                            const EdgeList &on, EdgeList *out) {
    int32_t prev = direction == 1 ? mesh.edges[splitter].second : mesh.edges[splitter].first;
    for (const LinePoint &lp : points) {
        int32_t q = lp.point;
        bool joined = false;
        for (int32_t e : on) {
            const ge_BspEdge &oe = mesh.edges[e];
            if ((oe.first == prev && oe.second == q) || (oe.first == q && oe.second == prev)) {
                joined = true;
                break;
            }
        }
        // Separators are created as used, so they bound regions but are never chosen as splitters.
        if (!joined && q != prev)
            out->push_back(mesh.AddEdge({prev, q, 1, -1}));
        prev = q;
    }
}

// Builds the subtree for a list of edges: choose a splitter, divide the rest, lay separators along
// its line, then recurse into the front and the back. It returns null when no unused edge is left;
// for the front that means solid, for the back it means a finished convex region.
std::unique_ptr<ge_BspNode> ge_Bsp::BuildNode(EdgeList *input) {
    int s = ChooseSplitter(input);
    if (s < 0)
        return nullptr;
    auto node = std::make_unique<ge_BspNode>();
    node->splitter = s;
    EdgeList front, back, on, separators;
    LinePoints ahead, before;
    Partition(s, input, &front, &back, &on, &ahead, &before);
    mesh.edges[s].firstRegion = 1;
    // A region lies behind its edges, so the splitter bounds the space at its back. Edges on the
    // same line follow the same rule: those facing the same way go back, those facing the opposite
    // way go to the front.
    back.push_back(s);
    ge_Line2d sLine = mesh.EdgeLine(s);
    for (int32_t c : on) {
        node->items.push_back(c);
        mesh.edges[c].firstRegion = 1;
        ge_Line2d cLine = mesh.EdgeLine(c);
        if (cLine.n.x * sLine.n.x + cLine.n.y * sLine.n.y < 0.0)
            front.push_back(c);
        else
            back.push_back(c);
    }
    // Both lists are ordered away from the splitter: ahead by growing position, before by falling
    // position, such as -0.5 and then -2.
    ge_Bsp_SortLinePoints(&ahead, true);
    ge_Bsp_SortLinePoints(&before, false);
    MakeSeparators(1, s, ahead, on, &separators);
    MakeSeparators(-1, s, before, on, &separators);
    for (int32_t sep : separators)
        front.push_back(sep);
    // The front comes first because it may cut the separators. Both sides need them in full, so
    // the back list is filled afterwards with each separator and its chained pieces.
    node->front = BuildNode(&front);
    if (node->front)
        node->front->parent = node.get();
    for (int32_t sep : separators) {
        back.push_back(sep);
        // Pieces cut off while the front subtree was built; the walk is bounded in case a
        // merged piece links back.
        int32_t k = mesh.edges[sep].secondRegion;
        for (size_t steps = 0; k >= 0 && steps < mesh.edges.size(); ++steps) {
            back.push_back(k);
            k = mesh.edges[k].secondRegion;
        }
    }
    node->back = BuildNode(&back);
    if (node->back) {
        node->back->parent = node.get();
    } else {
        // No back child: the used edges in the back list bound the leaf. The front list adds edges
        // only if no subtree was built from it. Extra and repeated ones are sorted out in
        // TidyRegion.
        front.insert(front.end(), back.begin(), back.end());
        ge_BspPolygon region;
        // The splitter goes first because its direction is known to be right for this region, and
        // CleanRegionEdges turns the other edges by the first in the list.
        region.edges.push_back(s);
        for (int32_t e : front)
            if (e != s)
                region.edges.push_back(e);
        node->region = mesh.AddPolygon(region);
    }
    return node;
}

// ---- finishing the regions ----

void ge_Bsp::FinishRegions() {
    // All regions are tidied before any are linked: tidying follows the chain links in
    // secondRegion, and LinkRegions overwrites that field with region numbers. Points are dropped
    // last, when the surviving edges are known.
    for (size_t r = 0; r < mesh.regions.size(); ++r)
        TidyRegion((int)r);
    if (!mesh.edges.empty())
        LinkRegions();
    DropUnusedPoints();
}

void ge_Bsp::TidyRegion(int region) {
    EdgeList list = ExpandRegionEdges(region);
    CleanRegionEdges(&list);
    mesh.regions[region].edges = ChainRegionEdges(std::move(list));
}

// Edges may have been cut after the region was recorded, which leaves only the shortened first
// part under the listed index. Following the chains brings the other pieces back in, once each,
// and the cleaning step then removes those that do not belong here.
ge_Bsp::EdgeList ge_Bsp::ExpandRegionEdges(int region) const {
    EdgeList out;
    for (int32_t e : mesh.regions[region].edges) {
        if (!Contains(out, e))
            out.push_back(e);
        int32_t k = mesh.edges[e].secondRegion;
        for (size_t steps = 0; k >= 0 && steps < mesh.edges.size(); ++steps) {
            if (!Contains(out, k))
                out.push_back(k);
            k = mesh.edges[k].secondRegion;
        }
    }
    return out;
}

// Tells whether e1 is not in front of e2's line. If the edges share a point, that point lies on
// the line and decides nothing, so the other end of e1 is tested; otherwise its middle is. Against
// (0,0)-(4,0), the edge (4,0)-(4,3) is behind and (4,0)-(4,-2) is not.
bool ge_Bsp::IsEdgeBehind(int e1, int e2) const {
    const ge_BspEdge &a = mesh.edges[e1];
    const ge_BspEdge &b = mesh.edges[e2];
    ge_Point2d test;
    if (a.first == b.first || a.first == b.second) {
        test = mesh.points[a.second];
    } else if (a.second == b.first || a.second == b.second) {
        test = mesh.points[a.first];
    } else {
        const ge_Point2d &p = mesh.points[a.first], &q = mesh.points[a.second];
        test = {(p.x + q.x) * 0.5, (p.y + q.y) * 0.5};
    }
    return mesh.EdgeLine(e2).ClassifyPoint(test, Eps) != GE_POINT_FRONT;
}

void ge_Bsp::CleanRegionEdges(EdgeList *list) {
    EdgeList kept;
    // Separators can run through solid space, and those parts bound no region. The test uses the
    // tree and needs no kept node lines, as NodeLine reads the mesh until then.
    for (int32_t e : *list)
        if (TestSegment(mesh.EdgeLine(e), Eps) != GE_SEGMENT_OUTSIDE)
            kept.push_back(e);
    *list = std::move(kept);
    if (list->empty())
        return;
    int32_t r = (*list)[0];
    ge_Line2d rLine = mesh.EdgeLine(r);
    size_t i = 1;
    while (i < list->size()) {
        int32_t c = (*list)[i];
        ge_Line2d cLine = mesh.EdgeLine(c);
        bool turn;
        // The first edge is the reference with the region behind it. An edge on the same line must
        // face the same way; any other edge must have the reference behind it. Otherwise it is
        // turned.
        if (rLine.ClassifySegment(cLine, Eps) == GE_SEGMENT_ON)
            turn = cLine.n.x * rLine.n.x + cLine.n.y * rLine.n.y < 0.0;
        else
            turn = !IsEdgeBehind(r, c);
        if (turn) {
            const ge_BspEdge &ce = mesh.edges[c];
            // The turned edge is a separate mesh edge, so the original keeps its direction for the
            // region on the other side. These opposite pairs are merged later in PairTwinEdges.
            c = mesh.AddEdge({ce.second, ce.first, 1, -1});
            (*list)[i] = c;
        }
        // Everything strictly in front of c lies outside the region.
        EdgeList next;
        // Dropping edges ahead of c shifts it down, so its new place is noted. If c is at 3 and
        // one earlier edge goes, newPos is 2 and the loop goes on at 3.
        size_t newPos = 0;
        for (size_t j = 0; j < list->size(); ++j) {
            if (j == i) {
                newPos = next.size();
                next.push_back(c);
            } else if (IsEdgeBehind((*list)[j], c)) {
                next.push_back((*list)[j]);
            }
        }
        *list = std::move(next);
        i = newPos + 1;
    }
}

// Orders the edges into a loop by matching point indices: 0-1, 2-0, 1-2 becomes 0-1, 1-2, 2-0.
// This works only after the cleaning step has turned all edges the same way round.
ge_Bsp::EdgeList ge_Bsp::ChainRegionEdges(EdgeList list) const {
    EdgeList out;
    if (list.empty())
        return out;
    out.push_back(list[0]);
    list.erase(list.begin());
    int32_t end = mesh.edges[out[0]].second;
    while (!list.empty()) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](int32_t e) { return mesh.edges[e].first == end; });
        // Edges that do not continue the loop are dropped: the region ends where it closes.
        if (it == list.end())
            break;
        out.push_back(*it);
        end = mesh.edges[*it].second;
        list.erase(it);
    }
    return out;
}

void ge_Bsp::LinkRegions() {
    // From here on firstRegion and secondRegion hold region numbers. The pairing reads the first
    // regions, so they must be assigned before it runs.
    int g = AssignFirstRegions();
    int w = PairTwinEdges();
    CompactEdges(g - w);
}

// Replaces the used flags by the region that lists the edge, the lowest number winning if several
// do. Edges no region lists keep -1 and are candidates for removal.
int ge_Bsp::AssignFirstRegions() {
    for (ge_BspEdge &e : mesh.edges)
        e.firstRegion = -1;
    for (size_t r = 0; r < mesh.regions.size(); ++r)
        for (int32_t e : mesh.regions[r].edges)
            if (mesh.edges[e].firstRegion == -1)
                mesh.edges[e].firstRegion = (int32_t)r;
    int g = 0;
    for (const ge_BspEdge &e : mesh.edges)
        if (e.firstRegion != -1)
            ++g;
    return g;
}

// Finds pairs of edges that join the same points in opposite directions, one for each neighbouring
// region, and merges them into the earlier one. An edge without a partner keeps secondRegion -1
// and so is a wall.
int ge_Bsp::PairTwinEdges() {
    for (ge_BspEdge &e : mesh.edges)
        e.secondRegion = -1;
    int w = 0;
    size_t count = mesh.edges.size();
    for (size_t i = 0; i + 1 < count; ++i) {
        ge_BspEdge &e = mesh.edges[i];
        if (e.firstRegion == -1)
            continue;
        for (size_t j = i + 1; j < count; ++j) {
            ge_BspEdge &f = mesh.edges[j];
            if (f.firstRegion == -1 || f.first != e.second || f.second != e.first)
                continue;
            // If edge 2 runs 5-6 for region 0 and edge 9 runs 6-5 for region 1, edge 2 gets
            // secondRegion 1 and takes the place of 9 in region 1's list, so the loop order holds.
            e.secondRegion = f.firstRegion;
            std::vector<int32_t> &arr = mesh.regions[f.firstRegion].edges;
            auto it = std::find(arr.begin(), arr.end(), (int32_t)j);
            if (it != arr.end())
                *it = (int32_t)i;
            // Clearing comes after the last use of the partner's region. It marks the edge for
            // removal and keeps it from being paired again.
            f.firstRegion = -1;
            ++w;
            break;
        }
    }
    return w;
}

void ge_Bsp::CompactEdges(int count) {
    // Edges with a region stay; so does any edge the tree still names, or its node's line
    // would be lost (possible only with degenerate input).
    std::vector<char> keep(mesh.edges.size(), 0);
    for (size_t i = 0; i < mesh.edges.size(); ++i)
        keep[i] = mesh.edges[i].firstRegion != -1;
    ge_BspNode_ForEach(root.get(), [&keep](ge_BspNode *n) {
        keep[n->splitter] = 1;
        for (int32_t item : n->items)
            keep[item] = 1;
    });
    // Maps old to new indices, keeping the order: if edges 1 and 3 of five go, the map is 0, -1,
    // 1, -1, 2. Regions and tree nodes must both be renamed through it before the new array
    // replaces the old.
    std::vector<int32_t> newIndex(mesh.edges.size(), -1);
    std::vector<ge_BspEdge> edges;
    for (size_t i = 0; i < mesh.edges.size(); ++i) {
        if (!keep[i])
            continue;
        newIndex[i] = (int32_t)edges.size();
        edges.push_back(mesh.edges[i]);
    }
    (void)count; // g - w when no tree edge had to be kept
    for (ge_BspPolygon &r : mesh.regions) {
        std::vector<int32_t> renamed;
        for (int32_t e : r.edges)
            if (newIndex[e] >= 0)
                renamed.push_back(newIndex[e]);
        r.edges = std::move(renamed);
    }
    ge_BspNode_ForEach(root.get(), [&newIndex](ge_BspNode *n) {
        n->splitter = newIndex[n->splitter];
        for (int32_t &item : n->items)
            item = newIndex[item];
    });
    mesh.edges = std::move(edges);
}

// Keeps the points that a remaining edge ends at and numbers them in their old order. Tree nodes
// name edges and not points, so only the edges need renaming.
void ge_Bsp::DropUnusedPoints() {
    std::vector<char> used(mesh.points.size(), 0);
    for (const ge_BspEdge &e : mesh.edges) {
        used[e.first] = 1;
        used[e.second] = 1;
    }
    std::vector<int32_t> newIndex(mesh.points.size(), -1);
    int count = 0;
    for (size_t i = 0; i < mesh.points.size(); ++i)
        if (used[i])
            newIndex[i] = count++;
    CompactPoints(newIndex, count);
}

// The map must hold each number from 0 to count - 1 once, and -1 for dropped points. No edge may
// end at a dropped point, since its index is replaced without a check.
void ge_Bsp::CompactPoints(const std::vector<int32_t> &newIndex, int count) {
    std::vector<ge_Point2d> points((size_t)count);
    for (size_t i = 0; i < mesh.points.size(); ++i)
        if (newIndex[i] >= 0)
            points[newIndex[i]] = mesh.points[i];
    for (ge_BspEdge &e : mesh.edges) {
        e.first = newIndex[e.first];
        e.second = newIndex[e.second];
    }
    mesh.points = std::move(points);
}
