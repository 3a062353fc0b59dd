// veskar on the adventure sample Track02, one tick per frame: Delete skips the intro, key H
// starts the guard's greeting and then the hero's dialog Greet; Down starts choosing, Return
// (OPERATE) takes the first answer, which the hero says in cyan while the list goes.

#include "frame_util.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Shot {
    int frame;
    const char *golden;
};

// The greeting; the answers listed; the first one selected; the first one said.
const Shot kShots[] = {{108, "veskar_dialog_greeting"},
                       {568, "veskar_dialog_answers"},
                       {596, "veskar_dialog_selected"},
                       {628, "veskar_dialog_answered"}};
constexpr int kLastFrame = 628;

raster::Frame Picture(const test::TempDir &dir, int frame) {
    char file[32];
    std::snprintf(file, sizeof file, "/frame_%05d.tga", frame);
    raster::Frame f;
    EXPECT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &f)) << frame;
    return f;
}

// Pixels of the top third (the speech overlay) and of the bottom quarter (the answer list)
// whose colour is exactly rgb (0xRRGGBB).
int CountIn(const raster::Frame &f, uint32_t rgb, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            n += (f.pixels[size_t(y) * size_t(f.width) + size_t(x)] & 0xFFFFFF) == rgb ? 1 : 0;
    return n;
}

// Rows of the top third that hold a pixel of colour rgb: the height of a spoken line.
int RowsWith(const raster::Frame &f, uint32_t rgb) {
    int rows = 0;
    for (int y = 0; y < f.height / 3; ++y)
        rows += CountIn(f, rgb, y, y + 1) > 0 ? 1 : 0;
    return rows;
}

TEST(VeskarDialog, GreetingThenTheHerosDialogChosenWithDownAndReturn) {
    test::TempDir dir;
    ASSERT_TRUE(test::CopyDataStartingAt(dir, "Track02"));
    std::string frames;
    for (const Shot &s : kShots)
        frames += (frames.empty() ? "" : ",") + std::to_string(s.frame);
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(kLastFrame) +
        " VESKAR_DUMP_DIR='" + dir.File("frames") + "' VESKAR_DUMP_FRAMES=" + frames +
        " VESKAR_KEYS='2:211+ 4:211- 10:35+ 12:35- 588:208+ 592:208- 598:28+ 602:28-' '" +
        test::BinDir() + "/veskar' -w > '" + dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = test::ReadFile(dir.File("out.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("Sanitizer:"), std::string::npos) << out;

    const uint32_t magenta = 0xFF00FF, cyan = 0x00FFFF, listBlue = 0x28A0FA, white = 0xFFFFFF;
    const raster::Frame greeting = Picture(dir, kShots[0].frame);
    const raster::Frame answers = Picture(dir, kShots[1].frame);
    const raster::Frame selected = Picture(dir, kShots[2].frame);
    const raster::Frame answered = Picture(dir, kShots[3].frame);
    ASSERT_EQ(greeting.height, 480);
    // The guard greets in magenta in the top third; nothing is listed yet.
    EXPECT_GT(CountIn(greeting, magenta, 0, 160), 50);
    // Large enough to read at 640 x 480: capitals and descenders over 20 rows.
    EXPECT_GE(RowsWith(greeting, magenta), 20);
    EXPECT_EQ(CountIn(greeting, listBlue, 360, 480), 0);
    // The four answers at the foot of the screen in light blue, the hero's line still above.
    EXPECT_GT(CountIn(answers, listBlue, 360, 480), 200);
    // The demo banner in white on every place, in its rows from y 90 %; no answer is chosen
    // yet, so nothing white above them.
    EXPECT_GT(CountIn(answers, white, 432, 480), 100);
    EXPECT_EQ(CountIn(answers, white, 360, 432), 0);
    // Down: the first answer turns white.
    EXPECT_GT(CountIn(selected, white, 370, 400), CountIn(answers, white, 370, 400) + 50);
    // Return: the hero says it in cyan and the list is gone.
    EXPECT_GT(CountIn(answered, cyan, 0, 160), 50);
    EXPECT_EQ(CountIn(answered, listBlue, 360, 480), 0);
    for (const Shot &s : kShots)
        test::ExpectGoldenFrame(Picture(dir, s.frame), s.golden);
}

} // namespace
