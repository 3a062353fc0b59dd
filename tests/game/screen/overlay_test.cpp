#include "game/screen/overlay.h"

#include "engine/abi/scene_layout.h"
#include "game/app/scene_engine.h"
#include "game/screen/console_line.h"
#include "overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using overlaytest::kHeight;
using overlaytest::kWidth;
using overlaytest::OverlayFixture;
using textrig::ExpectPicture;
using textrig::SamePixels;

class Overlay : public ::testing::Test, public OverlayFixture {
protected:
    // Empties the console, so the first line a test prints is also the oldest and counts start
    // from 0.
    void SetUp() override {
        ge_Console.oldest = ge_Console.count = ge_Console.timer = 0;
        ge_SelectFont(nullptr);
    }
    void TearDown() override {
        ge_SelectFont(nullptr);
        Close();
    }
};

TEST_F(Overlay, NoDisplayMeansNoText) {
    ge_DisplayState saved = ge_Display;
    ge_Display.displayOpen = 0;
    EXPECT_EQ(ge_Printf(10, 10, 0xFFFFFF, "hello"), 0.0f);
    // The -1 values show that measuring without a display leaves both results untouched, so a
    // caller has to set them beforehand.
    float w = -1, h = -1;
    ge_MeasureText(&w, &h, "hello");
    EXPECT_EQ(w, -1.0f);
    EXPECT_EQ(h, -1.0f);
    // Without a display a new font is 48 pixels high.
    ge_TextPainter *p = ge_NewFont("lucida", 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text::Font_Height(p->font), 48);
    ge_Display = saved;
}

TEST_F(Overlay, TextInEachFont) {
    for (int bits : {16, 32}) {
        Open(bits);
        ge_TextPainter *lucida = ge_NewFont("lucida", 6);
        ge_TextPainter *times = ge_NewFont("times", 10);
        ge_TextPainter *serif = ge_NewFont("MS Serif", 4);
        ASSERT_TRUE(lucida && times && serif);
        EXPECT_EQ(text::Font_Height(times->font), kHeight / 10);
        // Each call returns the y of the next line, which the following one starts from, so a
        // change in one font's height moves all the text below it.
        float y = ge_Printf(1, 1, 0xFFFFFF, "Default times %d%%", 45);
        ge_SelectFont(lucida);
        y = ge_Printf(1, y, 0x00FF00, "lucida: The quick brown fox");
        ge_SelectFont(times);
        y = ge_Printf(1, y, 0xFF0000, "times: jumps over");
        ge_SelectFont(serif);
        y = ge_Printf(1, y, 0x0080FF, "MS Serif: the lazy dog, 0123456789 %s", "%d");
        // Wrapped at the reference width, and a word longer than the whole surface.
        ge_SelectFont(lucida);
        y = ge_Printf(50, y, 0xFFFF00, "wrapped words at the right edge of the screen");
        ge_Printf(0, y, 0xFF00FF, "Averyveryverylongwordthatrunsfarpasttherightedgeofthesurface");
        ExpectPicture(back, bits == 16 ? "overlay_text16" : "overlay_text32");
        Close();
    }
}

TEST_F(Overlay, PrintfGivesTheNextLineOrZeroBelowTheScreen) {
    Open(32);
    ge_TextPainter *big = ge_NewFont("times", 10); // 24 pixels, 10 %
    ge_SelectFont(big);
    EXPECT_NEAR(ge_Printf(0, 20, 0xFFFFFF, "one line"), 30.0f, 0.01f);
    // The line would end at 95 + 10 = 105, below the screen, so 0 comes back instead of a
    // position.
    EXPECT_EQ(ge_Printf(0, 95, 0xFFFFFF, "too low"), 0.0f);
    float w = 0, h = 0;
    ge_MeasureText(&w, &h, "a b");
    // The width is the full 100 even for this short text; ge_TextWidth gives a text's own width.
    EXPECT_EQ(w, 100.0f);
    EXPECT_NEAR(h, 10.0f, 0.01f);
}

