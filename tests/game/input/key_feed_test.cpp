// The scripted key and mouse events of VESKAR_KEYS and VESKAR_MOUSE: reading the entries and
// feeding the keyboard.

#include "game/input/key_feed.h"

#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input text, the events it must give in text order, and how many entries are refused.
struct ParseCase {
    const char *text;
    std::vector<ge_KeyEvent> events;
    int32_t skipped;
};

bool Same(const ge_KeyEvent &a, const ge_KeyEvent &b) {
    return a.frame == b.frame && a.code == b.code && a.down == b.down;
}

TEST(KeyFeed, ParseTable) {
    // Spaces, tabs and commas all separate entries, and an empty place between two commas is not
    // counted as skipped. Codes run from 0 to 255 and may be hexadecimal: 0x1E is 30. A bad entry
    // drops only itself, so the row with seven of them still gives 4:3+. A frame number too large
    // to hold is refused, not wrapped.
    const ParseCase cases[] = {
        {"", {}, 0},
        {"10:200+", {{10, 200, true}}, 0},
        {"0:57+, 3:57-", {{0, 57, true}, {3, 57, false}}, 0},
        {"  5:30+\t6:0x1E-,,7:255+ ", {{5, 30, true}, {6, 30, false}, {7, 255, true}}, 0},
        {"5:256+ 5:-1+ x:3+ 4:3 4:3* :3+ 4:+ 4:3+", {{4, 3, true}}, 7},
        {"-2:3+ 2:3+", {{2, 3, true}}, 1},
        {"99999999999:3+", {}, 1},
    };
    for (const ParseCase &c : cases) {
        std::vector<ge_KeyEvent> events;
        EXPECT_EQ(ge_KeyFeed_Parse(c.text, events), c.skipped) << c.text;
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(events.size(), c.events.size()) << c.text;
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_TRUE(Same(events[i], c.events[i])) << c.text << " entry " << i;
    }
    std::vector<ge_KeyEvent> none;
    EXPECT_EQ(ge_KeyFeed_Parse(nullptr, none), 0);
    EXPECT_TRUE(none.empty());
}

bool SameMouse(const ge_MouseEvent &a, const ge_MouseEvent &b) {
    return a.frame == b.frame && a.x == b.x && a.y == b.y && a.button == b.button;
}

TEST(MouseFeed, ParseTable) {
    struct MouseCase {
        const char *text;
        std::vector<ge_MouseEvent> events;
        int32_t skipped;
    };
    // An entry without a sign only moves the mouse and has button -1, while + gives 1 and - gives
    // 0. Coordinates go up to 65535, so 65536 is one of the eight refused.
    const MouseCase cases[] = {
        {"", {}, 0},
        {"3:320:240", {{3, 320, 240, -1}}, 0},
        {"0:10:20+, 4:0x10:5-", {{0, 10, 20, 1}, {4, 16, 5, 0}}, 0},
        {"5:1:2:3 5:1 5:1:+ :1:2 5::2 5:-1:2 5:1:2* 5:65536:0 5:65535:0+", {{5, 65535, 0, 1}}, 8},
    };
    for (const MouseCase &c : cases) {
        std::vector<ge_MouseEvent> events;
        EXPECT_EQ(ge_MouseFeed_Parse(c.text, events), c.skipped) << c.text;
        ASSERT_EQ(events.size(), c.events.size()) << c.text;
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_TRUE(SameMouse(events[i], c.events[i])) << c.text << " entry " << i;
    }
    std::vector<ge_MouseEvent> none;
    EXPECT_EQ(ge_MouseFeed_Parse(nullptr, none), 0);
}

TEST(KeyFeed, ApplyFeedsOnlyThatFramesEventsInOrder) {
    // The keyboard state is shared by the whole program, so keys left down by another test are
    // released first.
    input::Keyboard_ReleaseAll();
    std::vector<ge_KeyEvent> events;
    ge_KeyFeed_Parse("2:200+ 2:203+ 2:203- 4:200-", events);
    ge_KeyFeed_Set(events);
    // Frame 1 has no entries, so the key meant for frame 2 must still be up.
    ge_KeyFeed_Apply(1);
    EXPECT_FALSE(input::Keyboard_IsDown(200));
    ge_KeyFeed_Apply(2);
    EXPECT_TRUE(input::Keyboard_IsDown(200));
    EXPECT_FALSE(input::Keyboard_IsDown(203)); // down, then up, in text order
    ge_KeyFeed_Apply(4);
    EXPECT_FALSE(input::Keyboard_IsDown(200));
    // Empties the feed so that these events don't reach later tests.
    ge_KeyFeed_Set({});
    input::Keyboard_ReleaseAll();
}

} // namespace
