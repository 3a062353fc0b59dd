/*
 * Draws text through a painter onto rig surfaces and compares the pixels with a second surface, on
 * which DrawText places the same words one at a time. The expected positions come from Measure and
 * from the font height, since a line is as high as the size given to SetFont. Return values are
 * checked as well: DrawWrapped gives the y just below the last line, while DrawText and
 * DrawTextInRect give a DirectDraw result. Surfaces are released by the test that made them.
 */
#include "game/screen/text_painter.h"

#include "platform/text/surface_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using textrig::Rig;
using textrig::SamePixels;

// Width and height of text in the painter's font, measured on a scratch surface.
text::SIZE Measure(ge_TextPainter &p, Rig &rig, const char *s) {
    // Four by four pixels are enough, because the text is measured and not drawn.
    surface::DirectDrawSurface *scratch = rig.Make(4, 4, 32);
    surface::HDC dc = nullptr;
    text::SIZE size = {0, 0};
    EXPECT_EQ(scratch->GetDC(&dc), surface::DD_OK);
    // Without this the context would measure in its default font, and the widths would not match
    // what the painter draws.
    text::SelectObject(dc, p.font);
    text::GetTextExtentPoint32A(dc, s, int(strlen(s)), &size);
    scratch->ReleaseDC(dc);
    scratch->Release();
    return size;
}

TEST(TextPainter, StartsWhiteOnTransparentWithoutFont) {
    ge_TextPainter p;
    EXPECT_EQ(p.dc, nullptr);
    EXPECT_EQ(p.backgroundColour, 0u);
    EXPECT_EQ(p.textColour, 0xFFFFFFu);
    EXPECT_EQ(p.backgroundMode, text::TRANSPARENT);
    EXPECT_EQ(p.font, nullptr);
    // The second call replaces a font that is already set, so the failing third call has something
    // to lose.
    EXPECT_TRUE(p.SetFont("lucida", 20));
    EXPECT_TRUE(p.SetFont("times", 30));
    EXPECT_NE(p.font, nullptr);
    EXPECT_FALSE(p.SetFont("times", 100000)); // no font made: the painter has none
    EXPECT_EQ(p.font, nullptr);
}

TEST(TextPainter, WrapsTheSecondWordOntoTheNextLine) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("lucida", 16));
    // Ten pixels past "Hello" are too few for a blank and "world", which forces the break.
    const text::SIZE first = Measure(p, rig, "Hello");
    // Room for the first word only.
    const int left = 3, top = 2, right = left + first.cx + 10;
    surface::DirectDrawSurface *wrapped = rig.Make(100, 60, 32);
    // Two lines of 16 below top 2 give 34. The final 1 asks for drawing; the 0 further down asks
    // for the height alone.
    EXPECT_EQ(p.DrawWrapped(wrapped, left, top, right, "Hello   world", 1), top + 2 * 16);
    surface::DirectDrawSurface *expected = rig.Make(100, 60, 32);
    EXPECT_EQ(p.DrawText(expected, left, top, "Hello"), surface::DD_OK);
    // Both words start at left: the three blanks at the break must not indent the second line.
    EXPECT_EQ(p.DrawText(expected, left, top + 16, "world"), surface::DD_OK);
    EXPECT_TRUE(SamePixels(wrapped, expected));
    // Measuring draws nothing and gives the same answer.
    surface::DirectDrawSurface *measured = rig.Make(100, 60, 32);
    surface::DirectDrawSurface *blank = rig.Make(100, 60, 32);
    EXPECT_EQ(p.DrawWrapped(measured, left, top, right, "Hello   world", 0), top + 2 * 16);
    EXPECT_TRUE(SamePixels(measured, blank));
    for (auto *s : {wrapped, expected, measured, blank})
        s->Release();
}

TEST(TextPainter, WordsOnOneLineAreSpacedByABlank) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("times", 18));
    p.textColour = 0x0000FF;
    const int gap = Measure(p, rig, " ").cx, a = Measure(p, rig, "ab").cx;
    surface::DirectDrawSurface *wrapped = rig.Make(120, 40, 16);
    // The leading, doubled and trailing blanks collapse, so "cd" lands one blank after "ab" and
    // the text stays on one line: 5 + 18 = 23.
    EXPECT_EQ(p.DrawWrapped(wrapped, 0, 5, 120, " ab  cd ", 1), 5 + 18);
    surface::DirectDrawSurface *expected = rig.Make(120, 40, 16);
    p.DrawText(expected, 0, 5, "ab");
    p.DrawText(expected, a + gap, 5, "cd");
    EXPECT_TRUE(SamePixels(wrapped, expected));
    wrapped->Release();
    expected->Release();
}

TEST(TextPainter, EmptyTextGivesTheHeightOfABlank) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("lucida", 21));
    // The fill colour makes stray pixels show up against the untouched copy.
    surface::DirectDrawSurface *s = rig.Make(20, 20, 32, 0x123456);
    surface::DirectDrawSurface *blank = rig.Make(20, 20, 32, 0x123456);
    // Text without a word still counts as one line, so the result is 7 + 21 = 28 and not 7.
    EXPECT_EQ(p.DrawWrapped(s, 4, 7, 20, "", 1), 7 + 21);
    EXPECT_EQ(p.DrawWrapped(s, 4, 7, 20, "    ", 1), 7 + 21);
    EXPECT_TRUE(SamePixels(s, blank));
    s->Release();
    blank->Release();
}

