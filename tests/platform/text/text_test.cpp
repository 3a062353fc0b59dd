/*
 * Checks GDI-style text calls: which font file a face name leads to, what gets drawn, how text is
 * measured and what state a context keeps. Drawing goes through WithDc, which borrows a surface's
 * context, runs a lambda that selects a font and colours, and gives the context back. A context
 * starts from defaults each time, so each lambda sets what it needs again. Results are judged by
 * raw pixels, by comparing two surfaces or against stored pictures; fonts and surfaces are freed
 * by the test that made them.
 */
#include "platform/text/text.h"

#include "platform/text/surface_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using textrig::Pixel;
using textrig::Rig;

// A positive height asks for the whole cell, a negative one for the em size, which gives a taller
// cell. The result is null for a height the layer won't make, such as 5000, and otherwise has to
// go to DeleteObject.
text::HFONT Make(const char *face, int height, int weight = text::FW_DONTCARE) {
    return text::CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, text::DEFAULT_CHARSET,
                             text::OUT_TT_PRECIS, text::CLIP_DEFAULT_PRECIS, text::PROOF_QUALITY,
                             text::DEFAULT_PITCH | text::FF_DONTCARE, face);
}

// Runs draw with the surface's context and gives the context back.
template <typename Draw> void WithDc(surface::DirectDrawSurface *s, Draw draw) {
    surface::HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), surface::DD_OK);
    // An ASSERT inside draw returns only from the lambda, so the context is still released and the
    // surface stays usable.
    draw(dc);
    ASSERT_EQ(s->ReleaseDC(dc), surface::DD_OK);
}

void Out(surface::HDC dc, int x, int y, const char *s) {
    EXPECT_TRUE(text::TextOutA(dc, x, y, s, int(strlen(s))));
}

// Starts from -1, a size no text has, so a call that fails without writing can't look like a real
// measurement.
text::SIZE Extent(surface::HDC dc, const char *s) {
    text::SIZE size = {-1, -1};
    EXPECT_TRUE(text::GetTextExtentPoint32A(dc, s, int(strlen(s)), &size));
    return size;
}

// One white line at (2, 2) in font, on a transparent background.
void DrawWhite(surface::DirectDrawSurface *s, text::HFONT font, const char *line) {
    WithDc(s, [&](surface::HDC dc) {
        text::SelectObject(dc, font);
        text::SetBkMode(dc, text::TRANSPARENT);
        text::SetTextColor(dc, text::RGB(255, 255, 255));
        Out(dc, 2, 2, line);
    });
}

// Names match without regard to case, and an unknown or null face falls back to the sans file
// instead of failing.
TEST(TextFaces, GameFacesMapOntoDejaVu) {
    struct {
        const char *face;
        bool bold;
        const char *file;
    } cases[] = {
        {"lucida", false, "DejaVuSans.ttf"},        {"LUCIDA", true, "DejaVuSans-Bold.ttf"},
        {"times", false, "DejaVuSerif.ttf"},        {"MS Serif", false, "DejaVuSerif.ttf"},
        {"ms sans serif", false, "DejaVuSans.ttf"}, {"Courier New", false, "DejaVuSansMono.ttf"},
        {"no such face", false, "DejaVuSans.ttf"},  {nullptr, false, "DejaVuSans.ttf"},
    };
    for (const auto &c : cases) {
        // The null case is spelled out because a null char pointer must not be streamed into the
        // message.
        EXPECT_STREQ(text::FaceFile(c.face, c.bold), c.file) << (c.face ? c.face : "null");
    }
}

