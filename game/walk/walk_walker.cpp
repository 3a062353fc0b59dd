/*
 * Stops a moving point at walls and runs a curve through timed keys. Move turns world x and z into
 * a plane line, which ge_PathWalker_ClipMove shortens against the scene's walls. SetSpline and
 * AddSplineTarget fill the key array and LinkKeys points the track at it; EvaluateSpline then
 * computes the point for a time and remembers both. AddSplineTarget may turn that remembered point
 * into a key, so it depends on the last EvaluateSpline call.
 */
#include "game/walk/walk_walker.h"

#include <algorithm>

int ge_PathWalker::Load(const char *fileName, float x, float y, float z) {
    graph.Free();
    ge_PathGraph_ReadFile(fileName, &graph);
    SetPosition(x, y, z);
    height = y;
    curTime = 0.0f;
    keyCount = 0;
    track.count = 0;
    freeze = 1;
    return 0;
}

// Move takes its y from position and EvaluateSpline from height, so both are set together.
int ge_PathWalker::SetPosition(float x, float y, float z) {
    position = {x, y, z};
    height = y;
    return 0;
}

void ge_PathWalker_ClipMove(const ge_PathGraph &graph, ge_Line2d *m) {
    // 2.0 stands for no crossing and fails the range test below. The smallest t wins: crossings at
    // 0.7 and 0.25 stop the move at 0.25.
    double tmin = 2.0;
    ge_WalkScene_ForEachWall(graph.scene, [&](const ge_Point2d &a, const ge_Point2d &b) {
        int c = m->ClassifySegment(a, b, GE_WALK_EPS);
        if (c == GE_SEGMENT_SPANNING) {
            bool nonParallel = false;
            double t = m->Intersect(ge_Line2d(a, b), &nonParallel, nullptr, GE_WALK_EPS);
            if (t > 0.0 && t < 1.0 && t < tmin)
                tmin = t;
        } else if (c == GE_SEGMENT_ON) {
            // A wall along the move's line pins the move to its start. The normal is then (0, 0),
            // so later walls also classify as GE_SEGMENT_ON, and a tmin found earlier still yields
            // m->a.
            m->b = m->a;
            m->MakeNormal();
        }
    });
    if (tmin >= 0.0 && tmin <= 1.0) {
        m->b = m->PointAt(tmin);
        m->MakeNormal();
    }
}

ge_Float3 ge_PathWalker::Move(const ge_Float3 &a, const ge_Float3 &b) const {
    ge_Line2d m({b.x, b.z}, {a.x, a.z});
    ge_PathWalker_ClipMove(graph, &m);
    return {(float)m.b.x, position.y, (float)m.b.y};
}

void ge_PathWalker::MoveTo(ge_Float3 *pos, const ge_Float3 &b) const { *pos = Move(*pos, b); }

// Resetting a key clears its prev and next, so this must run after keys are changed.
void ge_PathWalker::LinkKeys() {
    for (int i = 0; i < keyCount; ++i) {
        keys[i].prev = i > 0 ? &keys[i - 1] : nullptr;
        keys[i].next = i + 1 < keyCount ? &keys[i + 1] : nullptr;
    }
    track.keys = keys;
    track.count = keyCount;
    track.endTime = 1.0;
}

void ge_PathWalker::SetSpline(const ge_PointList &points) {
    keyCount = (int)std::min<size_t>(points.size(), GE_SPLINE_MAX_KEYS);
    double length = 0.0;
    for (int i = 0; i < keyCount; ++i) {
        ge_SplineKey &k = keys[i];
        k = ge_SplineKey();
        k.x = points[i].x;
        k.y = points[i].y;
        // Points (0, 0), (3, 0), (3, 1) get lengths 0, 3, 4 and then times 0, 0.75, 1.
        if (i > 0)
            length += ge_Point2d_Distance(points[i - 1], points[i]);
        k.time = length;
    }
    for (int i = 1; i < keyCount; ++i)
        keys[i].time = length > 0.0 ? keys[i].time / length : 1.0;
    if (keyCount > 0)
        keys[keyCount - 1].time = 1.0;
    // Comes after the end key's time, so that a single key gets 0.
    if (keyCount > 0)
        keys[0].time = 0.0;
    LinkKeys();
    freeze = 1;
}

