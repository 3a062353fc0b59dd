// The swept separating-axis test of a box against a triangle.

#include "game/vehicle/swept_box.h"

#include <cmath>

namespace {

inline float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// True when the intervals [lo, hi] and [-r, r] stay apart over the whole step, the first
// moving by move. Comparisons are strict: touching counts as meeting.
inline bool StaysApart(float lo, float hi, float r, float move) {
    if (lo > r)
        return lo + move > r;
    if (hi < -r)
        return hi + move < -r;
    return false;
}

inline void MinMax(float a, float b, float *lo, float *hi) {
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
}

} // namespace

int32_t ge_SweptBoxTriangleTest(float t, const float v0[3], const float v1[3], const float v2[3],
                                const float triangleVelocity[3], const ge_OrientedBox &box,
                                const float boxVelocity[3], float *, float *) {
    float e[3][3];
    for (int k = 0; k < 3; ++k) {
        e[0][k] = v1[k] - v0[k];
        e[1][k] = v2[k] - v0[k];
        e[2][k] = e[1][k] - e[0][k];
    }
    float n[3];
    Cross(n, e[0], e[1]);
    float d[3], w[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = v0[k] - box.centre[k];
        w[k] = triangleVelocity[k] - boxVelocity[k];
    }
    const float(*a)[3] = box.axes;
    const float *ext = box.extents;
    float an[3];
    for (int k = 0; k < 3; ++k)
        an[k] = Dot(a[k], n);

    // The normal: the triangle projects to one value.
    {
        const float r = ext[0] * std::fabs(an[0]) + ext[1] * std::fabs(an[1]) +
                        ext[2] * std::fabs(an[2]);
        const float p = Dot(n, d);
        if (StaysApart(p, p, r, Dot(n, w) * t))
            return GE_SWEPT_AXIS_NORMAL;
    }
    // ea[j][k] = Ej . Ak, used by the box axes and by the reach on the cross axes.
    float ea[3][3];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            ea[j][k] = Dot(e[j], a[k]);
    // The box axes.
    for (int k = 0; k < 3; ++k) {
        const float p = Dot(a[k], d);
        const float p1 = p + ea[0][k], p2 = p + ea[1][k];
        float lo, hi;
        MinMax(p1, p2, &lo, &hi);
        if (p < lo)
            lo = p;
        if (p > hi)
            hi = p;
        if (StaysApart(lo, hi, ext[k], Dot(a[k], w) * t))
            return GE_SWEPT_AXIS_BOX0 + k;
    }
    // Box axis k crossed with edge j: (Ak x Ej) . v = Ak . (Ej x v), so the products with D and
    // W are made once per edge. All nine axes are worked out first, then tested in order.
    float ed[3][3], ew[3][3];
    for (int j = 0; j < 3; ++j) {
        Cross(ed[j], e[j], d);
        Cross(ew[j], e[j], w);
    }
    float lo[9], hi[9], reach[9], move[9];
    for (int k = 0; k < 3; ++k) {
        // i and l are the two other box axes.
        const int i = (k + 1) % 3, l = (k + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int n9 = 3 * k + j;
            reach[n9] = ext[i] * std::fabs(ea[j][l]) + ext[l] * std::fabs(ea[j][i]);
            const float p = Dot(a[k], ed[j]);
            // The two ends of edge j project alike; the third corner is off by +-(Ak . N).
            const float q = j == 0 ? p + an[k] : p - an[k];
            lo[n9] = p < q ? p : q;
            hi[n9] = p < q ? q : p;
            move[n9] = Dot(a[k], ew[j]) * t;
        }
    }
    for (int n9 = 0; n9 < 9; ++n9)
        if (StaysApart(lo[n9], hi[n9], reach[n9], move[n9]))
            return GE_SWEPT_AXIS_CROSS00 + n9;
    return GE_SWEPT_MEETS;
}
