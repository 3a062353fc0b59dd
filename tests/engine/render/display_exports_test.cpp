// The display through the engine library's exports alone, as the game drives it: headless and
// under SDL's dummy video driver.

#include "../engine_state_guard.h"
#include "../loaded_engine.h"
#include "engine/abi/abi.h"
#include "engine/abi/device_layout.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Engine = test::LoadedEngine;

// The index of a mode string in a record, or -1.
int ModeIndex(const e3dDeviceRecord &r, const char *mode) {
    for (int i = 0; i < r.modeCount; ++i)
        if (!std::strcmp(r.modes[i], mode))
            return i;
    return -1;
}

// Windows whose close is still waiting would keep the window layer on its back end; the
// headless one is put back after the test.
class DisplayExports : public ::testing::TestWithParam<window::Backend> {
protected:
    void SetUp() override { test::DrainClosedDisplays(); }
    void TearDown() override {
        test::DrainClosedDisplays();
        window::SelectBackend(window::Backend::Headless);
    }
};

TEST_P(DisplayExports, DevicesDisplaysAndAFrame) {
    test::TempDir dir;
    // The processor clock is measured at every device open: a fast clock keeps that short.
    static std::uint64_t now;
    os::SetTimeSource([] { return now += 50'000'000u; });
    if (GetParam() == window::Backend::Sdl) {
        ASSERT_TRUE(window::SelectBackend(window::Backend::Sdl));
    }
    setenv("VESKAR_DUMP_DIR", dir.Path().c_str(), 1);
    setenv("VESKAR_DUMP_FRAMES", "all", 1);
    Engine e;
    ASSERT_TRUE(e.Load()) << os::Library_Error();
    ASSERT_NE(e.Begin(), 0u);
    const char *version = e3dWord_Ptr<const char>(e.Do(e3dDO_INIT));
    ASSERT_TRUE(e3dVersion_HasInterfaceId(version));

    // The device list with its modes.
    std::int32_t count = -1;
    auto *records = e3dWord_Ptr<e3dDeviceRecord>(e.Get(1, &count));
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].name, "dx: Software rasteriser");
    EXPECT_EQ(records[1].name[0], 0);
    int windowMode = ModeIndex(records[0], "640 480 32");
    int screenMode = ModeIndex(records[0], "800 600 32");
    ASSERT_GE(windowMode, 0);
    ASSERT_GE(screenMode, 0);

    // Out-of-range device and mode: 0.
    EXPECT_EQ(e.Do(e3dDO_SELECT_DEVICE, 0, 5), 0u);
    EXPECT_EQ(e.Do(e3dDO_OPEN_DEVICE_MODE, 0, 1, 0, 0, 0, 0, 0, 0, 999), 0u);

    // A window, then the full screen.
    e3dWord ri = e.Do(e3dDO_OPEN_DEVICE_MODE, 0, 1, 0, 0, 0, 0, 0, 0, e3dWord(windowMode));
    ASSERT_NE(ri, 0u);
    EXPECT_NE(e.Get(0), 0u);
    // The back surface comes as its IDirectDrawSurface4, with a reference for the caller.
    auto *back = e3dWord_Ptr<surface::DirectDrawSurface>(e.Get(3));
    ASSERT_NE(back, nullptr);
    back->Release();
    EXPECT_NE(e.Get(4), 0u);
    e.Do(e3dDO_CLOSE_DISPLAY);
    e.Pump();
    ri = e.Do(e3dDO_OPEN_DEVICE_MODE, 0, 0, 0, 0, 0, 0, 0, 0, e3dWord(screenMode));
    ASSERT_NE(ri, 0u);

    // A scene with a camera, cleared in a colour and presented.
    e3dWord scene = e.Create(0, e3dWord_FromPtr("Frame"));
    ASSERT_NE(scene, 0u);
    const char *text = "Camera Eye { Source 0 0 -100 Target 0 0 0 FOV 60 }";
    e.Do(e3dDO_PARSE_TEXT, scene, 0, e3dWord_FromPtr(text));
    e.Do(e3dDO_SET_CAMERA, scene, 0, e3dWord_FromPtr("Eye"));
    auto *table = e3dWord_Ptr<e3dObjectTable>(e.Do(e3dDO_OBJECT_TABLE, scene));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->cameraCount, 1);
    EXPECT_STREQ(table->cameras[0].name, "Eye");
    // The camera took the display's screen: 800 x 600 at 60 degrees.
    float py = e3dWord_Float(e.Do(e3dDO_GET_ASPECT, e3dWord_FromPtr(table->cameras[0].object)));
    EXPECT_NEAR(py, -400.0 / std::tan(30.0 * 3.14159265358979 / 180.0), 1e-2);
    e.Do(e3dDO_RI_SET_STATE, scene, e3dWord_FromInt(-2), 0, 0, e3dWord_FromFloat(0.0f),
         e3dWord_FromFloat(128.0f), e3dWord_FromFloat(255.0f), 7);
    e.Do(e3dDO_RI_BEGIN_FRAME, ri);
    e.Do(e3dDO_RI_FLIP, ri);
    e.Pump();

    raster::Frame frame;
    // Frames 1 and 2 are the two clears of the opening; 3 the scene's.
    ASSERT_TRUE(raster::Tga_Read((dir.Path() + "/frame_00003.tga").c_str(), &frame));
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 600);
    EXPECT_EQ(frame.pixels[600 * 300 + 400] & 0xFFFFFF, 0x0080FFu);

    e.Do(e3dDO_RELEASE);
    e.Do(e3dDO_CLOSE_DISPLAY);
    e.Pump();
    os::SetTimeSource(nullptr);
    unsetenv("VESKAR_DUMP_DIR");
    unsetenv("VESKAR_DUMP_FRAMES");
}

INSTANTIATE_TEST_SUITE_P(Backends, DisplayExports,
                         ::testing::Values(window::Backend::Headless, window::Backend::Sdl));

} // namespace
