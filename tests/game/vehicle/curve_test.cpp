// Curves: evaluation, editing and the "Curve" block.

#include "game/vehicle/curve.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/state/game.h"
#include "game/vehicle/block_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises ge_Curve in two ways: directly, by inserting, moving, removing and evaluating points
// on a local object, and through the block reader, which parses text into a curve listed in the
// global game's world. The direct tests share no state, since each builds its own curve. Most of
// the CurveBlock tests go through the fixture's Load, which finds or adds a curve by name in that
// world, so the list has to be emptied after each test.
struct Pt {
    float x, y;
};

// Inserts in the given order, which matters for points of equal x: each goes behind the earlier
// ones.
void Fill(ge_Curve &c, std::vector<Pt> pts) {
    for (auto &p : pts)
        c.InsertPoint(p.x, p.y, 0);
}

TEST(Curve, Evaluate) {
    // Between points the value is linear: 1500 lies halfway from (1000, 0.5) to (2000, 1), giving
    // 0.75. Outside the points the nearest end value holds, and no points give 0. Two points at
    // one x form a step: below it the first counts, from it on the last, so 1.5 lies between 4 and
    // 6 and gives 5.
    struct {
        std::vector<Pt> points;
        float x, y;
    } cases[] = {
        {{{0, 0}, {1000, 0.5f}, {2000, 1}}, 500, 0.25f},
        {{{0, 0}, {1000, 0.5f}, {2000, 1}}, 1000, 0.5f},
        {{{0, 0}, {1000, 0.5f}, {2000, 1}}, 1500, 0.75f},
        {{{0, 0}, {1000, 0.5f}, {2000, 1}}, -10, 0},
        {{{0, 0}, {1000, 0.5f}, {2000, 1}}, 5000, 1},
        {{{3, 7}}, -100, 7},
        {{{3, 7}}, 3, 7},
        {{{3, 7}}, 100, 7},
        {{}, 1, 0},
        {{{1, 2}, {1, 4}}, 0.5f, 2},
        {{{1, 2}, {1, 4}}, 1, 4},
        {{{1, 2}, {1, 4}}, 9, 4},
        {{{0, 0}, {1, 2}, {1, 4}, {2, 6}}, 1.5f, 5},
    };
    for (auto &c : cases) {
        ge_Curve curve;
        Fill(curve, c.points);
        EXPECT_FLOAT_EQ(curve.Evaluate(c.x), c.y) << c.points.size() << " points at " << c.x;
    }
}

TEST(Curve, Construction) {
    ge_Curve c;
    EXPECT_STREQ(c.name, "");
    EXPECT_STREQ(c.xName, "X-axis");
    EXPECT_STREQ(c.yName, "Y-axis");
    EXPECT_EQ(c.xSteps, 20);
    EXPECT_EQ(c.yMax, 100);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.capacity, GE_CURVE_ROOM);
    // The bound is the count, not the capacity: the room exists already, but no point does.
    EXPECT_EQ(c.GetPoint(0), nullptr);
    EXPECT_EQ(c.FindIndex(5), 0);
}

TEST(Curve, InsertGoesBehindEqualX) {
    ge_Curve c;
    Fill(c, {{0, 0}, {1, 1}, {2, 2}});
    // The result is the index the point landed on. It goes behind (1, 1), and (2, 2) shifts to
    // index 3.
    EXPECT_EQ(c.InsertPoint(1, 7, 9), 2);
    EXPECT_EQ(c.GetPoint(1)->y, 1);
    EXPECT_EQ(c.GetPoint(2)->y, 7);
    EXPECT_EQ(c.GetFlag(2), 9);
    EXPECT_EQ(c.GetPoint(3)->x, 2);
    EXPECT_EQ(c.InsertPoint(-5, 0, 0), 0);
    EXPECT_EQ(c.InsertPoint(50, 0, 0), 5);
}

TEST(Curve, FiftyFirstPointGrowsTheRoom) {
    ge_Curve c;
    // Fifty points fill the initial room exactly. Each gets its own y and flag, so the loop after
    // the growth shows that both survived in order.
    for (int i = 0; i < 50; ++i)
        c.InsertPoint(float(i), float(2 * i), i);
    EXPECT_EQ(c.capacity, 50);
    EXPECT_EQ(c.InsertPoint(100, 1, 0), 50);
    EXPECT_EQ(c.capacity, 100);
    ASSERT_EQ(c.count, 51);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(c.GetPoint(i)->y, float(2 * i));
        EXPECT_EQ(c.GetFlag(i), i);
    }
}