// Two fonts, both background modes, at 16 and 32 bits, against checked-in pictures.
void DrawSample(surface::DirectDrawSurface *s) {
    // The stored pictures depend on every height, position, colour and string here, so changing
    // one means writing both pictures anew.
    text::HFONT lucida = Make("lucida", 16);
    text::HFONT times = Make("times", 20);
    text::HFONT bold = Make("MS Serif", 14, text::FW_BOLD);
    ASSERT_TRUE(lucida && times && bold);
    WithDc(s, [&](surface::HDC dc) {
        text::SetBkMode(dc, text::TRANSPARENT);
        text::SelectObject(dc, lucida);
        text::SetTextColor(dc, text::RGB(255, 255, 255));
        Out(dc, 2, 1, "Veskar 0.8 (lucida)");
        text::SetTextColor(dc, 0x0000FF); // red: the lowest byte
        Out(dc, 2, 18, "ge_Printf %d");
        text::SelectObject(dc, times);
        text::SetBkMode(dc, text::OPAQUE);
        text::SetBkColor(dc, 0x00FFFF);   // yellow
        text::SetTextColor(dc, 0xFF0000); // blue
        Out(dc, 2, 36, "Times: Qjy!");
        text::SelectObject(dc, bold);
        text::SetBkMode(dc, text::TRANSPARENT);
        text::SetTextColor(dc, 0x00FF00);
        // Starts left of the surface and is too long for its 160 columns, so glyphs are cut at
        // both edges.
        Out(dc, -6, 58, "Clipped at both sides of the surface");
    });
    // Deleted only after WithDc has given the context back, so no font goes away while it is
    // selected.
    text::DeleteObject(lucida);
    text::DeleteObject(times);
    text::DeleteObject(bold);
}

TEST(TextDraw, GoldenPictures) {
    Rig rig;
    for (int bits : {16, 32}) {
        // 0x2104 is 0x202020 in R5G6B5: red 0x20 >> 3 = 4, green 0x20 >> 2 = 8, blue 4, packed as
        // 0x2000 + 0x100 + 4.
        surface::DirectDrawSurface *s = rig.Make(160, 74, bits, bits == 16 ? 0x2104 : 0x202020);
        DrawSample(s);
        textrig::ExpectPicture(s, bits == 16 ? "text_fonts16" : "text_fonts32");
        // The same calls give the same pixels again.
        surface::DirectDrawSurface *again = rig.Make(160, 74, bits, bits == 16 ? 0x2104 : 0x202020);
        // DrawSample makes its fonts anew, so this repeats font creation and glyph rendering, not
        // just the drawing.
        DrawSample(again);
        EXPECT_TRUE(textrig::SamePixels(s, again));
        again->Release();
        s->Release();
    }
}

// Fonts of one face share it, each at its own size: glyphs one font renders right after
// another font of the face rendered its own come out as that font draws them alone.
TEST(TextDraw, FontsOfOneFaceKeepTheirOwnSizes) {
    Rig rig;
    // Each drawn before the next font of the face is made.
    surface::DirectDrawSurface *smallAlone = rig.Make(120, 40, 32),
                               *bigAlone = rig.Make(120, 40, 32);
    text::HFONT small = Make("lucida", 12);
    ASSERT_TRUE(small);
    DrawWhite(smallAlone, small, "Ab9");
    text::HFONT big = Make("lucida", 30);
    ASSERT_TRUE(big);
    DrawWhite(bigAlone, big, "Ab9");
    // Makes sure that the two sizes can be told apart at all; otherwise the comparisons below
    // would prove nothing.
    EXPECT_FALSE(textrig::SamePixels(smallAlone, bigAlone));

    // Fresh fonts render every glyph anew, in turns.
    text::HFONT small2 = Make("lucida", 12), big2 = Make("lucida", 30);
    ASSERT_TRUE(small2 && big2);
    surface::DirectDrawSurface *first = rig.Make(120, 40, 32), *smallTurn = rig.Make(120, 40, 32),
                               *bigTurn = rig.Make(120, 40, 32);
    // The order matters: big2 renders its A, small2 then renders at 12, and only afterwards does
    // big2 render b and 9. If small2's size stuck to the shared face, those two glyphs would come
    // out wrong in bigTurn.
    DrawWhite(first, big2, "A");
    DrawWhite(smallTurn, small2, "Ab9");
    DrawWhite(bigTurn, big2, "Ab9");
    EXPECT_TRUE(textrig::SamePixels(smallTurn, smallAlone));
    EXPECT_TRUE(textrig::SamePixels(bigTurn, bigAlone));
    for (surface::DirectDrawSurface *s : {smallAlone, bigAlone, first, smallTurn, bigTurn})
        s->Release();
    for (text::HFONT f : {small, big, small2, big2})
        text::DeleteObject(f);
}

