// Screen fades: the level tables and the frames each fade presents.

#include "game/film/fade.h"

#include "engine/abi/ops.h"
#include "game/screen/overlay_fixture.h"
#include "game/wrappers/engine_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using overlaytest::kHeight;
using overlaytest::kWidth;

// Level 31 returns exactly 1.0 so that rounding in the product cannot push a full level just under
// its whole value, which the truncation in Lv would then cut by one.
double Factor(int k) { return k == 31 ? 1.0 : k * 0.03225806451612903; }
// A level of one channel value as the tables define it.
uint32_t Lv(int k, uint32_t v) { return uint32_t(double(v) * Factor(k)); }

TEST(FadeTables, LevelsZeroAndThirtyOneAndTheCutBetween) {
    // The counter is wider than the pixel, since a uint16_t would wrap from 65535 to 0 and the
    // loop would never end.
    for (uint32_t p = 0; p < 65536; ++p) {
        ASSERT_EQ(DDFade::Table16(0, uint16_t(p)), 0) << p;
        ASSERT_EQ(DDFade::Table16(31, uint16_t(p)), p) << p;
    }
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(DDFade::Level8(0, uint8_t(v)), 0);
        EXPECT_EQ(DDFade::Level8(31, uint8_t(v)), v);
    }
    // Each entry scales the three 5-6-5 channels on their own. At level 15, white has red and blue
    // 31 giving 15, while green 63 gives 30.48 and so 30. At level 16, full green gives 32.5 and
    // so 32.
    struct Case {
        int k;
        uint16_t p, entry;
    } cases[] = {
        {15, 0xFFFF, uint16_t(15 << 11 | 30 << 5 | 15)},
        {9, 31, 8}, // 31 x 9 x 0.0322580645... is just below 9
        {9, 0x001F << 11, 8 << 11},
        {16, 0x07E0, 32 << 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DDFade::Table16(c.k, c.p), c.entry) << c.k << " " << c.p;
    // The same cut as in the 16-bit table: the product falls just short of 9, so 8 is kept.
    EXPECT_EQ(DDFade::Level8(9, 31), 8);
    EXPECT_EQ(DDFade::Level8(15, 255), 123);
}

// The engine stand-in: presents are recorded as the screen's centre pixel (as 0xRRGGBB) and
// the corner of the rectangle tests; polls answer "running" until polls runs out.
struct Recorded {
    std::vector<uint32_t> centre, corner;
    // Large enough that a fade does not run out of "running" answers unless a test sets a lower
    // number.
    int polls = 1 << 30;
    surface::DirectDrawSurface *screen = nullptr;
};
// Shared by FakeDo and the tests, because the engine hook is a plain function without a context
// argument. Assigning a fresh Recorded also clears screen, so the tests set screen again before
// the next fade.
Recorded rec;

uint32_t Rgb(surface::DirectDrawSurface *s, int x, int y) {
    // The mask drops alpha, which leaves plain 0xRRGGBB values to compare at both depths.
    return surface::PixelFormat_ToArgb(s->Format(), textrig::Pixel(s, x, y)) & 0xFFFFFF;
}

e3dWord FakeDo(int32_t op, e3dWord, e3dWord, e3dWord, e3dWord, e3dWord, e3dWord, e3dWord, e3dWord,
               e3dWord, e3dWord) {
    // The count is tested before it is lowered, so polls = 3 answers 1 three times and 0 from the
    // fourth poll on.
    if (op == e3dDO_GET_CHAR_KEY)
        return rec.polls-- > 0 ? 1 : 0;
    // The pixels are read during the call, so each entry holds what the surface showed at that
    // present and later drawing cannot change it.
    if (op == e3dDO_PRESENT) {
        rec.centre.push_back(Rgb(rec.screen, kWidth / 2, kHeight / 2));
        rec.corner.push_back(Rgb(rec.screen, 10, 10));
    }
    return 0;
}