void ge_PathWalker::AddSplineTarget(float x, float y, float z) {
    int i = keyCount - 1;
    // With key times 0, 0.5, 1 and curTime 0.7, the last key becomes the current point at 0.7 and
    // the target is added at 1. Clearing freeze makes later calls move that target instead of
    // adding keys, until SetSpline or Load sets it again.
    if (freeze && keyCount >= 2 && (float)keys[keyCount - 2].time < curTime &&
        keyCount < GE_SPLINE_MAX_KEYS) {
        ge_SplineKey &k = keys[i];
        k = ge_SplineKey();
        k.x = curX;
        k.y = curZ;
        k.time = curTime;
        freeze = 0;
        i = keyCount;
        ++keyCount;
    }
    if (i < 0) {
        i = 0;
        keyCount = 1;
    }
    ge_SplineKey &k = keys[i];
    k = ge_SplineKey();
    k.x = x;
    k.y = z;
    k.time = 1.0;
    LinkKeys();
}

// h1 and h2 weigh the end points and sum to 1; h3 and h4 weigh the tangents. At u = 0.5 they are
// 0.5, 0.5, 0.125 and -0.125.
void ge_HermiteBasis(double u, double *h1, double *h2, double *h3, double *h4) {
    double u2 = u * u, u3 = u2 * u;
    *h2 = 3.0 * u2 - 2.0 * u3;
    *h1 = 1.0 - *h2;
    *h3 = u3 - 2.0 * u2 + u;
    *h4 = u3 - u2;
}

void ge_SplineTrack_Evaluate(const ge_SplineTrack &track, double *out, double t) {
    out[0] = out[1] = 0.0;
    if (track.count <= 0 || !track.keys)
        return;
    const ge_SplineKey *keys = track.keys;
    int n = track.count;
    if (n == 1) {
        out[0] = keys[0].x;
        out[1] = keys[0].y;
        return;
    }
    int k = 0;
    // A time exactly on a later key belongs to the segment ending there. The bound on k keeps
    // keys[k + 1] valid.
    while (k + 2 < n && keys[k + 1].time < t)
        ++k;
    const ge_SplineKey &k0 = keys[k];
    const ge_SplineKey &k1 = keys[k + 1];
    double d = k1.time - k0.time;
    double u = d != 0.0 ? (t - k0.time) / d : 0.0;
    double p0[2] = {k0.x, k0.y}, p1[2] = {k1.x, k1.y};
    if (k1.linear) {
        for (int c = 0; c < 2; ++c)
            out[c] = p0[c] + u * (p1[c] - p0[c]);
        return;
    }
    // Kochanek-Bartels weights: a0 and b0 apply to this segment's chord, a1 to the one before and
    // b1 to the one after. With tension, continuity and bias at 0, each weight is 1.
    double a0 = (1 - k0.continuity) * (1 - k0.bias) * (1 - k0.tension);
    double a1 = (1 + k0.bias) * (1 + k0.continuity) * (1 - k0.tension);
    double b0 = (1 - k1.continuity) * (1 + k1.bias) * (1 - k1.tension);
    double b1 = (1 + k1.continuity) * (1 - k1.bias) * (1 - k1.tension);
    double h1, h2, h3, h4;
    ge_HermiteBasis(u, &h1, &h2, &h3, &h4);
    for (int c = 0; c < 2; ++c) {
        double pk = c ? k0.y : k0.x, pk1 = c ? k1.y : k1.x;
        double out0, in1;
        if (k0.time == 0.0 || k == 0) {
            out0 = (a0 + a1) * (pk1 - pk) / 2.0;
        } else {
            // d / span scales the tangent for uneven key times. With x 0, 2, 3 at times 0, 0.25,
            // 1, the tangent leaving the middle key is (1 + 2) * 0.75 / 1 = 2.25.
            const ge_SplineKey &km = keys[k - 1];
            double pm = c ? km.y : km.x;
            double span = k1.time - km.time;
            out0 = span != 0.0 ? (a0 * (pk1 - pk) + a1 * (pk - pm)) * d / span : 0.0;
        }
        if (k1.time == track.endTime || k + 2 >= n) {
            in1 = (b0 + b1) * (pk1 - pk) / 2.0;
        } else {
            const ge_SplineKey &kp = keys[k + 2];
            double pp = c ? kp.y : kp.x;
            double span = kp.time - k0.time;
            in1 = span != 0.0 ? (b0 * (pk1 - pk) + b1 * (pp - pk1)) * d / span : 0.0;
        }
        out[c] = h1 * pk + h2 * pk1 + h3 * out0 + h4 * in1;
    }
}

ge_Float3 ge_PathWalker::EvaluateSpline(float t) {
    curTime = t;
    double xy[2];
    // A track without keys gives 0 for x and z.
    ge_SplineTrack_Evaluate(track, xy, std::clamp((double)t, 0.0, 1.0));
    curX = (float)xy[0];
    curZ = (float)xy[1];
    return {curX, height, curZ};
}