TEST(TextPainter, AWordWiderThanTheLimitTakesALineOfItsOwn) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("lucida", 10));
    surface::DirectDrawSurface *s = rig.Make(40, 40, 32);
    // The first word does not fit: the first line stays empty.
    EXPECT_EQ(p.DrawWrapped(s, 0, 0, 5, "Wide", 1), 2 * 10);
    // Each word is too wide for 5 pixels and breaks to a new line: one empty line, "Wide", then
    // "Wider" make 30.
    EXPECT_EQ(p.DrawWrapped(s, 0, 0, 5, "Wide Wider", 1), 3 * 10);
    s->Release();
}

TEST(TextPainter, TextStaysInsideTheRectangle) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("times", 16));
    const char *wide = "A text wider than its rectangle";
    const text::SIZE w = Measure(p, rig, wide);
    // The first case needs text wider than the rectangle; otherwise 100 - w.cx would not lie left
    // of it.
    ASSERT_GT(w.cx, 100);
    const surface::RECT rect = {0, 0, 100, 20};
    struct {
        const char *text;
        int x, y, expectX, expectY;
    } cases[] = {
        {wide, 10, 0, 100 - w.cx, 0}, // ends at the right edge, starts left of it
        {"ab", -30, -9, 0, 0},        // moved in from the left and the top
        {"ab", 5, 15, 5, 20 - 16},    // moved up from the bottom
    };
    for (const auto &c : cases) {
        // The surface is larger than the rectangle, so text spilling past the right or bottom edge
        // changes pixels instead of being clipped away.
        surface::DirectDrawSurface *inRect = rig.Make(140, 30, 32);
        surface::DirectDrawSurface *expected = rig.Make(140, 30, 32);
        EXPECT_EQ(p.DrawTextInRect(inRect, c.x, c.y, rect, c.text), surface::DD_OK);
        p.DrawText(expected, c.expectX, c.expectY, c.text);
        EXPECT_TRUE(SamePixels(inRect, expected)) << c.text << " at " << c.x;
        inRect->Release();
        expected->Release();
    }
}

TEST(TextPainter, ColoursAndModeComeFromThePainter) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("lucida", 16));
    p.backgroundMode = text::OPAQUE;
    p.backgroundColour = 0xFF0000; // blue
    p.textColour = 0x0000FF;       // red
    surface::DirectDrawSurface *s = rig.Make(40, 20, 32, 0x00FF00);
    ASSERT_EQ(p.DrawText(s, 0, 0, "H"), surface::DD_OK);
    bool red = false, blue = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < Measure(p, rig, "H").cx; ++x) {
            // The painter's colours keep red in the low byte, while a 32-bit pixel keeps it in the
            // third, so text colour 0x0000FF reads back as 0xFF0000.
            red |= textrig::Pixel(s, x, y) == 0xFF0000;
            blue |= textrig::Pixel(s, x, y) == 0x0000FF;
        }
    EXPECT_TRUE(red && blue);
    // Row 19 lies below the 16 rows of the text, so the opaque background must not reach it.
    EXPECT_EQ(textrig::Pixel(s, 39, 19), 0x00FF00u);
    s->Release();
}

TEST(TextPainter, ASurfaceWithoutContextDrawsNothing) {
    Rig rig;
    ge_TextPainter p;
    ASSERT_TRUE(p.SetFont("lucida", 16));
    surface::DirectDrawSurface *s = rig.Make(40, 20, 16);
    surface::DDSURFACEDESC2 desc;
    // A locked surface refuses to hand out a context, which is how the failure is brought about.
    ASSERT_EQ(s->Lock(nullptr, &desc, surface::DDLOCK_WAIT, nullptr), surface::DD_OK);
    EXPECT_EQ(p.DrawText(s, 0, 0, "x"), surface::DDERR_SURFACEBUSY);
    const surface::RECT rect = {0, 0, 40, 20};
    EXPECT_EQ(p.DrawTextInRect(s, 0, 0, rect, "x"), surface::DDERR_SURFACEBUSY);
    // With nothing drawn the y comes back unchanged, even though the text has two words.
    EXPECT_EQ(p.DrawWrapped(s, 0, 9, 40, "x y", 1), 9);
    EXPECT_EQ(p.dc, nullptr);
    s->Unlock(nullptr);
    EXPECT_EQ(p.DrawWrapped(nullptr, 0, 9, 40, "x y", 1), 9);
    s->Release();
}

TEST(TextPainter, WithoutAFontTheStockFontDraws) {
    Rig rig;
    ge_TextPainter p;
    surface::DirectDrawSurface *s = rig.Make(40, 40, 32);
    // No SetFont call was made, so 16 is the line height of the stock font.
    EXPECT_EQ(p.DrawWrapped(s, 0, 0, 40, "ok", 1), 16);
    s->Release();
}

} // namespace
