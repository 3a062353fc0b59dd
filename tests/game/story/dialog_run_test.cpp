// veskar on the adventure sample Track02, one tick per frame: Delete skips the intro, key H
// starts the guard's greeting and then the hero's dialog Greet; Down starts choosing, Return
// (OPERATE) takes the answer selected, which the hero says in cyan while the list goes.

#include "frame_util.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Shot {
    int frame;
    const char *golden;
};

constexpr uint32_t kMagenta = 0xFF00FF, kCyan = 0x00FFFF, kListBlue = 0x28A0FA, kWhite = 0xFFFFFF;

// A part of the picture, its right and bottom edges excluded.
struct Rect {
    int x0, y0, x1, y1;
};

// Full-width rows y0 to y1.
Rect Rows(int y0, int y1) { return {0, y0, 640, y1}; }

// Runs veskar on Track02 with the scripted keys up to the last shot and reads the shots' dumps.
std::map<int, raster::Frame> Play(const std::string &keys, const std::vector<Shot> &shots) {
    std::map<int, raster::Frame> pictures;
    test::TempDir dir;
    EXPECT_TRUE(test::CopyDataStartingAt(dir, "Track02"));
    std::string frames;
    int last = 0;
    for (const Shot &s : shots) {
        frames += (frames.empty() ? "" : ",") + std::to_string(s.frame);
        last = std::max(last, s.frame);
    }
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(last) +
        " VESKAR_DUMP_DIR='" + dir.File("frames") + "' VESKAR_DUMP_FRAMES=" + frames +
        " VESKAR_KEYS='" + keys + "' '" + test::BinDir() + "/veskar' -w > '" + dir.File("out.txt") +
        "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("Sanitizer:"), std::string::npos) << out;
    for (const Shot &s : shots) {
        char file[32];
        std::snprintf(file, sizeof file, "/frame_%05d.tga", s.frame);
        raster::Frame f;
        EXPECT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &f)) << s.frame;
        EXPECT_EQ(f.height, 480) << s.frame;
        pictures[s.frame] = f;
    }
    return pictures;
}

// Pixels in r whose colour is exactly rgb (0xRRGGBB).
int CountIn(const raster::Frame &f, uint32_t rgb, Rect r) {
    int n = 0;
    for (int y = std::max(r.y0, 0); y < r.y1 && y < f.height; ++y)
        for (int x = std::max(r.x0, 0); x < r.x1 && x < f.width; ++x)
            n += (f.pixels[size_t(y) * size_t(f.width) + size_t(x)] & 0xFFFFFF) == rgb ? 1 : 0;
    return n;
}

// Rows of the top third that hold a pixel of colour rgb: the height of a spoken line.
int RowsWith(const raster::Frame &f, uint32_t rgb) {
    int rows = 0;
    for (int y = 0; y < f.height / 3; ++y)
        rows += CountIn(f, rgb, Rows(y, y + 1)) > 0 ? 1 : 0;
    return rows;
}