TEST_F(Overlay, TextWidthGrowsWithTheTextAndIsZeroWithoutADisplay) {
    EXPECT_EQ(ge_TextWidth("abc"), 0.0f);
    Open(32);
    ge_SelectFont(ge_NewFont("times", 10));
    const float one = ge_TextWidth("m"), three = ge_TextWidth("mmm");
    EXPECT_GT(one, 0.0f);
    // Widths are percentages of 320 pixels, so the tolerance of 0.5 is 1.6 pixels.
    EXPECT_NEAR(three, 3.0f * one, 0.5f);
    EXPECT_EQ(ge_TextWidth(""), 0.0f);
}

// The scene's texts: a line that would run past the right edge ends at it instead of
// wrapping its last word below.
TEST_F(Overlay, SceneTextNearTheRightEdgeStaysOnOneLine) {
    Open(32);
    ge_SelectFont(nullptr);
    ge_SceneEngine &engine = *ge_GetGameSceneEngine();
    const char *text = "Physics Engine demo v1.0";
    const float width = ge_TextWidth(text);
    ASSERT_GT(width, 30.0f);
    // With a width of 40 the text would run from 79 to 119. It is moved left to start at 60, which
    // is where the second call puts it directly. The check for more than 30 makes sure the first
    // call really overruns.
    engine.DrawText(99.0f - width * 0.5f, 40.0f, 0xFFFFFF, 0, text); // on the back surface
    ge_SetTextTarget(1, -1);
    engine.DrawText(100.0f - width, 40.0f, 0xFFFFFF, 0, text); // on the front one
    EXPECT_TRUE(SamePixels(back, front));
}

TEST_F(Overlay, TextLongerThanTheBufferIsCutNotOverrun) {
    Open(32);
    std::string longText(10000, 'x');
    const float y = ge_Printf(0, 0, 0xFFFFFF, "%s", longText.c_str());
    EXPECT_GT(y, 0.0f);
    ge_ConsolePrintf(0xFFFFFF, "%s", longText.c_str());
    const ge_ConsoleLine &line = ge_Console.lines[ge_Console.oldest];
    EXPECT_EQ(strlen(line.text), size_t(GE_CONSOLE_TEXT - 1));
}

TEST_F(Overlay, SetTextTargetPicksFrontOrBackAndTheWrapWidth) {
    Open(32);
    ge_Printf(0, 0, 0, " ");
    ge_SetTextTarget(1, 100);
    EXPECT_EQ(ge_Text.target, front);
    EXPECT_EQ(ge_Text.referenceWidth, 100);
    // -1 keeps the wrap width, while 0 goes back to the display's width.
    ge_SetTextTarget(0, -1);
    EXPECT_EQ(ge_Text.target, back);
    EXPECT_EQ(ge_Text.referenceWidth, 100);
    ge_SetTextTarget(0, 0);
    EXPECT_EQ(ge_Text.referenceWidth, kWidth);
}

TEST_F(Overlay, ConsoleKeepsAtMost127LinesAndAgesThem) {
    ge_Display.lastFrameRate = 70.0f;
    // 2.5 seconds at 70 frames give the 175 ticks used below.
    ge_Console.lifetime = 2.5f;
    for (int i = 0; i < 128; ++i)
        ge_ConsolePrintf(0xFFFFFF, "line %d", i);
    EXPECT_EQ(ge_Console.count, 127);
    EXPECT_STREQ(ge_Console.lines[ge_Console.oldest].text, "line 1");
    // A line stays 175 calls of ConsoleTick(0), then the next call drops it.
    for (int i = 0; i < 175; ++i)
        ge_ConsoleTick(0);
    EXPECT_EQ(ge_Console.count, 127);
    ge_ConsoleTick(0);
    EXPECT_EQ(ge_Console.count, 126);
    ge_Console.count = 0;
    ge_ConsoleTick(1);
    EXPECT_EQ(ge_Console.count, 0);
    // SetUp does not reset the lifetime, so it is set here for the tests that follow.
    ge_Console.lifetime = 0.8f;
}

