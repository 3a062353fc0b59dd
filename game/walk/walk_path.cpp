/*
 * Tries the straight line first and searches the node graph only when walls block it. FindPath
 * writes the query's ends into the two spare nodes at the back of the array, AddEndLinks ties them
 * to graph nodes through the support record of each end's region, Search fills the nodes' search
 * fields, and CollectPath reads the parents back into a list. The ends' links come out again
 * before FindPath returns. The result is not smoothed; SmoothPath is a separate step for the
 * caller.
 */
#include "game/walk/walk_path.h"

#include <algorithm>
#include <cmath>

void ge_SupportRecord::AddPair(int32_t node, double fraction) {
    pairs.push_back({node, fraction});
    std::stable_sort(
        pairs.begin(), pairs.end(),
        [](const ge_SupportPair &l, const ge_SupportPair &r) { return l.fraction > r.fraction; });
}

// Leaves the nodes empty, so FindPath returns null until they are filled, as BuildGraph does.
ge_PathGraph::ge_PathGraph(const ge_WalkScene &scene) { BuildBsp(scene); }

ge_PathGraph::~ge_PathGraph() { Free(); }

void ge_PathGraph::Free() {
    ge_Bsp::Free();
    nodes.clear();
    nodes.shrink_to_fit();
    supports.clear();
    supports.shrink_to_fit();
}

ge_PathNode *ge_PathGraph::GetNodes(int *count) {
    if (nodes.empty()) {
        *count = 0;
        return nullptr;
    }
    *count = (int)nodes.size() - 2;
    return nodes.data();
}

int ge_PathGraph::IsBlocked(const ge_Line2d &segment) const {
    int r = TestSegment(segment, GE_WALK_EPS);
    return r == GE_SEGMENT_OUTSIDE || r == GE_SEGMENT_CROSSES ? 1 : 0;
}

void ge_PathGraph::ClipToWalls(ge_Line2d *segment) const {
    double best = 0.0;
    bool found = false;
    // A wall counts when its ends lie on opposite sides of the segment's line and the crossing
    // falls strictly between the segment's ends. The largest t wins: crossings at 0.3, 0.5 and 0.8
    // move b to 0.8. The segment changes only after the loop, because each t is measured along its
    // full length.
    ge_WalkScene_ForEachWall(scene, [&](const ge_Point2d &a, const ge_Point2d &b) {
        if (segment->ClassifySegment(a, b, GE_WALK_EPS) != GE_SEGMENT_SPANNING)
            return;
        ge_Line2d wall(a, b);
        bool nonParallel = false;
        double t = segment->Intersect(wall, &nonParallel, nullptr, GE_WALK_EPS);
        if (t > 0.0 && t < 1.0 && (!found || t > best)) {
            best = t;
            found = true;
        }
    });
    if (found) {
        segment->b = segment->PointAt(best);
        segment->MakeNormal();
    }
}

// Tries the farthest point first. With five points where 0 sees 3 but not 4, points 1 and 2 go and
// the scan continues from 3.
void ge_PathGraph::SmoothPath(ge_PointList *list) const {
    for (size_t p = 0; p < list->size(); ++p) {
        for (size_t q = list->size() - 1; q > p + 1; --q) {
            if (!IsBlocked(ge_Line2d((*list)[p], (*list)[q]))) {
                list->erase(list->begin() + p + 1, list->begin() + q);
                break;
            }
        }
    }
}

double ge_PathGraph::NodeDistance(int i, int j) const {
    return ge_Point2d_Distance({nodes[i].x, nodes[i].y}, {nodes[j].x, nodes[j].y});
}

// The goal node's position must be set before this call. Links cost straight distances too, so h
// cannot exceed the remaining way, and the goal's g is the shortest once it is picked.
void ge_PathGraph::InitSearch(int start, int goal) {
    for (size_t k = 0; k < nodes.size(); ++k) {
        ge_PathNode &n = nodes[k];
        n.g = (int)k == start ? 0.0 : GE_PATH_INFINITY;
        n.h = NodeDistance((int)k, goal);
        n.parent = -1;
        n.closed = 0;
        n.f = n.g + n.h;
    }
}

// Unreached nodes are open too, but their f is at least GE_PATH_INFINITY, so reached ones come
// first. Ties go to the lowest index; -1 means all are closed.
int ge_PathGraph::PickOpen() const {
    int best = -1;
    for (size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].closed)
            continue;
        if (best < 0 || nodes[k].f < nodes[best].f)
            best = (int)k;
    }
    return best;
}

void ge_PathGraph::RelaxWithCost(int from, int to, double cost) {
    ge_PathNode &t = nodes[to];
    double g = nodes[from].g + cost;
    // An unreached node's g plus a cost is not below another unreached node's g, so unreached
    // nodes do not become parents.
    if (g < t.g) {
        t.g = g;
        t.f = t.h + t.g;
        t.parent = from;
    }
}