TEST(Curve, MovePointStaysBetweenNeighbours) {
    // A point may reach a neighbour's x but not pass it: index 1 can go to 2, not to 2.5. The
    // first and last points are free on their outer side, and an index outside the curve changes
    // nothing.
    struct {
        int32_t index;
        float x;
        bool moves;
    } cases[] = {{1, 2, true},  {1, 2.5f, false}, {1, 0, true},  {1, -0.5f, false}, {0, -9, true},
                 {2, 99, true}, {0, 1.5f, false}, {3, 1, false}, {-1, 1, false}};
    for (auto &m : cases) {
        ge_Curve c;
        Fill(c, {{0, 0}, {1, 1}, {2, 2}});
        c.SetFlag(1, 5);
        c.MovePoint(m.index, m.x, 42);
        bool moved = false;
        // No original point has y 42, so finding it anywhere means the move took place.
        for (int i = 0; i < c.count; ++i)
            moved = moved || c.GetPoint(i)->y == 42;
        EXPECT_EQ(moved, m.moves) << m.index << " to " << m.x;
        if (m.moves) {
            EXPECT_EQ(c.GetPoint(m.index)->x, m.x);
        }
        EXPECT_EQ(c.GetFlag(1), 5);
    }
}

TEST(Curve, RemoveAndFlagsOutOfRange) {
    ge_Curve c;
    Fill(c, {{0, 10}, {1, 11}, {2, 12}});
    EXPECT_EQ(c.GetFlag(-1), 0);
    EXPECT_EQ(c.GetFlag(3), 0);
    // Writes and removals outside the points are ignored; an index equal to the count is already
    // outside.
    c.SetFlag(3, 1);
    c.SetFlag(-1, 1);
    c.RemovePoint(c.count);
    c.RemovePoint(-1);
    EXPECT_EQ(c.count, 3);
    c.RemovePoint(1);
    ASSERT_EQ(c.count, 2);
    EXPECT_EQ(c.GetPoint(1)->y, 12);
    c.RemovePoint(1);
    EXPECT_EQ(c.count, 1);
    c.Clear();
    // The point (0, 10) was still there before Clear, so 0 shows that it is gone.
    EXPECT_EQ(c.Evaluate(0), 0);
}

class CurveBlock : public testing::Test {
protected:
    void SetUp() override { osi_EnableErrorLog(0); }
    void TearDown() override { ge_GetGame().world.curves.DeleteAll(); }
    // Runs the loader's call on a stream over text standing after the block's name.
    int32_t Load(const std::string &text, const char *name) {
        e3dTokenStream s;
        s.OpenString(text.c_str(), -1);
        int32_t r = ge_Curve_ReadBlock(ge_GetGame().world, s, name);
        // Reading one more token shows where the block reader stopped. At the end of the text rest
        // becomes empty.
        rest = s.ReadToken(0, token) > 0 ? token : "";
        s.Close();
        return r;
    }
    char token[E3D_STREAM_MAX_TOKEN + 1] = {};
    std::string rest; // the token after the block
};

TEST_F(CurveBlock, ReadsEveryKeyword) {
    // Keywords match in any case, and an unknown one is skipped with its operand. Each point is x,
    // y and flag, and 50% reads as 0.5, so the value at 500 is 0.25.
    const char *text = "{\n"
                       "  XName: rpm YName: torque\n"
                       "  xsteps: 10 YSteps: 5 XMin: -1 YMin: 2 XMax: 9000 YMax: 300\n"
                       "  Unknown 17\n"
                       "  Points: 3\n"
                       "    0 0 1\n"
                       "    1000 50% 2\n"
                       "    2000 1 3\n"
                       "}\nafter";
    ASSERT_EQ(Load(text, "Torque"), 1);
    EXPECT_EQ(rest, "after");
    ge_Curve *c = ge_GetGame().world.curves.Find("torque");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "Torque");
    EXPECT_STREQ(c->xName, "rpm");
    EXPECT_STREQ(c->yName, "torque");
    EXPECT_EQ(c->xSteps, 10);
    EXPECT_EQ(c->ySteps, 5);
    EXPECT_EQ(c->xMin, -1);
    EXPECT_EQ(c->yMin, 2);
    EXPECT_EQ(c->xMax, 9000);
    EXPECT_EQ(c->yMax, 300);
    ASSERT_EQ(c->count, 3);
    // The room is the three points read plus 50 spare.
    EXPECT_EQ(c->capacity, 53);
    EXPECT_FLOAT_EQ(c->Evaluate(500), 0.25f);
    EXPECT_EQ(c->GetFlag(2), 3);
}

