// veskar itself on the sample data: headless and under SDL's dummy video driver, one tick per
// frame, a close event after frame N; the dumped frame N is compared with its golden picture.

#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

constexpr int kFrame = 10;

// Runs veskar with the given environment words and arguments in a copy of data/; its exit code.
int RunVeskar(const test::TempDir &dir, const std::string &env, const std::string &args) {
    namespace fs = std::filesystem;
    if (!fs::exists(dir.File("data")))
        fs::copy(test::SourceDir() + "/data", dir.File("data"), fs::copy_options::recursive);
    std::string command = "cd '" + dir.File("data") + "' && env -u VESKAR_HEADLESS -u DISPLAY " +
                          "-u WAYLAND_DISPLAY " + env + " '" + test::BinDir() + "/veskar' " +
                          args + " > '" + dir.File("out.txt") + "' 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FrameEnv(const test::TempDir &dir, int closeAfter) {
    std::filesystem::create_directories(dir.File("frames"));
    return "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(closeAfter) +
           " VESKAR_DUMP_DIR='" + dir.File("frames") + "' VESKAR_DUMP_FRAMES=" +
           std::to_string(kFrame);
}

// Compares the dumped frame with tests/data/frames/<name>.tga (VESKAR_UPDATE_FRAMES=1 writes
// the picture instead).
void ExpectFrame(const test::TempDir &dir, const std::string &name) {
    char file[32];
    std::snprintf(file, sizeof file, "/frame_%05d.tga", kFrame);
    raster::Frame actual;
    ASSERT_TRUE(raster::Tga_Read((dir.File("frames") + file).c_str(), &actual))
        << test::ReadFile(dir.File("out.txt"));
    std::string golden = test::SourceDir() + "/tests/data/frames/" + name + ".tga";
    if (std::getenv("VESKAR_UPDATE_FRAMES")) {
        ASSERT_TRUE(raster::Tga_WriteFrame(golden.c_str(), actual, false));
        return;
    }
    raster::Frame expected;
    ASSERT_TRUE(raster::Tga_Read(golden.c_str(), &expected)) << golden;
    std::string out = dir.File(name);
    raster::FrameDiff diff = raster::Frame_Compare(expected, actual, 0, (out + ".diff.tga").c_str());
    ASSERT_TRUE(diff.sameSize) << name;
    if (diff.differing) {
        std::string kept = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/" + name + ".actual.tga";
        raster::Tga_WriteFrame(kept.c_str(), actual, false);
        ADD_FAILURE() << name << ": " << diff.differing << " pixels differ; see " << kept;
    }
}

TEST(VeskarRun, HeadlessSamplePlaceUntilACloseEvent) {
    test::TempDir dir;
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 " + FrameEnv(dir, kFrame), "-w"), 0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track01");
    // System.gsc holds the choices of a run with an argument.
    std::string system = test::ReadFile(dir.File("data/System.gsc"));
    EXPECT_NE(system.find("VideoResolution: -1"), std::string::npos) << system;
}

TEST(VeskarRun, SdlDummyDriverShowsTheSameFrames) {
    test::TempDir dir;
    // SDL's video start leaves a block of the system's D-Bus library behind at exit; the leak
    // checker of the sanitizer build is told so.
    test::WriteFile(dir.File("lsan.supp"), "leak:libdbus-1.so\n");
    EXPECT_EQ(RunVeskar(dir, "DISPLAY=:veskar-dummy SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                                 std::string("LSAN_OPTIONS=suppressions='") + dir.File("lsan.supp") +
                                 "' " + FrameEnv(dir, kFrame),
                        "-w"),
              0)
        << test::ReadFile(dir.File("out.txt"));
    ExpectFrame(dir, "veskar_track01");
}

TEST(VeskarRun, QuitScriptEndsFromTheGameThreadWithZero) {
    test::TempDir dir;
    // A tick thread of the place quits: inside the engine update, on the game thread, which
    // then runs the shutdown.
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Track01/gameplay/Vehicle.isc"),
                    "Begin runtime: begin_thread wait_frames 3 quit_game end_thread end End.");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "-w"), 0) << test::ReadFile(dir.File("out.txt"));
}

TEST(VeskarRun, MissingPlaceEndsWithOne) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Config.gsc"), "StartMainplace: Nowhere\nEnd.\n");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "-w"), 1);
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("Error loading script file Scene.isc"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
}

TEST(VeskarRun, AFailingTrackBlockEndsWithOne) {
    test::TempDir dir;
    std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                          std::filesystem::copy_options::recursive);
    test::WriteFile(dir.File("data/Track01/gameplay/Track.isc"),
                    "Begin Track Track01 { SurfaceType:");
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1 VESKAR_CLOSE_AFTER_FRAME=5", "-w"), 1);
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("Error loading script file Track.isc"),
              std::string::npos)
        << test::ReadFile(dir.File("out.txt"));
}

TEST(VeskarRun, NoDialogFrontEndEndsWithOne) {
    test::TempDir dir;
    // No argument: the dialog; headless with no terminal it cannot be shown.
    EXPECT_EQ(RunVeskar(dir, "VESKAR_HEADLESS=1", "< /dev/null"), 1);
}

} // namespace