// Glyphs made ahead on another thread, while a font of the same face draws at another size on
// this one, draw as the font's own first drawing makes them.
TEST(TextDraw, GlyphsMadeAheadOnAnotherThreadDrawTheSame) {
    Rig rig;
    const char *line = "Lap 1:07.30 km/h";
    text::HFONT alone = Make("lucida", 15);
    ASSERT_TRUE(alone);
    surface::DirectDrawSurface *expected = rig.Make(160, 40, 32);
    // Drawn before the thread starts, so the expected picture comes from a font that rendered its
    // glyphs undisturbed.
    DrawWhite(expected, alone, line);

    text::HFONT ahead = Make("lucida", 15), other = Make("lucida", 27);
    ASSERT_TRUE(ahead && other);
    // The lambda refers to this function's locals, so the thread has to be joined before they go.
    std::thread maker([&] { text::Font_PrepareGlyphs(ahead, line); });
    surface::DirectDrawSurface *busy = rig.Make(160, 40, 32);
    // Twenty lines at height 27 keep the face in use at another size while the thread prepares
    // glyphs at 15. How far the two overlap is up to the scheduler.
    for (int i = 0; i < 20; ++i)
        DrawWhite(busy, other, "0123456789 QWERTY qwerty");
    // Joined before ahead is drawn, so the line below uses finished glyphs.
    maker.join();
    surface::DirectDrawSurface *drawn = rig.Make(160, 40, 32);
    DrawWhite(drawn, ahead, line);
    EXPECT_TRUE(textrig::SamePixels(drawn, expected));
    text::Font_PrepareGlyphs(nullptr, line); // nothing to make
    text::Font_PrepareGlyphs(ahead, nullptr);
    for (surface::DirectDrawSurface *s : {expected, busy, drawn})
        s->Release();
    for (text::HFONT f : {alone, ahead, other})
        text::DeleteObject(f);
}

// COLORREF keeps red in the low byte, X8R8G8B8 keeps blue there, so the ends swap: 0x123456 has
// red 0x56, green 0x34 and blue 0x12 and must be stored as 0x563412.
TEST(TextDraw, ColourHasRedInTheLowestByte) {
    Rig rig;
    struct {
        int bits;
        text::COLORREF colour;
        uint32_t raw;
    } cases[] = {
        {32, 0x0000FF, 0xFF0000}, {32, 0xFF0000, 0x0000FF}, {32, 0x00FF00, 0x00FF00},
        {32, 0x123456, 0x563412}, {16, 0x0000FF, 0xF800},   {16, 0xFF0000, 0x001F},
        {16, 0x00FF00, 0x07E0},   {16, 0xFFFFFF, 0xFFFF},
    };
    text::HFONT font = Make("lucida", 20);
    for (const auto &c : cases) {
        surface::DirectDrawSurface *s = rig.Make(24, 24, c.bits, 0);
        WithDc(s, [&](surface::HDC dc) {
            text::SelectObject(dc, font);
            text::SetBkMode(dc, text::TRANSPARENT);
            text::SetTextColor(dc, c.colour);
            Out(dc, 2, 0, "W");
        });
        std::set<uint32_t> seen;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                seen.insert(Pixel(s, x, y));
        // Exactly two values may occur, the background and the full text colour. Smoothed edges
        // would add blends of the two, and missing text would leave only 0.
        EXPECT_EQ(seen, (std::set<uint32_t>{0, c.raw})) << std::hex << c.colour;
        s->Release();
    }
    text::DeleteObject(font);
}

