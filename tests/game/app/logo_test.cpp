/*
 * Checks a bounded string append, the blend of two surfaces by level, and the logo display as a
 * whole. The first two compare results with worked values; the last runs on the overlay fixture's
 * display and looks only at what is left afterwards: the back surface, the frame rate and the
 * fixed step.
 */
#include "game/app/logo.h"

#include "game/core/units.h"
#include "game/screen/overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using textrig::Pixel;

TEST(SmallHelpers, StrAppendStaysInItsBuffer) {
    struct Case {
        const char *start, *add;
        size_t size;
        const char *result;
    };
    // Size counts the terminator: at size 6, "ab" plus "cdefgh" keeps five characters, "abcde".
    const Case cases[] = {
        {"ab", "cd", 8, "abcd"},    {"ab", "cdefgh", 6, "abcde"},
        {"abcde", "x", 6, "abcde"}, {"", "", 1, ""},
        {"a", "", 4, "a"},
    };
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, c.start);
        EXPECT_STREQ(ge_StrAppend(buf, c.size, c.add), c.result) << c.start << "+" << c.add;
        // Every start is shorter than its size, so this expects the 'Z' fill to survive just
        // beyond the limit.
        EXPECT_EQ(buf[c.size], c.size > std::strlen(c.start) ? 'Z' : buf[c.size]); // past the end
    }
    EXPECT_EQ(ge_AlwaysTrue(), 1);
}

TEST(Logo, BlendLevels) {
    textrig::Rig rig;
    auto *pic = rig.Make(4, 4, 32, 0xFF0000), *scr = rig.Make(4, 4, 32, 0x0000FF),
         *dst = rig.Make(4, 4, 32);
    ge_BlendSurfaces(dst, pic, scr, 31);
    EXPECT_EQ(Pixel(dst, 1, 1), 0xFF0000u);
    ge_BlendSurfaces(dst, pic, scr, 15);
    // Each channel is weighted level/31 and truncated: red 3825/31 gives 123, blue 4080/31 gives
    // 131.
    EXPECT_EQ(Pixel(dst, 1, 1), (255u * 15 / 31) << 16 | (255u * 16 / 31));
    ge_BlendSurfaces(dst, pic, scr, 0);
    EXPECT_EQ(Pixel(dst, 3, 3), 0x0000FFu);
    auto *p16 = rig.Make(4, 4, 16, 0xF800), *s16 = rig.Make(4, 4, 16, 0x001F),
         *d16 = rig.Make(4, 4, 16);
    ge_BlendSurfaces(d16, p16, s16, 15);
    EXPECT_EQ(Pixel(d16, 0, 0), (31u * 15 / 31) << 11 | (31u * 16 / 31));
    ge_BlendSurfaces(d16, pic, s16, 15); // formats differ: nothing
    EXPECT_EQ(Pixel(d16, 0, 0), (31u * 15 / 31) << 11 | (31u * 16 / 31));
    for (auto *s : {pic, scr, dst, p16, s16, d16})
        s->Release();
}

class LogoScreen : public ::testing::Test, public overlaytest::OverlayFixture {
protected:
    void TearDown() override { Close(); }
    test::TempDir dir;
};

TEST_F(LogoScreen, EndsOnTheScreenItStartedFromAtTheScenesRate) {
    Open(32, 0x203040);
    // Differs from the 70 put back below, so the rate check shows that the scene's value was
    // applied.
    ge_SceneFps = 50.0f;
    test::WriteFile(dir.File("logo_kvre.bmp"), [] {
        auto b = overlaytest::Bmp24(8, 8, [](int, int) { return 0xFFFFFFu; });
        return std::string(b.begin(), b.end());
    }());
    ge_ShowLogo();
    EXPECT_EQ(Pixel(back, 100, 100), 0x203040u);
    EXPECT_FLOAT_EQ(ge_Display.lastFrameRate, 50.0f);
    EXPECT_EQ(ge_Display.fixedStep, 0);
    // The rate is global state, so it is put back for tests that run later in the process.
    ge_SceneFps = 70.0f;
    ge_SetFrameRate(70.0f);
}

} // namespace
