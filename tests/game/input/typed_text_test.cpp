/*
 * Runs a table of texts through ge_TypedText_Parse and compares the frame and text pairs it yields
 * with the returned count of skipped words.
 */
#include "game/input/typed_text.h"

#include <gtest/gtest.h>

namespace {

// Five words of the third text are skipped: no colon, frame 0, no frame, no text and a frame that
// is no number.
TEST(TypedText, EntriesByFrameAndBadOnesSkipped) {
    struct Case {
        const char *text;
        int32_t skipped;
        std::vector<std::pair<int32_t, std::string>> entries;
    } cases[] = {
        {"9:hello", 0, {{9, "hello"}}},
        {"3:ab, 12:c:d\t4:x", 0, {{3, "ab"}, {12, "c:d"}, {4, "x"}}},
        {"hello 0:a :a 5: x:y 2:ok", 5, {{2, "ok"}}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        std::vector<ge_TypedText> out;
        EXPECT_EQ(ge_TypedText_Parse(c.text, out), c.skipped) << c.text;
        ASSERT_EQ(out.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].frame, c.entries[i].first) << c.text;
            EXPECT_EQ(out[i].text, c.entries[i].second) << c.text;
        }
    }
    std::vector<ge_TypedText> none;
    EXPECT_EQ(ge_TypedText_Parse(nullptr, none), 0);
    EXPECT_TRUE(none.empty());
}

} // namespace
