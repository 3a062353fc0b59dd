#pragma once
// The path walker: keeps a point inside a walk area (the spot camera of a room) and turns a list
// of points into a smooth curve over time. Game thread only.

#include "game/walk/walk_path.h"

// A key of the spline: y is world z. The segment ending at a key is straight when its linear
// flag is set. Times run from 0 to 1.
struct ge_SplineKey {
    double x = 0.0;
    double y = 0.0;
    double tension = 0.0;
    double continuity = 0.0;
    double bias = 0.0;
    int linear = 0;
    double time = 0.0;
    ge_SplineKey *prev = nullptr;
    ge_SplineKey *next = nullptr;
};

struct ge_SplineTrack {
    ge_SplineKey *keys = nullptr;
    int count = 0;
    double endTime = 0.0;
};

struct ge_Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

constexpr int GE_SPLINE_MAX_KEYS = 100;

class ge_PathWalker {
public:
    // Frees the graph and reads the named walk-area file into it (a file that does not open
    // leaves it empty); sets the position and resets the spline. Always 0.
    int Load(const char *fileName, float x, float y, float z);
    // Stores the position; its y is the height of every point the walker returns. Always 0.
    int SetPosition(float x, float y, float z);
    // The point where the way from b towards a first meets a wall, or a itself; y is the height.
    ge_Float3 Move(const ge_Float3 &a, const ge_Float3 &b) const;
    // position = Move(position, b).
    void MoveTo(ge_Float3 *position, const ge_Float3 &b) const;

    // Keys from the points, timed by polyline length; at most GE_SPLINE_MAX_KEYS are kept.
    void SetSpline(const ge_PointList &points);
    // Makes (x, z) the spline's end; freezes the current point as a key first when the spline
    // has moved past the second-last key.
    void AddSplineTarget(float x, float y, float z);
    // The spline point at time t (clamped to 0..1), with the spline height as y.
    ge_Float3 EvaluateSpline(float t);

    ge_Float3 position;
    ge_PathGraph graph;
    ge_SplineTrack track;
    ge_SplineKey keys[GE_SPLINE_MAX_KEYS];
    int keyCount = 0;
    float curX = 0.0f;
    float height = 0.0f;
    float curZ = 0.0f;
    float curTime = 0.0f;
    int freeze = 0;

private:
    void LinkKeys();
};

// Pulls M.b back to the first wall of the graph's walk scene met on the way from M.a.
void ge_PathWalker_ClipMove(const ge_PathGraph &graph, ge_Line2d *m);
// The point of the track at time t into out[0], out[1].
void ge_SplineTrack_Evaluate(const ge_SplineTrack &track, double *out, double t);
void ge_HermiteBasis(double u, double *h1, double *h2, double *h3, double *h4);
