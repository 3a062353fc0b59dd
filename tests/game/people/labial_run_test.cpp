// veskar on the adventure sample Track02, one tick per frame: the hero turned to face the Hall's
// camera says a line (Space, with nothing to examine), and his mouth, the lip-sync material
// on the front of his figure, opens and closes while he speaks and stays shut before and after.

#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// The mouth pictures' lips (mpx/extras/mouth01.tga ...), drawn unlit.
constexpr uint32_t kLips = 0x702030;

int CountLips(const test::TempDir &dir, int frame) {
    char file[32];
    std::snprintf(file, sizeof file, "/frame_%05d.tga", frame);
    raster::Frame f;
    EXPECT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &f)) << frame;
    int n = 0;
    for (uint32_t p : f.pixels)
        n += (p & 0xFFFFFF) == kLips ? 1 : 0;
    return n;
}

TEST(VeskarLipSync, TheHerosMouthMovesWhileHeSpeaksAndRestsBeforeAndAfter) {
    test::TempDir dir;
    ASSERT_TRUE(test::CopyDataStartingAt(dir, "Track02"));
    // Delete skips the intro; Right held 76 ticks turns him by 90 degrees to the camera; Space
    // makes him say a line that lasts about three seconds.
    constexpr int kBefore = 89, kFrom = 92, kTo = 130, kAfter = 420;
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(kAfter - 2) +
        " VESKAR_DUMP_DIR='" + dir.File("frames") +
        "' VESKAR_DUMP_FRAMES=" + std::to_string(kBefore) + "," + std::to_string(kFrom) + "-" +
        std::to_string(kTo) + "," + std::to_string(kAfter) +
        " VESKAR_KEYS='1:211+ 2:211- 10:205+ 86:205- 90:57+ 91:57-' '" + test::BinDir() +
        "/veskar' -w > '" + dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = test::ReadFile(dir.File("out.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("Sanitizer:"), std::string::npos) << out;

    EXPECT_EQ(CountLips(dir, kBefore), 0) << "shut before he speaks";
    std::set<int> shapes;
    int widest = 0;
    for (int frame = kFrom; frame <= kTo; ++frame) {
        const int lips = CountLips(dir, frame);
        shapes.insert(lips);
        widest = lips > widest ? lips : widest;
    }
    EXPECT_GT(widest, 60) << "open while he speaks";
    EXPECT_GE(shapes.size(), 3u) << "it opens and closes";
    EXPECT_EQ(CountLips(dir, kAfter), 0) << "shut once the line is over";
}

} // namespace