void ge_PathGraph::Relax(int from, int to) {
    for (const ge_PathLink &l : nodes[from].links) {
        if (l.target == to) {
            RelaxWithCost(from, to, l.cost);
            return;
        }
    }
}

void ge_PathGraph::Search(int start, int goal) {
    InitSearch(start, goal);
    // Relax takes the cost of the first link to a target; a per-search stamp remembers it so
    // that a node's links are scanned once, not once per link.
    std::vector<int> seenBy(nodes.size(), -1);
    std::vector<double> firstCost(nodes.size(), 0.0);
    int k = PickOpen();
    while (k != -1 && k != goal) {
        nodes[k].closed = 1;
        for (const ge_PathLink &l : nodes[k].links) {
            if (l.target < 0 || (size_t)l.target >= nodes.size())
                continue;
            if (seenBy[l.target] != k) {
                seenBy[l.target] = k;
                firstCost[l.target] = l.cost;
            }
            RelaxWithCost(k, l.target, firstCost[l.target]);
        }
        k = PickOpen();
    }
}

bool ge_PathGraph::CollectPath(int start, int goal, ge_PointList *list) const {
    ge_PointList middle;
    // A parent of -1 at the goal means it was not reached, and list stays untouched. The walk runs
    // from goal to start; the reverse iterators below restore travel order.
    int k = nodes[goal].parent;
    // Parents form a tree towards the start; the step limit only guards damaged fields.
    for (size_t steps = 0; k != start; ++steps) {
        if (k < 0 || steps > nodes.size())
            return false;
        middle.push_back({nodes[k].x, nodes[k].y});
        k = nodes[k].parent;
    }
    list->insert(list->begin(), middle.rbegin(), middle.rend());
    return true;
}

// Nodes that the region sees wholly are linked untested; those seen in part need a clear line from
// p. The goal also gets a twin link from each of its nodes, because the search has to arrive
// there, while the start needs only outgoing links.
void ge_PathGraph::AddEndLinks(int spare, const ge_Point2d &p, bool toSpare) {
    int r = LocateRegion(p, GE_WALK_EPS);
    // A point on the boundary may have no region: it then links only where the search finds it.
    if (r < 0 || (size_t)r >= supports.size())
        return;
    int graphCount = (int)nodes.size() - 2;
    auto link = [&](int k) {
        if (k < 0 || k >= graphCount)
            return;
        double cost = ge_Point2d_Distance(p, {nodes[k].x, nodes[k].y});
        nodes[spare].links.push_back({k, cost});
        if (toSpare)
            nodes[k].links.insert(nodes[k].links.begin(), ge_PathLink{spare, cost});
    };
    const ge_SupportRecord &rec = supports[r];
    for (int32_t k : rec.nodes)
        link(k);
    for (const ge_SupportPair &pair : rec.pairs) {
        if (pair.node < 0 || pair.node >= graphCount)
            continue;
        const ge_PathNode &n = nodes[pair.node];
        if (!IsBlocked(ge_Line2d(p, {n.x, n.y})))
            link(pair.node);
    }
}

std::unique_ptr<ge_PointList> ge_PathGraph::FindPath(const ge_Point2d &from, const ge_Point2d &to) {
    if (nodes.empty())
        return nullptr;
    auto list = std::make_unique<ge_PointList>();
    if (LocatePoint(from, GE_WALK_EPS) == GE_PLACE_OUTSIDE)
        return list;
    ge_Point2d goal = to;
    ge_Line2d s(from, to);
    if (LocatePoint(to, GE_WALK_EPS) == GE_PLACE_OUTSIDE) {
        ClipToWalls(&s);
        goal = s.b;
    }
    if (!IsBlocked(s)) {
        list->push_back(from);
        list->push_back(goal);
        return list;
    }
    int sn = (int)nodes.size() - 2;
    int tn = (int)nodes.size() - 1;
    nodes[sn].x = from.x;
    nodes[sn].y = from.y;
    nodes[tn].x = goal.x;
    nodes[tn].y = goal.y;
    AddEndLinks(sn, from, false);
    AddEndLinks(tn, goal, true);
    Search(sn, tn);
    list->push_back(goal);
    if (CollectPath(sn, tn, list.get())) {
        list->insert(list->begin(), from);
    } else {
        // The goal lies in a part of the walk area that the start cannot reach.
        list->clear();
    }
    // Each goal link has its twin at the front of its target's list.
    for (const ge_PathLink &l : nodes[tn].links) {
        std::vector<ge_PathLink> &links = nodes[l.target].links;
        for (auto it = links.begin(); it != links.end(); ++it) {
            if (it->target == tn) {
                links.erase(it);
                break;
            }
        }
    }
    nodes[tn].links.clear();
    nodes[sn].links.clear();
    return list;
}