TEST_F(Overlay, ConsoleLinesAreDrawnLiterally) {
    Open(32);
    // The stored line itself holds percent signs, so drawing it as a format would read arguments
    // that do not exist.
    ge_ConsolePrintf(0x00FF00, "%s", "100% %d %s");
    ge_DrawConsole();
    surface::DirectDrawSurface *expected = rig.Make(kWidth, kHeight, 32);
    ge_SetDrawSurfaces(expected, front);
    ge_SetTextTarget(0, 0);
    ge_Printf(30, 0, 0x00FF00, "%s", "100% %d %s");
    EXPECT_TRUE(SamePixels(back, expected));
    expected->Release();
}

TEST_F(Overlay, ConsoleTallerThanTheScreenDropsTheOldestOncePerDraw) {
    Open(32);
    ge_SelectFont(ge_NewFont("times", 10));
    for (int i = 0; i < 12; ++i)
        ge_ConsolePrintf(0xFFFFFF, "line %d", i);
    ge_DrawConsole(); // 12 lines of 10 %: the 11th runs below
    EXPECT_EQ(ge_Console.count, 11);
    // Eleven lines still need 110 %, so one more goes; ten fill the screen exactly.
    ge_DrawConsole();
    EXPECT_EQ(ge_Console.count, 10);
}

TEST_F(Overlay, StatsPanelRatiosOfNothingAreZero) {
    Open(32);
    // All other counters are 0, so any ratio built on them has a zero divisor.
    e3dStats stats = {};
    stats.totalObjects = 10;
    stats.processedObjects = 5;
    ge_StatsPanel(&stats); // no division by zero
    ge_StatsPanel(nullptr);
    SUCCEED();
}

TEST_F(Overlay, ConsoleLineDrawsItsWindowLiterally) {
    Open(32);
    ge_LineEditor line;
    const uint8_t none[256] = {};
    uint8_t any[256] = {};
    any[0x1E] = 0x80;
    // The first key state is empty, so no editing key acts; the second has a key down, without
    // which no character is typed.
    for (const char *c = "50% %d"; *c; ++c)
        line.EditWith(none, any, *c);
    line.Draw();
    EXPECT_NE(line.painter, nullptr);
    surface::DirectDrawSurface *expected = rig.Make(kWidth, kHeight, 32);
    ge_SetDrawSurfaces(expected, front);
    ge_SetTextTarget(0, 0);
    ge_SelectFont(line.painter);
    ge_Printf(1, 90, 0x00FF00, "%s", line.BuildShown());
    EXPECT_TRUE(SamePixels(back, expected));
    expected->Release();
}

TEST_F(Overlay, EditTakesTheDisplaysLastKeyStateAndCharacter) {
    ge_LineEditor line;
    uint8_t keys[256] = {};
    keys[0x2D] = 0x80; // X
    const uint8_t *savedState = ge_Display.lastKeyState;
    ge_Display.lastKeyState = keys;
    ge_SetLastChar('x');
    // Two edits with the same last character type it twice. Backspace then removes one, and its
    // own character 8 is not printable, so "x" is left.
    line.Edit(nullptr);
    line.Edit(nullptr);
    keys[GE_DIK_BACK] = 0x80;
    ge_SetLastChar(8);
    line.Edit(nullptr);
    EXPECT_STREQ(line.text, "x");
    EXPECT_EQ(line.cursor, 1);
    ge_Display.lastKeyState = savedState;
    ge_SetLastChar(0);
}

TEST_F(Overlay, ScreenshotNamesCountUp) {
    // Without a display nothing is written, but the counter still moves on.
    ge_Screenshot("shot.bmp", 7);
    EXPECT_EQ(ge_ScreenshotCounter, 8);
    // -1 carries on from the counter, so 8 is used and 9 comes next.
    ge_Screenshot("shot", -1);
    EXPECT_EQ(ge_ScreenshotCounter, 9);
}

} // namespace