// The smallest part of r that holds every pixel of colour rgb in it, grown by margin on each
// side; empty (x1 <= x0) when r has none.
Rect BoxOf(const raster::Frame &f, uint32_t rgb, Rect r, int margin) {
    Rect box{f.width, f.height, 0, 0};
    for (int y = r.y0; y < r.y1 && y < f.height; ++y)
        for (int x = r.x0; x < r.x1 && x < f.width; ++x)
            if ((f.pixels[size_t(y) * size_t(f.width) + size_t(x)] & 0xFFFFFF) == rgb) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
    if (box.x1 <= box.x0)
        return {0, 0, 0, 0};
    return {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
}

// The light blue answers at the foot of the screen, whole (at least minimumBlue pixels: text
// drawn over a line hides some) and with nothing white among or next to them: the demo
// banner, whose rows they share, gives way while they are listed.
void ExpectAnswersClear(const raster::Frame &f, int minimumBlue, int frame) {
    const Rect list = BoxOf(f, kListBlue, Rows(360, 480), 3);
    EXPECT_GT(CountIn(f, kListBlue, list), minimumBlue) << frame;
    EXPECT_EQ(CountIn(f, kWhite, list), 0) << frame;
    // "ALL TRACKS" and the demo version, right of the list.
    EXPECT_EQ(CountIn(f, kWhite, {320, 420, 640, 480}), 0) << frame;
}

TEST(VeskarDialog, GreetingThenTheHerosDialogChosenWithDownAndReturn) {
    // The greeting; the answers listed; the first one selected; the first one said.
    const std::vector<Shot> shots = {{108, "veskar_dialog_greeting"},
                                     {568, "veskar_dialog_answers"},
                                     {596, "veskar_dialog_selected"},
                                     {628, "veskar_dialog_answered"}};
    std::map<int, raster::Frame> p =
        Play("2:211+ 4:211- 10:35+ 12:35- 588:208+ 592:208- 598:28+ 602:28-", shots);
    ASSERT_EQ(p.size(), shots.size());
    const raster::Frame &greeting = p[108], &answers = p[568], &selected = p[596],
                        &answered = p[628];
    // The guard greets in magenta in the top third; nothing is listed yet, and the demo banner
    // stands in its rows from y 90 %.
    EXPECT_GT(CountIn(greeting, kMagenta, Rows(0, 160)), 50);
    // Large enough to read at 640 x 480: capitals and descenders over 20 rows.
    EXPECT_GE(RowsWith(greeting, kMagenta), 20);
    EXPECT_EQ(CountIn(greeting, kListBlue, Rows(360, 480)), 0);
    EXPECT_GT(CountIn(greeting, kWhite, Rows(432, 480)), 100);
    // The four answers at the foot of the screen in light blue, each readable.
    ExpectAnswersClear(answers, 2500, 568);
    // Down: the first answer turns white.
    EXPECT_GT(CountIn(selected, kWhite, Rows(370, 400)),
              CountIn(answers, kWhite, Rows(370, 400)) + 50);
    // Return: the hero says it in cyan, the list is gone and the banner back.
    EXPECT_GT(CountIn(answered, kCyan, Rows(0, 160)), 50);
    EXPECT_EQ(CountIn(answered, kListBlue, Rows(360, 480)), 0);
    EXPECT_GT(CountIn(answered, kWhite, Rows(432, 480)), 100);
    for (const Shot &s : shots)
        test::ExpectGoldenFrame(p[s.frame], s.golden);
}

TEST(VeskarDialog, TheLastAnswerAndTheSubDialogsAnswerClearOfTheBanner) {
    // Down four times selects the fourth answer, "What do you guard here?", the lowest line;
    // Return takes it, the guard answers, and the dialog Guarding lists its only answer,
    // "I see.", in the lowest line too.
    const std::vector<Shot> shots = {{632, "veskar_dialog_last_selected"},
                                     {960, "veskar_dialog_sub_answer"}};
    std::map<int, raster::Frame> p =
        Play("2:211+ 4:211- 10:35+ 12:35- 588:208+ 592:208- 600:208+ 604:208- 612:208+ "
             "616:208- 624:208+ 628:208- 636:28+ 640:28-",
             shots);
    ASSERT_EQ(p.size(), shots.size());
    const raster::Frame &last = p[632], &sub = p[960];
    // The three answers above it in light blue, clear of the white one below them; that one
    // in the lowest rows, and the banner's right-hand lines gone.
    const Rect above = BoxOf(last, kListBlue, Rows(360, 480), 0);
    EXPECT_GT(CountIn(last, kListBlue, above), 1500);
    EXPECT_EQ(CountIn(last, kWhite, above), 0);
    EXPECT_GT(CountIn(last, kWhite, {0, above.y1, 320, 480}), 300);
    EXPECT_EQ(CountIn(last, kWhite, {320, 420, 640, 480}), 0);
    // "I see." alone, clear of the banner.
    ExpectAnswersClear(sub, 130, 960);
    EXPECT_EQ(CountIn(sub, kMagenta, Rows(0, 160)), 0);
    for (const Shot &s : shots)
        test::ExpectGoldenFrame(p[s.frame], s.golden);
}

} // namespace
