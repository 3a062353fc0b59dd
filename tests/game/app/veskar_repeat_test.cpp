// veskar twice with the same keys, one tick per frame: once as it comes and once slowed down
// (at a lower priority on one processor shared with a busy loop). What the runs show follows their
// ticks, never the clock, so the dumped frames are the same byte for byte: the adventure's intro
// with the guard's spoken line, and the car driving with the intro film played over it. No frame
// follows the last one.

#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct RepeatCase {
    const char *place;
    int frames;         // the close event comes after that many frames
    const char *dumped; // pictures compared (counted from 1; two come before the first frame)
    const char *keys;
};

// Track02: the first frame (the random placement), the guard's line, the line ended, the
// intro's end and the Hall after it. Track01: gas from the start, the intro film (V) from
// frame 100, driving again after it.
const RepeatCase kCases[] = {
    {"Track02", 312, "3,100,190,250,300,312", ""},
    {"Track01", 300, "60,110,150,250,302", "0:200+ 100:47+ 102:47-"},
};

std::vector<int> Pictures(const char *list) {
    std::vector<int> pictures;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        pictures.push_back(int(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
    }
    return pictures;
}

// The first processor this process may run on.
int FirstCpu(const cpu_set_t &set) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return 0;
}

// Runs the command through the shell; slowed, the command runs at a lower priority on one
// processor shared with a busy loop, about ten times slower. The command's exit status.
int Run(const std::string &command, bool slowed) {
    if (!slowed)
        return std::system(command.c_str());
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(FirstCpu(all), &one);
    const pid_t busy = fork();
    if (busy == 0) {
        sched_setaffinity(0, sizeof one, &one);
        for (volatile unsigned n = 0;; n = n + 1) {
        }
    }
    const pid_t run = fork();
    if (run == 0) {
        sched_setaffinity(0, sizeof one, &one);
        setpriority(PRIO_PROCESS, 0, 10);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = -1;
    if (run > 0)
        waitpid(run, &status, 0);
    if (busy > 0) {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
    return status;
}

// The data folder for the place, with the logs on.
void PlaceData(const test::TempDir &dir, const char *place) {
    ASSERT_TRUE(test::CopyDataStartingAt(dir, place));
    test::WriteFile(dir.File("data/vexalon.cfg"), "logs\nend.\n");
}

// The picture after the last frame's: the run ends without showing it.
int AfterTheLast(const RepeatCase &c) { return c.frames + 3; }

void RunCase(const RepeatCase &c, const test::TempDir &dir, bool slowed) {
    PlaceData(dir, c.place);
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(c.frames) +
        " VESKAR_DUMP_DIR='" + dir.File("frames") + "' VESKAR_DUMP_FRAMES=" + c.dumped + "," +
        std::to_string(AfterTheLast(c)) + " VESKAR_KEYS='" + c.keys + "' '" + test::BinDir() +
        "/veskar' -w > '" + dir.File("out.txt") + "' 2>&1";
    const int status = Run(command, slowed);
    const std::string out = test::ReadFile(dir.File("out.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("Sanitizer:"), std::string::npos) << out;
}

std::string Picture(const test::TempDir &dir, int picture) {
    char file[32];
    std::snprintf(file, sizeof file, "frames/frame_%05d.tga", picture);
    return test::ReadFile(dir.File(file));
}

// Pixels of the top third (where spoken lines show) of exactly the colour rgb (0xRRGGBB).
int TopPixels(const test::TempDir &dir, int picture, uint32_t rgb) {
    char file[32];
    std::snprintf(file, sizeof file, "frames/frame_%05d.tga", picture);
    raster::Frame f;
    EXPECT_TRUE(raster::Tga_Read(dir.File(file).c_str(), &f)) << picture;
    int n = 0;
    for (int y = 0; y < f.height / 3; ++y)
        for (int x = 0; x < f.width; ++x)
            n += (f.pixels[size_t(y) * size_t(f.width) + size_t(x)] & 0xFFFFFF) == rgb ? 1 : 0;
    return n;
}

// The line of the debug log that tells the intro's end, or empty.
std::string IntroEnd(const test::TempDir &dir) {
    const std::string debug = test::ReadFile(dir.File("data/debug.txt"));
    const size_t at = debug.find("Cut Scene intro ended at frame ");
    return at == std::string::npos ? std::string() : debug.substr(at, debug.find('\n', at) - at);
}

TEST(VeskarRepeat, ASlowedRunShowsTheSameFrames) {
    for (const RepeatCase &c : kCases) {
        SCOPED_TRACE(c.place);
        test::TempDir fast, slow;
        RunCase(c, fast, false);
        RunCase(c, slow, true);
        for (int picture : Pictures(c.dumped)) {
            const std::string a = Picture(fast, picture), b = Picture(slow, picture);
            ASSERT_FALSE(a.empty()) << picture;
            EXPECT_TRUE(a == b) << "picture " << picture << " differs";
        }
        EXPECT_TRUE(Picture(fast, AfterTheLast(c)).empty());
        EXPECT_TRUE(Picture(slow, AfterTheLast(c)).empty());
        if (std::strcmp(c.place, "Track02") != 0)
            continue;
        // The guard's line (magenta) lasts its own length of ticks, under three seconds.
        const uint32_t magenta = 0xFF00FF;
        EXPECT_GT(TopPixels(fast, 100, magenta), 50);
        EXPECT_EQ(TopPixels(fast, 250, magenta), 0);
        EXPECT_FALSE(IntroEnd(fast).empty());
        EXPECT_EQ(IntroEnd(fast), IntroEnd(slow));
    }
}

} // namespace
