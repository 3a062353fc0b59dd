// The game's scene engine for the scene-file loader: shadow set-up and text over the frame.

#include "game/app/scene_engine.h"
#include "game/screen/overlay_fixture.h"
#include "game/state/scene.h"
#include "game/wrappers/entity_fixture.h"

#include <gtest/gtest.h>

namespace {

class GameSceneEngineWorld : public test::EntityWorldTest {};

TEST_F(GameSceneEngineWorld, SetupShadowsMakesTheSharedAndNumberedLights) {
    ge_Scene scene;
    scene.world = world.get();
    ge_GetGameSceneEngine()->SetupShadows(&scene);
    world->AddNewBodies();
    EXPECT_NE(world->entities.Find("ge_LightOnTop"), nullptr);
    EXPECT_NE(world->entities.Find("ge_LightOnTop_00"), nullptr);
    EXPECT_NE(world->entities.Find("ge_LightOnTop_39"), nullptr);
    scene.ForgetWorld();
    // No world: nothing to set up, and no crash.
    ge_GetGameSceneEngine()->SetupShadows(&scene);
    ge_GetGameSceneEngine()->SetupShadows(nullptr);
}

class GameSceneEngineText : public ::testing::Test, public overlaytest::OverlayFixture {
protected:
    void TearDown() override { Close(); }
    // Pixels of the back surface equal to the raw value.
    int Count(uint32_t raw) {
        int n = 0;
        surface::DDSURFACEDESC2 d;
        EXPECT_EQ(back->Lock(nullptr, &d, surface::DDLOCK_WAIT, nullptr), surface::DD_OK);
        const int bytes = d.ddpfPixelFormat.dwRGBBitCount / 8;
        for (uint32_t y = 0; y < d.dwHeight; ++y)
            for (uint32_t x = 0; x < d.dwWidth; ++x) {
                const uint8_t *p = static_cast<uint8_t *>(d.lpSurface) + y * d.lPitch + x * bytes;
                uint32_t v = bytes == 2 ? uint32_t(p[0] | p[1] << 8)
                                        : uint32_t(p[0] | p[1] << 8 | p[2] << 16);
                n += v == raw;
            }
        back->Unlock(nullptr);
        return n;
    }
};

// The loader's colours are 0xRRGGBB: yellow stays yellow on the frame, never cyan.
TEST_F(GameSceneEngineText, DrawTextTakesRedGreenBlue) {
    struct Case {
        int bits;
        uint32_t yellow, cyan;
    };
    for (const Case &c : {Case{32, 0xFFFF00, 0x00FFFF}, Case{16, 0xFFE0, 0x07FF}}) {
        SCOPED_TRACE(c.bits);
        Open(c.bits);
        ge_GetGameSceneEngine()->DrawText(10.0f, 10.0f, 0xFFFF00, 0, "STATUS");
        EXPECT_GT(Count(c.yellow), 20);
        EXPECT_EQ(Count(c.cyan), 0);
        Close();
    }
}

} // namespace
