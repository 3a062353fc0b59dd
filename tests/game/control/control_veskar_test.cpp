// veskar on the adventure sample Track02, headless, one tick per frame: the intro skipped with
// Delete, then the Hall's door opened with Enter, which walks the hero into the Kitchen; the
// guard greets him once he is near, in magenta, and never while the hero stays in the Hall.

#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames[] = {30, 110, 150};

// The magenta pixels (the guard's speech colour) in the top third of each dumped frame.
std::vector<int> RunAndCountMagenta(const std::string &keys) {
    test::TempDir dir;
    EXPECT_TRUE(test::CopyDataStartingAt(dir, "Track02"));
    std::string frames;
    for (int f : kFrames)
        frames += (frames.empty() ? "" : ",") + std::to_string(f);
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(kFrames[2]) +
        " VESKAR_DUMP_DIR='" + dir.File("frames") + "' VESKAR_DUMP_FRAMES=" + frames +
        " VESKAR_KEYS='1:211+ 2:211- " + keys + "' '" + test::BinDir() + "/veskar' -w > '" +
        dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test::ReadFile(dir.File("out.txt"));
    std::vector<int> counts;
    for (int n : kFrames) {
        char file[32];
        std::snprintf(file, sizeof file, "/frame_%05d.tga", n);
        raster::Frame f;
        EXPECT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &f)) << n;
        int magenta = 0;
        for (int y = 0; y < f.height / 3; ++y)
            for (int x = 0; x < f.width; ++x) {
                const uint32_t p = f.pixels[size_t(y) * size_t(f.width) + size_t(x)];
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                magenta += r > 200 && b > 200 && g < 60 ? 1 : 0;
            }
        counts.push_back(magenta);
    }
    return counts;
}

TEST(ControlVeskar, TheGuardGreetsTheHeroOnceHeWalksUpAndNeverWhileHeStaysAway) {
    const std::vector<int> walked = RunAndCountMagenta("10:28+ 12:28-");
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[0], 0) << "still in the Hall";
    EXPECT_GT(walked[1], 100) << "arrived: the greeting";
    EXPECT_GT(walked[2], 100);
    for (int count : RunAndCountMagenta(""))
        EXPECT_EQ(count, 0);
}

} // namespace