// The parameter is the colour depth, 16 or 32. Expected colours are built in the raw format of
// that depth and then converted back, so they carry the same loss of bits as the screen.
class FadeTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        screen.Open(GetParam(), Raw(0x808080));
        // The whole export table is saved before Do is replaced, and TearDown puts it back so that
        // other tests don't reach FakeDo.
        saved = ge_Engine;
        ge_Engine.Do = FakeDo;
        rec = Recorded{};
        rec.screen = screen.back;
    }
    void TearDown() override {
        ge_Engine = saved;
        screen.Close();
    }
    // A raw pixel of the screen's format.
    uint32_t Raw(uint32_t rgb) const {
        if (GetParam() == 32)
            return rgb;
        // Keeps the top 5, 6 and 5 bits of the channels. For 0xF08010 these are 30, 32 and 2,
        // which pack to 0xF402.
        return ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F);
    }
    // rgb as the screen shows it.
    uint32_t Shown(uint32_t rgb) const {
        return surface::PixelFormat_ToArgb(screen.back->Format(), Raw(rgb)) & 0xFFFFFF;
    }
    // Level k of a plus level j of b, as the screen shows it.
    uint32_t Mix(uint32_t a, int k, uint32_t b, int j) const {
        // Each picture's channel is levelled and truncated before the sum, so the result can be
        // lower than one blend of both. For the 32-bit red of 0x1070E0 at level 4 and 0xF08010 at
        // level 27, 2.06 and 209.03 become 2 + 209 = 211. The levels add up to 31 at most, so a
        // sum stays inside its channel and doesn't carry into the next.
        const uint32_t ra = Raw(a), rb = Raw(b);
        uint32_t out = 0;
        if (GetParam() == 32) {
            for (int s : {0, 8, 16})
                out |= (Lv(k, (ra >> s) & 0xFF) + Lv(j, (rb >> s) & 0xFF)) << s;
        } else {
            for (auto [s, m] : {std::pair{11, 0x1Fu}, {5, 0x3Fu}, {0, 0x1Fu}})
                out |= (Lv(k, (ra >> s) & m) + Lv(j, (rb >> s) & m)) << s;
        }
        return surface::PixelFormat_ToArgb(screen.back->Format(), out) & 0xFFFFFF;
    }
    surface::DirectDrawSurface *Picture(uint32_t rgb, int w = DDFade::kWidth,
                                        int h = DDFade::kHeight) {
        // The caller owns the surface and releases it at the end of the test.
        return screen.rig.Make(w, h, GetParam(), Raw(rgb));
    }

    test::TempDir dir;
    overlaytest::OverlayFixture screen;
    ge_EngineExports saved{};
};

TEST_P(FadeTest, CrossFadeShowsEightBlendsThenTheSecondPicture) {
    const uint32_t a = 0xF08010, b = 0x1070E0;
    surface::DirectDrawSurface *first = Picture(a), *second = Picture(b);
    DDFade fade;
    fade.CrossFade(first, second, 4.0f, nullptr);
    // The level starts at 31 and drops by 4 down to 3. The next would be -1, so the eight blends
    // end there and the second picture follows as the ninth frame.
    ASSERT_EQ(rec.centre.size(), 9u);
    const int levels[] = {31, 27, 23, 19, 15, 11, 7, 3};
    // The second picture has the complement of the first one's level: 0 in frame 0, 4 in frame 1
    // and 28 in frame 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rec.centre[size_t(i)], Mix(b, 31 - levels[i], a, levels[i])) << i;
    EXPECT_EQ(rec.centre[0], Shown(a));
    EXPECT_EQ(rec.centre[8], Shown(b));

    rec = Recorded{};
    rec.screen = screen.back;
    fade.CrossFade(first, second, 32.0f, nullptr);
    // One step of 32 goes from 31 straight below zero, which leaves only the opening frame and the
    // closing picture.
    ASSERT_EQ(rec.centre.size(), 2u);
    EXPECT_EQ(rec.centre[0], Shown(a));
    EXPECT_EQ(rec.centre[1], Shown(b));
    first->Release();
    second->Release();
}

TEST_P(FadeTest, ARectangleShowsOnlyItsPart) {
    surface::DirectDrawSurface *first = Picture(0xFF0000), *second = Picture(0x0000FF);
    // 100 x 100 of the 640 x 480 pictures at the same place on the 320 x 240 screen.
    const surface::RECT part{0, 0, 100, 100};
    DDFade().CrossFade(first, second, 16.0f, &part);
    // Levels 31 and 15, then the second picture. The corner point (10, 10) lies inside the
    // rectangle and the centre (160, 120) outside it, so one fade checks both sides.
    ASSERT_EQ(rec.corner.size(), 3u);
    EXPECT_EQ(rec.corner[0], Shown(0xFF0000));
    EXPECT_EQ(rec.corner[2], Shown(0x0000FF));
    for (uint32_t c : rec.centre)
        EXPECT_EQ(c, Shown(0x808080)); // outside the rectangle
    first->Release();
    second->Release();
}

TEST_P(FadeTest, FadeInEndsOnLevelThirtyAndFadeOutOnBlack) {
    const uint32_t c = 0xFFC040;
    surface::DirectDrawSurface *p = Picture(c, kWidth, kHeight);
    DDFade fade;
    fade.FadeIn(p, 1.0f, nullptr);
    // Thirty frames for levels 1 to 30, then one more that repeats level 30. The full picture at
    // level 31 is not presented.
    ASSERT_EQ(rec.centre.size(), 31u);
    for (int level = 1; level <= 30; ++level)
        EXPECT_EQ(rec.centre[size_t(level - 1)], Mix(c, level, 0, 0)) << level;
    EXPECT_EQ(rec.centre[30], Mix(c, 30, 0, 0));
    EXPECT_NE(rec.centre[30], Shown(c));

    rec = Recorded{};
    rec.screen = screen.back;
    fade.FadeOut(p, 1.0f, nullptr);
    // Levels 30 down to 1 give thirty frames, and a black one closes the fade.
    ASSERT_EQ(rec.centre.size(), 31u);
    for (int level = 30; level >= 1; --level)
        EXPECT_EQ(rec.centre[size_t(30 - level)], Mix(c, level, 0, 0)) << level;
    EXPECT_EQ(rec.centre[30], 0u);
    p->Release();
}

