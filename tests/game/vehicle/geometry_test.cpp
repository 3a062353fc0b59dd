// Boxes, planes, the oriented box's plane depth, frames and the Euler body.

#include "game/vehicle/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the vehicle geometry against small cases that can be worked out by hand. Boxes and planes
// come first, then rotation and frames, then the Euler body, whose results are read back as a
// frame and velocities. Vectors are compared through ExpectVec with a small tolerance, since
// normalising and trigonometry round. Apart from the Euler step length, which is a global, the
// tests share no changing state.
constexpr float kPi = 3.14159265358979f;

void ExpectVec(const float *v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

// The min side belongs to the box and the max side does not, on each axis separately: (0, 0, 0) is
// inside, while (0.5, 2, 1) is outside only because y equals the max of 2. Boxes that share a face
// therefore never both contain a point on it.
TEST(Aabb, ContainsHasAnOpenMaxSide) {
    ge_Aabb box;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    box.Set(lo, hi);
    struct {
        float x, y, z;
        int32_t inside;
    } cases[] = {
        {0, 0, 0, 1},      {0.5f, 1, 1.5f, 1},       {1, 1, 1, 0}, {0.5f, 2, 1, 0}, {0.5f, 1, 3, 0},
        {-0.01f, 1, 1, 0}, {0.99f, 1.99f, 2.99f, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(box.Contains(c.x, c.y, c.z), c.inside) << c.x << " " << c.y << " " << c.z;
}

TEST(Aabb, MergeVolumeCentreAndHalfDiagonal) {
    ge_Aabb box; // all zero
    ge_Aabb other;
    const float lo[3] = {1, 1, 1}, hi[3] = {3, 5, 2};
    other.Set(lo, hi);
    box.Merge(other);
    // The origin of the zero box stays inside the merge.
    EXPECT_EQ(box.Contains(0, 0, 0), 1);
    ExpectVec(box.min, 0, 0, 0);
    ExpectVec(box.max, 3, 5, 2);
    // The merged box runs from the origin to (3, 5, 2), so the volume is 3 * 5 * 2 and the squared
    // diagonal is 9 + 25 + 4 = 38.
    EXPECT_FLOAT_EQ(box.Volume(), 30.0f);
    float c[3];
    box.Centre(c);
    ExpectVec(c, 1.5f, 2.5f, 1.0f);
    EXPECT_NEAR(box.HalfDiagonal(), 0.5f * std::sqrt(38.0f), 1e-5f);
    EXPECT_EQ(ge_Aabb().HalfDiagonal(), 0.0f);
    ge_Aabb copy;
    copy.Copy(other);
    ExpectVec(copy.max, 3, 5, 2);
}

TEST(PlaneEq, FromPointsNormalisesAndCollinearGivesZero) {
    ge_PlaneEq p;
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 2}, c[3] = {2, 0, 0};
    // (a - c) x (b - c) = (-2, 0, 0) x (-2, 0, 2) = (0, 4, 0): up.
    p.FromPoints(a, b, c);
    ExpectVec(p.normal, 0, 1, 0);
    EXPECT_FLOAT_EQ(p.d, 0.0f);
    const float below[3] = {5, -0.1f, 5}, above[3] = {5, 0.1f, 5}, on[3] = {7, 0, -3};
    EXPECT_EQ(p.IsBelow(below), 1);
    EXPECT_EQ(p.IsBelow(above), 0);
    EXPECT_EQ(p.IsBelow(on), 0);

    // Both edge vectors lie on the same line, so their cross product has no length to divide by.
    // The plane becomes all zero, and every point then has distance 0, which does not count as
    // below.
    const float l1[3] = {1, 1, 1}, l2[3] = {2, 2, 2}, l3[3] = {3, 3, 3};
    p.FromPoints(l1, l2, l3);
    ExpectVec(p.normal, 0, 0, 0);
    EXPECT_EQ(p.d, 0.0f);
    for (const float *q : {below, above, on})
        EXPECT_EQ(p.IsBelow(q), 0);
}

TEST(PlaneEq, FromNormalPointKeepsTheLengthAndClassifies) {
    ge_PlaneEq p;
    const float n[3] = {0, 2, 0}, at[3] = {0, 3, 0};
    p.FromNormalPoint(n, at);
    ExpectVec(p.normal, 0, 2, 0);
    // d is -(normal . point) = -(2 * 3). The normal is not scaled to unit length, so the plane
    // value of a point is twice its real distance here.
    EXPECT_FLOAT_EQ(p.d, -6.0f);
    struct {
        float y;
        // The value compared is 2 * y - 6: 2 for y = 4 and -2 for y = 2. For 3.000001 it is about
        // 0.000002, which still falls within the tolerance for being on the plane.
        int32_t side;
    } cases[] = {
        {4, GE_PLANE_ABOVE}, {2, GE_PLANE_BELOW}, {3, GE_PLANE_ON}, {3.000001f, GE_PLANE_ON}};
    for (const auto &c : cases) {
        const float q[3] = {1, c.y, 1};
        EXPECT_EQ(p.Classify(q), c.side) << c.y;
    }
}

TEST(OrientedBox, PlanePenetration) {
    ge_PlaneEq ground;
    const float up[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
    ground.FromNormalPoint(up, zero);
    struct {
        float centreY;
        // The depth is the box's reach along the normal minus the absolute distance of its centre,
        // but at least 0. With a reach of 0.5, a centre at 0.25 and one at -0.25 both give 0.25,
        // and the depth peaks at 0.5 when the centre lies on the plane.
        float depth;
    } cases[] = {{0.25f, 0.25f}, {1.0f, 0.0f}, {0.5f, 0.0f}, {-0.25f, 0.25f}, {0.0f, 0.5f}};
    for (const auto &c : cases) {
        ge_OrientedBox box;
        box.centre[1] = c.centreY;
        box.extents[0] = box.extents[1] = box.extents[2] = 0.5f;
        EXPECT_NEAR(ge_OrientedBox::PlanePenetration(box, ground), c.depth, 1e-6f) << c.centreY;
    }
    // Turned 45 degrees about z the cube reaches sqrt(0.5) down.
    ge_OrientedBox turned;
    const float s = std::sqrt(0.5f);
    const float axes[3][3] = {{s, s, 0}, {-s, s, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            turned.axes[i][k] = axes[i][k];
    turned.extents[0] = turned.extents[1] = turned.extents[2] = 0.5f;
    turned.centre[1] = 0.5f;
    // The reach adds up each half extent times the y part of its axis: 0.5 * s + 0.5 * s + 0 = s,
    // about 0.707. With the centre at 0.5 the depth is about 0.207.
    EXPECT_NEAR(ge_OrientedBox::PlanePenetration(turned, ground), s - 0.5f, 1e-5f);
}

// Angles are in radians about x, y and z, and a positive quarter turn takes x to y about z, and y
// to z about x. No case turns about more than one axis, so the order in which the three turns
// combine is not fixed here.
TEST(RotateVector, Table) {
    struct {
        float v[3];
        float r[3];
        float out[3];
    } cases[] = {
        {{1, 0, 0}, {0, 0, kPi / 2}, {0, 1, 0}}, {{0, 1, 0}, {kPi / 2, 0, 0}, {0, 0, 1}},
        {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}},       {{1, 0, 0}, {0, kPi, 0}, {-1, 0, 0}},
        {{0, 0, 5}, {0, 0, 1.3f}, {0, 0, 5}},
    };
    for (const auto &c : cases) {
        // The rotation works in place, so the constant table row is copied first.
        float v[3] = {c.v[0], c.v[1], c.v[2]};
        ge_RotateVector(v, c.r);
        ExpectVec(v, c.out[0], c.out[1], c.out[2]);
    }
}

TEST(Frame, ResetSwapsTheLastTwoRowsAndBuildOrthonormalises) {
    ge_Frame f;
    ExpectVec(f.x, 1, 0, 0);
    ExpectVec(f.y, 0, 0, 1);
    ExpectVec(f.z, 0, 1, 0);
    ExpectVec(f.origin, 0, 0, 0);

    // y has length 2 and z leans towards y. Build keeps the direction of y and drops the part of z
    // along it: y x z = (6, 0, 0), which normalises to (1, 0, 0).
    const float o[3] = {1, 2, 3}, y[3] = {0, 2, 0}, z[3] = {0, 1, 3};
    f.Build(o, y, z);
    ExpectVec(f.origin, 1, 2, 3);
    // x = y x z; z = x x y: perpendicular and unit.
    ExpectVec(f.x, 1, 0, 0);
    ExpectVec(f.y, 0, 1, 0);
    ExpectVec(f.z, 0, 0, 1);
    float w[3];
    const float p[3] = {1, 1, 1};
    // The origin plus one unit along each axis: (1, 2, 3) + (1, 1, 1).
    f.ToWorld(w, p);
    ExpectVec(w, 2, 3, 4);
    const float move[3] = {-1, 0, 0};
    f.Translate(move);
    ExpectVec(f.origin, 0, 2, 3);
    const float quarter[3] = {0, kPi / 2, 0};
    f.Rotate(quarter);
    float z2[3];
    f.GetZ(z2);
    ExpectVec(z2, 1, 0, 0);
}

TEST(EulerBody, ForceAtAPointPushesAndTurns) {
    ge_EulerBody body(2.0f, 4.0f);
    // The step length is shared by all Euler bodies, so it is put back at the end to keep other
    // tests from running with 0.5.
    const float saved = ge_EulerStepSeconds;
    ge_EulerStepSeconds = 0.5f;
    const float at[3] = {1, 0, 0}, f[3] = {0, 4, 0};
    body.AddForceAt(at, f);
    ExpectVec(body.forceSum, 0, 4, 0);
    ExpectVec(body.torqueSum, 0, 0, 4); // (1, 0, 0) x (0, 4, 0)
    body.Integrate();
    ExpectVec(body.velocity, 0, 1, 0);           // 4 / 2 * 0.5
    ExpectVec(body.angularVelocity, 0, 0, 0.5f); // 4 / 4 * 0.5
    ExpectVec(body.forceSum, 0, 0, 0);
    // The origin moves with the velocity just computed, 1 * 0.5, not with the zero velocity from
    // before the step.
    ExpectVec(body.origin, 0, 0.5f, 0);

    ge_Frame at1;
    float v[3];
    const float q[3] = {1, 0, 0};
    body.FrameAt(q, &at1, v);
    // The point's velocity: v + w x r.
    float x[3];
    // The offset r is the body's x axis as it stands after the step. Reading it back keeps the
    // check independent of how far the step turned the body.
    body.GetX(x);
    const float r[3] = {x[0], x[1], x[2]};
    ExpectVec(v, -0.5f * r[1], 1 + 0.5f * r[0], 0);

    body.Reset();
    ExpectVec(body.velocity, 0, 0, 0);
    ExpectVec(body.angularVelocity, 0, 0, 0);
    ge_EulerStepSeconds = saved;
}

TEST(EulerBody, FrameFromPoints) {
    ge_EulerBody body;
    ge_Frame out;
    // Reset frame: body (x, y, z) -> world (x, z, y).
    const float a[3] = {9, 9, 9}, b[3] = {1, 0, 1}, c[3] = {1, 1, 0}, o[3] = {1, 0, 0};
    // In world terms b is (1, 1, 0), c is (1, 0, 1) and o is (1, 0, 0), so b - o gives y and c - o
    // gives z.
    body.FrameFromPoints(a, b, c, o, &out);
    ExpectVec(out.origin, 1, 0, 0);
    ExpectVec(out.y, 0, 1, 0);
    ExpectVec(out.z, 0, 0, 1);
}

TEST(AabbMakers, SegmentAndOrientedBoxes) {
    ge_Aabb box;
    const float p[3] = {1, 2, 3}, d[3] = {2, -4, 0};
    // The segment ends at p + 0.5 * d = (2, 0, 3). Since d points down in y, the end supplies the
    // min there and the start the max.
    ge_Aabb_FromSegment(&box, p, d, 0.5f);
    ExpectVec(box.min, 1, 0, 3);
    ExpectVec(box.max, 2, 2, 3);

    // A box turned 90 degrees about y: its x extent lies along world z.
    const float centre[3] = {10, 0, 0};
    const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}; // columns are the box axes
    // The sizes are half extents. Each world half size sums them times the absolute axis parts:
    // 0.5 along x, 1 along y and 2 along z, around the centre at x = 10.
    ge_Aabb_FromOrientedBox(&box, centre, 2, 1, 0.5f, m);
    ExpectVec(box.min, 9.5f, -1, -2);
    ExpectVec(box.max, 10.5f, 1, 2);
    // The padded form takes the axes as rows: the transpose gives the same box.
    const float r[12] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    ge_Aabb_FromOrientedBoxPadded(&box, centre, 2, 1, 0.5f, r);
    ExpectVec(box.min, 9.5f, -1, -2);
    ExpectVec(box.max, 10.5f, 1, 2);
}

} // namespace
