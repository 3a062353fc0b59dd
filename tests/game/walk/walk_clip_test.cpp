// A movement segment shortened at the first wall of a walk area.

#include "game/walk/walk_bsp.h"

#include <gtest/gtest.h>

namespace {

TEST(SmallHelpers, SegmentsStopAtTheFirstWall) {
    ge_WalkScene area;
    area.outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    area.obstacles = {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}};
    ge_Line2d out(ge_Point2d{2, 8}, ge_Point2d{15, 8});
    ge_ClipSegmentToWalkArea(area, &out);
    EXPECT_NEAR(out.b.x, 10.0, 1e-9);
    EXPECT_NEAR(out.b.y, 8.0, 1e-9);
    ge_Line2d through(ge_Point2d{2, 5}, ge_Point2d{9, 5});
    ge_ClipSegmentToWalkArea(area, &through);
    EXPECT_NEAR(through.b.x, 4.0, 1e-9); // the obstacle's wall comes first
    ge_Line2d inside(ge_Point2d{1, 1}, ge_Point2d{2, 2});
    ge_ClipSegmentToWalkArea(area, &inside);
    EXPECT_EQ(inside.b.x, 2.0);
}

} // namespace
