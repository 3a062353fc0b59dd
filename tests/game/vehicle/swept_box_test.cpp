// The swept box against triangle test.

#include "game/vehicle/swept_box.h"

#include <gtest/gtest.h>

namespace {

struct Tri {
    // One row per corner, each x, y, z, so a row can be passed directly as a corner pointer.
    float v[3][3];
};

// A unit box (half extents 1) at the origin with the world axes.
ge_OrientedBox UnitBox() {
    ge_OrientedBox box;
    // Only the extents are set; the centre and axes rely on the type's defaults.
    box.extents[0] = box.extents[1] = box.extents[2] = 1.0f;
    return box;
}

// Above the top face (y = 1) by one unit, inside its outline.
const Tri kAbove = {{{-0.5f, 2, -0.5f}, {0.5f, 2, -0.5f}, {0, 2, 0.5f}}};

// Where several axes separate, the table pins which is reported: above the box both the normal and
// the box's y axis do, and 1 is expected. The "beside" triangles lie in planes that cut the box,
// so the normal cannot separate them. In the edge case x and y both overlap the box from 0.8, but
// along x + y the triangle starts at 2.3 and the box ends at 2.
TEST(SweptBox, ResultTable) {
    const float zero[3] = {0, 0, 0};
    struct Case {
        const char *what;
        Tri tri;
        float boxVelocity[3];
        // Scales the velocities: a top face at 1 moving at 0.999 for t = 1 ends at 1.999, short of
        // 2.
        float t;
        // 0 when they meet during the step, otherwise the number of the separating axis: 1 the
        // normal, 2 to 4 the box axes.
        int32_t result;
    } cases[] = {
        {"parallel above, at rest: the normal separates", kAbove, {0, 0, 0}, 1, 1},
        {"parallel above, the box moves up 2", kAbove, {0, 2, 0}, 1, 0},
        {"the end position exactly touches", kAbove, {0, 1, 0}, 1, 0},
        {"moving up just short of it", kAbove, {0, 0.999f, 0}, 1, 1},
        {"moving away from it", kAbove, {0, -3, 0}, 1, 1},
        {"crossing the box", {{{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}}}, {0, 0, 0}, 1, 0},
        {"crossing the box, moving", {{{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}}}, {7, -3, 2}, 1, 0},
        {"beside it on +x in the plane z = 0",
         {{{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}},
         {0, 0, 0},
         1,
         2},
        {"beside it on +x, moving away", {{{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}}, {-1, 0, 0}, 1, 2},
        {"beside it on +x, swept through it", {{{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}}, {3, 0, 0}, 1, 0},
        {"beside it on +y", {{{0, 3, 0}, {1, 3, 0}, {0, 4, 0}}}, {0, 0, 0}, 1, 3},
        {"beside it on +z", {{{0, 0, 3}, {0, 1, 3}, {0, 0, 4}}}, {0, 0, 0}, 1, 4},
        {"off the edge x = y = 1: A2 x E0",
         {{{1.5f, 0.8f, 0}, {0.8f, 1.5f, 0}, {2, 2, 0}}},
         {0, 0, 0},
         1,
         11},
        {"a zero step keeps the start", kAbove, {0, 5, 0}, 0, 1},
    };
    for (const Case &c : cases) {
        const ge_OrientedBox box = UnitBox();
        // The triangle's velocity comes before the box, the box's own after it.
        EXPECT_EQ(ge_SweptBoxTriangleTest(c.t, c.tri.v[0], c.tri.v[1], c.tri.v[2], zero, box,
                                          c.boxVelocity),
                  c.result)
            << c.what;
    }
}

TEST(SweptBox, OnlyTheRelativeVelocityCounts) {
    const ge_OrientedBox box = UnitBox();
    const float up[3] = {0, 2, 0}, down[3] = {0, -2, 0}, zero[3] = {0, 0, 0};
    // The triangle falling on a box at rest meets it like the box rising.
    EXPECT_EQ(ge_SweptBoxTriangleTest(1, kAbove.v[0], kAbove.v[1], kAbove.v[2], down, box, zero),
              0);
    // Equal velocities cancel, so the gap of 1 stays.
    EXPECT_EQ(ge_SweptBoxTriangleTest(1, kAbove.v[0], kAbove.v[1], kAbove.v[2], up, box, up), 1);
}

TEST(SweptBox, TurnedBoxAndDegenerateTriangle) {
    // Turned 45 degrees about y the box reaches sqrt(2) along x.
    ge_OrientedBox box = UnitBox();
    const float s = 0.70710678f;
    const float axes[3][3] = {{s, 0, -s}, {0, 1, 0}, {s, 0, s}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            box.axes[i][k] = axes[i][k];
    const float zero[3] = {0, 0, 0};
    // At x = 1.3 an unturned box, reaching 1, would miss; the turned one reaches about 1.414.
    const Tri near = {{{1.3f, -1, -1}, {1.3f, 1, 0}, {1.3f, -1, 1}}};
    const Tri far = {{{1.5f, -1, -1}, {1.5f, 1, 0}, {1.5f, -1, 1}}};
    EXPECT_EQ(ge_SweptBoxTriangleTest(1, near.v[0], near.v[1], near.v[2], zero, box, zero), 0);
    EXPECT_NE(ge_SweptBoxTriangleTest(1, far.v[0], far.v[1], far.v[2], zero, box, zero), 0);
    // Three equal corners inside the box: nothing separates them.
    const float p[3] = {0.2f, 0.2f, 0.2f};
    // The edges and normal are zero vectors here and must not count as separating axes.
    EXPECT_EQ(ge_SweptBoxTriangleTest(1, p, p, p, zero, box, zero), 0);
}

} // namespace
