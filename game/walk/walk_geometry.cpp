/*
 * Provides the plane geometry for walk areas: which side of a line a point or segment lies on,
 * where lines cross, and the area, winding and convexity of outlines. The side tests and the
 * crossing rest on the line's normal, which MakeNormal scales to length 1000, so their tolerances
 * are in thousandths of a unit of distance. Outlines close from the last point back to the first,
 * and those under 3 points count as having no area.
 */
#include "game/walk/walk_geometry.h"

#include <cmath>

// Turns the direction from a to b by a quarter: a (0,0) and b (2,0) give n (0,-1000), so the point
// (1,3) has side -3000 and lies behind. A zero-length line keeps a zero normal.
void ge_Line2d::MakeNormal() {
    n.x = b.y - a.y;
    n.y = a.x - b.x;
    double len = std::sqrt(n.x * n.x + n.y * n.y);
    if (len != 0.0) {
        double k = 1000.0 / len;
        n.x *= k;
        n.y *= k;
    }
}

double ge_Line2d::Side(const ge_Point2d &p) const { return (p.x - a.x) * n.x + (p.y - a.y) * n.y; }

int ge_Line2d::ClassifyPoint(const ge_Point2d &p, double eps) const {
    double s = Side(p);
    if (s > eps)
        return GE_POINT_FRONT;
    if (s < -eps)
        return GE_POINT_BEHIND;
    return GE_POINT_ON;
}

bool ge_Line2d::IsFront(const ge_Point2d &p, double eps) const {
    return ClassifyPoint(p, eps) == GE_POINT_FRONT;
}

int ge_Line2d::ClassifySegment(const ge_Point2d &p, const ge_Point2d &q, double eps) const {
    int c1 = ClassifyPoint(p, eps);
    int c2 = ClassifyPoint(q, eps);
    // A segment touching the line with one end takes the side of its other end; only ends on
    // opposite sides span.
    if (c1 == c2)
        return c1 == GE_POINT_ON ? GE_SEGMENT_ON : c1;
    if (c1 == GE_POINT_ON)
        return c2;
    if (c2 == GE_POINT_ON)
        return c1;
    return GE_SEGMENT_SPANNING;
}

double ge_Line2d::Intersect(const ge_Line2d &line, bool *nonParallel, bool *startFront,
                            double eps) const {
    // The result is a fraction along this line, not clamped to 0..1. From (0,0) to (4,0) against
    // the line (1,0)-(1,2), den is -4000 and num -1000, giving 0.25. A parallel line also returns
    // 0.0, so nonParallel must be checked.
    double den = -((b.x - a.x) * line.n.x + (b.y - a.y) * line.n.y);
    *nonParallel = std::fabs(den) > eps;
    double num = line.Side(a);
    if (startFront)
        *startFront = num > eps;
    return *nonParallel ? num / den : 0.0;
}

ge_Point2d ge_Line2d::PointAt(double t) const {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

double ge_Line2d::Length() const { return ge_Point2d_Distance(a, b); }

double ge_Point2d_Distance(const ge_Point2d &p, const ge_Point2d &q) {
    double dx = q.x - p.x, dy = q.y - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool ge_Point2d_Near(const ge_Point2d &p, const ge_Point2d &q, double eps) {
    // Each axis is compared alone: with eps 1, (0,0) and (1,1) are near.
    return std::fabs(p.x - q.x) <= eps && std::fabs(p.y - q.y) <= eps;
}

double ge_WalkPolygon_SignedArea(const ge_WalkPolygon &poly) {
    if (poly.size() < 3)
        return 0.0;
    double sum = 0.0;
    const ge_Point2d *prev = &poly.back();
    for (const ge_Point2d &cur : poly) {
        sum += prev->x * cur.y - prev->y * cur.x;
        prev = &cur;
    }
    return sum * 0.5;
}

void ge_WalkPolygon_Centroid(ge_Point2d *out, const ge_WalkPolygon &poly, double *area) {
    *out = {0.0, 0.0};
    if (area)
        *area = 0.0;
    if (poly.size() < 3)
        return;
    double s = 0.0, cx = 0.0, cy = 0.0;
    const ge_Point2d *prev = &poly.back();
    for (const ge_Point2d &cur : poly) {
        double c = prev->x * cur.y - cur.x * prev->y;
        s += c;
        cx += (cur.x + prev->x) * c;
        cy += (cur.y + prev->y) * c;
        prev = &cur;
    }
    if (area)
        *area = s / 2.0;
    if (s == 0.0)
        return;
    // s is twice the area, so 3 * s is the usual divisor of six areas.
    out->x = cx / (3.0 * s);
    out->y = cy / (3.0 * s);
}

int ge_WalkPolygon_IsCounterClockwise(const ge_WalkPolygon &poly, double eps) {
    return poly.size() > 2 && ge_WalkPolygon_SignedArea(poly) > eps ? 1 : 0;
}

int ge_WalkPolygon_IsClockwise(const ge_WalkPolygon &poly, double eps) {
    return poly.size() > 2 && ge_WalkPolygon_SignedArea(poly) < -eps ? 1 : 0;
}

int ge_WalkPolygon_IsConvex(const ge_WalkPolygon &poly, double eps) {
    size_t m = poly.size();
    if (m < 3)
        return 0;
    int turn = 0;
    // The first corner visited is the one at the last point.
    for (size_t k = 0; k < m; ++k) {
        size_t cur = (m - 1 + k) % m;
        size_t prev = (cur + m - 1) % m;
        size_t next = (cur + 1) % m;
        ge_Line2d in(poly[prev], poly[cur]);
        ge_Line2d out(poly[cur], poly[next]);
        // Cross product of neighbouring normals: its sign gives the turn, whichever way the
        // outline winds. Straight corners are skipped.
        double kk = out.n.y * in.n.x - out.n.x * in.n.y;
        int dir = kk > eps ? 1 : (kk < -eps ? -1 : 0);
        if (dir == 0)
            continue;
        if (turn == 0)
            turn = dir;
        else if (dir != turn)
            return 0;
    }
    return 1;
}

bool ge_WalkPolygon_IsConcave(const ge_WalkPolygon &poly, double eps) {
    return poly.size() >= 3 && !ge_WalkPolygon_IsConvex(poly, eps);
}
