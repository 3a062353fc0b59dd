// The overlay functions on the engine's own headless display.

#include "base/image/tga.h"
#include "game/screen/image2d.h"
#include "game/screen/overlay.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/ge_display.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OverlayOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::BindRealEngine());
        int32_t count = 0;
        ASSERT_NE(ge_GetDeviceList(&count), nullptr);
        // The text initialises once per process with the display height it first meets: the
        // same as the other overlay tests' stand-in display.
        ASSERT_EQ(ge_OpenDisplayWindow(0, 320, 240, -1, 0), 1);
    }
    void TearDown() override {
        ge_ReleaseDirectDraw();
        ge_SetTextTarget(0, 0);
        test::CloseDisplay();
    }
    test::TempDir dir;
};

TEST_F(OverlayOnDisplay, DirectDrawSurfacesAndScreenshots) {
    surface::DirectDrawSurface *back = ge_DrawSurface(0);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(ge_DrawSurface(1), nullptr);
    const uint32_t refs = back->RefCount();
    ge_DrawSurface(0);
    EXPECT_EQ(back->RefCount(), refs); // no reference added per call
    ASSERT_EQ(ge_AcquireDirectDraw(), 1);
    ASSERT_NE(ge_DirectDraw, nullptr);

    ge_SetTextTarget(0, 0);
    EXPECT_GT(ge_Printf(0, 0, 0xFFFFFF, "screen text"), 0.0f);
    ge_Screenshot(dir.File("shot.bmp").c_str(), 3);
    ge_ScreenshotNamed(dir.File("named").c_str());
    int32_t w = 0, h = 0;
    EXPECT_EQ(e3dTga_Check(dir.File("shot_0003.tga").c_str(), &w, &h, nullptr), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(e3dTga_Check(dir.File("named.tga").c_str(), &w, &h, nullptr), 1);
    EXPECT_EQ(ge_ScreenshotCounter, 4);

    ge_SnapshotScreen();
    EXPECT_NE(ge_SnapshotSurface, nullptr);
    ge_PasteScreenSnapshot();
    ge_DrawOverlayAndPresent(); // overlays and console on the engine's display
}

} // namespace
