// The engine driven by text commands alone: e3dProcessCommand_, e3dGetSystemStatus and
// e3dSetCallBack_, with the engine's own render thread drawing headless frames.

#include "../engine_state_guard.h"
#include "../loaded_engine.h"
#include "engine/abi/abi.h"
#include "frame_util.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"
#include "tools/scene_writer/scene_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Engine = test::LoadedEngine;

std::string Result(const char *text) { return text ? text : "(null)"; }

// The clock moves 5 ms per read, from any thread.
std::atomic<std::uint64_t> gNow;
std::uint64_t FastClock() { return gNow.fetch_add(5'000'000u); }

std::atomic<int> gPreFrames, gTickBegins, gTickEnds;
void PreFrame(e3dWord) { ++gPreFrames; }
void TickBegin(e3dWord) { ++gTickBegins; }
void TickEnd(e3dWord) { ++gTickEnds; }

class ProcessMode : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetTimeSource(FastClock);
        setenv("VESKAR_DUMP_DIR", dir.Path().c_str(), 1);
        setenv("VESKAR_DUMP_FRAMES", "all", 1);
        ASSERT_TRUE(e.Load()) << os::Library_Error();
    }
    void TearDown() override {
        // A release closed the display: its window's close message is still waiting.
        test::DrainClosedDisplays();
        unsetenv("VESKAR_DUMP_DIR");
        unsetenv("VESKAR_DUMP_FRAMES");
    }
    // Waits (in real time) until the render thread has dumped at least n frames.
    bool WaitForFrames(int n) {
        for (int i = 0; i < 500; ++i) {
            if (test::FileExists(FrameName(n)))
                return true;
            os::Sleep(10);
        }
        return false;
    }
    std::string FrameName(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.tga", n);
        return dir.Path() + name;
    }
    test::TempDir dir;
    Engine e;
};

TEST_F(ProcessMode, StartsLoadsDrawsWaitsAndReleases) {
    EXPECT_EQ(e.Status(), 0u);
    EXPECT_EQ(Result(e.Command(nullptr)), "ok");
    e.SetCallBack(1, e3dWord_FromPtr(reinterpret_cast<void *>(TickBegin)));
    e.SetCallBack(2, e3dWord_FromPtr(reinterpret_cast<void *>(TickEnd)));
    e.SetCallBack(3, e3dWord_FromPtr(reinterpret_cast<void *>(PreFrame)));

    // The display and the process scene: 320 x 240 in a window.
    ASSERT_EQ(Result(e.Command("dev: 0 win: 320 240 16")), "ok");
    // Two clears of the opening.
    EXPECT_TRUE(test::FileExists(FrameName(2)));

    // Content queued, prepared and drawn by the render thread.
    const char *content = "{ parse \"Camera Eye { Source 0 0 -100 Target 0 0 0 FOV 60 }\" "
                          "foo prepare go start_process }";
    ASSERT_EQ(Result(e.Command(content)), "ok");
    EXPECT_EQ(Result(e.Command("wait")), "wait_done");
    EXPECT_EQ(e.Status(), 0u);

    // A second start does not start a second thread; frames go on after go.
    EXPECT_EQ(Result(e.Command("go start_process")), "ok");
    ASSERT_TRUE(WaitForFrames(6));
    // Frames before the queued preparation has run carry no ticks; under load those can be
    // the first six.
    for (int i = 0; i < 500 && (gTickBegins.load() == 0 || gTickEnds.load() == 0); ++i)
        os::Sleep(10);
    EXPECT_GT(gPreFrames.load(), 0);
    EXPECT_GT(gTickBegins.load(), 0);
    EXPECT_GT(gTickEnds.load(), 0);

    raster::Frame frame;
    ASSERT_TRUE(raster::Tga_Read(FrameName(5).c_str(), &frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);

    // Release through the queue, then the thread stops.
    EXPECT_EQ(Result(e.Command("release")), "ok");
    EXPECT_EQ(Result(e.Command("wait")), "wait_done");
    EXPECT_EQ(e.Status() & 1u, 1u);
    EXPECT_EQ(Result(e.Command("stop_process")), "ok");
    // Commands after release: no crash, the usual results.
    EXPECT_EQ(Result(e.Command("go directparse \"Camera B { }\" setcamera B play_physics")), "ok");
    EXPECT_EQ(Result(e.Command("wait")), "wait_done");
}

TEST_F(ProcessMode, CommandsWithoutTheirArgumentsAndFailedOpenings) {
    // Missing arguments are logged and skipped.
    EXPECT_EQ(Result(e.Command("dev:")), "ok");
    EXPECT_EQ(Result(e.Command("parse")), "ok");
    EXPECT_EQ(Result(e.Command("win: 10")), "ok");
    // A wait with no render thread ends at once.
    EXPECT_EQ(Result(e.Command("go foo wait")), "wait_done");
    // A device or a mode that does not exist: null.
    EXPECT_EQ(e.Command("dev: 7"), nullptr);
    EXPECT_EQ(e.Command("dev: 0 res: 999"), nullptr);
    // Without a scene the scene commands do nothing.
    EXPECT_EQ(Result(e.Command("setcamera X directparse \"Camera C { }\" play_physics")), "ok");
    EXPECT_EQ(e.Status(), 0u);
}

TEST_F(ProcessMode, ModeTextGivesTheScreen) {
    // res: picks the size and depth from the device's mode text.
    ASSERT_EQ(Result(e.Command("dev: 0 res: 0")), "ok");
    raster::Frame frame;
    ASSERT_TRUE(raster::Tga_Read(FrameName(1).c_str(), &frame));
    EXPECT_GE(frame.width, 640);
}

// A lit red quad in front of a camera, as a binary scene file.
const char kQuadScene[] = R"(
camera Eye
  source 0 0 -120
  target 0 0 0
  fov 60
end
light Lamp
  colour 1 1 1
  source -60 60 -120
end
material Red
  diffuse 1 0.25 0.2
end
mesh Quad
  vertex -40 -30 0
  vertex 40 -30 0
  vertex 40 30 0
  vertex -40 30 0
  face 0 1 2
  face 0 2 3
  group Red
end
)";