TEST(TextDraw, TransparentKeepsTheBackgroundOpaqueFillsTheCell) {
    Rig rig;
    text::HFONT font = Make("times", 18);
    // All three differ, so each pixel shows whether it is untouched, ink or cell background.
    const uint32_t under = 0x336699, ink = 0xFFFFFF, paper = 0x00AA00; // raw X8R8G8B8
    for (int mode : {text::TRANSPARENT, text::OPAQUE}) {
        surface::DirectDrawSurface *s = rig.Make(80, 30, 32, under);
        text::SIZE size = {};
        WithDc(s, [&](surface::HDC dc) {
            text::SelectObject(dc, font);
            text::SetBkMode(dc, mode);
            text::SetBkColor(dc, text::RGB(0x00, 0xAA, 0x00));
            text::SetTextColor(dc, text::RGB(255, 255, 255));
            Out(dc, 5, 4, "Hello");
            size = Extent(dc, "Hello");
        });
        // A positive font height is the cell height, so the 18 asked for comes back unchanged.
        EXPECT_EQ(size.cy, 18);
        int inked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x) {
                // The cell starts at the TextOutA position and spans the measured extent, right
                // and bottom exclusive. Both modes must leave everything outside it alone.
                const bool inCell = x >= 5 && x < 5 + size.cx && y >= 4 && y < 4 + size.cy;
                const uint32_t p = Pixel(s, x, y);
                inked += p == ink;
                if (!inCell) {
                    EXPECT_EQ(p, under) << x << "," << y;
                } else if (mode == text::OPAQUE)
                    EXPECT_TRUE(p == ink || p == paper) << x << "," << y;
                else
                    EXPECT_TRUE(p == ink || p == under) << x << "," << y;
            }
        // The checks above would also accept a cell without any ink, so some must be counted.
        EXPECT_GT(inked, 20);
        s->Release();
    }
    text::DeleteObject(font);
}

TEST(TextExtents, WidthsAddUpAndHeightIsTheCell) {
    Rig rig;
    surface::DirectDrawSurface *s = rig.Make(8, 8, 32);
    text::HFONT cell = Make("lucida", 24);
    text::HFONT em = Make("lucida", -24);
    text::HFONT fallback = Make("Wingdings", 24);
    WithDc(s, [&](surface::HDC dc) {
        text::SelectObject(dc, cell);
        EXPECT_EQ(Extent(dc, "").cx, 0);
        // An empty string has no width but still the height of a line.
        EXPECT_EQ(Extent(dc, "").cy, 24);
        const text::SIZE ab = Extent(dc, "ab"), a = Extent(dc, "a"), b = Extent(dc, "b");
        // Widths add up exactly, so there is no kerning between a pair and a line can be measured
        // in pieces.
        EXPECT_EQ(ab.cx, a.cx + b.cx);
        EXPECT_GT(a.cx, 5);
        EXPECT_EQ(Extent(dc, "iiii").cx, 4 * Extent(dc, "i").cx);
        text::TEXTMETRIC tm = {};
        ASSERT_TRUE(text::GetTextMetricsA(dc, &tm));
        EXPECT_EQ(tm.tmHeight, 24);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, 24);
        EXPECT_GT(tm.tmAscent, tm.tmDescent);
        // An em size gives a taller cell than the same cell height.
        text::SelectObject(dc, em);
        EXPECT_GT(Extent(dc, "x").cy, 24);
        // An unknown face still makes the sans face, as GDI picks a near one.
        text::SelectObject(dc, fallback);
        // The same width as the lucida font of that height shows that the unknown name led to the
        // same face.
        EXPECT_EQ(Extent(dc, "ab").cx, ab.cx);
        // A null or too long request changes nothing.
        text::SIZE untouched = {7, 7};
        EXPECT_FALSE(text::GetTextExtentPoint32A(dc, nullptr, 3, &untouched));
        EXPECT_FALSE(text::GetTextExtentPoint32A(dc, "abc", -1, &untouched));
        EXPECT_EQ(untouched.cx, 7);
    });
    // Nothing was created, so there is nothing to delete.
    EXPECT_EQ(Make("lucida", 5000), nullptr);
    text::DeleteObject(cell);
    text::DeleteObject(em);
    text::DeleteObject(fallback);
    s->Release();
}

