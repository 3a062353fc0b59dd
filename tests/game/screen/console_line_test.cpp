#include "game/screen/console_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint8_t kA = 0x1E; // any key held while a character arrives

// Key states for one step: the keys given are down.
struct Keys {
    uint8_t state[256] = {};
    Keys(std::initializer_list<uint8_t> down) {
        for (uint8_t k : down)
            state[k] = 0x80;
    }
};

class LineEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ge_LineOverwrite = 0;
        ge_LineInsertWasDown = 0;
    }
    void Type(const std::string &s, std::initializer_list<uint8_t> held = {kA}) {
        Keys k(held);
        for (char c : s)
            ed.EditWith(k.state, k.state, c);
    }
    void Press(uint8_t key) {
        Keys k({key});
        ed.EditWith(k.state, k.state, 0);
        Keys none({});
        ed.EditWith(none.state, none.state, 0); // released again
    }
    std::string Text() const { return ed.text; }
    ge_LineEditor ed;
};

TEST_F(LineEditor, TypingKeepsTheFirst255Characters) {
    std::string typed;
    for (int i = 0; i < 256; ++i)
        typed += char('a' + i % 26);
    Type(typed);
    EXPECT_EQ(ed.length, 255);
    EXPECT_EQ(Text(), typed.substr(0, 255));
    EXPECT_EQ(ed.cursor, 255);
    // The window at the line's full length still fits its field.
    EXPECT_EQ(std::string(ed.BuildShown()).size(), 61u);
}

TEST_F(LineEditor, OnlyPrintableCharactersWithAKeyDownAndNoRightShift) {
    Type("ab", {kA, GE_DIK_RSHIFT});
    Type("ab", {});     // no key down in the last state read
    Type("\t\x7f\x1b"); // not printable
    EXPECT_EQ(ed.length, 0);
    Type("Ab", {kA, 0x2A}); // left shift works
    EXPECT_EQ(Text(), "Ab");
    EXPECT_EQ(ed.counter, 2 + 2 + 3 + 2);
}

TEST_F(LineEditor, KeyTableMovesAndDeletes) {
    struct Step {
        const char *what;
        uint8_t key; // 0: type text
        const char *type;
        const char *text;
        int cursor;
    } steps[] = {
        {"type", 0, "hello", "hello", 5},
        {"left", GE_DIK_LEFT, nullptr, "hello", 4},
        {"backspace", GE_DIK_BACK, nullptr, "helo", 3},
        {"home", GE_DIK_HOME, nullptr, "helo", 0},
        {"backspace at 0", GE_DIK_BACK, nullptr, "helo", 0},
        {"delete", GE_DIK_DELETE, nullptr, "elo", 0},
        {"right", GE_DIK_RIGHT, nullptr, "elo", 1},
        {"insert in the middle", 0, "XY", "eXYlo", 3},
        {"end", GE_DIK_END, nullptr, "eXYlo", 5},
        {"delete at the end", GE_DIK_DELETE, nullptr, "eXYlo", 5},
        {"right at the end", GE_DIK_RIGHT, nullptr, "eXYlo", 5},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key)
            Press(s.key);
        else
            Type(s.type);
        EXPECT_EQ(Text(), s.text);
        EXPECT_EQ(ed.cursor, s.cursor);
        EXPECT_EQ(ed.length, int(strlen(s.text)));
    }
}

TEST_F(LineEditor, BackspaceAndATypedCharacterInOneStep) {
    Type("abc");
    // Backspace applies, and then no character is typed while it is down.
    Keys k({GE_DIK_BACK});
    ed.EditWith(k.state, k.state, 'z');
    EXPECT_EQ(Text(), "ab");
}

TEST_F(LineEditor, InsertTogglesOverwriteOnItsPressOnly) {
    Type("abcd");
    Press(GE_DIK_HOME);
    Keys ins({GE_DIK_INSERT});
    ed.EditWith(ins.state, ins.state, 0);
    ed.EditWith(ins.state, ins.state, 0); // still held: no second toggle
    EXPECT_EQ(ge_LineOverwrite, 1);
    Keys none({});
    ed.EditWith(none.state, none.state, 0);
    Type("XY");
    EXPECT_EQ(Text(), "XYcd");
    EXPECT_EQ(ed.length, 4);
    Press(GE_DIK_END);
    Type("Z");
    EXPECT_EQ(Text(), "XYcdZ");
    EXPECT_EQ(ed.length, 5);
    Press(GE_DIK_INSERT);
    EXPECT_EQ(ge_LineOverwrite, 0);
}

TEST_F(LineEditor, WindowFollowsTheCursor) {
    std::string typed;
    for (int i = 0; i < 70; ++i)
        typed += char('0' + i % 10);
    Type(typed);
    EXPECT_EQ(ed.firstColumn, 10);
    std::string shown = ed.BuildShown();
    ASSERT_EQ(shown.size(), 61u);
    EXPECT_EQ(shown.substr(0, 60), typed.substr(10));
    EXPECT_TRUE(shown.back() == '\\' || shown.back() == '/');
    Press(GE_DIK_HOME);
    EXPECT_EQ(ed.firstColumn, 0);
    Press(GE_DIK_END);
    EXPECT_EQ(ed.firstColumn, 10);
    for (int i = 0; i < 11; ++i)
        Press(GE_DIK_LEFT);
    EXPECT_EQ(ed.cursor, 59);
    EXPECT_EQ(ed.firstColumn, 10);
    // Moving left past the first column scrolls one column each.
    ed.cursor = ed.firstColumn;
    Press(GE_DIK_LEFT);
    EXPECT_EQ(ed.firstColumn, 9);
}

TEST_F(LineEditor, CursorBlinksElevenStepsThenNine) {
    Type("%d %s");
    std::string blink;
    ed.counter = 0;
    for (int i = 0; i < 20; ++i) {
        ed.counter = i;
        blink += ed.BuildShown()[5];
    }
    EXPECT_EQ(blink, std::string(11, '\\') + std::string(9, '/'));
    EXPECT_EQ(std::string(ed.BuildShown()).substr(0, 5), "%d %s"); // kept literally
}

TEST_F(LineEditor, TakeLineHandsOverACompleteLine) {
    // The main thread types while the game thread takes lines: the lines taken add up to what
    // was typed, never a torn or doubled character. 250 characters fit one line whatever the
    // interleaving.
    std::atomic<bool> done{false};
    std::thread typist([&] {
        Keys k({kA});
        for (int round = 0; round < 25; ++round)
            for (char c : std::string("abcdefghij"))
                ed.EditWith(k.state, k.state, c);
        done = true;
    });
    std::string all;
    char line[256];
    while (!done) {
        ed.TakeLine(line, true);
        all += line;
    }
    typist.join();
    ed.TakeLine(line, true);
    all += line;
    EXPECT_EQ(all.size(), 250u);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], char('a' + i % 10)) << i;
}

TEST_F(LineEditor, PrintableRange) {
    EXPECT_EQ(ge_LineEditor::IsPrintable(' '), ' ');
    EXPECT_EQ(ge_LineEditor::IsPrintable('~'), '~');
    EXPECT_EQ(ge_LineEditor::IsPrintable(0x7F), 0);
    EXPECT_EQ(ge_LineEditor::IsPrintable(0x1F), 0);
    EXPECT_EQ(ge_LineEditor::IsPrintable(0xE9), 0);
}

} // namespace