TEST_F(ProcessMode, LoadsABinarySceneAndDrawsIt) {
    p3d::Scene scene;
    std::string error;
    ASSERT_TRUE(p3d::ParseDescription(kQuadScene, dir.Path(), scene, &error)) << error;
    std::string file = dir.Path() + "/quad.p3d";
    ASSERT_TRUE(p3d::WriteFile(file, scene, &error)) << error;
    e.SetCallBack(3, e3dWord_FromPtr(reinterpret_cast<void *>(PreFrame)));
    setenv("VESKAR_DESKTOP_DEPTH", "32", 1);

    ASSERT_EQ(Result(e.Command("dev: 0 win: 96 64 0")), "ok");
    std::string load = "load " + file + " prepare setcamera Eye go start_process";
    ASSERT_EQ(Result(e.Command(load.c_str())), "ok");
    EXPECT_EQ(Result(e.Command("wait")), "wait_done");
    EXPECT_EQ(e.Status(), 0u);
    int start = gPreFrames.load();
    for (int i = 0; i < 500 && gPreFrames.load() < start + 2; ++i)
        os::Sleep(10);
    ASSERT_GE(gPreFrames.load(), start + 2);
    EXPECT_EQ(Result(e.Command("stop_process")), "ok");
    // The thread ends after its round: the frames stop coming, the last is the scene's.
    int last = 0;
    for (int stable = 0, i = 0; stable < 10 && i < 500; ++i) {
        os::Sleep(10);
        int n = last;
        while (test::FileExists(FrameName(n + 1)))
            ++n;
        stable = n == last ? stable + 1 : 0;
        last = n;
    }
    raster::Frame actual;
    ASSERT_TRUE(raster::Tga_Read(FrameName(last).c_str(), &actual));
    test::ExpectGoldenFrame(actual, "process_binary");
    EXPECT_NE(actual.pixels[32 * 96 + 48] & 0xFFFFFF, actual.pixels[0] & 0xFFFFFF);
    EXPECT_EQ(Result(e.Command("release go start_process")), "ok");
    EXPECT_EQ(Result(e.Command("wait")), "wait_done");
    EXPECT_EQ(e.Status() & 1u, 1u);
    EXPECT_EQ(Result(e.Command("stop_process")), "ok");
    unsetenv("VESKAR_DESKTOP_DEPTH");
}

} // namespace
