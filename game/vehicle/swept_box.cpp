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

} // namespace

int32_t ge_SweptBoxTriangleTest(float t, const float v0[3], const float v1[3],
                                const float v2[3], const float triangleVelocity[3],
                                const ge_OrientedBox &box, const float boxVelocity[3],
                                float *, float *) {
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
    const float *a[3] = {box.axes[0], box.axes[1], box.axes[2]};
    const float *ext = box.extents;

    // The normal: the triangle projects to one value.
    {
        const float r = ext[0] * std::fabs(Dot(n, a[0])) + ext[1] * std::fabs(Dot(n, a[1])) +
                        ext[2] * std::fabs(Dot(n, a[2]));
        const float p = Dot(n, d);
        if (StaysApart(p, p, r, Dot(n, w) * t))
            return GE_SWEPT_AXIS_NORMAL;
    }
    // The box axes.
    for (int k = 0; k < 3; ++k) {
        const float p = Dot(a[k], d);
        const float p1 = p + Dot(a[k], e[0]);
        const float p2 = p + Dot(a[k], e[1]);
        const float lo = std::fmin(p, std::fmin(p1, p2));
        const float hi = std::fmax(p, std::fmax(p1, p2));
        if (StaysApart(lo, hi, ext[k], Dot(a[k], w) * t))
            return GE_SWEPT_AXIS_BOX0 + k;
    }
    // Box axis k crossed with edge j; i and l are the two other box axes.
    float an[3];
    for (int k = 0; k < 3; ++k) {
        an[k] = Dot(a[k], n);
    }
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, l = (k + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            float axis[3];
            Cross(axis, a[k], e[j]);
            const float r = ext[i] * std::fabs(Dot(e[j], a[l])) + ext[l] * std::fabs(Dot(e[j], a[i]));
            const float p = Dot(axis, d);
            // The two ends of edge j project alike; the third corner is off by +-(Ak . N).
            const float q = j == 0 ? p + an[k] : p - an[k];
            const float lo = std::fmin(p, q), hi = std::fmax(p, q);
            if (StaysApart(lo, hi, r, Dot(axis, w) * t))
                return GE_SWEPT_AXIS_CROSS00 + 3 * k + j;
        }
    }
    return GE_SWEPT_MEETS;
}
