/*
 * Checks the vector type and its triangle helpers on inputs small enough to work out by hand. Most
 * results go through ExpectVec, which compares exactly unless a tolerance is given, so these tests
 * pin down the rounding as well as the formula. Several operations write to an out argument and
 * also return the vector, and some tests pass an operand as its own output to show that old
 * components are read before they are overwritten.
 */
#include "base/core/vector.h"

#include "base/core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Without a tolerance the comparison is ==, which takes -0 and 0 as equal; tests that care about
// the sign of zero must look at the sign bit themselves.
void ExpectVec(const e3dVector &v, float x, float y, float z, float tol = 0) {
    if (tol == 0) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    } else {
        EXPECT_NEAR(v.x, x, tol);
        EXPECT_NEAR(v.y, y, tol);
        EXPECT_NEAR(v.z, z, tol);
    }
}

TEST(Vector, LayoutIsThreeFloatsXYZ) {
    e3dVector v{1, 2, 3};
    float f[3];
    memcpy(f, &v, sizeof f);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 2);
    EXPECT_EQ(f[2], 3);
}

struct NormalizeCase {
    e3dVector in;
    e3dVector want;
};

TEST(Vector, NormalizeCases) {
    // The zero vector stays zero instead of becoming NaN. {3, 4, 0} has length 5 and gives 3/5 and
    // 4/5.
    const NormalizeCase cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 5, 0}, {0, 1, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        // x is far below float precision of y: y rounds to exactly 1 and x is snapped to 0.
        {{1e-30f, 1, 0}, {0, 1, 0}},
        {{0, 0, -2}, {0, 0, -1}},
        {{-7, 1e-20f, 0}, {-1, 0, 0}},
    };
    for (const NormalizeCase &c : cases) {
        // Starting from nines shows up a component that Normalize leaves unwritten, above all
        // where 0 is wanted.
        e3dVector out{9, 9, 9};
        c.in.Normalize(out);
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
        ExpectVec(out, c.want.x, c.want.y, c.want.z);
    }
}

TEST(Vector, NormalizeInPlaceAndUnitLength) {
    e3dVector v{1, 2, 3};
    v.Normalize(v);
    EXPECT_NEAR(ge_Vec3Length(v), 1.0, 1e-6);
    EXPECT_NEAR(v.y / v.x, 2.0, 1e-6);
}

TEST(Vector, DistanceAndLength) {
    e3dVector p{1.5f, -2, 7};
    EXPECT_EQ(p.Distance(p), 0.0);
    EXPECT_EQ(ge_Vec3Length({0, 0, 0}), 0.0);
    EXPECT_EQ(ge_Vec3Length({1, 2, 2}), 3.0);
    EXPECT_EQ((e3dVector{1, 1, 1}).Distance({1, 4, 5}), 5.0);
}

TEST(Vector, MinMaxTakeTheOtherOnTies) {
    // The z values compare equal but differ in sign, so the sign bit tells which operand a tie
    // came from: Min and Max both return the argument's zero, not the object's own.
    e3dVector a{1, 5, -0.0f}, b{2, 5, 0.0f}, out;
    a.Min(out, b);
    ExpectVec(out, 1, 5, 0);
    EXPECT_FALSE(std::signbit(out.z));
    b.Max(out, a);
    ExpectVec(out, 2, 5, -0.0f);
    EXPECT_TRUE(std::signbit(out.z));
    e3dVector c{3, -1, 4};
    c.MinAssign({0, 0, 10});
    ExpectVec(c, 0, -1, 4);
    c.MaxAssign({1, 1, 1});
    ExpectVec(c, 1, 1, 4);
}

TEST(Vector, ArithmeticComputesInDouble) {
    e3dVector a{1, 2, 3}, b{4, 5, 6}, out;
    ExpectVec(a.Add(out, b), 5, 7, 9);
    ExpectVec(a.Sub(out, b), -3, -3, -3);
    ExpectVec(a.Scale(out, -2), -2, -4, -6);
    ExpectVec(a.Negate(out), -1, -2, -3);
    ExpectVec(a.Cross(out, b), -3, 6, -3);
    EXPECT_EQ(a.Dot(b), 32.0);
    // x*y - z*w cancels exactly in double where float products would round.
    e3dVector big{16777217.0f, 1, 0}; // rounds to 16777216 as a float
    e3dVector o{1, 16777216.0f, 0};
    // z is x*y' - y*x' = 2^48 - 1, held exactly in double and rounded once when stored as a float.
    EXPECT_EQ(big.Cross(out, o).z, (float)(16777216.0 * 16777216.0 - 1.0));
    e3dVector c = a;
    // The chain works on c itself: (1,2,3) + (4,5,6) = (5,7,9), less (1,1,1) leaves (4,6,8).
    c.AddAssign(b).SubAssign({1, 1, 1});
    ExpectVec(c, 4, 6, 8);
    EXPECT_TRUE(c.Equals({4, 6, 8}));
    EXPECT_FALSE(c.Equals({4, 6, 8.0001f}));
}

