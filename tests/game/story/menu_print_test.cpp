// The debug printing commands on a display stand-in: their texts drawn as ge_Printf draws them.

#include "game/screen/overlay.h"
#include "game/screen/overlay_fixture.h"
#include "game/script/script_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using overlaytest::kHeight;
using overlaytest::kWidth;
using textrig::SamePixels;

// Runs the printing commands on one surface, prints the expected text with ge_Printf on a second
// one and compares their pixels. The script base supplies the program and the overlay base the
// surfaces, which are opened after the script set-up and closed before its tear-down.
class MenuPrint : public test::ScriptTest, public overlaytest::OverlayFixture {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ge_SelectFont(nullptr);
        Open(32);
    }
    void TearDown() override {
        Close();
        ScriptTest::TearDown();
    }
};

TEST_F(MenuPrint, NumbersWithSixDecimalsAndTextsAsTheyStand) {
    struct Case {
        const char *script;
        float x, y;
        const char *shown;
    } const cases[] = {
        {"printn \"speed\" 2.5", 0, 0, "speed 2.500000"},
        {"printn_xy 20 40 \"v\" -1", 20, 40, "v -1.000000"},
        {"print_xy 10 50 \"100% %s %d\"", 10, 50, "100% %s %d"},
    };
    for (const Case &c : cases) {
        surface::DirectDrawSurface *expected = rig.Make(kWidth, kHeight, 32);
        surface::DirectDrawSurface *drawn = rig.Make(kWidth, kHeight, 32);
        ge_SetDrawSurfaces(drawn, front);
        ge_SetTextTarget(0, 0);
        ge_ScriptClear(&program);
        Load(c.script);
        ge_ScriptRun(&program);
        ge_SetDrawSurfaces(expected, front);
        ge_SetTextTarget(0, 0);
        // The text goes through "%s", so the percent signs of the third case are not taken as
        // formats.
        ge_Printf(c.x, c.y, 0xFFFFFF, "%s", c.shown);
        EXPECT_TRUE(SamePixels(drawn, expected)) << c.script;
        // Two empty surfaces would also be equal, so the drawn one must differ from a blank one.
        surface::DirectDrawSurface *blank = rig.Make(kWidth, kHeight, 32);
        EXPECT_FALSE(SamePixels(drawn, blank)) << c.script;
        blank->Release();
        // The fixture's surfaces go back in before the two drawn on are released.
        ge_SetDrawSurfaces(back, front);
        ge_SetTextTarget(0, 0);
        expected->Release();
        drawn->Release();
    }
}

} // namespace