TEST_F(CurveBlock, SameNameReadsIntoTheListedCurve) {
    ASSERT_EQ(Load("{ Points: 1 5 6 0 }", "Grip"), 1);
    // This block has no Points, so the point from the first one stays.
    ASSERT_EQ(Load("{ YName: again }", "GRIP"), 1);
    auto &curves = ge_GetGame().world.curves;
    EXPECT_EQ(curves.count, 1);
    EXPECT_STREQ(curves.First()->yName, "again");
    EXPECT_EQ(curves.First()->Evaluate(0), 6);
}

TEST_F(CurveBlock, ZeroPointsLeaveAnEmptyCurveWithRoom) {
    ASSERT_EQ(Load("{ Points: 2 0 1 0 1 2 0 }", "C"), 1);
    ASSERT_EQ(Load("{ Points: 0 }", "C"), 1);
    ge_Curve *c = ge_GetGame().world.curves.Find("C");
    EXPECT_EQ(c->count, 0);
    EXPECT_EQ(c->capacity, 50);
    EXPECT_EQ(c->Evaluate(1), 0);
}

TEST_F(CurveBlock, BadInputLoadsWhatItCan) {
    // In the first case the third point breaks off after its x and is dropped, leaving two. A
    // result of 0 leaves no curve listed, while an empty text or a lone closing brace still lists
    // an empty one.
    struct {
        const char *text;
        int32_t result;
        int32_t count; // -1: no curve listed
        const char *rest;
    } cases[] = {
        {"{ Points: 3 0 0 0 1 1 0 2", 1, 2, ""},    // the text ends inside the points
        {"{ Points: -4 }", 1, 0, ""},               // read as no points
        {"{ Points: 99999999 0 0 0 }", 0, -1, "0"}, // refused as an allocation failure
        {"{ Points: 2 0 0 0 1 1 0", 1, 2, ""},      // the block ends with the text
        {"{ XName:", 0, -1, ""},                    // a word that cannot be read
        {"", 1, 0, ""},
        {"} next", 1, 0, "next"},
    };
    for (auto &c : cases) {
        // All cases use one name, so a curve left from the previous case would be read into again.
        ge_GetGame().world.curves.DeleteAll();
        EXPECT_EQ(Load(c.text, "Bad"), c.result) << c.text;
        ge_Curve *curve = ge_GetGame().world.curves.Find("Bad");
        EXPECT_EQ(curve ? curve->count : -1, c.count) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST_F(CurveBlock, ParseErrorLogsTheReaderResult) {
    // SetUp switched the log off; it must be on here for the line to be recorded.
    osi_EnableErrorLog(1);
    EXPECT_EQ(Load("{ YName:", "E"), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Errore nel parsing -9");
    osi_EnableErrorLog(0);
}

TEST_F(CurveBlock, LongNamesAreCutAndFoundAgain) {
    std::string longName(40, 'k');
    ASSERT_EQ(Load("{ XName: " + std::string(50, 'x') + " Points: 1 1 1 0 }", longName.c_str()), 1);
    // The full 40-character name must match the stored 31 characters, or this would list a second
    // curve.
    ASSERT_EQ(Load("{ YSteps: 3 }", longName.c_str()), 1);
    auto &curves = ge_GetGame().world.curves;
    ASSERT_EQ(curves.count, 1);
    EXPECT_EQ(std::string(curves.First()->name), std::string(31, 'k'));
    EXPECT_EQ(std::string(curves.First()->xName), std::string(31, 'x'));
    EXPECT_EQ(curves.First()->ySteps, 3);
}

TEST_F(CurveBlock, TextSourceAndProgress) {
    ge_Curve c;
    // The progress counter is global and keeps running, so only the difference is checked.
    int32_t before = ge_GetGame().progress;
    ASSERT_EQ(c.Read(ge_BlockSource::Text("{ Points: 1 2 3 0 }"), "T", 0), 1);
    // "{", "Points:", "}": the operands do not count.
    EXPECT_EQ(ge_GetGame().progress - before, 3 * GE_BLOCK_TOKEN_PROGRESS);
    EXPECT_STREQ(c.name, "T");
    EXPECT_EQ(c.Evaluate(0), 3);
    // Success without a source leaves the curve as it was, its name included.
    EXPECT_EQ(c.Read(ge_BlockSource{}, "U", 0), 1); // no source: an empty block
    EXPECT_STREQ(c.name, "T");
}

} // namespace