TEST(TextContext, EachGetDcStartsFromTheDefaults) {
    Rig rig;
    surface::DirectDrawSurface *s = rig.Make(8, 8, 16);
    text::HFONT font = Make("times", 30);
    text::HGDIOBJ stock = nullptr;
    WithDc(s, [&](surface::HDC dc) {
        EXPECT_EQ(text::GetBkMode(dc), text::OPAQUE);
        EXPECT_EQ(text::GetBkColor(dc), text::RGB(255, 255, 255));
        EXPECT_EQ(text::GetTextColor(dc), 0u);
        EXPECT_EQ(Extent(dc, "x").cy, 16); // the stock font
        // SelectObject returns the font it replaces; the first call therefore yields the stock
        // font, kept for putting back and for the delete check at the end.
        stock = text::SelectObject(dc, font);
        EXPECT_NE(stock, nullptr);
        EXPECT_EQ(text::SelectObject(dc, nullptr), nullptr); // nothing changes
        EXPECT_EQ(Extent(dc, "x").cy, 30);
        // Setters return the previous value. An unknown mode such as 7 returns 0 instead, and a
        // colour's previous value may itself be 0.
        EXPECT_EQ(text::SetBkMode(dc, text::TRANSPARENT), text::OPAQUE);
        EXPECT_EQ(text::SetBkMode(dc, 7), 0);
        EXPECT_EQ(text::SetTextColor(dc, 0x123456), 0u);
        EXPECT_EQ(text::SetTextColor(dc, 0), 0x123456u);
        EXPECT_EQ(text::SelectObject(dc, stock), font);
    });
    WithDc(s, [&](surface::HDC dc) {
        // The first context was left TRANSPARENT, so OPAQUE can only come from a fresh start. The
        // stock font had been put back by hand, so the height below doesn't show as much.
        EXPECT_EQ(text::GetBkMode(dc), text::OPAQUE);
        EXPECT_EQ(Extent(dc, "x").cy, 16);
    });
    // The stock font belongs to the layer and can't be deleted, not even when no context has it
    // selected.
    EXPECT_FALSE(text::DeleteObject(stock));
    EXPECT_FALSE(text::DeleteObject(nullptr));
    EXPECT_TRUE(text::DeleteObject(font));
    EXPECT_FALSE(text::TextOutA(nullptr, 0, 0, "x", 1));
    s->Release();
}

TEST(TextDraw, NeverWritesOutsideTheSurface) {
    // A 20 x 10 surface inside a larger block of memory: the guard bytes around it must stay.
    constexpr int kW = 20, kH = 10, kPitch = 40 * 4, kRows = 30;
    std::vector<uint8_t> memory(size_t(kPitch) * kRows, 0xEE);
    // Row 10, byte 32 of rows 160 bytes long. The surface covers rows 10 to 19 and bytes 32 to
    // 111; all the rest is guard.
    uint8_t *first = memory.data() + 10 * kPitch + 8 * 4;
    Rig rig;
    surface::DDSURFACEDESC2 d;
    d.dwFlags = surface::DDSD_WIDTH | surface::DDSD_HEIGHT | surface::DDSD_PITCH |
                surface::DDSD_LPSURFACE | surface::DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.lPitch = kPitch;
    d.lpSurface = first;
    d.ddpfPixelFormat = surface::PixelFormat_X8R8G8B8();
    surface::DirectDrawSurface *s = nullptr;
    ASSERT_EQ(rig.dd->CreateSurface(&d, &s, nullptr), surface::DD_OK);
    text::HFONT big = Make("times", 40);
    const std::string longText(5000, 'M');
    WithDc(s, [&](surface::HDC dc) {
        text::SelectObject(dc, big);
        // The background mode is left at its default, OPAQUE, so whole cells are painted as well
        // as the glyphs, and a stray write would cover more guard bytes.
        text::SetTextColor(dc, 0x000001);
        // Positions before, across and beyond each edge: y = -30 leaves the lowest 10 rows of a
        // 40-high cell, x = 19 the last column, x = 21 none. Text that falls wholly outside still
        // counts as drawn and returns true.
        for (int y : {-30, -5, 0, 3, 9, 40})
            for (int x : {-100000, -25, -3, 0, 7, 19, 21, 2000000000}) {
                EXPECT_TRUE(text::TextOutA(dc, x, y, longText.c_str(), int(longText.size())));
            }
    });
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kPitch; ++col) {
            const bool inside = row >= 10 && row < 10 + kH && col >= 32 && col < 32 + kW * 4;
            if (!inside) {
                // Stops at the first damaged byte; a stray write could otherwise report thousands.
                ASSERT_EQ(memory[size_t(row) * kPitch + col], 0xEE) << row << "," << col;
            }
        }
    text::DeleteObject(big);
    s->Release();
}

} // namespace
