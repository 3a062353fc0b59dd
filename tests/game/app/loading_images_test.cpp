// The scene file's loading images and the progress strip, drawn through the image layer on the
// overlay tests' display stand-in.

#include "base/core/osi_log.h"
#include "game/app/game_thread.h"
#include "game/app/scene_engine.h"
#include "game/screen/overlay_fixture.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using overlaytest::Bmp24;
using overlaytest::OverlayFixture;
using textrig::Pixel;

constexpr uint32_t kBackground = 0x0000FF;

class LoadingImages : public ::testing::Test, public OverlayFixture {
protected:
    void SetUp() override {
        Open(32, kBackground);
        ge_SetSceneEngine(ge_GetGameSceneEngine());
        osi_EnableDebugLog(0);
    }
    void TearDown() override {
        scene.Reset();
        ge_SetSceneEngine(nullptr);
        Close();
    }
    std::string Solid(const char *name, int w, int h, uint32_t colour) {
        const std::string path = dir.Path() + "/" + name;
        const auto bytes = Bmp24(w, h, [colour](int, int) { return colour; });
        test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    int32_t LoadText(const std::string &text) {
        const std::string file = dir.Path() + "/Scene.isc";
        test::WriteFile(file, text);
        return scene.Load(file.c_str());
    }

    test::TempDir dir;
    ge_Scene scene;
};

TEST_F(LoadingImages, ShowImageIsDrawnOnceLoadedAndLaterNamesAreSkipped) {
    const std::string red = Solid("show.bmp", 16, 8, 0xFF0000);
    const std::string green = Solid("cd.bmp", 24, 8, 0x00FF00);
    const std::string white = Solid("other.bmp", 32, 8, 0xFFFFFF);
    // A name that does not load leaves the slot free for the next one.
    ASSERT_EQ(LoadText("Begin\nShowImage: " + dir.Path() + "/missing.bmp\nShowImage: " + red +
                       "\nCDWarningImage: " + green + "\nShowImage: " + white +
                       "\nCDWarningImage: " + white + "\nEnd.\n"),
              1);
    ASSERT_NE(scene.showImage, nullptr);
    ASSERT_NE(scene.cdWarningImage, nullptr);
    // The first image that loads keeps its slot.
    EXPECT_EQ(scene.showImage->width, 16);
    EXPECT_EQ(scene.cdWarningImage->width, 24);
    // Stretched over the whole display; the CD warning image is only loaded.
    for (int xy : {0, 100, 230})
        EXPECT_EQ(Pixel(back, xy, xy) & 0xFFFFFF, 0xFF0000u) << xy;
    EXPECT_EQ(scene.progressImage, nullptr);
}

TEST_F(LoadingImages, WithoutAnImageNothingIsDrawn) {
    ASSERT_EQ(LoadText("Begin\nShowImage: " + dir.Path() + "/missing.png\nEnd.\n"), 1);
    EXPECT_EQ(scene.showImage, nullptr);
    EXPECT_EQ(Pixel(back, 160, 120) & 0xFFFFFF, kBackground);
}

// The progress strip grows along the bottom of the display from the drawn count.
TEST_F(LoadingImages, ProgressStripIsBlittedFromTheImage) {
    scene.progressImage =
        ge_GetGameSceneEngine()->LoadImage(Solid("bar.bmp", 800, 22, 0xFFFF00).c_str());
    ASSERT_NE(scene.progressImage, nullptr);
    ge_Game &game = ge_GetGame();
    game.progressDrawn = 0;
    game.progressTotal = 2;
    game.progress = 1;
    EXPECT_EQ(ge_ProgressStep(scene), 0);
    const int top = int(overlaytest::kHeight * 0.9633);
    EXPECT_EQ(Pixel(back, 80, top) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(Pixel(back, 80, overlaytest::kHeight - 1) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(Pixel(back, 80, top - 1) & 0xFFFFFF, kBackground);
    EXPECT_EQ(Pixel(back, 240, top) & 0xFFFFFF, kBackground);
    game.progress = 2;
    EXPECT_EQ(ge_ProgressStep(scene), 1);
    EXPECT_EQ(Pixel(back, 240, top) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(Pixel(back, 319, top) & 0xFFFFFF, 0xFFFF00u);
    game.progress = game.progressTotal = game.progressDrawn = 0;
}

} // namespace
