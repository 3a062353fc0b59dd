// veskar on the sample data with Track01's intro film (key V): one tick per frame, every frame
// dumped; the film shows one picture per frame over the hidden 3D view, then the 3D view
// comes back.

#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 75;

struct FilmRunResult {
    std::vector<uint32_t> centre; // the centre pixel of frames 1 to kFrames (0xRRGGBB)
    int exitCode = -1;
};

// Makes the intro film with film_maker (options) and runs veskar with V pressed after frame 3
// and the extra keys.
FilmRunResult RunFilm(const std::string &makerOptions, int depth, const std::string &keys) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    fs::copy(test::SourceDir() + "/data", dir.File("data"), fs::copy_options::recursive);
    fs::create_directories(dir.File("frames"));
    const std::string film = dir.File("data/Track01/extras/intro.avi");
    const std::string make = "'" + test::BinDir() + "/film_maker' " + makerOptions + " '" + film +
                             "' FF0000 00FFFF > /dev/null 2>&1";
    EXPECT_EQ(std::system(make.c_str()), 0);
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_DESKTOP_DEPTH=" + std::to_string(depth) +
        " VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(kFrames) + " VESKAR_DUMP_DIR='" +
        dir.File("frames") + "' VESKAR_KEYS='3:47+ 4:47- " + keys + "' '" + test::BinDir() +
        "/veskar' -w > '" + dir.File("out.txt") + "' 2>&1";
    FilmRunResult run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string out = test::ReadFile(dir.File("out.txt"));
    EXPECT_EQ(out.find("Sanitizer:"), std::string::npos) << out;
    for (int n = 1; n <= kFrames; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "/frame_%05d.tga", n);
        raster::Frame f;
        EXPECT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &f)) << n << out;
        run.centre.push_back(
            f.pixels.empty()
                ? 0
                : f.pixels[size_t(f.height / 2) * size_t(f.width) + size_t(f.width / 2)] &
                      0xFFFFFF);
    }
    return run;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s : {0, 8, 16})
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The first frame index showing colour, and how many frames in a row show it.
std::pair<int, int> Span(const FilmRunResult &run, uint32_t colour, int tolerance) {
    int first = -1, count = 0;
    for (size_t i = 0; i < run.centre.size(); ++i)
        if (Near(run.centre[i], colour, tolerance)) {
            if (first < 0)
                first = int(i);
            if (int(i) == first + count)
                ++count;
        }
    return {first, count};
}

TEST(FilmRun, OnePicturePerFrameThenTheThreeDViewAgain) {
    struct Case {
        const char *options;
        int depth, tolerance;
    } cases[] = {
        {"--codec raw --fps 10 --tone 0", 32, 0},
        {"--codec raw --fps 10 --tone 0", 16, 0},
        {"--fps 10", 32, 10},
        {"--fps 10", 16, 12},
    };
    for (const Case &c : cases) {
        const FilmRunResult run = RunFilm(c.options, c.depth, "");
        EXPECT_EQ(run.exitCode, 0) << c.options << " " << c.depth;
        const auto red = Span(run, 0xFF0000, c.tolerance);
        const auto cyan = Span(run, 0x00FFFF, c.tolerance);
        ASSERT_GE(red.first, 3) << c.options << " " << c.depth;
        EXPECT_EQ(red.second, 10) << c.options << " " << c.depth;
        EXPECT_EQ(cyan.first, red.first + 10);
        EXPECT_EQ(cyan.second, 10);
        // A frame or two after the last picture the 3D view is drawn again.
        const size_t back = size_t(cyan.first + cyan.second + 2);
        ASSERT_LT(back, run.centre.size());
        EXPECT_FALSE(Near(run.centre[back], 0x00FFFF, 40)) << c.options << " " << c.depth;
    }
}

TEST(FilmRun, TheSkipKeyEndsTheFilm) {
    const FilmRunResult run = RunFilm("--codec raw --fps 10 --tone 0", 32, "12:211+ 13:211-");
    EXPECT_EQ(run.exitCode, 0);
    const auto red = Span(run, 0xFF0000, 0);
    ASSERT_GE(red.first, 3);
    EXPECT_LT(red.second, 10);
    EXPECT_EQ(Span(run, 0x00FFFF, 0).first, -1);
}

} // namespace
