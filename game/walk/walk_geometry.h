#pragma once
// Plane geometry of the walk areas: points, line records with a scaled normal, side tests with a
// tolerance, the segment-against-line crossing and measures of closed polygons. The floor plane's
// x is world x and its y is world z; everything is double precision. Game thread only.

#include <vector>

struct ge_Point2d {
    double x = 0.0;
    double y = 0.0;
};

// A closed polygon: the last point joins the first.
using ge_WalkPolygon = std::vector<ge_Point2d>;
// An ordered list of points (paths, region corners).
using ge_PointList = std::vector<ge_Point2d>;

// Point classes of ge_Line2d::ClassifyPoint.
enum ge_PointSide : int {
    GE_POINT_BEHIND = 0,
    GE_POINT_FRONT = 1,
    GE_POINT_ON = 2,
};

// Segment classes of ge_Line2d::ClassifySegment.
enum ge_SegmentSide : int {
    GE_SEGMENT_BEHIND = 0,
    GE_SEGMENT_FRONT = 1,
    GE_SEGMENT_SPANNING = 2,
    GE_SEGMENT_ON = 3,
};

// The tolerance every walk-area caller passes: with the normal of length 1000 it treats points
// within 1e-6 world units of a line as lying on it.
constexpr double GE_WALK_EPS = 0.001;

// A line from A to B with its normal n, made by MakeNormal: (B.y - A.y, A.x - B.x) scaled to
// length 1000, or (0, 0) for a zero-length line. The normal points to the right of A->B (x right,
// y up), so side values are 1000 times the signed distance. A and B alone serve as a segment.
struct ge_Line2d {
    ge_Point2d a;
    ge_Point2d b;
    ge_Point2d n;

    ge_Line2d() = default;
    // A line from a to b with its normal made.
    ge_Line2d(const ge_Point2d &from, const ge_Point2d &to) : a(from), b(to) { MakeNormal(); }

    // Makes n again from A and B.
    void MakeNormal();
    // Side value of p: (p - A) . n.
    double Side(const ge_Point2d &p) const;
    // GE_POINT_BEHIND, GE_POINT_FRONT or GE_POINT_ON (|side| <= eps).
    int ClassifyPoint(const ge_Point2d &p, double eps) const;
    bool IsFront(const ge_Point2d &p, double eps) const;
    // GE_SEGMENT_*: a segment touching the line with one end lies on its other end's side.
    int ClassifySegment(const ge_Point2d &p, const ge_Point2d &q, double eps) const;
    int ClassifySegment(const ge_Line2d &segment, double eps) const {
        return ClassifySegment(segment.a, segment.b, eps);
    }
    // This record taken as the segment A-B: the parameter t of its crossing with line's line
    // (crossing point A + t (B - A)). nonParallel is set when |den| > eps; startFront (may be
    // null) when A lies in front of line. 0.0 when parallel.
    double Intersect(const ge_Line2d &line, bool *nonParallel, bool *startFront, double eps) const;
    // The point A + t (B - A).
    ge_Point2d PointAt(double t) const;
    double Length() const;
};

static_assert(sizeof(ge_Line2d) == 48, "a line record is six doubles");

double ge_Point2d_Distance(const ge_Point2d &p, const ge_Point2d &q);
// True when p and q lie within eps of each other in x and in y (bounds inclusive).
bool ge_Point2d_Near(const ge_Point2d &p, const ge_Point2d &q, double eps);

// Half the sum of previous.x * current.y - previous.y * current.x over the closing pairs;
// positive for counter-clockwise order; 0 for fewer than 3 points.
double ge_WalkPolygon_SignedArea(const ge_WalkPolygon &poly);
// The centroid, (0, 0) for fewer than 3 points or a zero area; area (may be null) gets S / 2.
void ge_WalkPolygon_Centroid(ge_Point2d *out, const ge_WalkPolygon &poly, double *area);
int ge_WalkPolygon_IsCounterClockwise(const ge_WalkPolygon &poly, double eps);
int ge_WalkPolygon_IsClockwise(const ge_WalkPolygon &poly, double eps);
// 1 when no corner turns against the first decided one; 0 for fewer than 3 points.
int ge_WalkPolygon_IsConvex(const ge_WalkPolygon &poly, double eps);
bool ge_WalkPolygon_IsConcave(const ge_WalkPolygon &poly, double eps);
