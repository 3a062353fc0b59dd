// Shapes and polygons: their block readers and the containment and distance tests.

#include "game/world/shape.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds short text bodies through a token stream to the shape and polygon readers, then checks the
// points, counts, radius and containment answers that result. A parsing test builds a Stream,
// which keeps its own copy of the text and opens the token stream on that copy, then passes the
// stream member to Parse. The copy is declared before the token stream, so it is destroyed after
// it.
struct Stream {
    explicit Stream(const std::string &text) : text(text) {
        stream.OpenString(this->text.data(), int32_t(this->text.size()));
    }
    std::string text;
    e3dTokenStream stream;
};

// Without a kind word the shape is a position, and a point the body leaves out stays at 0 0 0. A
// missing closing brace still gives 1, while text after the brace is not read: the last case keeps
// A at 0 0 0, not 9 9 9.
TEST(Shape, BodyGivesKindAndPoints) {
    struct Case {
        const char *body;
        int32_t kind;
        ge_ShapePoint a, b;
    } cases[] = {
        {"{ A: 1 2 3 B: 4 5 6 }", GE_SHAPE_POSITION, {1, 2, 3}, {4, 5, 6}},
        {"{ portal A: 10 0 5 B: 12 0 5 }", GE_SHAPE_PORTAL, {10, 0, 5}, {12, 0, 5}},
        {"{ Range Entity B: 1 1 1 }", GE_SHAPE_ENTITY, {0, 0, 0}, {1, 1, 1}},
        {"{ Position whatever 7 A: 1 1 1", GE_SHAPE_POSITION, {1, 1, 1}, {0, 0, 0}},
        {"{ Range A: 0 0 0 B: 3 4 0 } A: 9 9 9", GE_SHAPE_RANGE, {0, 0, 0}, {3, 4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Stream s(c.body);
        ge_Shape shape("s");
        EXPECT_EQ(shape.Parse(s.stream), 1);
        EXPECT_EQ(shape.kind, c.kind);
        EXPECT_EQ(shape.a.x, c.a.x);
        EXPECT_EQ(shape.a.y, c.a.y);
        EXPECT_EQ(shape.a.z, c.a.z);
        EXPECT_EQ(shape.b.x, c.b.x);
        EXPECT_EQ(shape.b.z, c.b.z);
    }
}

TEST(Shape, RangeRadiusIsTheDistanceOverAllAxes) {
    ge_Shape shape("r");
    EXPECT_EQ(shape.Radius(), 0.0f);
    shape.b = {3, 4, 0};
    EXPECT_FLOAT_EQ(shape.Radius(), 5.0f);
    // Now z counts too: the differences are 3, 4 and -12, so the radius is sqrt(9 + 16 + 144) =
    // 13.
    shape.a = {0, 0, 12};
    shape.b = {3, 4, 0};
    EXPECT_FLOAT_EQ(shape.Radius(), 13.0f);
}

TEST(Polygon, ReadsItsPointsAndFailsWhenTheTextEndsFirst) {
    struct Case {
        const char *body;
        int32_t result;
        int32_t count;
    } cases[] = {
        {"4 { 0 0 0 100 0 0 100 0 50 0 0 50 }", 1, 4},
        {"0 { }", 1, 0},
        {"-3 { }", 1, 0},
        {"3 { 0 0 0 1 0 0", 0, 2},      // ends inside the points
        {"2 { 0 0 0 1 0 0", 0, 2},      // no closing token
        {"2000000000 { 0 0 0 }", 0, 1}, // a count far beyond the points: no reserve
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Stream s(c.body);
        ge_Polygon polygon("p");
        EXPECT_EQ(polygon.Parse(s.stream), c.result);
        // A failed read keeps the points it completed, so the count is checked for failures as
        // well.
        EXPECT_EQ(polygon.Count(), c.count);
        if (!c.result) {
            // rfind with position 0 can match only at the start, so this tests the message's
            // prefix.
            EXPECT_EQ(std::string(osi_FormatBuffer()).rfind("Errore nel parsing", 0), 0u)
                << osi_FormatBuffer();
        }
    }
}

TEST(Polygon, ContainsByTheCrossingRuleInXAndZ) {
    Stream s("4 { 0 7 0  10 7 0  10 7 10  0 7 10 }");
    ge_Polygon square("square");
    ASSERT_EQ(square.Parse(s.stream), 1);
    struct Case {
        float x, y, z;
        int32_t inside;
    } cases[] = {
        {5, 0, 5, 1},  {5, -100, 5, 1}, {15, 0, 5, 0},
        {-1, 0, 5, 0}, {5, 0, 0, 1}, // on the lowest z edge
        {5, 0, 10, 0},               // on the highest z edge
        {0, 0, 5, 1},                // on the lowest x edge
        {10, 0, 5, 0},               // on the highest x edge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
        EXPECT_EQ(square.Contains(c.x, c.y, c.z), c.inside);
        EXPECT_EQ(square.IsOutside(c.x, c.y, c.z), !c.inside);
    }
    ge_Polygon empty("empty");
    EXPECT_EQ(empty.Contains(0, 0, 0), 0);
}

// The point (8, 8) lies within the outline's bounds, yet a line from it towards lower x crosses
// the edges at x 5 and x 0: an even number, so outside.
TEST(Polygon, ConcaveOutline) {
    // An L: the notch at x 5..10, z 5..10 is outside.
    Stream s("6 { 0 0 0 10 0 0 10 0 5 5 0 5 5 0 10 0 0 10 }");
    ge_Polygon l("l");
    ASSERT_EQ(l.Parse(s.stream), 1);
    EXPECT_EQ(l.Contains(2, 0, 8), 1);
    EXPECT_EQ(l.Contains(8, 0, 2), 1);
    EXPECT_EQ(l.Contains(8, 0, 8), 0);
}

} // namespace