TEST(Vector, CrossMayWriteItsOperand) {
    e3dVector a{1, 0, 0}, b{0, 1, 0};
    // z needs the old a.x: 1*1 - 0*0 = 1. Had the new x, 0, been stored first, z would come out as
    // 0.
    a.Cross(a, b);
    ExpectVec(a, 0, 0, 1);
}

TEST(Vector, TransformUsesRowsAndTransformTColumns) {
    const e3dMatrix m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    e3dVector v{1, 0, -1}, out;
    // By rows each component is 1-3, 4-6 and 7-9, all -2; by columns it is 1-7, 2-8 and 3-9, all
    // -6.
    ExpectVec(v.Transform(out, m), -2, -2, -2);
    ExpectVec(v.TransformT(out, m), -6, -6, -6);
    e3dVector w{1, 2, 3};
    // y is 4*1 + 5*2 + 6*3 = 32; with x already replaced by 14 it would be 84.
    w.MulMatrix(m); // reads every old component before writing
    ExpectVec(w, 14, 32, 50);
    e3dVector t{1, 2, 3};
    t.MulMatrixT(m);
    ExpectVec(t, 30, 36, 42);
    e3dVector d;
    v.TransformInto(m, d);
    ExpectVec(d, -2, -2, -2);
    v.TransformTInto(m, d);
    ExpectVec(d, -6, -6, -6);
}

TEST(Vector, PrintFormatsIntoStaticBuffer) {
    const char *first = e3dVector{1, 2.5f, -3}.Print(nullptr);
    EXPECT_STREQ(first, "V:(1.00,2.50,-3.00)");
    const char *second = e3dVector{0, 0, 0}.Print(nullptr);
    // A null argument selects the shared buffer, so a second such call overwrites the text that
    // the first pointer still shows.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "V:(0.00,0.00,0.00)");
    char own[256];
    e3dVector big{-0.25f, 10, 1e6f};
    EXPECT_EQ(big.Print(own), own);
    EXPECT_STREQ(own, "V:(-0.25,10.00,1000000.00)");
}

TEST(Vector, TriangleCoordsOfCornersAndInnerPoint) {
    // The normal has length 2, so the coordinates must not depend on a unit normal. The edges from
    // p0 are (2,0,0) and (0,0,4), so weights 0.25 and 0.5 give (1 + 0.5, 1, 1 + 2) = (1.5, 1, 3).
    const e3dVector p0{1, 1, 1}, p1{3, 1, 1}, p2{1, 1, 5}, n{0, 2, 0};
    float a = -9, b = -9;
    EXPECT_TRUE(e3dVector_TriangleCoords(p0, p1, p2, n, p1, &a, &b));
    EXPECT_NEAR(a, 1, 1e-6);
    EXPECT_NEAR(b, 0, 1e-6);
    e3dVector q;
    e3dVector_FromTriangleCoords(q, p0, p1, p2, 0.25f, 0.5f);
    ExpectVec(q, 1.5f, 1, 3);
    EXPECT_TRUE(e3dVector_TriangleCoords(p0, p1, p2, n, q, &a, &b));
    EXPECT_NEAR(a, 0.25, 1e-6);
    EXPECT_NEAR(b, 0.5, 1e-6);
    // A point above the plane is projected along the normal.
    e3dVector above{1.5f, 7, 3};
    // Either output may be null when only the other coordinate is wanted.
    EXPECT_TRUE(e3dVector_TriangleCoords(p0, p1, p2, n, above, &a, nullptr));
    EXPECT_NEAR(a, 0.25, 1e-6);
    EXPECT_TRUE(e3dVector_TriangleCoords(p0, p1, p2, n, above, nullptr, &b));
    EXPECT_NEAR(b, 0.5, 1e-6);
}

TEST(Vector, TriangleCoordsOfDegenerateTriangleIsOutside) {
    // The three corners lie on one line, so the triangle has no area to divide by. The answer is
    // false with both coordinates at -1, even for a point that is a corner.
    const e3dVector p0{0, 0, 0}, p1{1, 0, 0}, p2{2, 0, 0}, n{0, 1, 0};
    float a = 0, b = 0;
    EXPECT_FALSE(e3dVector_TriangleCoords(p0, p1, p2, n, {1, 0, 0}, &a, &b));
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_FALSE(std::isnan(a) || std::isnan(b));
}

TEST(Vector, FromTriangleCoordsAtZeroIsTheFirstCorner) {
    e3dVector out;
    e3dVector_FromTriangleCoords(out, {4, 5, 6}, {1, 0, 0}, {0, 1, 0}, 0, 0);
    ExpectVec(out, 4, 5, 6);
}

} // namespace
