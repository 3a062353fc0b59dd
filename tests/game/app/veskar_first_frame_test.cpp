// veskar on the adventure sample Track02, headless, one tick per frame: the first frames of the
// start and of a restart with X show no world before the fade-in from black (the last room
// read, the Kitchen, once showed there unfaded), and the Hall shows once the fade is done.

#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Mean brightness of a frame, 0 to 1.
double Mean(const raster::Frame &f) {
    double sum = 0.0;
    for (uint32_t p : f.pixels)
        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return f.pixels.empty() ? 0.0 : sum / (3.0 * 255.0 * double(f.pixels.size()));
}

// Track01's frames are mostly its blue sky.
bool MostlySky(const raster::Frame &f) {
    size_t sky = 0;
    for (uint32_t p : f.pixels)
        sky += (p & 0xFF) > 150 && ((p >> 16) & 0xFF) < 100 ? 1 : 0;
    return sky * 5 > f.pixels.size();
}

TEST(VeskarFirstFrame, StartAndRestartOpenDarkBeforeTheFade) {
    test::TempDir dir;
    ASSERT_TRUE(test::CopyDataStartingAt(dir, "Track02"));
    // X at frame 30 goes to Track01, at frame 60 back to Track02.
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=120 VESKAR_DUMP_DIR='" +
        dir.File("frames") + "' VESKAR_DUMP_FRAMES=1-8,61-70,120 " +
        "VESKAR_KEYS='1:211+ 2:211- 30:45+ 32:45- 60:45+ 62:45-' '" + test::BinDir() +
        "/veskar' -w > '" + dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test::ReadFile(dir.File("out.txt"));
    auto read = [&](int n) {
        char file[32];
        std::snprintf(file, sizeof file, "/frame_%05d.tga", n);
        raster::Frame f;
        EXPECT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &f)) << n;
        return f;
    };
    int track02Frames = 0;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70}) {
        const raster::Frame f = read(n);
        if (MostlySky(f))
            continue; // Track01 before the restart has taken place
        ++track02Frames;
        EXPECT_LT(Mean(f), 0.2) << "frame " << n << " shows the world before the fade";
    }
    EXPECT_GE(track02Frames, 14);
    EXPECT_GT(Mean(read(120)), 0.2) << "the Hall after the fade";
}

} // namespace
