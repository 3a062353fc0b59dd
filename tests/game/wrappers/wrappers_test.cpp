/*
 * Checks the wrappers' global side: engine binding, frame rate, keys, input polling, the display's
 * life and a world's link to its scene. The tests share one bound engine and one ge_Display
 * record, so whatever a test leaves in them is seen by the next. TearDown closes the display after
 * each test, and a test that changes the frame rate sets it back itself.
 */
#include "engine/abi/display_layout.h"
#include "engine/abi/scene_layout.h"
#include "game/screen/overlay.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Binds the real engine once and keeps it: the engine keeps state from a display or a scene
// in its own globals, which unloading the library mid-program would strand.
class WrappersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (ge_EngineBound())
            return;
        std::string real = test::BinDir() + "/librenkor3d.so";
        // Holds a pointer into real, which therefore has to live until the binding call returns.
        const char *fallbacks[] = {real.c_str()};
        ASSERT_EQ(ge_BindEngineFrom(nullptr, nullptr, fallbacks, 1), 1);
    }
    void TearDown() override { test::CloseDisplay(); }
    test::TempDir dir;
};

TEST_F(WrappersTest, EngineGetSelectors) {
    EXPECT_EQ(ge_EngineGet(3), 0u);
    // Relies on the display having been closed by the test before.
    EXPECT_EQ(ge_EngineGet(GE_GET_DISPLAY), 0u); // before the display is open
}

TEST_F(WrappersTest, FrameRateZeroMeansOneTickPerUpdateUntilTheNextRate) {
    ge_SetFrameRate(0.0f);
    EXPECT_EQ(ge_Display.fixedStep, 1);
    ge_SetFrameRate(30.0f);
    EXPECT_EQ(ge_Display.fixedStep, 0);
    EXPECT_FLOAT_EQ(ge_Display.lastFrameRate, 30.0f);
    ge_SetFrameRate(0.0f);
    EXPECT_FLOAT_EQ(ge_Display.lastFrameRate, 30.0f); // 0 is never remembered
    // The rate lives in the shared record, so a normal one is set again for the tests that follow.
    ge_SetFrameRate(70.0f);
}

TEST_F(WrappersTest, AnyKeyWithoutAReadReadsOnceAndKeepsTheBuffer) {
    // With no earlier state on record, asking with null has to read the keyboard itself, and the
    // buffer it read stays recorded.
    ge_Display.lastKeyState = nullptr;
    EXPECT_EQ(ge_AnyKeyInState(nullptr), 0);
    EXPECT_NE(ge_Display.lastKeyState, nullptr);
    uint8_t state[256] = {};
    state[0x1E] = 0x80;
    EXPECT_NE(ge_AnyKeyInState(state), 0);
    // 0x7F sets every bit except bit 7, so no other bit can count as a key press.
    state[0x1E] = 0x7F; // only bit 7 means down
    EXPECT_EQ(ge_AnyKeyInState(state), 0);
}

TEST_F(WrappersTest, FrameFunctionsWithoutADisplayDoNothing) {
    // A zero here stands for having no device, and each frame call below has to return early on
    // it.
    ge_Display.deviceRI = 0;
    ge_BeginFrame(0);
    ge_EndFrame();
    ge_DrawOverlayAndPresent();
    EXPECT_EQ(ge_DrawFrame(nullptr, nullptr, 1), 1);
    ge_CloseDisplay();
    ge_CloseDisplay();
    EXPECT_EQ(ge_Display.displayOpen, 0);
}

TEST_F(WrappersTest, OpensAWindowedDisplayHeadlessAndClosesItOnce) {
    int32_t count = 0;
    ASSERT_NE(ge_GetDeviceList(&count), nullptr);
    ASSERT_EQ(ge_OpenDisplayWindow(0, 320, 200, -1, 0), 1);
    EXPECT_EQ(ge_Display.displayOpen, 1);
    EXPECT_EQ(ge_Display.screenWidth, 320);
    EXPECT_EQ(ge_Display.screenHeight, 200);
    EXPECT_EQ(ge_EngineGet(GE_GET_DISPLAY), e3dWord_FromPtr(ge_Display.display));
    ge_CloseDisplay();
    EXPECT_EQ(ge_Display.displayOpen, 0);
    // A second close finds nothing open and has to be harmless.
    ge_CloseDisplay();
    // Closing the display ends the engine's run: the poll says so.
    EXPECT_EQ(ge_PollInput(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(WrappersTest, PollInputWritesWhatItIsGiven) {
    // The markers of -1 show which outputs were written.
    int32_t ch = -1, key = -1, x = -1, y = -1, left = -1, right = -1;
    int32_t running = ge_PollInput(&ch, &key, &x, &y, &left, &right);
    // Either answer is right, because it depends on whether an earlier test has already closed a
    // display.
    EXPECT_TRUE(running == 0 || running == 1);
    EXPECT_NE(x, -1);
    EXPECT_NE(left, -1);
    EXPECT_NE(ch, -1);
    // Each output may be null, and polling again does not change the answer.
    EXPECT_EQ(ge_PollInput(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), running);
}

TEST_F(WrappersTest, WorldMakesItsSceneAndForgetsItWhenDestroyed) {
    ge_World *world = new ge_World("wrapped");
    ASSERT_NE(world->scene, nullptr);
    EXPECT_STREQ(world->scene->name, "wrapped");
    ge_World::MakeCurrent(world);
    ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    world->WriteRenderSets();
    // The scene points at sets that live inside the world object itself, so they are valid only as
    // long as the world is.
    EXPECT_EQ(world->scene->activeBodySet, &world->bodyRenderSet);
    EXPECT_EQ(world->scene->activeMeshSet, &world->meshRenderSet);
    // Scene-object files and unknown kinds load nothing and succeed; a missing binary fails.
    EXPECT_EQ(world->LoadSceneFile("thing.rp"), 1);
    EXPECT_EQ(world->LoadSceneFile("thing.xyz"), 1);
    EXPECT_EQ(world->LoadSceneFile("missing.P3D"), 0);
    EXPECT_EQ(world->LoadSceneFile("missing"), 0);
    // An overlong name has to fail like a missing file.
    EXPECT_EQ(world->LoadSceneFile(std::string(300, 'n').c_str()), 0);
    EXPECT_EQ(world->FindMesh("nothing"), nullptr);
    EXPECT_EQ(world->FindParticleSystem("hit_HumanParts01"), nullptr);
    EXPECT_EQ(world->BlendMeshesByName("a", "b", "c", 0.5f), 0);
    world->Clear();
    EXPECT_EQ(world->scene, nullptr);
    // Clearing again with the scene already gone must do nothing, and so must the delete that
    // follows.
    world->Clear();
    delete world;
    // Destroying the current world also resets the global pointer, so no later frame can reach it.
    EXPECT_EQ(ge_Display.currentWorld, nullptr);
}

} // namespace
