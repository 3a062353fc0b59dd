// The lines for the data's author: the line of a token, and which texts are numbers.

#include "game/core/user_notes.h"

#include "base/text/token_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserNotes, TheLineOfEachTokenCountsFromOne) {
    const char text[] = "Begin\nFps: 70\n\n// a comment\n  static_dta {\n x }\nEnd.";
    e3dTokenStream s;
    ASSERT_TRUE(s.OpenString(text, -1));
    struct Expect {
        const char *token;
        int32_t line;
    } expected[] = {{"Begin", 1}, {"Fps:", 2}, {"70", 2}, {"static_dta", 5},
                    {"{", 5},     {"x", 6},    {"}", 6},  {"End.", 7}};
    char word[E3D_STREAM_MAX_TOKEN + 1];
    for (const Expect &e : expected) {
        ASSERT_GE(s.ReadToken(0, word), 0) << e.token;
        EXPECT_STREQ(word, e.token);
        // Asked straight after each read, the answer is the line of that token, even for one such
        // as 70 that ends right at a line break.
        EXPECT_EQ(ge_StreamLine(s), e.line) << e.token;
    }
    s.Close();
}

// Spaces around a number are accepted, but other trailing text is not, so 7x0 isn't read as 7. The
// words nan and inf are refused, although the C library's own conversion takes them.
TEST(UserNotes, ANumberIsTheWholeText) {
    struct Case {
        const char *text;
        bool number;
        float value;
    } cases[] = {
        {"70", true, 70},    {"1.0", true, 1},  {"-0.5", true, -0.5f}, {"1e2", true, 100},
        {"7 ", true, 7},     {"x", false, 0},   {"7x0", false, 0},     {"", false, 0},
        {"1.0.0", false, 0}, {"nan", false, 0}, {"inf", false, 0},     {" 5", true, 5},
    };
    for (const Case &c : cases) {
        // A marker no case uses; it must survive each refusal, so callers can put a default in the
        // variable first.
        float v = -99;
        EXPECT_EQ(ge_ParseNumber(c.text, &v), c.number) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(v, c.number ? c.value : -99.0f) << '"' << c.text << '"';
    }
    EXPECT_FALSE(ge_ParseNumber(nullptr, nullptr));
}

// Each scope puts back the name that was current when it began. The inner blocks exist to end the
// scopes at known points: Vehicle.isc gives way to Scene.isc, and that to the empty name.
TEST(UserNotes, TheDataFileScopesNest) {
    EXPECT_STREQ(ge_DataFile(), "");
    {
        const ge_DataFileScope outer("Scene.isc");
        {
            const ge_DataFileScope inner("Vehicle.isc");
            EXPECT_STREQ(ge_DataFile(), "Vehicle.isc");
        }
        EXPECT_STREQ(ge_DataFile(), "Scene.isc");
    }
    EXPECT_STREQ(ge_DataFile(), "");
}

} // namespace