TEST_P(FadeTest, WhatCannotFadeDrawsNothing) {
    surface::DirectDrawSurface *small = Picture(0xFFFFFF, 320, 240);
    surface::DirectDrawSurface *full = Picture(0xFFFFFF);
    // The right size but the other depth, so only the format can be the reason for refusing it.
    surface::DirectDrawSurface *other =
        screen.rig.Make(DDFade::kWidth, DDFade::kHeight, GetParam() == 32 ? 16 : 32);
    DDFade fade;
    fade.CrossFade(small, full, 4.0f, nullptr); // not 640 x 480
    fade.CrossFade(full, other, 4.0f, nullptr); // another format
    fade.CrossFade(full, full, 0.0f, nullptr);  // a step that never ends
    fade.FadeIn(full, 1e-9f, nullptr);          // too small to move the level: level 1, shown twice
    fade.FadeIn(nullptr, 1.0f, nullptr);
    fade.FadeIn(full, -1.0f, nullptr);
    // NaN compares false with every number, so a test for step <= 0 alone would let it through.
    fade.FadeOut(full, std::nanf(""), nullptr);
    fade.FadeInFile(dir.File("missing.bmp").c_str(), 1.0f, nullptr);
    // One total covers all the calls. The two frames belong to the 1e-9 fade, so the others must
    // have presented nothing.
    EXPECT_EQ(rec.centre.size(), 2u);
    for (auto *s : {small, full, other})
        s->Release();
}

TEST_P(FadeTest, FilePicturesAreStretchedToTheFadesSize) {
    const auto bmp = overlaytest::Bmp24(8, 6, [](int, int) { return 0x20C020u; });
    test::WriteFile(dir.File("pic.bmp"), std::string(bmp.begin(), bmp.end()));
    DDFade fade;
    // With 0 for both sizes the surface keeps the bitmap's own width of 8.
    surface::DirectDrawSurface *own = fade.LoadBitmapSurface(dir.File("pic.bmp").c_str(), 0, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Width(), 8);
    own->Release();
    fade.FadeOutFile(dir.File("pic.bmp").c_str(), 10.0f, nullptr);
    ASSERT_EQ(rec.centre.size(), 4u); // 30, 20, 10, then black
    // The bitmap has one colour throughout, so stretching leaves its value unchanged and the
    // comparison can be exact.
    EXPECT_EQ(rec.centre[0], Mix(0x20C020, 30, 0, 0));
    EXPECT_EQ(rec.centre[3], 0u);
}

TEST_P(FadeTest, FilesAndTheFrontScreenFadeToo) {
    for (auto [name, rgb] : {std::pair{"a.bmp", 0xFF0000u}, {"b.bmp", 0x00FF00u}}) {
        // Copied because a lambda cannot capture a structured binding before C++20.
        const uint32_t c = rgb;
        const auto bmp = overlaytest::Bmp24(4, 4, [c](int, int) { return c; });
        test::WriteFile(dir.File(name), std::string(bmp.begin(), bmp.end()));
    }
    DDFade fade;
    fade.CrossFadeFiles(dir.File("a.bmp").c_str(), dir.File("b.bmp").c_str(), 16.0f, nullptr);
    ASSERT_EQ(rec.centre.size(), 3u); // 31, 15, then the second picture
    EXPECT_EQ(rec.centre[0], Shown(0xFF0000));
    EXPECT_EQ(rec.centre[1], Mix(0x00FF00, 16, 0xFF0000, 15));
    EXPECT_EQ(rec.centre[2], Shown(0x00FF00));
    fade.CrossFadeFiles(dir.File("a.bmp").c_str(), dir.File("none.bmp").c_str(), 16.0f, nullptr);
    // The count stays at 3: with the second file missing, not even the first picture is shown.
    EXPECT_EQ(rec.centre.size(), 3u);

    rec = Recorded{};
    rec.screen = screen.back;
    // The picture to fade comes from the front surface, while the frames are read from the back
    // one.
    textrig::Rig::Fill(screen.front, Raw(0x4080C0));
    fade.FadeOutScreen(15.0f, nullptr);
    ASSERT_EQ(rec.centre.size(), 3u); // 30, 15, then black
    EXPECT_EQ(rec.centre[0], Mix(0x4080C0, 30, 0, 0));
    EXPECT_EQ(rec.centre[1], Mix(0x4080C0, 15, 0, 0));
    EXPECT_EQ(rec.centre[2], 0u);
}

TEST_P(FadeTest, TheEngineClosingEndsTheFade) {
    surface::DirectDrawSurface *p = Picture(0x404040);
    rec.polls = 3;
    DDFade().FadeOut(p, 1.0f, nullptr);
    // Three polls allow three frames and the fourth ends the fade, so the closing black frame is
    // not presented either.
    EXPECT_EQ(rec.centre.size(), 3u);
    p->Release();
}

INSTANTIATE_TEST_SUITE_P(Depths, FadeTest, ::testing::Values(16, 32));

} // namespace
